#pragma once
// The product's render pipeline, one per bit depth (T = unsigned char or unsigned short), owned
// by LumivaneFilter. It holds two stages for the current filter mode:
//
//     'l4bw': SetupRenderStage, BlackAndWhiteMainRenderStage
//     'l4cf': SetupRenderStage, ColorFilmMainRenderStage
//     other:  no stages
//
// and the data those stages share (SharedParameters), plus the random seed of the grain.
// Stages are rebuilt only when the filter mode changes or after FlushPipeline; rebuilt stages
// replace the old ones (drivers hold shared pointers, so old stages live while they run).
//
// Block size of the processing driver: from the root setting "Favor Speed Factor" (0..100,
// default 50; any stored integer is accepted and the side clamped):
//     black and white: side = 1500 .. 4000 (2750 at 50)
//     colour film:     side = 1000 .. 3500 (2250 at 50)
//     blocks = ceil(width · height / side²) near-square parts of the output area.
//
// Thread rule: SetupPipeline, FlushPipeline and DivideIntoBlocks run on the driver's thread
// between stage runs; SharedParameters see the rule in SharedParameters.h.

#include "filter/params/FilterParameters.h"
#include "imaging/IntRect.h"
#include "render/RenderPipeline.h"
#include "render/SharedParameters.h"

#include <QString>

#include <vector>

class LumivaneFilter;

template <typename T>
class LumivaneRenderPipeline : public RenderPipeline<T>
{
public:
    // No stages, last filter mode 0, random seed = the milliseconds (0..999) of the time of day.
    explicit LumivaneRenderPipeline(LumivaneFilter* filter);
    ~LumivaneRenderPipeline() override;

    // Builds the two stages of the mode 'FiMO' unless they were built for that mode already, and
    // takes the filter's settings name for the tasks (GetInternalFilterName).
    void SetupPipeline(const FilterParameters& parameters) override;
    // Last filter mode = 0: the next SetupPipeline rebuilds the stages. The flag is ignored.
    void FlushPipeline(bool flag) override;
    // The output area cut into ceil(area / side²) near-square blocks (IntRect::DivideIntoSquares;
    // empty and repeated parts dropped, so an empty area gives no block);
    // the side follows the filter mode and the "Favor Speed Factor" setting (read on each call).
    std::vector<IntRect> DivideIntoBlocks(const IntRect& outputArea, const FilterParameters& parameters) const override;

    // The same division for a given speed factor (0..100; values outside are clamped through
    // the side's bounds). Reads no settings.
    static std::vector<IntRect> DivideIntoBlocks(const IntRect& outputArea, int filterMode, int favorSpeedFactor);
    // Side of a block for a filter mode and a speed factor (see the header comment).
    static int BlockSide(int filterMode, int favorSpeedFactor);
    // ceilf(float(width · height) / float(side · side)): the number of blocks asked of
    // IntRect::DivideIntoSquares. The area is computed in 64 bits (no overflow on huge images).
    static int BlockCount(int width, int height, int side);

    LumivaneFilter* GetFilter() const { return m_filter; }
    SharedParameters<T>& GetSharedParameters() { return m_sharedParameters; }
    const SharedParameters<T>& GetSharedParameters() const { return m_sharedParameters; }
    // Seed of the grain for every render of this pipeline: fixed at construction.
    int getRandomSeed() const { return m_randomSeed; }
    // Replaces the clock's seed with a fixed one, so that renders with grain can be compared
    // across pipelines and runs (tests, benchmarks, the render digest tool).
    void SetRandomSeed(int seed) { m_randomSeed = seed; }
    // The settings sub-group of the filter, as the last SetupPipeline found it on the driver's
    // thread: the owning filter's internal name, else the process's filter object's, else
    // "Lumivane". Tasks on pool threads read this instead of any filter object.
    const QString& GetInternalFilterName() const { return m_internalFilterName; }
    // The 'FiMO' the stage list was built for; 0 at construction and after FlushPipeline.
    int GetLastFilterMode() const { return m_lastFilterMode; }

private:
    LumivaneFilter* m_filter; // the owning filter; not owned (may be null in tests)
    SharedParameters<T> m_sharedParameters;
    int m_randomSeed;
    int m_lastFilterMode = 0;
    QString m_internalFilterName = QStringLiteral("Lumivane");
};

// The pipeline that owns a stage, as the film-look pipeline; null when the stage belongs to
// another pipeline (or none). Tasks reach the shared data through this.
template <typename T>
LumivaneRenderPipeline<T>* OwningLumivanePipeline(const RenderStage<T>* stage)
{
    return stage ? dynamic_cast<LumivaneRenderPipeline<T>*>(stage->Pipeline()) : nullptr;
}

// Registers the factory through which every LumivaneFilter constructed afterwards builds its
// two LumivaneRenderPipelines (RenderPipelineFactory). Call once at start, before the first
// filter is created; calling again is harmless.
void RegisterLumivaneRenderPipelines();

extern template class LumivaneRenderPipeline<unsigned char>;
extern template class LumivaneRenderPipeline<unsigned short>;
