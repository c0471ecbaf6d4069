/*
 * ToyFilter owns one Hooks and an 8-bit and a 16-bit InvertPipeline that both point at it, so a
 * test reads one set of counters whichever depth renders. SetupPipeline builds stageCount
 * InvertStages once, and FlushPipeline clears them so that the next setup rebuilds with the
 * current settings. Each stage logs its DivideIntoTasks arguments into Hooks under the mutex, then
 * splits its area into InvertTask squares. Each task checks that its input covers the margin, then
 * inverts row by row, calling the row hook and the abort test before each row. The free functions
 * at the end build TWImageBuffers and read samples from them.
 */
#pragma once
// A toy filter for the render framework's tests: its pipeline has one "invert" stage that asks for
// a 3-pixel margin around every output area and writes, per pixel, White − input (colour and
// opacity samples alike). With a selection mask in the record, the result is blended with the
// input by the mask: in + (inverted − in) · m / White.
//
// Hooks let a test watch or steer the tasks from outside (they run on pool threads).

#include "filter/Filter.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "render/ProcessTask.h"
#include "render/RenderPipeline.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace toy {

// Both the stage's input request and the task's coverage check use this value, so the two always
// agree on how far the input must reach.
constexpr int kMargin = 3;

// What tasks report and what tests can steer; shared by the stages of both pipelines.
struct Hooks
{
    // Called by every task before each row, with the record and the row number within its square.
    std::function<void(const RenderParameters<unsigned char>*, int row)> beforeRow8;
    std::function<void(const RenderParameters<unsigned short>*, int row)> beforeRow16;
    // Records seen by DivideIntoTasks (copied), in call order.
    std::mutex mutex;
    // These four vectors are appended together under mutex, one entry per DivideIntoTasks call, so
    // the same index in each describes the same call.
    std::vector<IntRect> scaledLayerAreas;
    std::vector<int> imageIndices;
    std::vector<bool> newLayerAvailable;
    std::vector<int> taskCounts;
    // Counts every SetupPipeline call, including those that find the stages already built.
    std::atomic<int> setupCalls{0};
    // Raised only when a task's Process returns normally; a task that throws for an abort or a
    // short input is not counted.
    std::atomic<int> tasksRun{0};
    // A task found an input image that does not cover its square grown by the margin.
    std::atomic<bool> inputTooSmall{false};

    template <typename T>
    void BeforeRow(const RenderParameters<T>* record, int row)
    {
        // A 1-byte sample goes to the 8-bit hook and any other size to the 16-bit hook; an unset
        // hook is skipped.
        if constexpr (sizeof(T) == 1) {
            if (beforeRow8)
                beforeRow8(record, row);
        } else {
            if (beforeRow16)
                beforeRow16(record, row);
        }
    }
};

template <typename T>
class InvertTask : public TileRenderStageTask<T>
{
public:
    InvertTask(RenderStage<T>* stage, RenderParameters<T>* record, Hooks* hooks)
        : TileRenderStageTask<T>(stage, record), m_hooks(hooks)
    {
    }
    // The form DivideIntoSquares constructs.
    InvertTask(RenderStage<T>* stage, RenderParameters<T>* record);

