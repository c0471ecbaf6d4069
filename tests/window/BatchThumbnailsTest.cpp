// Background batch thumbnails without the window: the thumbnail geometry (crop fractions from
// presets included), the 8-bit read of a batch image and the render of one thumbnail over real
// image files through the stand-alone adapter.
#include "app/FakeProcessFacts.h"
#include "render/ToyInvertFilter.h"

#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/RenderPipelineFactory.h"
#include "imageio/ImageIO.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/TWProcess.h"
#include "window/BatchThumbnails.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace {

// Keys of the left, top, right and bottom crop fractions, built with MakeKey from their
// four-letter codes.
constexpr int Sscl = MakeKey("Sscl");
constexpr int Ssct = MakeKey("Ssct");
constexpr int Sscr = MakeKey("Sscr");
constexpr int Sscb = MakeKey("Sscb");

// The thumbnail square. Every geometry result below fits into 108 pixels of it.
const Vector2<int> kThumbnail(120, 120);

// A filter whose output size for batch thumbnails is fixed (0 x 0: it asks for nothing).
class SizedFilter : public toy::ToyFilter
{
public:
    explicit SizedFilter(Vector2<int> size) : m_size(size) {}
    void OutputSizeDesired(PreviewParameters::PreviewMode mode, const FilterParameters&, const Vector2<int>&,
                           Vector2<int>& out) const override
    {
        // Records the mode it was asked about, so a test can check that the geometry asks for
        // BatchThumbnail. The member is mutable because the override is const.
        lastMode = mode;
        out = m_size;
    }
    mutable PreviewParameters::PreviewMode lastMode = PreviewParameters::FinalRender;

private:
    Vector2<int> m_size;
};

// Samples that change smoothly across the picture, different per channel.
std::shared_ptr<TWImageBuffer> Gradient(int w, int h, int bytes)
{
    // Builds an RGB buffer with 1 or 2 bytes per sample. Samples of 2 bytes use 32768 as white.
    auto buffer = std::make_shared<TWImageBuffer>(IntRect(0, 0, w, h), bytes, 3);
    const int white = bytes == 1 ? 255 : 32768;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Red rises from left to right, green from top to bottom, and blue stays at half
                // white. Both w and h must exceed 1, since w - 1 and h - 1 are divisors.
                const int v = (c == 0 ? x * white / (w - 1) : c == 1 ? y * white / (h - 1) : white / 2);
                if (bytes == 1)
                    buffer->PixelAddress(x, y)[c] = static_cast<unsigned char>(v);
                else
                    reinterpret_cast<unsigned short*>(buffer->PixelAddress(x, y))[c] = static_cast<unsigned short>(v);
            }
    return buffer;
}

// An adapter whose disk read is scripted.
class ScriptedAdapter : public IHostAdapter
{
public:
    // Each case sets read. ReadImageFromDisk calls it with the organisation that it must fill.
    std::function<std::shared_ptr<TWImageBuffer>(PixelOrganization&)> read;

    IntRect GetLayerArea() override { return IntRect(); }
    // Copies the four components unchanged, whatever colour spaces are named.
    void ConvertColor(ColorSpace, const short* in, ColorSpace, short* out) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    int GetCurrentFile() override { return -1; }
    FilterParametersMap GetParametersMap(int) const override { return FilterParametersMap(); }
    // Every id maps to this one name, which the expected error messages quote.
    QString GetFileName(int) override { return QStringLiteral("/photos/odd.tif"); }
    QList<int> GetAllIDs() override { return {0}; }
    std::shared_ptr<TWImageBuffer> ReadImageFromDisk(int, PixelOrganization& organization) override
    {
        return read(organization);
    }
};

} // namespace

// ---- Geometry --------------------------------------------------------------------------------

TEST(BatchThumbnailAreas, LargeSourceIsReducedToTheThumbnailItself)
{
    toy::ToyFilter filter;
    IntRect input, output;
    double scale = 0.0;
    ComputeThumbnailInputOutputAreas(filter, Vector2<int>(4000, 3000), kThumbnail, FilterParameters(), input, output,
                                     scale);
    // The source is fitted by width, 108 / 4000 = 0.027, giving 108 x 81, and the input is reduced
    // to that same size.
    EXPECT_EQ(output, IntRect(0, 0, 108, 81));
    EXPECT_DOUBLE_EQ(scale, 0.027);
    EXPECT_EQ(input, IntRect(0, 0, 108, 81));

    // A source smaller than the thumbnail is enlarged to it (scale above 1).
    ComputeThumbnailInputOutputAreas(filter, Vector2<int>(50, 40), kThumbnail, FilterParameters(), input, output,
                                     scale);
    EXPECT_EQ(output, IntRect(0, 0, 108, 86));
    EXPECT_EQ(input, output);
    EXPECT_DOUBLE_EQ(scale, 2.16);
}

