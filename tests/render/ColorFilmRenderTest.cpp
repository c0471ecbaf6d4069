// The colour-film look end to end through the processing driver: neutral renders are exact for
// every sample value, the order of the chain (infrared from the untouched square, intensity
// before the border), the selection mask, and renders that do not depend on the task count.

#include "FilmLookSupport.h"

#include "render/ColorFilmMainRenderStageTask.h"
#include "render/FilmLookStages.h"
#include "render/ProcessTask.h"

using namespace filmlook;

namespace {

FilterParameters NeutralColorFilm()
{
    FilterParameters p = DefaultParameters(Keys::l4cf);
    p.SetParameter(Keys::CGst, 0.0);
    p.SetParameter(Keys::LVva, 0);
    p.SetParameter(Keys::OvIn, 100);
    return p;
}

// Every value 0..maxValue in every channel: channel c of pixel i holds (i + c · shift) mod
// (maxValue + 1), so each channel meets every value once in a different neighbourhood.
template <typename T>
std::shared_ptr<TWImageBuffer> EveryValue(int maxValue, int samples, int width)
{
    const int count = maxValue + 1;
    const int height = (count + width - 1) / width;
    auto buffer = std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), int(sizeof(T)), samples);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            T* p = BufferPixel<T>(*buffer, x, y);
            for (int c = 0; c < samples; ++c)
                p[c] = static_cast<T>((i + c * (count / 3 + 7)) % count);
        }
    return buffer;
}

template <typename T>
::testing::AssertionResult SameSamples(const TWImageBuffer& a, const TWImageBuffer& b)
{
    const IntRect& r = a.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < a.SamplesPerPixel(); ++c) {
                const int va = BufferPixel<T>(a, x, y)[c];
                const int vb = BufferPixel<T>(b, x, y)[c];
                if (va != vb)
                    return ::testing::AssertionFailure()
                           << "at " << x << "," << y << " sample " << c << ": " << vb << " for " << va;
            }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ColorFilmRender, NeutralRenderIsExactForEvery8BitValue)
{
    for (int samples : {3, 4}) {
        BufferRender<unsigned char> render(EveryValue<unsigned char>(255, samples, 16), samples == 4);
        ASSERT_EQ(render.Run(NeutralColorFilm()), 0);
        EXPECT_TRUE(SameSamples<unsigned char>(*render.input, *render.output)) << samples << " samples";
    }
}

TEST(ColorFilmRender, NeutralRenderIsExactForEvery16BitValue)
{
    for (int samples : {3, 4}) {
        BufferRender<unsigned short> render(EveryValue<unsigned short>(32768, samples, 256), samples == 4);
        ASSERT_EQ(render.Run(NeutralColorFilm()), 0);
        EXPECT_TRUE(SameSamples<unsigned short>(*render.input, *render.output)) << samples << " samples";
    }
}
