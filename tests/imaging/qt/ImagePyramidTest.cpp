#include "imaging/qt/ImagePyramid.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::shared_ptr<Image<unsigned char>> patternImage(int width, int height, const PixelOrganization& org = PixelOrganization::RGB())
{
    const IntRect rect(0, 0, width, height);
    auto image = std::make_shared<Image<unsigned char>>(org, rect);
    for (int y = 0; y < height; ++y) {
        unsigned char* p = image->RowAddress(y);
        for (int x = 0; x < width * org.samplesPerPixel; ++x)
            p[x] = static_cast<unsigned char>((x * 7 + y * 13 + (x ^ y)) & 255);
    }
    return image;
}

// Runs the event loop until the pyramid reports completion; false when it never does (the
// timeout only keeps a broken build from hanging the test run).
bool waitForCompletion(ImagePyramid& pyramid)
{
    if (pyramid.IsComplete())
        return true;
    QEventLoop loop;
    QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return pyramid.IsComplete();
}

bool sameBytes(const Image<unsigned char>& a, const Image<unsigned char>& b)
{
    if (!(a.Rect() == b.Rect()))
        return false;
    const size_t bytes = static_cast<size_t>(a.Width()) * a.SamplesPerPixel();
    for (int y = a.Rect().top; y < a.Rect().bottom; ++y)
        if (std::memcmp(a.RowAddress(y), b.RowAddress(y), bytes) != 0)
            return false;
    return true;
}

// Holds every thread of the global pool until released, so that background work queues up.
// The semaphores live as long as the last task that uses them (a released task may still be
// inside acquire() when the blocker goes).
class PoolBlocker {
public:
    PoolBlocker()
        : m_count(QThreadPool::globalInstance()->maxThreadCount())
        , m_state(std::make_shared<State>())
    {
        for (int i = 0; i < m_count; ++i)
            QThreadPool::globalInstance()->start([state = m_state] {
                state->started.release();
                state->gate.acquire();
            });
        m_state->started.acquire(m_count);
    }
    ~PoolBlocker() { Release(); }
    void Release()
    {
        if (!m_released)
            m_state->gate.release(m_count);
        m_released = true;
    }

private:
    struct State {
        QSemaphore started;
        QSemaphore gate;
    };
    int m_count;
    std::shared_ptr<State> m_state;
    bool m_released = false;
};

} // namespace

TEST(ImagePyramid, LevelCountFollowsTheShorterSide)
{
    const std::pair<int, int> cases[] = {{0, 1},   {1, 1},   {63, 1},   {64, 2},   {100, 2},  {127, 2},
                                         {128, 3}, {255, 3}, {256, 4},  {1000, 5}, {1600, 6}, {4096, 8}};
    for (const auto& [side, levels] : cases)
        EXPECT_EQ(ImagePyramid::LevelCountForShorterSide(side), levels) << side;
}

TEST(ImagePyramid, SmallImageHasOneLevelAndCompletesInsideInitialize)
{
    ImagePyramid pyramid;
    int completions = 0;
    QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, [&] { ++completions; });
    auto image = patternImage(200, 63);
    EXPECT_EQ(pyramid.initialize(image, nullptr), TWResult_Success);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(pyramid.LevelCount(), 1);
    EXPECT_EQ(pyramid.getImage(IntRect(0, 0, 10, 10)), image);
    pyramid.clear();
    EXPECT_EQ(pyramid.LevelCount(), 0);
}

TEST(ImagePyramid, OddSidesRoundUpWhenHalved)
{
    ImagePyramid pyramid;
    ASSERT_EQ(pyramid.initialize(patternImage(1001, 700), nullptr), TWResult_Success);
    ASSERT_EQ(pyramid.LevelCount(), 5);
    EXPECT_EQ(pyramid.Level(1)->Rect(), IntRect(0, 0, 501, 350));
    EXPECT_EQ(pyramid.Level(2)->Rect(), IntRect(0, 0, 251, 175));
    ASSERT_TRUE(waitForCompletion(pyramid));
    pyramid.clear();
}

