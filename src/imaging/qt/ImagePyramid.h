#pragma once
// The current host image with successively halved copies of it (and of its selection mask), so that
// reduced views are resampled from a small level rather than the full image.
//
// Level 0 is the host image itself (shared, not copied); level i covers level i-1's rectangle
// zoomed out by 2 (every coordinate c becomes (c + 1) / 2). The number of levels is
// max(1, floor(log2 s) - 4) for the shorter side s, with the logarithm taken in single precision:
// below 64 pixels one level, 64..127 two, 128..255 three, and so on.
//
// Threads: the pyramid lives on the GUI thread. initialize() allocates every level at once and
// then builds them one after another in the background, each as a mapped-reduced list of scaling
// tiles on the global thread pool with half the ideal thread count of tasks. A level is readable
// once the level index has passed it; getImage never returns the level being built.
// PyramidCompleted() is emitted on the GUI thread when the last level is done.
//
// Stopping: clear() cancels a running build without waiting for it (its tiles end on the pool,
// holding the images they use) and drops every level. Completions that arrive after clear() (or that
// belong to an earlier build) are ignored, so the pyramid never advances while empty. The tiles
// of a level keep the images they read and write alive, so destroying a pyramid while a level
// runs is safe as well (the destructor cancels without waiting).

#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/TWResult.h"
#include "imaging/ImageResize.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <memory>
#include <vector>

class ImagePyramid : public QObject {
    Q_OBJECT
public:
    explicit ImagePyramid(QObject* parent = nullptr);
    ~ImagePyramid() override;

    // Keeps image as level 0, allocates every reduced level (and mask level when mask is given)
    // and starts filling them in the background. 0 on success (the level count is non-zero from
    // then on); -108 when memory ran out and -1 on any other failure, both leaving the pyramid
    // empty. A pyramid that holds levels is cleared first.
    TWResult initialize(const std::shared_ptr<Image<unsigned char>>& image,
                        const std::shared_ptr<SingleChannelImage<unsigned char>>& mask);

    // The coarsest finished level that can serve a request of target's size: starting from the
    // level reduced by the largest power of two that keeps the image's shorter side at least the
    // request's (at most the last finished level), the first level downwards whose rectangle grown
    // by 2 pixels encloses target; level 0 when target is not inside level 0's rectangle. Empty
    // when the pyramid holds no level.
    std::shared_ptr<Image<unsigned char>> getImage(const IntRect& target) const;

    // Stops a running build (see above) and drops every level; the level count becomes 0.
    void clear();

    int LevelCount() const { return static_cast<int>(m_levels.size()); }
    // The level being built; every level below it is complete. 0 when empty; LevelCount() when
    // the pyramid is complete.
    int LevelIndex() const { return m_levelIndex; }
    bool IsComplete() const { return !m_levels.empty() && m_levelIndex == LevelCount(); }
    bool HasMask() const { return m_hasMask; }
    std::shared_ptr<Image<unsigned char>> Level(int i) const;
    std::shared_ptr<Image<unsigned char>> MaskLevel(int i) const;
    // The watcher of the running level build: the owner may ask it whether a build is running.
    const QFutureWatcher<TWResult>& FutureWatcher() const { return m_watcher; }

    // The level count for an image whose shorter side is s (1 for s below 64 or empty images).
    static int LevelCountForShorterSide(int s);

signals:
    void PyramidCompleted();

public slots:
    // Checks the finished level and starts the next one, or reports completion.
    void advancePyramid();

private:
    void startLevel();
    void dropLevels();

    int m_levelIndex = 0;
    std::vector<std::shared_ptr<Image<unsigned char>>> m_levels;
    std::vector<std::shared_ptr<Image<unsigned char>>> m_maskLevels;
    ImageResize::ScaleTileList<unsigned char> m_levelTasks;
    ImageResize::ScaleTileList<unsigned char> m_maskTasks;
    QFuture<TWResult> m_future;
    QFutureWatcher<TWResult> m_watcher;
    bool m_hasMask = false;
    bool m_clearing = false;
};
