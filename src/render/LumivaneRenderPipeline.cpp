/*
 * Implements the film-look render pipeline for 8- and 16-bit samples and registers the factory
 * that builds it. SetupPipeline refreshes the settings name on every call but rebuilds the stage
 * list only when 'FiMO' differs from the mode it last built for. FlushPipeline zeroes that
 * remembered mode to force the next rebuild. DivideIntoBlocks turns mode and speed factor into a
 * block side, the side into a block count, and asks the output rectangle for that many squares,
 * keeping each distinct non-empty one.
 */
#include "render/LumivaneRenderPipeline.h"

#include "filter/GeneralFilter.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/RenderPipelineFactory.h"
#include "render/FilmLookStages.h"
#include "render/RenderSettings.h"

#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdint>

template <typename T>
LumivaneRenderPipeline<T>::LumivaneRenderPipeline(LumivaneFilter* filter)
    : m_filter(filter), m_randomSeed(QTime::currentTime().msec())
{
}

template <typename T>
LumivaneRenderPipeline<T>::~LumivaneRenderPipeline() = default;

namespace {

// The settings sub-group of the filter: the pipeline's own filter when it has one, else the
// process's filter object; the product's name when neither exists (tests, thumbnails).
QString InternalFilterName(const LumivaneFilter* filter)
{
    if (filter)
        return filter->GetInternalFilterName();
    if (pGenFilter && pGenFilter->GetFilter())
        return pGenFilter->GetFilter()->GetInternalFilterName();
    return QStringLiteral("Lumivane");
}

}  // namespace

template <typename T>
void LumivaneRenderPipeline<T>::SetupPipeline(const FilterParameters& parameters)
{
    // Taken before the mode check, so the name stays current even when the stages are kept.
    m_internalFilterName = InternalFilterName(m_filter);
    const int mode = parameters.GetParameter<int>(Keys::FiMO);
    // An unchanged mode keeps the existing stage objects and whatever they hold.
    if (mode == m_lastFilterMode)
        return;
    // A mode other than the two looks leaves the list empty but is still remembered, so repeating
    // it does not clear the list again.
    this->m_stages.clear();
    if (mode == Keys::l4bw) {
        this->m_stages.push_back(std::make_shared<SetupRenderStage<T>>(this));
        this->m_stages.push_back(std::make_shared<BlackAndWhiteMainRenderStage<T>>(this));
    } else if (mode == Keys::l4cf) {
        this->m_stages.push_back(std::make_shared<SetupRenderStage<T>>(this));
        this->m_stages.push_back(std::make_shared<ColorFilmMainRenderStage<T>>(this));
    }
    m_lastFilterMode = mode;
}

template <typename T>
void LumivaneRenderPipeline<T>::FlushPipeline(bool flag)
{
    (void)flag;
    // The constructor also starts at 0, so the next SetupPipeline with any nonzero mode rebuilds.
    m_lastFilterMode = 0;
}

template <typename T>
int LumivaneRenderPipeline<T>::BlockSide(int filterMode, int favorSpeedFactor)
{
    // Traced: black and white at factor 37 gives f = 0.37 and 925 + 1500 = 2425 after truncation;
    // factor 120 gives 4000 and factor −5 gives 1500.
    const double f = favorSpeedFactor * 0.01;
    const int minimum = filterMode == Keys::l4bw ? 1500 : 1000;
    if (f < 0.0)
        return minimum;
    if (f > 1.0)
        return minimum + 2500;
    return static_cast<int>(f * 2500.0) + minimum;
}

template <typename T>
int LumivaneRenderPipeline<T>::BlockCount(int width, int height, int side)
{
    // The area in 64 bits: a 32-bit product would overflow from about 46341 × 46341 pixels on.
    const std::int64_t area = static_cast<std::int64_t>(width) * height;
    const std::int64_t square = static_cast<std::int64_t>(side) * side;
    // Example: 6000 × 4000 = 24,000,000 pixels at side 2750 (7,562,500) is 3.17, rounded up to 4
    // blocks. A zero area gives 0.
    return static_cast<int>(std::ceil(static_cast<float>(area) / static_cast<float>(square)));
}

template <typename T>
std::vector<IntRect> LumivaneRenderPipeline<T>::DivideIntoBlocks(const IntRect& outputArea, int filterMode,
                                                                 int favorSpeedFactor)
{
    const int side = BlockSide(filterMode, favorSpeedFactor);
    const int n = BlockCount(outputArea.Width(), outputArea.Height(), side);
    // DivideIntoSquares may repeat or leave empty parts of a very thin area: a driver must not
    // render a block twice, so those are dropped here.
    std::vector<IntRect> blocks;
    // The max turns a zero count from an empty area into one requested part, which the emptiness
    // test then drops.
    for (const IntRect& block : outputArea.DivideIntoSquares(static_cast<unsigned>(std::max(n, 1)))) {
        // Keeps the first occurrence of each square in DivideIntoSquares' order.
        if (block.IsEmpty() || std::find(blocks.begin(), blocks.end(), block) != blocks.end())
            continue;
        blocks.push_back(block);
    }
    return blocks;
}

template <typename T>
std::vector<IntRect> LumivaneRenderPipeline<T>::DivideIntoBlocks(const IntRect& outputArea,
                                                                 const FilterParameters& parameters) const
{
    // The setting is read on each call, so a changed speed factor applies from the next division
    // on.
    return DivideIntoBlocks(outputArea, parameters.GetParameter<int>(Keys::FiMO), RenderSettings::FavorSpeedFactor());
}

// These explicit instantiations supply the definitions that the header's extern declarations
// promise.
template class LumivaneRenderPipeline<unsigned char>;
template class LumivaneRenderPipeline<unsigned short>;

namespace {

class LumivaneRenderPipelineFactory : public RenderPipelineFactory
{
public:
    std::shared_ptr<RenderPipeline<unsigned char>> Create8BitPipeline(LumivaneFilter& owner) override
    {
        return std::make_shared<LumivaneRenderPipeline<unsigned char>>(&owner);
    }
    std::shared_ptr<RenderPipeline<unsigned short>> Create16BitPipeline(LumivaneFilter& owner) override
    {
        return std::make_shared<LumivaneRenderPipeline<unsigned short>>(&owner);
    }
};

}  // namespace

void RegisterLumivaneRenderPipelines()
{
    RenderPipelineFactory::Register(std::make_shared<LumivaneRenderPipelineFactory>());
}