    void Process() override
    {
        const RenderParameters<T>& record = *this->m_record;
        Image<T>& out = *this->m_outputView;
        const Image<T>& in = *record.inputImage;
        const IntRect square = out.Rect();
        // The square grown by the margin, clipped to the layer with its origin at 0,0, is what
        // must be readable. For example, square (0,0,10,10) grows to (-3,-3,13,13) and is clipped
        // to (0,0,13,13) on a larger layer, so edge squares need no input beyond the layer.
        IntRect needed = square.Expanded(kMargin);
        needed.Intersect(IntRect(0, 0, record.scaledLayerArea.Width(), record.scaledLayerArea.Height()));
        // The flag is set before throwing, so a test sees it even though the render fails.
        if (!needed.EnclosedBy(in.Rect())) {
            m_hooks->inputTooSmall = true;
            throw std::runtime_error("input too small");
        }
        const SingleChannelImage<T>* mask = record.scaledMask;
        const int samples = out.SamplesPerPixel();
        // The sums below are done in long so that White − v and the products with the mask value
        // cannot overflow T.
        const long white = SampleRange<T>::White;
        auto progress = this->Progress();
        for (int y = square.top; y < square.bottom; ++y) {
            // The hook runs before the abort test, so whatever the hook changes is in place before
            // this row is checked and written.
            m_hooks->BeforeRow(&record, y - square.top);
            record.abortTester->TestThrow();
            // Input and output are addressed at the same coordinates, so both images share the
            // layer's coordinate space.
            const T* src = in.PixelAddress(square.left, y);
            T* dst = out.PixelAddress(square.left, y);
            if (!mask) {
                for (int x = square.left; x < square.right; ++x) {
                    for (int c = 0; c < samples; ++c)
                        dst[c] = static_cast<T>(white - src[c]);
                    src += in.PixelStep();
                    dst += out.PixelStep();
                }
            } else {
                for (int x = square.left; x < square.right; ++x) {
                    // Pixels outside the mask's rect count as mask 0 and keep their input value.
                    const long m = mask->Rect().Contains(Vector2<int>(x, y)) ? long(*mask->PixelAddress(x, y)) : 0;
                    for (int c = 0; c < samples; ++c) {
                        const long v = src[c];
                        // This is in + (inverted − in)·m/White with truncating long division. For
                        // 8 bits with v 100: m 128 gives 100 + 55·128/255 = 100 + 27 = 127, and m
                        // 255 gives the full inversion 155.
                        dst[c] = static_cast<T>(v + ((white - v) - v) * m / white);
                    }
                    src += in.PixelStep();
                    dst += out.PixelStep();
                }
            }
            // Reports the fraction of rows done; after the third row of a 10-row square it reports
            // 0.3.
            if (progress)
                progress->Update(double(y - square.top + 1) / double(square.Height()));
        }
        ++m_hooks->tasksRun;
    }

private:
    Hooks* m_hooks = nullptr;
};

template <typename T>
class InvertStage : public RenderStage<T>
{
public:
    InvertStage(RenderPipeline<T>* pipeline, Hooks* hooks) : RenderStage<T>(pipeline), m_hooks(hooks) {}

    std::vector<std::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int taskCount, RenderParameters<T>* record) override
    {
        {
            // Every append to the shared vectors happens under the one mutex.
            std::lock_guard<std::mutex> lock(m_hooks->mutex);
            m_hooks->scaledLayerAreas.push_back(record->scaledLayerArea);
            m_hooks->imageIndices.push_back(record->imageIndex);
            m_hooks->newLayerAvailable.push_back(record->outputOnNewLayerAvailable);
            m_hooks->taskCounts.push_back(taskCount);
        }
        // DivideIntoSquares builds tasks with the two-argument constructor, which fetches the
        // hooks back from this stage.
        return DivideIntoSquares<InvertTask<T>>(taskCount, record, this);
    }

    void InputAreaDesired(const IntRect& outputArea, const IntRect&, const RenderParameters<T>*, Vector2<int>&,
                          IntRect& inputArea) override
    {
        // An output area (10,10,20,20) asks for input (7,7,23,23).
        inputArea = outputArea.Expanded(kMargin);
    }

    double StageProgress(const RenderParameters<T>*) const override { return weight; }

    Hooks* GetHooks() const { return m_hooks; }
    double weight = 1.0;

private:
    Hooks* m_hooks;
};

// Casts the stage unchecked, so it must be an InvertStage<T>; that holds for tasks made by
// InvertStage::DivideIntoTasks.
template <typename T>
InvertTask<T>::InvertTask(RenderStage<T>* stage, RenderParameters<T>* record)
    : TileRenderStageTask<T>(stage, record), m_hooks(static_cast<InvertStage<T>*>(stage)->GetHooks())
{
}

template <typename T>
class InvertPipeline : public RenderPipeline<T>
{
public:
    explicit InvertPipeline(Hooks* hooks) : m_hooks(hooks) {}

