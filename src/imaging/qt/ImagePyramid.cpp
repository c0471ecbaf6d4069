#include "imaging/qt/ImagePyramid.h"

#include "imaging/qt/Console.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

namespace {

// Base-2 logarithm as ln x / ln 2 in single precision: the level rules are pinned to it (a
// shorter side of 8192 gives 12.999999, not 13).
float log2Single(int x)
{
    const float lnX = std::log(static_cast<float>(x));
    const float ln2 = std::log(2.0f);
    return lnX / ln2;
}

} // namespace

ImagePyramid::ImagePyramid(QObject* parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<TWResult>::finished, this, &ImagePyramid::advancePyramid);
}

ImagePyramid::~ImagePyramid()
{
    // The owner clears the pyramid before it goes; should a level still run, its tiles keep their
    // images alive, and no completion reaches this object any more.
    m_watcher.disconnect(this);
    if (m_future.isRunning())
        m_future.cancel();
}

int ImagePyramid::LevelCountForShorterSide(int s)
{
    if (s < 1)
        return 1;
    const int f = static_cast<int>(std::floor(log2Single(s)));
    const int ln50 = static_cast<int>(std::log(50.0f) / std::log(2.0f)); // 5
    const int difference = f - ln50;
    return difference < 0 ? 1 : difference + 1;
}

std::shared_ptr<Image<unsigned char>> ImagePyramid::Level(int i) const
{
    return i >= 0 && i < LevelCount() ? m_levels[static_cast<size_t>(i)] : nullptr;
}

std::shared_ptr<Image<unsigned char>> ImagePyramid::MaskLevel(int i) const
{
    return i >= 0 && i < static_cast<int>(m_maskLevels.size()) ? m_maskLevels[static_cast<size_t>(i)] : nullptr;
}

TWResult ImagePyramid::initialize(const std::shared_ptr<Image<unsigned char>>& image,
                                  const std::shared_ptr<SingleChannelImage<unsigned char>>& mask)
{
    if (!m_levels.empty())
        clear();
    if (!image)
        return TWResult_Failure;
    try {
        m_hasMask = static_cast<bool>(mask);
        const IntRect imageRect = image->Rect();
        const int count = LevelCountForShorterSide(std::min(imageRect.Width(), imageRect.Height()));
        m_levels.resize(static_cast<size_t>(count));
        if (m_hasMask)
            m_maskLevels.resize(static_cast<size_t>(count));

        m_levels[0] = image;
        if (m_hasMask) {
            // Outside the mask's own rectangle nothing is selected.
            auto maskLevel = std::make_shared<Image<unsigned char>>(PixelOrganization::SingleChannel(), imageRect);
            maskLevel->Fill(0, imageRect);
            const Image<unsigned char> maskView(PixelOrganization::SingleChannel(), mask->Buffer());
            maskLevel->CopyFrom(maskView, mask->Rect());
            m_maskLevels[0] = std::move(maskLevel);
        }
        IntRect levelRect = imageRect;
        for (int i = 1; i < count; ++i) {
            levelRect.ZoomOut(2);
            m_levels[static_cast<size_t>(i)] = std::make_shared<Image<unsigned char>>(image->Organization(), levelRect);
            if (m_hasMask)
                m_maskLevels[static_cast<size_t>(i)] =
                    std::make_shared<Image<unsigned char>>(PixelOrganization::SingleChannel(), levelRect);
        }
        m_levelIndex = 0;
        advancePyramid();
        return TWResult_Success;
    } catch (const std::bad_alloc& e) {
        TW_WriteToConsole(QStringLiteral("Ran out of memory creating the image pyramid (%1). Cleaning up...")
                              .arg(QString::fromLocal8Bit(e.what())));
        clear();
        return TWResult_OutOfMemory;
    } catch (...) {
        clear();
        return TWResult_Failure;
    }
}

