// Background batch thumbnails: geometry, 8-bit read and the render of one thumbnail.
#include "window/BatchThumbnails.h"

#include "filter/Filter.h"
#include "filter/IHostAdapter.h"

SourceCropFractions ReadSourceCropFractions(const FilterParameters&)
{
    return SourceCropFractions();
}

void ComputeThumbnailInputOutputAreas(const Filter&, const Vector2<int>&, const Vector2<int>&, const FilterParameters&,
                                      IntRect& inputArea, IntRect& outputArea, double& scale)
{
    inputArea = IntRect();
    outputArea = IntRect();
    scale = 0.0;
}

ByteImageRead ReadByteImage(IHostAdapter&, int, std::shared_ptr<Image<unsigned char>>&, QString& errorText)
{
    errorText.clear();
    return ByteImageRead::NotRead;
}

BatchThumbnailOutcome RenderBatchThumbnail(IHostAdapter&, const std::shared_ptr<Filter>&, int, const FilterParametersMap&,
                                           const Vector2<int>&, ThumbnailInfo&, LowPriorityAbort&)
{
    return BatchThumbnailOutcome();
}
