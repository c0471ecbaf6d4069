/*
 * Reads an image file into a new host simulator sized to the picture and filled with its pixels.
 */
#include "platform/fakehost/io/PhotographDocument.h"

#include "imageio/ImageIO.h"

namespace lumi::fakehost {

std::unique_ptr<FakeHost> OpenPhotograph(const QString& path, DocumentSpec spec)
{
    ImageIO reader;
    reader.ReadImage(path);
    const TWImageBuffer& picture = *reader.InputImage();
    spec.width = picture.Rect().Width();
    spec.height = picture.Rect().Height();
    // An empty rectangle becomes the whole picture, e.g. 0,0,640,480 for a 640×480 photo.
    if (spec.filterRect.IsEmpty())
        spec.filterRect = IntRect(0, 0, spec.width, spec.height);
    auto host = std::make_unique<FakeHost>(spec);
    host->SetPixels(picture);
    return host;
}

} // namespace lumi::fakehost