TEST(BatchThumbnailAreas, CropFractionsFromPresetsAreCheckedBeforeUse)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* why;
        QMap<int, QVariant> crop;
        IntRect input;
        double scale;
    };
    // The output is always the 108 x 81 fit of 4000 x 3000; only the input and its scale follow
    // the crop.
    const IntRect whole(0, 0, 108, 81);
    // The crop area is fitted into the 108 square, and the whole source is reduced by that scale.
    // The middle half, 2000 x 1500, gives 108 / 2000 = 0.054 and an input of 216 x 162. The left
    // half, 2000 x 3000, fits by height at 108 / 3000 = 0.036, giving 144 x 108.
    const Case cases[] = {
        {"no crop: the thumbnail itself", {}, whole, 0.027},
        {"the middle half: the source at twice the thumbnail's scale",
         {{Sscl, 0.25}, {Ssct, 0.25}, {Sscr, 0.75}, {Sscb, 0.75}}, IntRect(0, 0, 216, 162), 0.054},
        {"left half only: fitted by its height", {{Sscr, 0.5}}, IntRect(0, 0, 144, 108), 0.036},
        {"NaN counts as absent", {{Sscl, nan}, {Sscr, nan}}, whole, 0.027},
        {"infinity counts as absent", {{Sscb, inf}}, whole, 0.027},
        {"the text nan counts as absent", {{Sscr, QStringLiteral("nan")}}, whole, 0.027},
        {"below 0 counts as absent", {{Sscl, -0.5}}, whole, 0.027},
        {"above 1 counts as absent", {{Sscr, 2.0}}, whole, 0.027},
        {"above 1 absent, the valid edge stays", {{Sscl, 0.5}, {Sscr, 2.0}}, IntRect(0, 0, 144, 108), 0.036},
        {"right left of left: the whole image", {{Sscl, 0.6}, {Sscr, 0.4}}, whole, 0.027},
        {"right on left: the whole image", {{Sscl, 0.5}, {Sscr, 0.5}}, whole, 0.027},
        {"bottom above top: the whole image", {{Ssct, 0.7}, {Sscb, 0.2}}, whole, 0.027},
        {"not a number at all", {{Sscl, QStringLiteral("left")}}, whole, 0.027},
    };
    toy::ToyFilter filter;
    for (const Case& c : cases) {
        FilterParameters map(c.crop);
        IntRect input, output;
        double scale = 0.0;
        ComputeThumbnailInputOutputAreas(filter, Vector2<int>(4000, 3000), kThumbnail, map, input, output, scale);
        EXPECT_EQ(output, whole) << c.why;
        EXPECT_EQ(input, c.input) << c.why;
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.why;
        // Whatever a preset holds, the scale must come out finite and positive.
        EXPECT_TRUE(std::isfinite(scale) && scale > 0.0) << c.why;
    }
}

TEST(BatchThumbnailAreas, CropThatRoundsToNothingOrNeedsMoreThanTheSource)
{
    toy::ToyFilter filter;
    IntRect input, output;
    double scale = 0.0;
    // 0.5 and 0.51 of 10 pixels are both edge 5: no crop left, so the whole image.
    FilterParameters sliver(QMap<int, QVariant>{{Sscl, 0.5}, {Sscr, 0.51}});
    // With the crop dropped, the 10 x 10 source fits 108 at a scale of 10.8.
    ComputeThumbnailInputOutputAreas(filter, Vector2<int>(10, 10), kThumbnail, sliver, input, output, scale);
    EXPECT_EQ(output, IntRect(0, 0, 108, 108));
    EXPECT_EQ(input, output);
    EXPECT_DOUBLE_EQ(scale, 10.8);

    // A crop of a small source would need it enlarged: the whole source at scale 1 instead.
    FilterParameters half(QMap<int, QVariant>{{Sscr, 0.5}});
    // The right half of 100 x 80 is 50 x 80. Fitting it into 108 would need a scale of 108 / 80 =
    // 1.35.
    ComputeThumbnailInputOutputAreas(filter, Vector2<int>(100, 80), kThumbnail, half, input, output, scale);
    EXPECT_EQ(input, IntRect(0, 0, 100, 80));
    EXPECT_DOUBLE_EQ(scale, 1.0);
}