    void SetupPipeline(const FilterParameters&) override
    {
        ++m_hooks->setupCalls;
        // Stages are built only when the list is empty, so changes to stageCount or stageWeights
        // apply only after FlushPipeline. With stageCount 2 and no mask, the second inversion
        // gives White − (White − v) = v again.
        if (this->m_stages.empty())
            for (int i = 0; i < stageCount; ++i) {
                auto stage = std::make_shared<InvertStage<T>>(this, m_hooks);
                // Stages beyond the end of stageWeights get weight 1.0.
                stage->weight = i < int(stageWeights.size()) ? stageWeights[size_t(i)] : 1.0;
                this->m_stages.push_back(stage);
            }
    }
    void FlushPipeline(bool) override { this->m_stages.clear(); }

    std::vector<IntRect> DivideIntoBlocks(const IntRect& area, const FilterParameters& parameters) const override
    {
        // Explicit blocks win over blockSize, which in turn wins over the base pipeline's
        // division.
        if (!blocks.empty())
            return blocks;
        if (blockSize > 0)
            return area.DivideIntoBlocks(blockSize);
        return RenderPipeline<T>::DivideIntoBlocks(area, parameters);
    }

    int blockSize = 0;          // 0: the framework's default (1000)
    std::vector<IntRect> blocks; // explicit blocks, when set
    int stageCount = 1;         // each stage inverts again
    std::vector<double> stageWeights;

private:
    Hooks* m_hooks;
};

class ToyFilter : public Filter
{
public:
    // hooks is declared before both pipelines, so it is constructed before them and destroyed
    // after them.
    ToyFilter() : pipeline8(&hooks), pipeline16(&hooks) {}

    const char* GetFilterUniqueString() const override { return "toy invert"; }
    void RegisterParameterTypes() override {}
    QString GetInternalFilterName() const override { return QStringLiteral("Toy"); }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return &pipeline8; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return &pipeline16; }
    QString GetPreviousUserSettingPath(const QString&) override { return QString(); }
    int GetNumberOfFilters() const override { return 1; }

    // Leaves the explicit blocks untouched, and those still take precedence over this size.
    void SetBlockSize(int size)
    {
        pipeline8.blockSize = size;
        pipeline16.blockSize = size;
    }

    Hooks hooks;
    InvertPipeline<unsigned char> pipeline8;
    InvertPipeline<unsigned short> pipeline16;
};

// A buffer over rect filled with a pattern that differs per pixel and channel.
template <typename T>
std::shared_ptr<TWImageBuffer> PatternBuffer(const IntRect& rect, int samplesPerPixel)
{
    // The buffer is built with sizeof(T) bytes per sample, so T must be the sample type later read
    // through SampleAt.
    auto buffer = std::make_shared<TWImageBuffer>(rect, int(sizeof(T)), samplesPerPixel);
    const long white = SampleRange<T>::White;
    for (int y = rect.top; y < rect.bottom; ++y) {
        // Each row is addressed through PixelAddress and then written as samplesPerPixel
        // consecutive samples per pixel. Each value is reduced modulo White + 1, so it always fits
        // the sample range.
        T* p = reinterpret_cast<T*>(buffer->PixelAddress(rect.left, y));
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < samplesPerPixel; ++c)
                *p++ = static_cast<T>((x * 37 + y * 101 + c * 53) % (white + 1));
    }
    return buffer;
}

template <typename T>
std::shared_ptr<TWImageBuffer> FilledBuffer(const IntRect& rect, int samplesPerPixel, T value)
{
    auto buffer = std::make_shared<TWImageBuffer>(rect, int(sizeof(T)), samplesPerPixel);
    for (int y = rect.top; y < rect.bottom; ++y) {
        T* p = reinterpret_cast<T*>(buffer->PixelAddress(rect.left, y));
        // Writes Width × samplesPerPixel samples in each row, so every channel of every pixel gets
        // value.
        for (long i = 0; i < long(rect.Width()) * samplesPerPixel; ++i)
            p[i] = value;
    }
    return buffer;
}

template <typename T>
T SampleAt(const TWImageBuffer& buffer, int x, int y, int c)
{
    // c selects the sample within the pixel at (x, y); T must match the buffer's sample size.
    return reinterpret_cast<const T*>(buffer.PixelAddress(x, y))[c];
}

} // namespace toy
