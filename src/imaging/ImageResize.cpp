/*
 * Runs one scaling job as destination tiles on the shared pool and folds the tiles' result codes
 * into one. ScaleImage_Threaded checks the announced sample size and both buffers' layouts, wraps
 * the raw buffers in image views and picks the sample type. GetTileDataForScaling cuts the
 * destination into cells, each with its own view plus the shared source and rectangles.
 * scaleThreaded runs every tile through ScaleTile and folds their codes with FoldTileResult.
 */
#include "imaging/ImageResize.h"

#include "imaging/Parallel.h"

namespace ImageResize {

template <typename T>
TWResult ScaleTile<T>::operator()(const std::shared_ptr<ScaleTileData<T>>& tile) const
{
    // Exceptions become result codes as in the render tasks (std::bad_alloc → −108, others → −1).
    return RunAsUnitOfWork([&] {
        TWImageUtils::ScaleImage(*tile->destination, *tile->source, tile->sourceRect, tile->destinationRect,
                                 tile->interpolation);
    });
}

// Only -108 and -1 ever replace the folded value, and -1 only while it is not -108; 0 and any
// other code leave it unchanged. Example: tiles finishing as 0, -1, -108, -1 fold to -1, then
// -108, which the later -1 cannot undo.
void FoldTileResult(TWResult& folded, const TWResult& tile)
{
    if (tile == TWResult_OutOfMemory || (tile == TWResult_Failure && folded != TWResult_OutOfMemory))
        folded = tile;
}

template <typename T>
ScaleTileList<T> GetTileDataForScaling(const std::shared_ptr<Image<T>>& destination,
                                       const std::shared_ptr<const Image<T>>& source, const IntRect& sourceRect,
                                       const IntRect& destinationRect, TWImageUtils::Interpolation interpolation,
                                       int taskCount)
{
    ScaleTileList<T> tiles;
    // Every tile gets the same sourceRect and destinationRect, not ones cut to its cell, so each
    // tile computes its pixels from the one whole-image mapping and its view only bounds the area
    // it covers.
    for (const IntRect& cell : Parallel::Tiles(destination->Rect(), taskCount)) {
        auto tile = std::make_shared<ScaleTileData<T>>();
        // The view keeps a reference to the destination image, so that a tile that is still running
        // when its owner lets go (a cancelled pyramid level) never writes into released memory.
        tile->destination = std::shared_ptr<Image<T>>(new Image<T>(*destination, cell),
                                                      [keep = destination](Image<T>* view) { delete view; });
        tile->source = source;
        tile->sourceRect = sourceRect;
        tile->destinationRect = destinationRect;
        tile->interpolation = interpolation;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

namespace {

template <typename T>
TWResult scaleThreaded(TWImageBuffer& destination, const TWImageBuffer& source, const PixelOrganization& organization,
                       const IntRect& sourceRect, const IntRect& destinationRect,
                       TWImageUtils::Interpolation interpolation, int taskCount)
{
    // Views over the caller's buffers; the caller keeps them alive while this call blocks.
    auto destinationView = std::make_shared<Image<T>>(organization, destination);
    auto sourceView = std::make_shared<const Image<T>>(organization, source);
    const ScaleTileList<T> tiles =
        GetTileDataForScaling<T>(destinationView, sourceView, sourceRect, destinationRect, interpolation, taskCount);
    // Each job writes only its own slot, so no lock is needed. The results are folded only after
    // ForEachJob returns, and with no tiles the fold stays 0.
    std::vector<TWResult> results(tiles.size(), TWResult_Success);
    Parallel::ForEachJob(static_cast<int>(tiles.size()),
                         [&](int i) { results[size_t(i)] = ScaleTile<T>()(tiles[size_t(i)]); });
    TWResult folded = TWResult_Success;
    for (const TWResult& result : results)
        FoldTileResult(folded, result);
    return folded;
}

bool layoutMatches(const TWImageBuffer& buffer, int bytesPerChannel, const PixelOrganization& organization)
{
    // An empty buffer matches any layout because it has no pixels. Otherwise the sample size must
    // equal bytesPerChannel, and the buffer may hold more samples per pixel than the organisation
    // needs, but not fewer.
    return buffer.Rect().IsEmpty()
           || (buffer.BytesPerSample() == bytesPerChannel
               && buffer.SamplesPerPixel() >= organization.ComputedSamplesPerPixel());
}

} // namespace

TWResult ScaleImage_Threaded(TWImageBuffer& destination, const TWImageBuffer& source, int bytesPerChannel,
                             const PixelOrganization& organization, const IntRect& sourceRect,
                             const IntRect& destinationRect, TWImageUtils::Interpolation interpolation, int taskCount)
{
    // Only 8- and 16-bit sample types are instantiated below; any other size is rejected before a
    // buffer is wrapped.
    if (bytesPerChannel != 1 && bytesPerChannel != 2)
        return TWResult_Failure;
    // A buffer of another sample size than the one announced would be read or written past its end.
    if (!layoutMatches(destination, bytesPerChannel, organization) || !layoutMatches(source, bytesPerChannel, organization))
        return TWResult_Failure;
    // The views, tile list and result vector are built inside RunAsUnitOfWork, so an exception
    // while allocating them also becomes a result code instead of leaving this function.
    return RunAsUnitOfWork([&] {
        if (bytesPerChannel == 2)
            return scaleThreaded<unsigned short>(destination, source, organization, sourceRect, destinationRect,
                                                 interpolation, taskCount);
        return scaleThreaded<unsigned char>(destination, source, organization, sourceRect, destinationRect,
                                            interpolation, taskCount);
    });
}

// Explicit instantiations for the two sample types ScaleImage_Threaded dispatches to; the
// templates are defined only in this file, so other types would not link.
template struct ScaleTile<unsigned char>;
template struct ScaleTile<unsigned short>;
template ScaleTileList<unsigned char> GetTileDataForScaling(const std::shared_ptr<Image<unsigned char>>&,
                                                            const std::shared_ptr<const Image<unsigned char>>&,
                                                            const IntRect&, const IntRect&,
                                                            TWImageUtils::Interpolation, int);
template ScaleTileList<unsigned short> GetTileDataForScaling(const std::shared_ptr<Image<unsigned short>>&,
                                                             const std::shared_ptr<const Image<unsigned short>>&,
                                                             const IntRect&, const IntRect&,
                                                             TWImageUtils::Interpolation, int);

} // namespace ImageResize
