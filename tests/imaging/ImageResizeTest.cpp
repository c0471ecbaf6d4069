/*
 * Checks that the tiled, multi-task scaler ImageResize::ScaleImage_Threaded writes exactly the
 * bytes one TWImageUtils::ScaleImage call writes, across three geometries, four interpolation
 * kinds, 8- and 16-bit RGB, RGBA, and task counts 1 to 16. Helpers build a varied or flat image
 * and compare images row by row. Further tests cover how mismatched sample sizes and organisations
 * are refused without writing anything, how GetTileDataForScaling splits a destination into
 * disjoint tiles that point into its memory, and how FoldTileResult merges per-tile results.
 */
#include "imaging/ImageResize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

namespace {

// A source whose samples differ from pixel to pixel and channel to channel, so that any tile
// seam, offset or channel mix-up shows in the bytes.
template <typename T>
std::shared_ptr<Image<T>> patternImage(const PixelOrganization& org, const IntRect& rect, int maxValue)
{
    // The (x * y) % 17 term keeps each row from being a shifted copy of the one above (without it,
    // row y + 1 is row y plus 91). The final modulo keeps samples in 0..maxValue; for example,
    // 8-bit x = 1, y = 2, c = 0 gives 37 + 182 + 0 + 2 = 221.
    auto image = std::make_shared<Image<T>>(org, rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < org.samplesPerPixel; ++c)
                image->PixelAddress(x, y)[c] = static_cast<T>((x * 37 + y * 91 + c * 53 + (x * y) % 17) % (maxValue + 1));
    return image;
}

template <typename T>
std::shared_ptr<Image<T>> filledImage(const PixelOrganization& org, const IntRect& rect, T value)
{
    auto image = std::make_shared<Image<T>>(org, rect);
    // Every pixel, including any the scaler should leave alone, starts at one known value.
    image->Fill(value, rect);
    return image;
}

template <typename T>
bool samePixels(const Image<T>& a, const Image<T>& b)
{
    // A rectangle or sample-count mismatch counts as a difference before any memory is read.
    if (!(a.Rect() == b.Rect()) || a.SamplesPerPixel() != b.SamplesPerPixel())
        return false;
    // Only the pixel bytes of each row are compared, so any row padding up to RowStep is ignored.
    const size_t rowBytes = static_cast<size_t>(a.Width()) * a.SamplesPerPixel() * sizeof(T);
    for (int y = a.Rect().top; y < a.Rect().bottom; ++y)
        if (std::memcmp(a.RowAddress(y), b.RowAddress(y), rowBytes) != 0)
            return false;
    return true;
}

template <typename T>
void expectThreadedEqualsOneCall(const PixelOrganization& org, const IntRect& sourceRect, const IntRect& destinationRect,
                                 const IntRect& destinationImageRect, TWImageUtils::Interpolation kind, int maxValue)
{
    // The source is always 90 × 70, and every geometry's source rectangle lies inside it.
    const auto source = patternImage<T>(org, IntRect(0, 0, 90, 70), maxValue);
    // Both results start at 7, so in the third geometry the pixels outside the destination
    // rectangle must also stay equal between the two calls.
    auto expected = filledImage<T>(org, destinationImageRect, T(7));
    TWImageUtils::ScaleImage(*expected, *source, sourceRect, destinationRect, kind);
    // The one-call result is computed once and then compared against each task count in turn.
    for (int tasks = 1; tasks <= 16; ++tasks) {
        auto actual = filledImage<T>(org, destinationImageRect, T(7));
        // The comparison below relies on writes through this buffer landing in actual's pixels.
        TWImageBuffer destinationBuffer(actual->Buffer());
        const TWResult result = ImageResize::ScaleImage_Threaded(destinationBuffer, source->Buffer(), sizeof(T), org,
                                                                 sourceRect, destinationRect, kind, tasks);
        EXPECT_EQ(result, TWResult_Success);
        EXPECT_TRUE(samePixels(*actual, *expected)) << "tasks " << tasks << ", kind " << kind << ", "
                                                    << sizeof(T) * 8 << " bit, " << org.samplesPerPixel << " samples";
    }
}

} // namespace