TEST(ImagePyramid, CompletePyramidAnswersRequestsFromTheCoarsestSufficientLevel)
{
    ImagePyramid pyramid;
    int completions = 0;
    QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, [&] { ++completions; });
    auto image = patternImage(2400, 1600);
    ASSERT_EQ(pyramid.initialize(image, nullptr), TWResult_Success);
    ASSERT_TRUE(waitForCompletion(pyramid));
    QCoreApplication::processEvents(); // any late completion must not report again
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(pyramid.LevelCount(), 6);
    EXPECT_EQ(pyramid.Level(0), image); // the image itself, not a copy
    EXPECT_EQ(pyramid.Level(5)->Rect(), IntRect(0, 0, 75, 50));

    const std::pair<IntRect, IntRect> requests[] = {
        {IntRect(0, 0, 590, 390), IntRect(0, 0, 600, 400)},
        {IntRect(0, 0, 601, 399), IntRect(0, 0, 600, 400)},   // within 2 pixels of the 600 x 400 level
        {IntRect(0, 0, 601, 401), IntRect(0, 0, 1200, 800)},  // shorter sides give k = 1
        {IntRect(0, 0, 3000, 2000), IntRect(0, 0, 2400, 1600)}, // larger than the image
        {IntRect(0, 0, 20, 20), IntRect(0, 0, 75, 50)},
        {IntRect(0, 0, 600, 50), IntRect(0, 0, 600, 400)},    // another aspect ratio walks down
    };
    for (const auto& [request, level] : requests) {
        const auto chosen = pyramid.getImage(request);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->Rect(), level) << request.right << " x " << request.bottom;
    }

    // Each level is the tent-filtered halving of the level above it.
    for (int i = 1; i < pyramid.LevelCount(); ++i) {
        Image<unsigned char> expected(PixelOrganization::RGB(), pyramid.Level(i)->Rect());
        TWImageUtils::ScaleImage(expected, *pyramid.Level(i - 1), pyramid.Level(i - 1)->Rect(),
                                 pyramid.Level(i)->Rect(), TWImageUtils::Tent);
        EXPECT_TRUE(sameBytes(expected, *pyramid.Level(i))) << "level " << i;
    }
    pyramid.clear();
    EXPECT_EQ(pyramid.LevelCount(), 0);
    EXPECT_EQ(pyramid.LevelIndex(), 0);
}

TEST(ImagePyramid, LevelUnderConstructionIsNeverReturned)
{
    ImagePyramid pyramid;
    PoolBlocker blocker; // level 1 cannot start
    ASSERT_EQ(pyramid.initialize(patternImage(2400, 1600), nullptr), TWResult_Success);
    EXPECT_EQ(pyramid.LevelIndex(), 1);
    EXPECT_TRUE(pyramid.FutureWatcher().isRunning());
    EXPECT_EQ(pyramid.getImage(IntRect(0, 0, 75, 50))->Rect(), IntRect(0, 0, 2400, 1600));
    blocker.Release();
    ASSERT_TRUE(waitForCompletion(pyramid));
    EXPECT_EQ(pyramid.getImage(IntRect(0, 0, 75, 50))->Rect(), IntRect(0, 0, 75, 50));
    pyramid.clear();
}

