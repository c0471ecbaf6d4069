/*
 * Tests the image, single-channel and rectangle iterators, which all follow one protocol: Start
 * takes a rectangle (or none, for the whole image), an optional progress sink and a from..to
 * range; then Iterating(), X(), Y(), AtRowStart() and ++ drive the walk. RecordingSink captures
 * each progress report, and Walk turns a walk into a list of Visit records. Those records are
 * compared with the list RowMajor builds by hand. The tests cover report spacing, visit order,
 * empty and clipped rectangles, sample pointers, restarting and use through the abstract
 * interface.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imaging/Image.h"
#include "imaging/RectIterator.h"
#include "imaging/SingleChannelImage.h"

namespace {

// Keeps every reported fraction in call order, so a test can count the reports and check each
// value.
struct RecordingSink : ProgressUpdateSink
{
    std::vector<double> values;
    void Update(double f) override { values.push_back(f); }
};

// One visited position. reportsSoFar is how many progress reports had been made when the iterator
// stood there, which shows where in the walk each report fell; the defaulted == compares all four
// fields.
struct Visit
{
    int x, y;
    bool rowStart;
    double reportsSoFar;
    bool operator==(const Visit&) const = default;
};

// Walks rect with a freshly started iterator and records each position, whether it is at a
// row (column) start, how many reports came before it, and every report.
template <typename It>
std::vector<Visit> Walk(It& it, const IntRect& rect, RecordingSink* sink, double from, double to)
{
    std::vector<Visit> visits;
    // Start is called in the loop header, so any iterator type with Start, Iterating and ++ can be
    // walked; with a null sink reportsSoFar is recorded as 0.
    for (it.Start(rect, sink, from, to); it.Iterating(); it++)
        visits.push_back({it.X(), it.Y(), it.AtRowStart(), sink ? double(sink->values.size()) : 0.0});
    return visits;
}

// Expected row-major visits with one report after every pixelsPerReport pixels: for a 4-wide
// rectangle, pixels 0..3 see 0 earlier reports and pixels 4..7 see 1, by the integer division n /
// pixelsPerReport.
std::vector<Visit> RowMajor(const IntRect& r, int pixelsPerReport)
{
    std::vector<Visit> v;
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x, ++n)
            v.push_back({x, y, x == r.left, double(n / pixelsPerReport)});
    return v;
}

using Image8 = Image<unsigned char>;
using Image16 = Image<unsigned short>;

}  // namespace

// Every iterator of the family: one report per finished row (column), none at Start, the last
// exactly `to`; positions in the fixed order.
TEST(ImageIterators, ProgressOncePerRowAndVisitOrder)
{
    // IntRect is left, top, right, bottom with right and bottom excluded, so this is x 2..5 and y
    // 3..5, 12 pixels.
    const IntRect area(2, 3, 6, 6);   // 4 wide, 3 high
    Image8 img(PixelOrganization::RGBA(), IntRect(0, 0, 8, 8));
    SingleChannelImage<unsigned short> mask(IntRect(0, 0, 8, 8));
    SingleChannelImage<double> dmask(IntRect(0, 0, 8, 8));

    struct Case
    {
        const char* name;
        std::function<std::vector<Visit>(RecordingSink*)> walk;
        bool columnMajor;
    };
    // Each lambda builds its iterator afresh, so the null-sink walk below does not reuse a
    // finished iterator; the column-major case also makes its own float image.
    const std::vector<Case> cases = {
        {"Image row-major", [&](RecordingSink* s) { Image8::LeftToRightTopToBottomIterator it(img); return Walk(it, area, s, 0.2, 0.8); }, false},
        {"Image const", [&](RecordingSink* s) { const Image8& c = img; Image8::LeftToRightTopToBottomConstIterator it(c); return Walk(it, area, s, 0.2, 0.8); }, false},
        {"Single-channel", [&](RecordingSink* s) { SingleChannelImage<unsigned short>::LeftToRightTopToBottomIterator it(mask); return Walk(it, area, s, 0.2, 0.8); }, false},
        {"Single-channel const", [&](RecordingSink* s) { SingleChannelImage<double>::LeftToRightTopToBottomConstIterator it(dmask); return Walk(it, area, s, 0.2, 0.8); }, false},
        {"Rectangle", [&](RecordingSink* s) { RectIteratorLeftToRightTopToBottom it; return Walk(it, area, s, 0.2, 0.8); }, false},
        {"Image column-major", [&](RecordingSink* s) { Image<float> f(PixelOrganization::RGB(), IntRect(0, 0, 8, 8)); Image<float>::TopToBottomLeftToRightIterator it(f); return Walk(it, area, s, 0.2, 0.8); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        const std::vector<Visit> visits = c.walk(&sink);
        if (!c.columnMajor) {
            // Three rows share the range 0.2..0.8, giving 0.4, 0.6 and 0.8; the last uses
            // EXPECT_EQ because it must equal `to` exactly, not just approximately.
            EXPECT_EQ(visits, RowMajor(area, 4));
            ASSERT_EQ(sink.values.size(), 3u);
            EXPECT_DOUBLE_EQ(sink.values[0], 0.4);
            EXPECT_DOUBLE_EQ(sink.values[1], 0.6);
            EXPECT_EQ(sink.values[2], 0.8);
        } else {
            // Column-major order: 4 columns of 3 pixels, with AtRowStart true at the top of each
            // column.
            ASSERT_EQ(visits.size(), 12u);
            int n = 0;
            for (int x = area.left; x < area.right; ++x)
                for (int y = area.top; y < area.bottom; ++y, ++n)
                    EXPECT_EQ(visits[n], (Visit{x, y, y == area.top, double(n / 3)}));
            ASSERT_EQ(sink.values.size(), 4u);   // after each of the 4 columns
            // Four columns split 0.6 into steps of 0.15: 0.35, 0.5, 0.65, 0.8.
            EXPECT_DOUBLE_EQ(sink.values[0], 0.35);
            EXPECT_DOUBLE_EQ(sink.values[2], 0.65);
            EXPECT_EQ(sink.values[3], 0.8);
        }
        // A null sink gives a silent walk over the same pixels.
        const std::vector<Visit> silent = c.walk(nullptr);
        // Only positions are compared, since reportsSoFar is always 0 without a sink.
        ASSERT_EQ(silent.size(), visits.size());
        for (size_t i = 0; i < silent.size(); ++i)
            EXPECT_TRUE(silent[i].x == visits[i].x && silent[i].y == visits[i].y);
    }
}

TEST(ImageIterators, EmptyRectanglesEndAtOnce)
{
    Image8 img(PixelOrganization::RGB(), IntRect(0, 0, 4, 4));
    const Image8& cimg = img;
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 4, 4));
    // Default, zero height (top equals bottom), zero width, inverted, and outside the 4 × 4 image,
    // which leaves nothing after clipping.
    const IntRect empties[] = {IntRect(), IntRect(1, 2, 3, 2), IntRect(1, 1, 1, 3), IntRect(3, 3, 1, 1),
                               IntRect(10, 10, 12, 12)};   // the last lies outside the image
    for (const IntRect& r : empties) {
        RecordingSink sink;
        Image8::LeftToRightTopToBottomIterator a(img);
        Image8::TopToBottomLeftToRightIterator b(img);
        Image8::LeftToRightTopToBottomConstIterator c(cimg);
        SingleChannelImage<unsigned char>::LeftToRightTopToBottomIterator d(mask);
        RectIteratorLeftToRightTopToBottom e;
        a.Start(r, &sink, 0, 1);
        b.Start(r, &sink, 0, 1);
        c.Start(r, &sink, 0, 1);
        d.Start(r, &sink, 0, 1);
        EXPECT_FALSE(a.Iterating());
        EXPECT_FALSE(b.Iterating());
        EXPECT_FALSE(c.Iterating());
        EXPECT_FALSE(d.Iterating());
        // The rectangle iterator has no image to clip against, so for it (10, 10, 12, 12) is a 2 ×
        // 2 rectangle and it is only started on the others.
        if (r != IntRect(10, 10, 12, 12)) {
            e.Start(r, &sink, 0, 1);
            EXPECT_FALSE(e.Iterating());
        }
        // An empty walk reports nothing, not even the final `to`.
        EXPECT_TRUE(sink.values.empty());
    }
    // Not started: not iterating.
    Image8::LeftToRightTopToBottomIterator fresh(img);
    EXPECT_FALSE(fresh.Iterating());
}

TEST(ImageIterators, PixelsPointIntoTheImage)
{
    Image8 img(PixelOrganization::RGBA(), IntRect(10, 20, 15, 24));   // padded rows? 5 × 4 = 20 bytes
    img.Fill(0, img.Rect());
    Image8::LeftToRightTopToBottomIterator it(img);
    // Start without a rectangle walks the whole image; each pixel gets its X in sample 0 through
    // CurrentPixel and its Y in sample 3 through operator[], checked at the last pixel (14, 23).
    for (it.Start(nullptr, 0, 1); it.Iterating(); it++) {
        ASSERT_EQ(it.Samples(), img.PixelAddress(it.X(), it.Y()));
        it.CurrentPixel().Color(0) = static_cast<unsigned char>(it.X());
        it[3] = static_cast<unsigned char>(it.Y());
    }
    EXPECT_EQ(img.PixelAddress(14, 23)[0], 14);
    EXPECT_EQ(img.PixelAddress(14, 23)[3], 23);

    Image16 odd(PixelOrganization::RGB(), IntRect(0, 0, 3, 3));   // rowStep 10 with 9 samples used
    Image16::TopToBottomLeftToRightIterator col(odd);
    for (col.Start(IntRect(1, 0, 3, 3), nullptr, 0, 1); col.Iterating(); col++)
        ASSERT_EQ(col.Samples(), odd.PixelAddress(col.X(), col.Y()));

    // Coordinates may be negative: the mask spans -3..1 on both axes, and the walk over (-1,
    // -1)..(0, 0) visits 4 pixels.
    SingleChannelImage<float> mask(IntRect(-3, -3, 2, 2));
    mask.Fill(0.0f, mask.Rect());
    SingleChannelImage<float>::LeftToRightTopToBottomConstIterator cit(mask);
    int n = 0;
    for (cit.Start(IntRect(-1, -1, 1, 1), nullptr, 0, 1); cit.Iterating(); cit++, ++n)
        ASSERT_EQ(cit.SamplePointer(), mask.PixelAddress(cit.X(), cit.Y()));
    EXPECT_EQ(n, 4);

    // A rectangle reaching outside the image walks only the part inside it.
    Image8::LeftToRightTopToBottomIterator clipped(img);
    n = 0;
    // The overlap with the image's 10..14 × 20..23 is 13..14 × 22..23, 2 × 2 = 4 pixels.
    for (clipped.Start(IntRect(13, 22, 40, 40), nullptr, 0, 1); clipped.Iterating(); clipped++)
        ++n;
    EXPECT_EQ(n, 4);

    // Restarting walks another rectangle.
    clipped.Start(IntRect(10, 20, 11, 21), nullptr, 0, 1);
    EXPECT_TRUE(clipped.Iterating());
    clipped++;
    EXPECT_FALSE(clipped.Iterating());
}

// The abstract interfaces drive the walk too (slower, for code that takes any iterator).
TEST(ImageIterators, WorkThroughTheirInterfaces)
{
    Image8 img(PixelOrganization::RGB(), IntRect(0, 0, 3, 2));
    Image8::TopToBottomLeftToRightIterator concrete(img);
    // All calls below go through the base-class reference, that is, through virtual dispatch.
    Image8::IteratorInterface& it = concrete;
    int n = 0, starts = 0;
    for (it.Start(nullptr, 0, 1); it.Iterating(); it++) {
        ++n;
        starts += it.AtRowStart();
    }
    EXPECT_EQ(n, 6);
    // Column-major over a 3 × 2 image: 3 columns, each starting once.
    EXPECT_EQ(starts, 3);
}