// Each geometry runs every interpolation kind at 8 and 16 bits, plus one RGBA run with Tent.
TEST(ImageResize, ThreadedScalingIsByteIdenticalToOneCall)
{
    // (source rectangle, destination rectangle, destination image rectangle)
    const std::vector<std::tuple<IntRect, IntRect, IntRect>> geometries = {
        {IntRect(0, 0, 90, 70), IntRect(0, 0, 37, 29), IntRect(0, 0, 37, 29)},      // shrink
        {IntRect(5, 3, 50, 40), IntRect(0, 0, 113, 101), IntRect(0, 0, 113, 101)}, // enlarge part of the source
        {IntRect(0, 0, 90, 70), IntRect(0, 0, 45, 35), IntRect(10, 6, 31, 27)},     // destination covers only a part
    };
    for (const auto& [src, dst, image] : geometries) {
        for (TWImageUtils::Interpolation kind :
             {TWImageUtils::NearestNeighbor, TWImageUtils::Tent, TWImageUtils::Cubic, TWImageUtils::WindowedSinc}) {
            expectThreadedEqualsOneCall<unsigned char>(PixelOrganization::RGB(), src, dst, image, kind, 255);
            // For 16-bit samples, the maximum of 32768 keeps the pattern in 0..32768.
            expectThreadedEqualsOneCall<unsigned short>(PixelOrganization::RGB(), src, dst, image, kind, 32768);
        }
        expectThreadedEqualsOneCall<unsigned char>(PixelOrganization::RGBA(), src, dst, image, TWImageUtils::Tent, 255);
    }
}

// Every refused call must return TWResult_Failure, and the destination must end byte-identical to
// an untouched twin filled with 7.
TEST(ImageResize, UnsupportedSampleSizesWriteNothing)
{
    const auto source = patternImage<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 20, 20), 255);
    const auto destination = filledImage<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 10, 10), 7);
    const auto untouched = filledImage<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 10, 10), 7);
    TWImageBuffer buffer(destination->Buffer());
    // None of these sample sizes is accepted, whatever the buffers hold.
    for (int bytes : {0, 3, 4}) {
        EXPECT_EQ(ImageResize::ScaleImage_Threaded(buffer, source->Buffer(), bytes, PixelOrganization::RGB(),
                                                   source->Rect(), buffer.Rect(), TWImageUtils::Tent, 4),
                  TWResult_Failure)
            << bytes;
    }
    // Two bytes announced for 8-bit buffers would run past their ends.
    EXPECT_EQ(ImageResize::ScaleImage_Threaded(buffer, source->Buffer(), 2, PixelOrganization::RGB(), source->Rect(),
                                               buffer.Rect(), TWImageUtils::Tent, 4),
              TWResult_Failure);
    // An organisation with more samples than the buffers hold.
    EXPECT_EQ(ImageResize::ScaleImage_Threaded(buffer, source->Buffer(), 1, PixelOrganization::RGBA(), source->Rect(),
                                               buffer.Rect(), TWImageUtils::Tent, 4),
              TWResult_Failure);
    // This check proves that none of the five refused calls wrote to the shared destination
    // buffer.
    EXPECT_TRUE(samePixels(*destination, *untouched));
}

// A zero-area destination gives no tiles, and the threaded call treats it as success rather than
// failure.
TEST(ImageResize, EmptyDestinationHasNoTilesAndSucceeds)
{
    const auto source = patternImage<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 20, 20), 255);
    auto empty = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), IntRect(0, 0, 0, 0));
    EXPECT_TRUE(ImageResize::GetTileDataForScaling<unsigned char>(empty, source, source->Rect(), IntRect(0, 0, 5, 5),
                                                                  TWImageUtils::Tent, 8)
                    .empty());
    // A zero-area buffer built directly, with no image behind it.
    TWImageBuffer buffer(IntRect(0, 0, 0, 0), 1, 3);
    EXPECT_EQ(ImageResize::ScaleImage_Threaded(buffer, source->Buffer(), 1, PixelOrganization::RGB(), source->Rect(),
                                               IntRect(0, 0, 5, 5), TWImageUtils::Tent, 8),
              TWResult_Success);
}