TEST(ImagePyramid, ClearDuringABuildReturnsAtOnceAndLateCompletionsAreIgnored)
{
    ImagePyramid pyramid;
    int completions = 0;
    QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, [&] { ++completions; });
    PoolBlocker blocker;
    ASSERT_EQ(pyramid.initialize(patternImage(2400, 1600), nullptr), TWResult_Success);
    const QFuture<TWResult> running = pyramid.FutureWatcher().future();
    ASSERT_TRUE(running.isRunning());
    // No wait (and no event loop) inside clear(): the blocked build is still there when it returns,
    // while the pyramid is already empty.
    QObject scope;
    bool eventHandled = false;
    QTimer::singleShot(0, &scope, [&] { eventHandled = true; });
    pyramid.clear();
    EXPECT_FALSE(eventHandled);
    EXPECT_FALSE(running.isFinished());
    EXPECT_EQ(pyramid.LevelCount(), 0);
    EXPECT_EQ(pyramid.LevelIndex(), 0);
    // The cancelled build's tiles end on the pool.
    blocker.Release();
    QFuture<TWResult>(running).waitForFinished();

    // Completions delivered now (queued ones, or a stray call) find an empty pyramid and leave it so.
    QCoreApplication::processEvents();
    pyramid.advancePyramid();
    EXPECT_EQ(pyramid.LevelCount(), 0);
    EXPECT_EQ(pyramid.LevelIndex(), 0);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(pyramid.getImage(IntRect(0, 0, 10, 10)), nullptr);

    // The pyramid builds again afterwards, and an old completion does not disturb the new build.
    ASSERT_EQ(pyramid.initialize(patternImage(640, 480), nullptr), TWResult_Success);
    ASSERT_TRUE(waitForCompletion(pyramid));
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(pyramid.LevelCount(), 4);
    pyramid.clear();
}

TEST(ImagePyramid, InitializeClearsAPyramidThatStillHoldsLevels)
{
    ImagePyramid pyramid;
    ASSERT_EQ(pyramid.initialize(patternImage(1000, 1000), nullptr), TWResult_Success);
    auto second = patternImage(300, 200);
    ASSERT_EQ(pyramid.initialize(second, nullptr), TWResult_Success);
    ASSERT_TRUE(waitForCompletion(pyramid));
    EXPECT_EQ(pyramid.LevelCount(), 3);
    EXPECT_EQ(pyramid.Level(0), second);
    pyramid.clear();
}

TEST(ImagePyramid, MaskLevelsAreZeroOutsideTheMask)
{
    ImagePyramid pyramid;
    auto image = patternImage(256, 128);
    auto mask = std::make_shared<SingleChannelImage<unsigned char>>(IntRect(64, 32, 192, 96));
    mask->Fill(200, mask->Rect());
    ASSERT_EQ(pyramid.initialize(image, mask), TWResult_Success);
    ASSERT_TRUE(waitForCompletion(pyramid));
    ASSERT_TRUE(pyramid.HasMask());
    const auto level0 = pyramid.MaskLevel(0);
    ASSERT_TRUE(level0);
    EXPECT_EQ(level0->Rect(), image->Rect());
    EXPECT_EQ(*level0->PixelAddress(0, 0), 0);
    EXPECT_EQ(*level0->PixelAddress(63, 32), 0);
    EXPECT_EQ(*level0->PixelAddress(64, 32), 200);
    EXPECT_EQ(*level0->PixelAddress(191, 95), 200);
    EXPECT_EQ(*level0->PixelAddress(192, 95), 0);
    ASSERT_EQ(pyramid.LevelCount(), 3);
    const auto level2 = pyramid.MaskLevel(2);
    EXPECT_EQ(level2->Rect(), IntRect(0, 0, 64, 32));
    EXPECT_EQ(*level2->PixelAddress(2, 2), 0);
    EXPECT_NEAR(*level2->PixelAddress(32, 16), 200, 1);
    pyramid.clear();
    EXPECT_FALSE(pyramid.HasMask());
}

TEST(ImagePyramid, RunningOutOfMemoryLeavesItEmpty)
{
    // A view over a tiny buffer that claims a huge rectangle: the first reduced level cannot be
    // allocated. The pixels are never read.
    static unsigned char pixel[4];
    const int side = 1 << 20;
    TWImageBuffer huge(pixel, side * 3, IntRect(0, 0, side, side), 1, 3);
    auto image = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), huge);
    ImagePyramid pyramid;
    int completions = 0;
    QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, [&] { ++completions; });
    EXPECT_EQ(pyramid.initialize(image, nullptr), TWResult_OutOfMemory);
    EXPECT_EQ(pyramid.LevelCount(), 0);
    EXPECT_EQ(pyramid.LevelIndex(), 0);
    EXPECT_EQ(completions, 0);
}