TEST(BatchThumbnailAreas, OutputSizeComesFromTheFilter)
{
    IntRect input, output;
    double scale = 0.0;
    // A portrait output of a landscape source (a frame turned, say): the output fits the portrait,
    // the source is reduced by its own fit.
    SizedFilter portrait(Vector2<int>(2000, 3000));
    // The 2000 x 3000 output fits by height: 108 / 3000 gives 72 x 108. The source is fitted on
    // its own at 0.027, giving 108 x 81.
    ComputeThumbnailInputOutputAreas(portrait, Vector2<int>(4000, 3000), kThumbnail, FilterParameters(), input, output,
                                     scale);
    // The filter must have been asked in BatchThumbnail mode, not in the member's FinalRender
    // default.
    EXPECT_EQ(portrait.lastMode, PreviewParameters::BatchThumbnail);
    EXPECT_EQ(output, IntRect(0, 0, 72, 108));
    EXPECT_EQ(input, IntRect(0, 0, 108, 81));
    EXPECT_DOUBLE_EQ(scale, 0.027);

    // A filter that asks for nothing gets the source's size.
    SizedFilter nothing(Vector2<int>(0, 500));
    ComputeThumbnailInputOutputAreas(nothing, Vector2<int>(4000, 3000), kThumbnail, FilterParameters(), input, output,
                                     scale);
    EXPECT_EQ(output, IntRect(0, 0, 108, 81));
    EXPECT_EQ(input, output);

    // An empty source gives empty areas, not a division by zero.
    ComputeThumbnailInputOutputAreas(nothing, Vector2<int>(0, 0), kThumbnail, FilterParameters(), input, output, scale);
    EXPECT_TRUE(input.IsEmpty());
    EXPECT_TRUE(output.IsEmpty());
    EXPECT_EQ(scale, 0.0);
}

TEST(BatchThumbnailInfo, DefaultAndAbortFlag)
{
    const ThumbnailInfo info;
    EXPECT_EQ(info.scale, 0.0);
    EXPECT_FALSE(info.sourceImage);
    EXPECT_EQ(info.organisation, PixelOrganization(666, 0, false, 1, 1));
    EXPECT_EQ(info.organisation.samplesPerPixel, 0);
    EXPECT_TRUE(info.layerArea.IsEmpty() && info.selectionBoundingBox.IsEmpty() && info.documentArea.IsEmpty());

    // Progress updates leave the flag alone; only setAbort changes what CheckAbort reports through
    // the base-class reference.
    LowPriorityAbort abort;
    ProgressAbortDelegate& delegate = abort;
    EXPECT_FALSE(delegate.CheckAbort());
    abort.setAbort(true);
    delegate.UpdateProgress(0.5, QString());
    delegate.UpdateFileProgress(1, 2);
    EXPECT_TRUE(delegate.CheckAbort());
}

// ---- Reading and rendering over image files ------------------------------------------------

