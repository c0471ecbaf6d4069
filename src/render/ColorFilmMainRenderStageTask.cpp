// The colour-film main task.
//
// Not rendered yet: until the colour-film chain is in place the task passes its square through
// (the input, with the selection mask rule applied) and reports completion, so the pipeline,
// the driver and the blocks already run end to end in colour-film mode.

#include "render/ColorFilmMainRenderStageTask.h"

#include "filter/LumivaneFilter.h"
#include "imaging/Masking.h"
#include "render/LumivaneRenderPipeline.h"

template <typename T>
void ColorFilmMainRenderStageTask<T>::Process()
{
    if (!this->m_outputView)
        return;
    Image<T>& output = *this->m_outputView;
    const RenderParameters<T>* record = this->m_record;
    if (record->abortTester)
        record->abortTester->TestThrow();
    const Image<T>* input = record->inputImage.get();
    if (input)
        output.CopyFrom(*input, input->Rect());

    if (input && record->scaledMask && LumivaneFilter::ApplyMask(record))
        TWImageUtils::Mask(output.Rect(), *input, *record->scaledMask, output);
    if (this->m_progress)
        this->m_progress->Update(1.0);
}

template class ColorFilmMainRenderStageTask<unsigned char>;
template class ColorFilmMainRenderStageTask<unsigned short>;
