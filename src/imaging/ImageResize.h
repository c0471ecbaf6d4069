#pragma once
// Resampling of one image buffer into another on all cores.
//
// The destination image's own rectangle is cut into near-square tiles; each tile is a view into
// the destination (no copy) and is resampled by TWImageUtils::ScaleImage with the shared source
// and the same pair of rectangles, so the tiles join without seams and the result is byte for
// byte that of one ScaleImage call over the whole destination. Tiles run on the shared pool
// (Parallel.h); each writes only its own cell, so no lock is needed.

#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/RegionScaler.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"

#include <memory>
#include <vector>

namespace ImageResize {

// One tile of a scaling run. T = unsigned char or unsigned short.
template <typename T>
struct ScaleTileData {
    // View of the destination restricted to the tile's cell. It does not own the memory; when
    // the destination is shared, the view keeps it alive until the tile is released.
    std::shared_ptr<Image<T>> destination;
    std::shared_ptr<const Image<T>> source;   // the whole source, shared by all tiles
    IntRect sourceRect;                       // area of the source that is mapped
    IntRect destinationRect;                  // area it is mapped onto
    TWImageUtils::Interpolation interpolation = TWImageUtils::Tent;
};

template <typename T>
using ScaleTileList = std::vector<std::shared_ptr<ScaleTileData<T>>>;

// Runs one tile: 0, -108 when memory ran out, -1 for any other exception. Never 1.
template <typename T>
struct ScaleTile {
    using result_type = TWResult;
    TWResult operator()(const std::shared_ptr<ScaleTileData<T>>& tile) const;
};

// Folding of tile results: the more severe code wins (-108 over -1 over 0), so the folded result
// does not depend on the order in which tiles finish.
void FoldTileResult(TWResult& folded, const TWResult& tile);

// The tiles for destination's own rectangle: its Parallel::Tiles(taskCount) cells (near-square,
// none empty or repeated). The destination views keep destination alive.
template <typename T>
ScaleTileList<T> GetTileDataForScaling(const std::shared_ptr<Image<T>>& destination,
                                       const std::shared_ptr<const Image<T>>& source, const IntRect& sourceRect,
                                       const IntRect& destinationRect, TWImageUtils::Interpolation interpolation,
                                       int taskCount);

// Resamples sourceRect of source onto destinationRect and writes the part of it that destination
// covers; blocks until every tile is done. Both buffers hold pixels of organization with
// bytesPerChannel bytes per sample (1 or 2).
// Returns 0 when every tile succeeded or there was nothing to do, the failure code of a failed tile
// (-108 out of memory, -1 otherwise), and -1 without writing anything when bytesPerChannel is not 1
// or 2 or a buffer's layout does not match (sample size, samples per pixel).
TWResult ScaleImage_Threaded(TWImageBuffer& destination, const TWImageBuffer& source, int bytesPerChannel,
                             const PixelOrganization& organization, const IntRect& sourceRect,
                             const IntRect& destinationRect, TWImageUtils::Interpolation interpolation, int taskCount);

} // namespace ImageResize