class BatchThumbnails : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The adapter gets fake process facts instead of the real ones: one entry for process 50,
        // running bash and started by 50.
        auto facts = std::make_shared<FakeProcessFacts>();
        facts->Add(50, {1, QStringLiteral("/usr/bin/bash"), {QStringLiteral("/usr/bin/bash")}, QString()}).StartedBy(50);
        StandaloneHostAdapter::Environment environment;
        environment.processFacts = facts;
        // Warnings are collected as title | text, so tests can count and inspect them and no
        // dialog appears.
        environment.showWarning = [this](const QString& title, const QString& text) {
            warnings.append(title + QStringLiteral(" | ") + text);
        };
        // Quitting does nothing, so no adapter path can end the test run.
        environment.quitApplication = [] {};
        adapter = std::make_unique<StandaloneHostAdapter>(environment);

        ImageIO io;
        // Three files are written: an 8-bit 400 x 300 JPEG, a 16-bit 160 x 200 TIFF, and a file
        // with a JPEG name that holds text. They get ids 0, 1 and 2 in the order they are added.
        io.WriteImage(QString(), path("wide.jpg"), std::nullopt, Gradient(400, 300, 1), 0.95f);
        io.WriteImage(QString(), path("deep.tif"), std::nullopt, Gradient(160, 200, 2), 0.95f);
        QFile bad(path("broken.jpg"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("this is not a photograph");
        bad.close();
        adapter->addFiles({path("wide.jpg"), path("deep.tif"), path("broken.jpg")});
        ASSERT_EQ(adapter->GetAllIDs(), QList<int>({0, 1, 2}));
    }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    BatchThumbnailOutcome Render(int id, ThumbnailInfo& info, const Vector2<int>& size = kThumbnail,
                                 const FilterParametersMap& parameters = FilterParametersMap())
    {
        // Every render goes through the fixture's adapter, toy filter and abort flag.
        return RenderBatchThumbnail(*adapter, filter, id, parameters, size, info, abort);
    }

    QTemporaryDir m_dir;
    QStringList warnings;
    std::unique_ptr<StandaloneHostAdapter> adapter;
    std::shared_ptr<toy::ToyFilter> filter = std::make_shared<toy::ToyFilter>();
    LowPriorityAbort abort;
};

TEST_F(BatchThumbnails, ReadsEightAndSixteenBitFilesAtEightBits)
{
    std::shared_ptr<Image<unsigned char>> image;
    QString error;
    // Read means a usable 8-bit image has been returned with no error text.
    ASSERT_EQ(ReadByteImage(*adapter, 0, image, error), ByteImageRead::Read);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(image->Rect(), IntRect(0, 0, 400, 300));
    EXPECT_EQ(image->Organization(), PixelOrganization::RGB());

    ASSERT_EQ(ReadByteImage(*adapter, 1, image, error), ByteImageRead::Read);
    EXPECT_EQ(image->Rect(), IntRect(0, 0, 160, 200));
    // A TIFF keeps its samples exactly, so the conversion is the project's own: (v * 255 + 16384) >> 15.
    const auto wide = Gradient(160, 200, 2);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{57, 13}, std::pair{159, 199}})
        for (int c = 0; c < 3; ++c) {
            const int v = reinterpret_cast<const unsigned short*>(wide->PixelAddress(x, y))[c];
            // For example, 32768 gives (32768 * 255 + 16384) >> 15 = 255, and 16384 gives 128.
            EXPECT_EQ(image->PixelAddress(x, y)[c], (v * 255 + 16384) >> 15) << x << "," << y << " channel " << c;
        }
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(BatchThumbnails, UnreadableFileIsReportedOnceByTheAdapter)
{
    std::shared_ptr<Image<unsigned char>> image;
    QString error;
    // NotRead means the adapter has warned already and dropped the file from its list, leaving no
    // message for the caller.
    EXPECT_EQ(ReadByteImage(*adapter, 2, image, error), ByteImageRead::NotRead);
    EXPECT_TRUE(error.isEmpty()) << "the adapter has warned already";
    EXPECT_FALSE(image);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("Unable to load '%1'").arg(path("broken.jpg"))));
    EXPECT_EQ(adapter->GetAllIDs(), QList<int>({0, 1}));

    // The render says so too, with nothing more to show.
    adapter->addFiles({path("broken.jpg")});
    ThumbnailInfo info;
    const BatchThumbnailOutcome outcome = Render(3, info);
    EXPECT_EQ(outcome.kind, BatchThumbnailOutcome::Unreadable);
    EXPECT_TRUE(outcome.message.isEmpty());
    EXPECT_EQ(warnings.size(), 2);
    EXPECT_FALSE(info.sourceImage);
}