void ImagePyramid::advancePyramid()
{
    // A completion that arrives while clearing, after clearing, or after the last level belongs
    // to no build of this pyramid.
    if (m_clearing || m_levels.empty() || m_levelIndex >= LevelCount())
        return;
    if (m_levelIndex != 0) {
        // Only the completion of the current level's run moves the build on; a completion of an
        // earlier run (delivered late) finds the current run still going and is ignored.
        if (!m_future.isFinished())
            return;
        const TWResult result =
            (!m_future.isCanceled() && m_future.resultCount() > 0) ? m_future.result() : TWResult_Failure;
        if (result != TWResult_Success) {
            clear();
            return;
        }
    }
    ++m_levelIndex;
    if (m_levelIndex == LevelCount()) {
        m_levelTasks.clear();
        m_maskTasks.clear();
        emit PyramidCompleted();
        return;
    }
    startLevel();
}

void ImagePyramid::startLevel()
{
    const size_t i = static_cast<size_t>(m_levelIndex);
    const int taskCount = std::max(1, QThread::idealThreadCount() / 2);
    m_levelTasks = ImageResize::GetTileDataForScaling<unsigned char>(
        m_levels[i], m_levels[i - 1], m_levels[i - 1]->Rect(), m_levels[i]->Rect(), TWImageUtils::Tent, taskCount);
    m_maskTasks.clear();
    if (m_hasMask) {
        m_maskTasks = ImageResize::GetTileDataForScaling<unsigned char>(m_maskLevels[i], m_maskLevels[i - 1],
                                                                        m_maskLevels[i - 1]->Rect(),
                                                                        m_maskLevels[i]->Rect(), TWImageUtils::Tent,
                                                                        taskCount);
        m_levelTasks.insert(m_levelTasks.end(), m_maskTasks.begin(), m_maskTasks.end());
    }
    m_future = QtConcurrent::mappedReduced<TWResult>(m_levelTasks, ImageResize::ScaleTile<unsigned char>(),
                                                     ImageResize::FoldTileResult, TWResult_Success,
                                                     QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
    if (m_future.isFinished()) {
        advancePyramid();
        return;
    }
    // Should the run finish between the test above and this call, the watcher still reports it.
    m_watcher.setFuture(m_future);
}

void ImagePyramid::clear()
{
    if (m_clearing)
        return; // re-entered from the wait below
    m_clearing = true;
    if (m_future.isRunning()) {
        // Tiles already running finish their cell on the pool, into levels that only they still
        // hold (each tile keeps the images it reads and writes): nothing waits for them, and the
        // levels are dropped at once. Their late completion finds an empty pyramid, or a new
        // build whose own run decides (see advancePyramid).
        m_future.cancel();
    }
    dropLevels();
    m_clearing = false;
}

void ImagePyramid::dropLevels()
{
    m_levelIndex = 0;
    m_levels.clear();
    m_maskLevels.clear();
    m_levelTasks.clear();
    m_maskTasks.clear();
    m_hasMask = false;
}

std::shared_ptr<Image<unsigned char>> ImagePyramid::getImage(const IntRect& target) const
{
    if (m_levels.empty())
        return nullptr;
    const IntRect& base = m_levels[0]->Rect();
    if (!target.EnclosedBy(base))
        return m_levels[0];

    const int lastFinished = std::max(0, m_levelIndex - 1);
    const int baseShorter = std::min(base.Width(), base.Height());
    const int targetShorter = std::min(target.Width(), target.Height());
    int start = lastFinished;
    if (targetShorter > 0 && baseShorter > 0) {
        const double k = std::floor(static_cast<double>(log2Single(baseShorter))
                                    - static_cast<double>(log2Single(targetShorter)));
        start = k < 0 ? 0 : static_cast<int>(std::min(k, static_cast<double>(lastFinished)));
    }
    for (int i = start; i > 0; --i) {
        if (target.EnclosedBy(m_levels[static_cast<size_t>(i)]->Rect().Expanded(2)))
            return m_levels[static_cast<size_t>(i)];
    }
    return m_levels[0];
}
