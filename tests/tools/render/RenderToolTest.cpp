// lumi-render's parameter assignments and its render of QImages of both depths.

#include "RenderTool.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"

#include <gtest/gtest.h>

namespace {

// Parameters as filter 0 initialises them, so each test starts from the filter's defaults rather
// than from an empty map.
FilterParameters Defaults()
{
    FilterParameters parameters;
    GeneralFilter::CreateFilter(0)->InitializeParameters(parameters);
    return parameters;
}

}  // namespace

TEST(RenderTool, Assignments)
{
    FilterParameters p = Defaults();
    // An empty returned string means the assignment was accepted. The text after = is read by the
    // key's type: a named constant here, then an int, a double, a bool and a text.
    EXPECT_EQ(RenderTool::ApplyAssignment(p, QStringLiteral("FiMO=l4bw")), QString());
    EXPECT_EQ(p.GetParameter<int>(Keys::FiMO), Keys::l4bw);
    EXPECT_EQ(RenderTool::ApplyAssignment(p, QStringLiteral("OvIn=35")), QString());
    EXPECT_EQ(p.GetParameter<int>(Keys::OvIn), 35);
    EXPECT_EQ(RenderTool::ApplyAssignment(p, QStringLiteral("BWpu=1.5")), QString());
    EXPECT_EQ(p.GetParameter<double>(Keys::BWpu), 1.5);
    EXPECT_EQ(RenderTool::ApplyAssignment(p, QStringLiteral("CFpb=false")), QString());
    EXPECT_FALSE(p.GetParameter<bool>(Keys::CFpb));
    // A text value keeps everything after the first =, the trailing = included.
    EXPECT_EQ(RenderTool::ApplyAssignment(p, QStringLiteral("BWcc=0 40 -10 0 -40 10=")), QString());
    EXPECT_EQ(p.GetParameter<QString>(Keys::BWcc), QStringLiteral("0 40 -10 0 -40 10="));

    // The bad forms are: no =, a fraction or nothing for an int, non-finite doubles, a non-bool
    // word, an unknown key, a two-letter key and no key at all. Each must return a message and
    // leave the parameters exactly as they were.
    const FilterParameters before = p;
    for (const char* bad : {"OvIn", "OvIn=12.5", "OvIn=", "BWpu=nan", "BWpu=inf", "CFpb=maybe", "XXXX=1", "Ov=1",
                            "=3"}) {
        EXPECT_FALSE(RenderTool::ApplyAssignment(p, QString::fromLatin1(bad)).isEmpty()) << bad;
    }
    EXPECT_EQ(p, before);
}

TEST(RenderTool, RendersBothDepthsKeepingOpacity)
{
    FilterParameters p = Defaults();
    RenderTool::ApplyAssignment(p, QStringLiteral("FiMO=l4bw"));

    QImage image8(3, 1, QImage::Format_RGBA8888);
    image8.setPixelColor(0, 0, QColor(255, 0, 0, 200));
    image8.setPixelColor(1, 0, QColor(255, 255, 0, 200));
    image8.setPixelColor(2, 0, QColor(0, 0, 255, 200));
    QImage out;
    ASSERT_EQ(RenderTool::Render(image8, p, false, 1, out), 0);
    ASSERT_EQ(out.format(), QImage::Format_RGBA8888);
    // The expected grey levels for the red, yellow and blue input pixels. All three colour
    // channels of an output pixel must hold the same level, and opacity 200 must pass through
    // unchanged.
    const int levels[3] = {127, 229, 25};
    for (int x = 0; x < 3; ++x) {
        const uchar* px = out.constScanLine(0) + 4 * x;
        EXPECT_EQ(px[0], levels[x]);
        EXPECT_EQ(px[1], levels[x]);
        EXPECT_EQ(px[2], levels[x]);
        EXPECT_EQ(px[3], 200);
    }

    // Forced to 16 bits: 0.5 is 16384 of 32768, written back as 32768 of 65535.
    ASSERT_EQ(RenderTool::Render(image8, p, true, 4, out), 0);
    ASSERT_EQ(out.format(), QImage::Format_RGBA64);
    const quint16* first = reinterpret_cast<const quint16*>(out.constScanLine(0));
    EXPECT_EQ(first[0], 32768);
    // Opacity 200 goes 51400 -> 25700 (of 32768) -> 51399: within one step of 16 bits.
    const quint32 inside = (200u * 257u * 32768u + 32767u) / 65535u;
    EXPECT_EQ(first[3], (inside * 65535u + 16384u) / 32768u);
    EXPECT_NEAR(first[3], 51400, 1);

    // An RGB32 input has no alpha channel, and its output must not gain one.
    QImage rgb(2, 2, QImage::Format_RGB32);
    rgb.fill(QColor(10, 20, 30));
    ASSERT_EQ(RenderTool::Render(rgb, p, false, 0, out), 0);
    EXPECT_FALSE(out.hasAlphaChannel());
}