TEST(BatchThumbnailRead, FailuresTheAdapterDoesNotReportCarryAMessage)
{
    struct Case {
        const char* why;
        std::function<std::shared_ptr<TWImageBuffer>(PixelOrganization&)> read;
        QString message;
    };
    // Failed, unlike NotRead, means the adapter gave no warning, so the error text has to name the
    // file and the cause.
    const Case cases[] = {
        {"4-byte samples",
         [](PixelOrganization& o) {
             o = PixelOrganization::RGB();
             return std::make_shared<TWImageBuffer>(IntRect(0, 0, 4, 4), 4, 3);
         },
         QStringLiteral("Unable to load '/photos/odd.tif': Unsupported sample size of 4 bytes.")},
        {"out of memory",
         [](PixelOrganization&) -> std::shared_ptr<TWImageBuffer> { throw std::bad_alloc(); },
         QStringLiteral("Unable to load '/photos/odd.tif': Ran out of memory.")},
        {"more channels than the pixels hold",
         [](PixelOrganization& o) {
             o = PixelOrganization::RGBA();
             return std::make_shared<TWImageBuffer>(IntRect(0, 0, 4, 4), 1, 3);
         },
         QString()},
    };
    for (const Case& c : cases) {
        ScriptedAdapter adapter;
        adapter.read = c.read;
        std::shared_ptr<Image<unsigned char>> image;
        QString error;
        EXPECT_EQ(ReadByteImage(adapter, 0, image, error), ByteImageRead::Failed) << c.why;
        EXPECT_FALSE(image) << c.why;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error, c.message) << c.why;
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to load '/photos/odd.tif': "))) << c.why;
        }

        // The render hands the message on so that the window can show it before the image leaves.
        ThumbnailInfo info;
        LowPriorityAbort abort;
        // Every read failure must reach the render as Unreadable, carrying the same text.
        const BatchThumbnailOutcome outcome = RenderBatchThumbnail(
            adapter, std::make_shared<toy::ToyFilter>(), 0, FilterParametersMap(), kThumbnail, info, abort);
        EXPECT_EQ(outcome.kind, BatchThumbnailOutcome::Unreadable) << c.why;
        EXPECT_EQ(outcome.message, error) << c.why;
    }
}

TEST_F(BatchThumbnails, RendersFromAReducedSourceThatIsKeptUntilTheGeometryChanges)
{
    ThumbnailInfo info;
    BatchThumbnailOutcome outcome = Render(0, info);
    ASSERT_EQ(outcome.kind, BatchThumbnailOutcome::Rendered);
    EXPECT_EQ(outcome.renderResult, TWResult_Success);
    // 400 x 300 fits 108 by width: 108 / 400 = 0.27, which gives the reduced 108 x 81 source.
    EXPECT_DOUBLE_EQ(info.scale, 0.27);
    EXPECT_EQ(info.organisation, PixelOrganization::RGB());
    EXPECT_EQ(info.layerArea, IntRect(0, 0, 400, 300));
    // The stand-alone adapter gives the whole image as layer, selection and document area.
    EXPECT_EQ(info.selectionBoundingBox, info.layerArea);
    EXPECT_EQ(info.documentArea, info.layerArea);
    ASSERT_TRUE(info.sourceImage);
    const Image<unsigned char>& reduced = *info.sourceImage;
    EXPECT_EQ(reduced.Rect(), IntRect(0, 0, 108, 81));

    // The reduced source follows the photograph (red across, green down) within the JPEG's and
    // the scaler's tolerance.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{54, 40}, std::pair{107, 80}, std::pair{20, 70}}) {
        // Eight levels of slack cover the JPEG loss and the resampling. 107 and 80 are the last
        // column and the last row.
        EXPECT_NEAR(reduced.PixelAddress(x, y)[0], 255.0 * x / 107, 8.0) << x << "," << y;
        EXPECT_NEAR(reduced.PixelAddress(x, y)[1], 255.0 * y / 80, 8.0) << x << "," << y;
    }
    // The thumbnail is the render of exactly that reduced source (the toy filter inverts).
    const Image<unsigned char>& thumbnail = *outcome.image;
    ASSERT_EQ(thumbnail.Rect(), IntRect(0, 0, 108, 81));
    ASSERT_EQ(thumbnail.SamplesPerPixel(), 3);
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 108; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(thumbnail.PixelAddress(x, y)[c], 255 - reduced.PixelAddress(x, y)[c]) << x << "," << y;

    // Same size again: the reduced source is reused, the file is not read again.
    ASSERT_TRUE(QFile::remove(path("wide.jpg")));
    const auto kept = info.sourceImage;
    outcome = Render(0, info);
    EXPECT_EQ(outcome.kind, BatchThumbnailOutcome::Rendered);
    EXPECT_EQ(info.sourceImage, kept);
    EXPECT_TRUE(warnings.isEmpty());

    // A crop needs more of the source: it is read again, and now it is gone.
    outcome = Render(0, info, kThumbnail, FilterParameters(QMap<int, QVariant>{{Sscr, 0.5}}));
    EXPECT_EQ(outcome.kind, BatchThumbnailOutcome::Unreadable);
    EXPECT_EQ(warnings.size(), 1);
}

