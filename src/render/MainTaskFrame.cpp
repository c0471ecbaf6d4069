/*
 * Implements the steps both main tasks wrap around their effects, instantiated for 8- and 16-bit
 * samples. The functions share no state: each takes the task's record, images or progress ranges
 * and returns or edits them. The numbers the looks compute themselves are passed in, so a task
 * must call the steps in the header's order. ApplyMask reads the render settings only when the
 * record says the host offers a new layer.
 */
#include "render/MainTaskFrame.h"

#include "filter/params/ParameterKeys.h"
#include "imaging/Blur.h"
#include "imaging/Masking.h"
#include "render/CenterPosition.h"
#include "render/FocusEffects.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/Halation.h"
#include "render/RenderSettings.h"
#include "render/SeamlessGaussianBlur.h"
#include "render/TextureCompositing.h"
#include "render/TilingMargin.h"

namespace MainTaskFrame {

// The record must be non-null, since its input image is read here.
template <typename T>
std::optional<TaskSquare<T>> SquareOf(const TileRenderStageTask<T>& task)
{
    if (!task.OutputView())
        return std::nullopt;
    const RenderParameters<T>* record = task.Record();
    // Null when the stage belongs to another pipeline; the shared-data pointer is then null too.
    const LumivaneRenderPipeline<T>* pipeline = OwningLumivanePipeline<T>(task.Stage());
    return TaskSquare<T>{*task.OutputView(),
                         record,
                         record->inputImage.get(),
                         pipeline,
                         pipeline ? &pipeline->GetSharedParameters() : nullptr,
                         task.ProgressSink()};
}

template <typename T>
void CopyInputToOutput(const Image<T>* input, Image<T>& output)
{
    // With no input the output square is left as it was.
    if (input)
        output.CopyFrom(*input, input->Rect());
}

template <typename T>
bool WriteBackCoversSquare(const PixelOrganization& working, const IntRect& area, const Image<T>& output)
{
    const PixelOrganization& o = output.Organization();
    // Example: an output with 3 colour channels plus opacity must have 4 samples per pixel. The
    // working organisation must match channel count, colour index and opacity flag. The opacity
    // index is compared only when the output has opacity.
    return !output.IsEmpty() && output.Rect().EnclosedBy(area) && working.colorChannels == o.colorChannels &&
           working.hasOpacity == o.hasOpacity && (!o.hasOpacity || working.OpacityIndex() == o.OpacityIndex()) &&
           working.ColorIndex() == o.ColorIndex() &&
           output.SamplesPerPixel() == o.colorChannels + (o.hasOpacity ? 1 : 0);
}

template <typename T>
IntRect WorkingArea(const RenderParameters<T>* record, const Image<T>& output, const Image<T>* input)
{
    if (!input)
        return IntRect();
    // Example: an output 0..512 grown by a margin of 64 becomes −64..576; clipping to an input of
    // 0..2000 leaves 0..576, and a smaller mask clips further.
    IntRect area =
        output.Rect().Expanded(ExpansionForTiling(*record->filterParameters, record->documentArea));
    area.Intersect(input->Rect());
    if (record->scaledMask)
        area.Intersect(record->scaledMask->Rect());
    return area;
}

std::optional<Image<float>> CopyForIntensity(const Image<float>& working, float intensity)
{
    std::optional<Image<float>> copy;
    // At intensity 1 or above nothing is copied, and the empty optional tells the task to skip the
    // blend.
    if (intensity < 1.0f) {
        copy.emplace(working.Organization(), working.Rect());
        copy->CopyFrom(working, working.Rect());
    }
    return copy;
}

bool FocusBlockRuns(const FilterParameters& parameters, float blurOpacity, double sharpenAmount)
{
    // A positive 'IRho' alone runs the block, even with blur and sharpening both off.
    return blurOpacity > 0.0f || sharpenAmount > 0.0 || parameters.GetParameter<int>(Keys::IRho) > 0;
}

template <typename T>
void ApplyFocusBlock(const RenderParameters<T>* record, Image<float>& image, const IntRect& square, float blurOpacity,
                     double sharpenAmount, bool sharpenBrightnessOnly, ProgressRange& blurRange,
                     ProgressRange& sharpenRange)
{
    const FilterParameters& parameters = *record->filterParameters;
    if (!FocusBlockRuns(parameters, blurOpacity, sharpenAmount))
        return;
    const bool blur = blurOpacity > 0.0f;
    // This threshold is stricter than FocusBlockRuns' test: an amount in (0, 0.001] premultiplies
    // and runs halation but does not sharpen.
    const bool sharpen = sharpenAmount > 0.001;
    FocusBlurSettings blurSettings = FocusBlurSettings::FromParameters(parameters, record->documentArea,
                                                                       record->inverseScale, record->scaledLayerArea);
    blurSettings.opacity = blurOpacity;
    const SharpeningSettings sharpenSettings = SharpeningSettings::FromParameters(
        parameters, record->documentArea, record->inverseScale, sharpenBrightnessOnly);
    // How far the focus blur and the sharpening reach: the steps before each need to be right
    // only that far around the square, and the blurs' edges repeat only where the image ends.
    const int sharpenReach = sharpen ? SeamlessGaussianBlur::SupportRadius(sharpenSettings.radius) : 0;
    const int blurReach = blur ? SeamlessGaussianBlur::SupportRadius(blurSettings.sigma) : 0;

    // Premultiplying first means a transparent pixel's colour carries no weight in halation or the
    // blurs; the post-division at the end undoes it.
    TWImageUtils::PremultiplyOpacity(image);
    // Halation reports through the blur's range, before the blur itself.
    Halation(record, blurRange, image);
    if (blur) {
        Image<float> blurred(image, square.Expanded(blurReach + sharpenReach));
        ApplyFocusBlur(blurSettings, blurred, record->abortTester, &blurRange);
    }
    if (sharpen) {
        Image<float> sharpened(image, square.Expanded(sharpenReach));
        ApplySharpening(sharpenSettings, sharpened, record->abortTester, &sharpenRange);
    }
    TWImageUtils::PostdivideOpacity(image);
}

template <typename T>
TextureFrame TextureFrame::Of(const RenderParameters<T>* record)
{
    TextureFrame frame;
    // The protected centre comes from 'TLcp'; the frame is the record's scaled layer area.
    frame.centre = CenterPositionFromParameters(*record->filterParameters, Keys::TLcp);
    frame.frame = record->scaledLayerArea;
    return frame;
}

void TextureFrame::Composite(const MultipleLayers& layers, ProgressRange& range, Image<float>& image, float opacity,
                             float protection) const
{
    TextureCompositing::Composite(layers, frame, image, opacity, protection, centre, &range);
}

template <typename T>
bool ApplyMask(const RenderParameters<T>* record)
{
    // Without a record or a scaled mask there is nothing to restore from, so RestoreUnselected
    // does nothing.
    if (!record || !record->scaledMask)
        return false;
    // The host's answer to OutputOnNewLayerAvailable was captured in the record before the
    // render started; the setting is read only when the host offers a new layer.
    const bool newLayer = record->outputOnNewLayerAvailable && RenderSettings::OutputOnNewLayer();
    // A final render onto a new layer leaves the selection to the host; previews always mask.
    return !(newLayer && !record->preview);
}

template <typename T>
void RestoreUnselected(const RenderParameters<T>* record, const Image<T>* input, Image<T>& output)
{
    // Both the input and the mask are needed, and only the output square's rectangle is restored.
    if (input && record->scaledMask && ApplyMask(record))
        TWImageUtils::Mask(output.Rect(), *input, *record->scaledMask, output);
}

void FinishProgress(ProgressUpdateSink* sink)
{
    // A task without a sink gets no final report.
    if (sink)
        sink->Update(1.0);
}

// Every template above must be listed here too, or its 8- and 16-bit uses have no definition to
// link against.
#define LUMI_MAIN_TASK_FRAME(T)                                                                                       \
    template std::optional<TaskSquare<T>> SquareOf<T>(const TileRenderStageTask<T>&);                                 \
    template void CopyInputToOutput<T>(const Image<T>*, Image<T>&);                                                   \
    template bool WriteBackCoversSquare<T>(const PixelOrganization&, const IntRect&, const Image<T>&);                \
    template IntRect WorkingArea<T>(const RenderParameters<T>*, const Image<T>&, const Image<T>*);                    \
    template void ApplyFocusBlock<T>(const RenderParameters<T>*, Image<float>&, const IntRect&, float, double, bool,  \
                                     ProgressRange&, ProgressRange&);                                                 \
    template TextureFrame TextureFrame::Of<T>(const RenderParameters<T>*);                                            \
    template bool ApplyMask<T>(const RenderParameters<T>*);                                                           \
    template void RestoreUnselected<T>(const RenderParameters<T>*, const Image<T>*, Image<T>&);

LUMI_MAIN_TASK_FRAME(unsigned char)
LUMI_MAIN_TASK_FRAME(unsigned short)

} // namespace MainTaskFrame
