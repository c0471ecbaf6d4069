#pragma once
// The frame both main tasks (black and white, colour film) put around their effects, as named
// steps. A main task's Process() reads:
//
//     SquareOf                       the task's square, record, parameters, input and shared data
//     CopyInputToOutput              pixels the effects do not reach hold the input (unless
//                                    WriteBackCoversSquare: the write-back sets them all)
//     WorkingArea                    the square grown by the tiling margin, within input and mask
//     (TaskGate::Pass)               working images only while the task holds its pass
//     CopyForIntensity               a copy to fade the effects back towards ('OvIn' < 100)
//     ... the look's own effects ...
//     ApplyFocusBlock                halation, blur, sharpening on premultiplied samples
//     TextureFrame::Composite        light leak and dust, later the border
//     ... grain, intensity blend ...
//     WriteBackFromUnit              (SampleConversion.h)
//     RestoreUnselected              the parts outside the selection get the input back
//     FinishProgress                 the last report is 1
//
// Each step does exactly what the tasks did in place; the numbers each task computes in its own
// precision (intensity, layer opacities) are computed by the task and handed in.

#include "filter/params/FilterParameters.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/Vector2.h"
#include "render/RenderParameters.h"
#include "render/RenderStageTask.h"

#include <optional>

class MultipleLayers;
template <typename T>
class LumivaneRenderPipeline;
template <typename T>
struct SharedParameters;

namespace MainTaskFrame {

// What a main task works with: its output square, the block's record, the input
// read for the stage, the film-look pipeline that owns the stage and its shared data (both null
// when the stage belongs to no film-look pipeline) and the task's progress sink (may be null).
template <typename T>
struct TaskSquare
{
    Image<T>& output;
    const RenderParameters<T>* record;
    const Image<T>* input;
    const LumivaneRenderPipeline<T>* pipeline;
    const SharedParameters<T>* shared;
    ProgressUpdateSink* sink;
};

// The square of a task; nothing for a task without an output view (it renders nothing and
// reports nothing).
template <typename T>
std::optional<TaskSquare<T>> SquareOf(const TileRenderStageTask<T>& task);

// The output square holds the input where the input covers it.
template <typename T>
void CopyInputToOutput(const Image<T>* input, Image<T>& output);

// Whether the write-back (WriteBackFromUnit) of a working image in the `working` organisation
// over `area` sets every sample of the output square: the area covers the square and both
// organisations hold the same colour channels and opacity and nothing else. Such a square needs
// no copy of its input first.
template <typename T>
bool WriteBackCoversSquare(const PixelOrganization& working, const IntRect& area, const Image<T>& output);

// The output square grown by the tiling margin of the look, within the input and the scaled
// mask; empty without an input.
template <typename T>
IntRect WorkingArea(const RenderParameters<T>* record, const Image<T>& output, const Image<T>* input);

// A copy of the working image to blend back towards when the output intensity is below 1;
// nothing at full intensity.
std::optional<Image<float>> CopyForIntensity(const Image<float>& working, float intensity);

// The focus block of both looks: when blur, sharpening or halation is on, the image is
// premultiplied by its opacity, then halation, focus blur (blurOpacity > 0), sharpening
// ('CFsa' > 0.001; brightness only as asked) run, and the image is post-divided. Blur and
// halation report through blurRange, sharpening through sharpenRange.
// Only the pixels of `square` are finished: each blur works only as far around the square as
// the blurs after it reach (the rest of the image is left part-way).
template <typename T>
void ApplyFocusBlock(const RenderParameters<T>* record, Image<float>& image, const IntRect& square, float blurOpacity,
                     double sharpenAmount, bool sharpenBrightnessOnly, ProgressRange& blurRange,
                     ProgressRange& sharpenRange);

// Whether the focus block runs.
bool FocusBlockRuns(const FilterParameters& parameters, float blurOpacity, double sharpenAmount);

// Where texture layers are placed for one task: the record's frame (the scaled layer area) and
// the protected centre ('TLcp').
struct TextureFrame
{
    template <typename T>
    static TextureFrame Of(const RenderParameters<T>* record);

    // Composites the layers over the image (TextureCompositing::Composite).
    void Composite(const MultipleLayers& layers, ProgressRange& range, Image<float>& image, float opacity,
                   float protection) const;

    Vector2<float> centre;
    IntRect frame;
};

// Whether a main task restores the unselected parts of its square from the input: with a scaled
// mask, unless a final render goes onto a new layer (previews always mask). Uses only what the
// record captured of the host before the render (never the host adapter itself).
template <typename T>
bool ApplyMask(const RenderParameters<T>* record);

// The parts of the square outside the selection get the input back (when ApplyMask says so).
template <typename T>
void RestoreUnselected(const RenderParameters<T>* record, const Image<T>* input, Image<T>& output);

// The last progress report of a task.
void FinishProgress(ProgressUpdateSink* sink);

} // namespace MainTaskFrame