TEST(ImageResize, TilesCoverTheDestinationOnceEach)
{
    const auto source = patternImage<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 20, 20), 255);
    struct Case {
        IntRect destination;
        int tasks;
    };
    // The cases cover destinations smaller than the task count (3 × 2 with 16, 2 × 2 with 8), an
    // offset odd-sized rectangle, and task counts of 1 and 0.
    for (const Case& c : {Case{IntRect(0, 0, 3, 2), 16}, Case{IntRect(4, 5, 101, 67), 7}, Case{IntRect(0, 0, 64, 64), 1},
                          Case{IntRect(0, 0, 64, 64), 0}, Case{IntRect(0, 0, 2, 2), 8}}) {
        auto destination = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), c.destination);
        const auto tiles = ImageResize::GetTileDataForScaling<unsigned char>(
            destination, source, source->Rect(), IntRect(0, 0, 9, 9), TWImageUtils::Cubic, c.tasks);
        ASSERT_FALSE(tiles.empty());
        // The tile count never exceeds max(tasks, 1), so 0 tasks behaves like 1.
        EXPECT_LE(tiles.size(), static_cast<size_t>(std::max(c.tasks, 1)));
        // With at most one task, the single tile is the whole destination.
        if (c.tasks <= 1) {
            ASSERT_EQ(tiles.size(), 1u);
            EXPECT_EQ(tiles[0]->destination->Rect(), c.destination);
        }
        // Area is summed as long long, and cells are kept as tuples to catch a tile returned
        // twice.
        long long area = 0;
        std::set<std::tuple<int, int, int, int>> cells;
        for (const auto& tile : tiles) {
            const IntRect cell = tile->destination->Rect();
            EXPECT_FALSE(cell.IsEmpty());
            EXPECT_TRUE(cell.EnclosedBy(c.destination));
            EXPECT_TRUE(cells.insert({cell.left, cell.top, cell.right, cell.bottom}).second) << "repeated cell";
            // The view points into the destination's memory at the cell's corner.
            EXPECT_EQ(tile->destination->Data(), destination->PixelAddress(cell.left, cell.top));
            // A shared row step means the tile walks the destination's own rows rather than a
            // copy.
            EXPECT_EQ(tile->destination->RowStep(), destination->RowStep());
            EXPECT_EQ(tile->source, source);
            // Each tile carries the full destination rectangle rather than its own cell, so
            // scaling coordinates stay those of the whole image.
            EXPECT_EQ(tile->destinationRect, IntRect(0, 0, 9, 9));
            EXPECT_EQ(tile->interpolation, TWImageUtils::Cubic);
            // The summed tile area must equal the destination's area; with every cell enclosed,
            // any overlap would have to be matched by a gap.
            area += static_cast<long long>(cell.Width()) * cell.Height();
        }
        EXPECT_EQ(area, static_cast<long long>(c.destination.Width()) * c.destination.Height());
    }
}

// As the cases show, severity runs Success < Failure < OutOfMemory, and the order of tile results
// does not matter.
TEST(ImageResize, FoldingKeepsTheMostSevereFailure)
{
    struct Case {
        std::vector<TWResult> tiles;
        TWResult folded;
    };
    const Case cases[] = {
        {{}, TWResult_Success},
        {{TWResult_Success, TWResult_Success}, TWResult_Success},
        {{TWResult_Success, TWResult_Failure, TWResult_Success}, TWResult_Failure},
        {{TWResult_OutOfMemory, TWResult_Failure}, TWResult_OutOfMemory},
        {{TWResult_Failure, TWResult_OutOfMemory, TWResult_Success}, TWResult_OutOfMemory},
    };
    for (const Case& c : cases) {
        // Folding starts from success, so an empty list stays a success.
        TWResult folded = TWResult_Success;
        for (TWResult r : c.tiles)
            ImageResize::FoldTileResult(folded, r);
        EXPECT_EQ(folded, c.folded);
    }
}