TEST_F(BatchThumbnails, LargerThumbnailsReadTheSourceAgain)
{
    ThumbnailInfo info;
    ASSERT_EQ(Render(1, info).kind, BatchThumbnailOutcome::Rendered); // 16-bit TIFF, portrait
    // 160 x 200 fits 108 by height: 108 / 200 = 0.54, and 160 * 0.54 = 86.4, which rounds to 86
    // wide.
    EXPECT_EQ(info.sourceImage->Rect(), IntRect(0, 0, 86, 108));
    const auto first = info.sourceImage;

    // A 200 square fits 180: 180 / 200 = 0.9, giving 144 x 180. The kept 86 x 108 source is
    // smaller than that, so the file is read again.
    const BatchThumbnailOutcome outcome = Render(1, info, Vector2<int>(200, 200));
    ASSERT_EQ(outcome.kind, BatchThumbnailOutcome::Rendered);
    EXPECT_NE(info.sourceImage, first);
    EXPECT_EQ(info.sourceImage->Rect(), IntRect(0, 0, 144, 180));
    EXPECT_EQ(outcome.image->Rect(), IntRect(0, 0, 144, 180));
    EXPECT_DOUBLE_EQ(info.scale, 0.9);
}

TEST_F(BatchThumbnails, AbortFlagSetBeforehandRendersNothingAndIsCleared)
{
    ThumbnailInfo info;
    // With the flag set before the call, the render must stop before reading the file or running a
    // task. It reports KeepDirty with Aborted and clears the flag.
    abort.setAbort(true);
    const BatchThumbnailOutcome outcome = Render(0, info);
    EXPECT_EQ(outcome.kind, BatchThumbnailOutcome::KeepDirty);
    EXPECT_EQ(outcome.renderResult, TWResult_Aborted);
    EXPECT_FALSE(outcome.image);
    EXPECT_FALSE(abort.CheckAbort());
    EXPECT_EQ(filter->hooks.tasksRun, 0);
    EXPECT_FALSE(info.sourceImage) << "not even read";

    // The next tick renders it.
    EXPECT_EQ(Render(0, info).kind, BatchThumbnailOutcome::Rendered);
}

