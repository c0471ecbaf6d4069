/*
 * Implements Process for both sample types: it looks up the film-look pipeline that owns the
 * task's stage and refreshes that pipeline's SharedParameters in place from the record's filter
 * parameters. Layer slots are only created while a set is empty, so later blocks reuse the same
 * slots; the texts, images and the current mode's lookup image are redone on every call.
 */
#include "render/SetupRenderStageTask.h"

#include "filter/params/ParameterKeys.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/RenderSettings.h"
#include "render/TextureCompositing.h"
#include "render/ToneTables.h"

#include <stdexcept>

namespace {

// A missing layer at index is skipped without error.
void SetLayerText(MultipleLayers& layers, int index, const QString& text)
{
    if (const auto layer = layers.GetLayer(index))
        layer->SetValueWithText(text);
}

}  // namespace

template <typename T>
void SetupRenderStageTask<T>::Process()
{
    // A stage outside a film-look pipeline has no SharedParameters to fill, so this is treated as
    // a programming error rather than a render failure.
    LumivaneRenderPipeline<T>* pipeline = OwningLumivanePipeline<T>(this->m_stage);
    if (!pipeline)
        throw std::logic_error("SetupRenderStageTask: the stage does not belong to a film-look pipeline");
    const RenderParameters<T>* record = this->m_record;
    const FilterParameters& parameters = *record->filterParameters;
    SharedParameters<T>& shared = pipeline->GetSharedParameters();

    // Read for every block, so a change between blocks takes effect from the next one.
    shared.disableGrain = RenderSettings::DisableGrain(pipeline->GetInternalFilterName());

    // Slots are added only on the first block; later blocks find non-zero counts, and indices 0
    // and 1 below address the slots made here.
    if (shared.lightLeakAndDustLayers.GetLayerCount() == 0) {
        shared.lightLeakAndDustLayers.AddNewLayer();
        shared.lightLeakAndDustLayers.AddNewLayer();
    }
    if (shared.borderLayers.GetLayerCount() == 0)
        shared.borderLayers.AddNewLayer();
    SetLayerText(shared.lightLeakAndDustLayers, 0, parameters.GetParameter<QString>(Keys::TLLy));
    SetLayerText(shared.lightLeakAndDustLayers, 1, parameters.GetParameter<QString>(Keys::TDLy));
    SetLayerText(shared.borderLayers, 0, parameters.GetParameter<QString>(Keys::TBLy));
    TextureCompositing::ReadImages(shared.lightLeakAndDustLayers);
    TextureCompositing::ReadImages(shared.borderLayers);

    // This task's whole 0..1 progress goes to the tone-table pass; the layer reads above report
    // nothing.
    ProgressRange range(this->m_progress.get(), 0.0, 1.0);
    const int mode = parameters.GetParameter<int>(Keys::FiMO);
    // The tone tables are built in place: each lookup image starts as the ramp of its input levels.
    ToneTableSettings tables = ToneTableSettings::FromParameters(parameters);
    // Set from the mode, overriding whatever FromParameters gave this field.
    tables.colorTable = mode == Keys::l4cf;
    if (mode == Keys::l4cf) {
        // The input's organisation, which the block's image shares; RGB without either.
        const PixelOrganization organization = record->inputImage    ? record->inputImage->Organization()
                                               : record->outputImage ? record->outputImage->Organization()
                                                                     : PixelOrganization::RGB();
        // The pointer lets go of the old image before the new one is built.
        shared.colorLUTImage.reset();
        shared.colorLUTImage = ColorLUT::GetImageForLUT(organization, ColorLUT::kEntryCount);
        // Source and destination view the same image, so the tone curve overwrites the ramp in
        // place.
        Apply(tables, TwoImageView{*shared.colorLUTImage, *shared.colorLUTImage}, *record, record->abortTester, &range);
    } else if (mode == Keys::l4bw) {
        shared.grayLUTImage.reset();
        shared.grayLUTImage = ColorLUT::GetImageForLUT(ColorLUT::GrayLUTOrganization(), ColorLUT::kEntryCount);
        Apply(tables, TwoImageView{*shared.grayLUTImage, *shared.grayLUTImage}, *record, record->abortTester, &range);
    }
}

// Explicit instantiations for 8-bit and 16-bit samples, matching the extern declarations in the
// header.
template class SetupRenderStageTask<unsigned char>;
template class SetupRenderStageTask<unsigned short>;