TEST_F(BatchThumbnails, AbortDuringTheRenderKeepsTheThumbnailDirty)
{
    // The task raises the flag (as a click on another image would) and waits until the driver's
    // poll has passed it on to the tasks.
    std::atomic<bool> raised{false};
    // Only the first row acts, since the exchange returns true on later calls. That row raises the
    // flag, then waits up to 20 s until the render's abort tester reports it.
    filter->hooks.beforeRow8 = [&](const RenderParameters<unsigned char>* record, int) {
        if (raised.exchange(true))
            return;
        abort.setAbort(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!record->abortTester->Test() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ThumbnailInfo info;
    const BatchThumbnailOutcome outcome = Render(0, info);
    EXPECT_EQ(outcome.kind, BatchThumbnailOutcome::KeepDirty);
    EXPECT_EQ(outcome.renderResult, TWResult_Aborted);
    EXPECT_FALSE(abort.CheckAbort()) << "cleared once the render stopped";
    EXPECT_TRUE(info.sourceImage) << "the reduced source is kept for the next try";

    // With the hook removed, the next render succeeds.
    filter->hooks.beforeRow8 = nullptr;
    EXPECT_EQ(Render(0, info).kind, BatchThumbnailOutcome::Rendered);
}

TEST_F(BatchThumbnails, RefusedWhileAnotherRenderRunsOnTheThread)
{
    // An outer render on this thread; its progress poll (served in the render's event loop, as
    // an idle tick of the window would be) tries a thumbnail.
    class Poll : public ProgressAbortDelegate
    {
    public:
        std::function<void()> onPoll;
        // Runs the pending callback once: std::exchange clears onPoll before the call, so a poll
        // made during the callback does not run it again.
        bool CheckAbort() override
        {
            if (onPoll)
                std::exchange(onPoll, nullptr)();
            return false;
        }
        void UpdateProgress(double, const QString&) override {}
        void UpdateFileProgress(int, int) override {}
    } poll;

    std::atomic<bool> nestedDone{false};
    auto outer = std::make_shared<toy::ToyFilter>();
    // Row 0 of the outer render waits until the nested thumbnail has been tried, so the outer
    // render is still running while the nested call is made.
    outer->hooks.beforeRow8 = [&](const RenderParameters<unsigned char>*, int row) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (row == 0 && !nestedDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ThumbnailInfo info;
    BatchThumbnailOutcome nested;
    // The flag is set on behalf of the outer render. The refused nested call must leave it set, as
    // the last check shows.
    abort.setAbort(true); // as if the outer render were a thumbnail being stopped
    poll.onPoll = [&] {
        // This runs from the outer render's progress poll on the same thread. It must come back
        // KeepDirty without reading anything.
        nested = Render(0, info);
        nestedDone = true;
    };
    const IntRect area(0, 0, 32, 32);
    // A single-threaded, stand-alone 32 x 32 render of a pattern through the outer toy filter,
    // with its progress polled through poll.
    TWProcess::ProcessConfiguration configuration({.delegate = &poll,
                                                   .filter = outer,
                                                   .multithreaded = false,
                                                   .standAlone = true,
                                                   .organization = PixelOrganization::RGB(),
                                                   .layerArea = area,
                                                   .selectionArea = area,
                                                   .documentArea = area,
                                                   .inputBuffer = toy::PatternBuffer<unsigned char>(area, 3),
                                                   .outputBuffer = std::make_shared<TWImageBuffer>(area, 1, 3)});
    EXPECT_EQ(TWProcess::ProcessImage(configuration), TWResult_Success);

    ASSERT_TRUE(nestedDone);
    EXPECT_EQ(nested.kind, BatchThumbnailOutcome::KeepDirty);
    EXPECT_EQ(nested.renderResult, TWResult_Aborted);
    EXPECT_FALSE(info.sourceImage) << "nothing read while the other render runs";
    EXPECT_TRUE(abort.CheckAbort()) << "the flag belongs to the running render";
}

TEST_F(BatchThumbnails, ProductFilmLookRendersAPhotographThumbnail)
{
    // Settings are cleared so that the filter starts from its defaults.
    QSettings().clear();
    // The registered pipeline factory is saved here and registered again at the end of the test.
    const std::shared_ptr<RenderPipelineFactory> previous = RenderPipelineFactory::Registered();
    RegisterLumivaneRenderPipelines();
    {
        // The filter object supplies the current parameters, and CreateFilter(0) supplies the
        // filter that renders the thumbnail.
        GeneralFilter filterObject(adapter.get(), 0);
        const std::shared_ptr<Filter> batchFilter = GeneralFilter::CreateFilter(0);
        ASSERT_TRUE(batchFilter);
        adapter->addFiles({QStringLiteral(LUMI_SOURCE_DATA_DIR "/samples/forest-path.jpg")});
        const int id = adapter->GetAllIDs().last();
        const FilterParametersMap parameters = filterObject.CurrentParameters();

        ThumbnailInfo info;
        const BatchThumbnailOutcome outcome =
            RenderBatchThumbnail(*adapter, batchFilter, id, parameters, kThumbnail, info, abort);
        ASSERT_EQ(outcome.kind, BatchThumbnailOutcome::Rendered);
        EXPECT_EQ(info.layerArea, IntRect(0, 0, 2560, 1600));
        // 2560 x 1600 fits 108 by width at 108 / 2560 = 0.0421875, which gives a height of 67.5,
        // rounded to 68.
        EXPECT_EQ(info.sourceImage->Rect(), IntRect(0, 0, 108, 68));
        const Image<unsigned char>& thumbnail = *outcome.image;
        EXPECT_EQ(thumbnail.Rect(), IntRect(0, 0, 108, 68));
        // A photograph, not a flat or empty square.
        int lowest = 255, highest = 0;
        for (int y = 0; y < 68; ++y)
            for (int x = 0; x < 108; ++x) {
                // Only the green channel is scanned for its lowest and highest level.
                lowest = std::min<int>(lowest, thumbnail.PixelAddress(x, y)[1]);
                highest = std::max<int>(highest, thumbnail.PixelAddress(x, y)[1]);
            }
        EXPECT_GT(highest - lowest, 60);
        EXPECT_TRUE(warnings.isEmpty());
    }
    RenderPipelineFactory::Register(previous);
}
