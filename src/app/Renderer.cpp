#include "app/Renderer.h"

#include "filter/Filter.h"
#include "filter/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/ParameterKeys.h"
#include "filter/PreviewParameters.h"
#include "filter/SettingsKeys.h"
#include "filter/SettingsManager.h"
#include "imaging/RegionScaler.h"
#include "imaging/qt/Console.h"
#include "online/Analytics.h"
#include "render/RenderDelegate.h"
#include "render/TWProcess.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

const QString kFinalRender = QStringLiteral("FinalRender");

IHostAdapter* HostAdapter()
{
    return pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
}

// The batch's own filter: a new one of the filter object's kind, so that renders of the batch
// never replace the filter object's parameters.
std::shared_ptr<Filter> CreateBatchFilter()
{
    if (!pGenFilter || !pGenFilter->GetFilter())
        return nullptr;
    return GeneralFilter::CreateFilter(pGenFilter->GetFilter()->GetFilterIndex());
}

// The organisation a delegate's read starts from: colour space "any", no channels.
PixelOrganization NeutralOrganization()
{
    return PixelOrganization(PixelOrganization::kColorSpaceAny, 0, false, PixelOrganization::kOpacityStraight, 1);
}

// The launch modes that run on image files (1 Standalone, 2 External).
bool IsStandAloneLaunch(IHostAdapter& adapter)
{
    const int mode = adapter.launchMode();
    return mode == 1 || mode == 2;
}

// A preset name from its plain key, or the per-locale map's non-empty "en-us" entry.
QString EnglishName(const FilterParameters& parameters, int plainKey, int perLocaleKey)
{
    if (parameters.contains(perLocaleKey)) {
        const QString english = parameters.GetParameter<QVariantMap>(perLocaleKey).value(QStringLiteral("en-us")).toString();
        if (!english.isEmpty())
            return english;
    }
    return parameters.GetParameter<QString>(plainKey);
}

// The result of an image whose work ended in an exception.
TWResult ResultOfCurrentException()
{
    return ResultFromException(std::current_exception());
}

} // namespace

IntRect Renderer::ScaledDown(const IntRect& rect, double s)
{
    return rect.ScaledWithRounding(s).Intersection(rect);
}

TWResult Renderer::RenderBatch(RenderDelegate* delegate, const QList<int>& imageIds,
                               const RenderOneImage& renderOne)
{
    IHostAdapter* adapter = HostAdapter();
    if (!delegate || !adapter)
        return TWResult_Failure;
    const std::shared_ptr<Filter> filter = CreateBatchFilter();
    if (!filter)
        return TWResult_Failure;
    QString errors;

    bool accepted = false;
    try {
        QStringList names;
        for (int id : imageIds)
            names.append(adapter->GetFileName(id));
        accepted = delegate->BeginRenderingAllImages(names);
    } catch (...) {
        accepted = false; // a delegate that cannot start refuses the batch
    }
    if (!accepted)
        return TWResult_Failure;

    TWResult result = TWResult_Failure;
    for (int i = 0; i < imageIds.size(); ++i) {
        FilterParametersMap parameters;
        std::shared_ptr<TWImageBuffer> input;
        std::shared_ptr<TWImageBuffer> output;
        QDateTime start = QDateTime::currentDateTime();
        TWResult imageResult = TWResult_Failure;
        try {
            const std::optional<TWResult> rendered = renderOne(
                BatchImage{i, imageIds[i], *adapter, filter, *delegate, parameters, input, output, start, errors});
            if (!rendered)
                continue;
            imageResult = *rendered;
        } catch (...) {
            imageResult = ResultOfCurrentException();
        }

        try {
            ReportFinalRendering(imageResult, start, input, parameters);
        } catch (...) {
            // A usage report that cannot be made never ends a batch.
        }
        try {
            delegate->FinishedRenderingImage(output, imageResult, errors);
        } catch (...) {
            if (imageResult == TWResult_Success)
                imageResult = ResultOfCurrentException();
        }
        result = imageResult;
        if (result == TWResult_Aborted)
            break;
    }

    try {
        delegate->FinishedRenderingAllImages(errors);
    } catch (...) {
        TW_WriteToConsole(errors);
    }
    return result;
}

TWResult Renderer::RenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds)
{
    return RenderBatch(delegate, imageIds, [](const BatchImage& image) -> std::optional<TWResult> {
        IHostAdapter* adapter = &image.adapter;
        RenderDelegate* delegate = &image.delegate;
        const std::shared_ptr<Filter>& filter = image.filter;
        FilterParametersMap& parameters = image.parameters;
        std::shared_ptr<TWImageBuffer>& input = image.input;
        std::shared_ptr<TWImageBuffer>& output = image.output;
        QString& errors = image.errors;
        const int id = image.id;

        const QString name = adapter->GetFileName(id);
        parameters = adapter->GetParametersMap(id);
        const int seed = adapter->GetRandomSeed(id);
        delegate->WillRenderImage(image.index, name, parameters);

        PixelOrganization organization = NeutralOrganization();
        IntRect layerArea(0, 0, 0, 0), documentArea(0, 0, 0, 0), selectionArea(0, 0, 0, 0);
        input = delegate->ReadImage(errors, organization, layerArea, documentArea, selectionArea);
        if (!input)
            return std::nullopt; // the delegate has added its line

        // Scale down for a wanted long side; the intersection with the unscaled rectangle
        // keeps a larger wish from enlarging.
        std::shared_ptr<TWImageBuffer> work = input;
        const int wanted = delegate->GetOutputLength();
        const IntRect inputRect = input->Rect();
        const int longest = std::max(inputRect.Width(), inputRect.Height());
        if (wanted > 0 && longest > 0) {
            const double s = double(wanted) / double(longest);
            const IntRect scaledRect = ScaledDown(inputRect, s);
            layerArea = ScaledDown(layerArea, s);
            documentArea = ScaledDown(documentArea, s);
            selectionArea = ScaledDown(selectionArea, s);
            // At its own size the scaler would only copy: the input serves as it is.
            if (!(scaledRect == inputRect)) {
                work = std::make_shared<TWImageBuffer>(scaledRect, input->BytesPerSample(),
                                                       input->SamplesPerPixel());
                TWImageUtils::ScaleImage(*work, organization, *input, organization, inputRect, scaledRect,
                                         TWImageUtils::WindowedSinc);
            }
        }

        Vector2<int> outputSize;
        filter->OutputSizeDesired(PreviewParameters::FinalRender, FilterParameters(parameters),
                                  Vector2<int>(work->Rect().Width(), work->Rect().Height()), outputSize);
        output = std::make_shared<TWImageBuffer>(IntRect(0, 0, outputSize.x, outputSize.y),
                                                 work->BytesPerSample(), work->SamplesPerPixel());
        // Pixels the render does not write (outside a selection area) keep the source rather
        // than whatever the fresh memory held.
        output->CopyFrom(output->Rect(), *work);

        TWProcess::ProcessConfiguration configuration(
            nullptr, delegate, filter, 1.0, true, FilterParameters(parameters), IsStandAloneLaunch(*adapter),
            adapter->AutoSelecting(), adapter->ApplyingInNewLayer(), organization, layerArea, selectionArea,
            documentArea, seed, PreviewParameters::FinalRender, work, output, nullptr, nullptr, IntRect(),
            IntRect());
        // The grain of each image follows its own identifier, as in its preview.
        configuration.SetImageIndex(id);

        image.start = QDateTime::currentDateTime();
        return TWProcess::ProcessImage(configuration);
    });
}

TWResult Renderer::RemoteRenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds)
{
    return RenderBatch(delegate, imageIds, [](const BatchImage& image) -> std::optional<TWResult> {
        IHostAdapter& adapter = image.adapter;
        const QString name = adapter.GetFileName(image.id);
        image.parameters = adapter.GetParametersMap(image.id);
        const int seed = adapter.GetRandomSeed(image.id);
        image.delegate.WillRenderImage(image.index, name, image.parameters);
        const bool standAlone = IsStandAloneLaunch(adapter);
        const bool autoSelecting = adapter.AutoSelecting();
        const bool newLayer = adapter.ApplyingInNewLayer();
        const PixelOrganization organization = adapter.GetInputOrganization(nullptr);
        const IntRect layerArea = adapter.GetLayerArea();
        const IntRect selectionArea = adapter.GetSelectionBoundingBox();
        const IntRect documentArea = adapter.GetDocumentArea();

        TWProcess::ProcessConfiguration configuration(
            &adapter, &image.delegate, image.filter, 1.0, true, FilterParameters(image.parameters), standAlone,
            autoSelecting, newLayer, organization, layerArea, selectionArea, documentArea, seed,
            PreviewParameters::FinalRender, nullptr, nullptr, nullptr, nullptr, IntRect(), IntRect());
        image.start = QDateTime::currentDateTime();
        return TWProcess::ProcessImage(configuration);
    });
}

void Renderer::ReportFinalRendering(TWResult result, QDateTime start, std::shared_ptr<TWImageBuffer> input,
                                    FilterParametersMap parameters)
{
    IAnalytics& analytics = Analytics::Collector();
    analytics.flush();
    analytics.sendEvent(kFinalRender, QStringLiteral("Result"), QString::number(static_cast<int>(result)));
    if (result == TWResult_Success) {
        const FilterParameters values(parameters);
        IHostAdapter* adapter = HostAdapter();

        const QString category = EnglishName(values, Keys::SEca, Keys::SElc);
        const QString setting = EnglishName(values, Keys::SEna, Keys::SEls);
        analytics.sendEvent(kFinalRender, QStringLiteral("Category"),
                            SettingsManager::ConvertSettingNameToFilenameCharacters(category));
        analytics.sendEvent(kFinalRender, QStringLiteral("Setting"),
                            SettingsManager::ConvertSettingNameToFilenameCharacters(setting));
        analytics.sendEvent(kFinalRender, QStringLiteral("SettingModified"),
                            values.GetParameter<bool>(Keys::SEmo) ? QStringLiteral("YES") : QStringLiteral("NO"));
        const QString settingType = values.GetParameter<bool>(Keys::SEus) ? QStringLiteral("UserSetting")
                                                                           : QStringLiteral("FactorySetting");
        analytics.sendEvent(kFinalRender, QStringLiteral("SettingType"), settingType);
        const Filter* filter = pGenFilter ? pGenFilter->GetFilter().get() : nullptr;
        analytics.sendEvent(kFinalRender, QStringLiteral("FilterUsed"),
                            filter ? filter->GetFilterName(values.GetParameter<int>(Keys::FiMO)) : QString());
        const double seconds = double(start.msecsTo(QDateTime::currentDateTime())) / 1000.0;
        analytics.sendEvent(kFinalRender, QStringLiteral("TimeTaken"), QString::number(seconds, 'g', 6));
        analytics.sendEvent(kFinalRender, QStringLiteral("HasMask"),
                            adapter && adapter->MaskExists() ? QStringLiteral("YES") : QStringLiteral("NO"));
        analytics.sendEvent(kFinalRender, QStringLiteral("SettingType"), settingType);

        int width = 0, height = 0, bytes = 0;
        if (input) {
            width = input->Rect().Width();
            height = input->Rect().Height();
            bytes = input->BytesPerSample();
        } else if (adapter) {
            const IntRect layer = adapter->GetLayerArea();
            width = layer.Width();
            height = layer.Height();
            bytes = adapter->GetBytesPerChannel();
        }
        analytics.sendEvent(kFinalRender, QStringLiteral("Area"), QStringLiteral("%1x%2").arg(width).arg(height));
        analytics.sendEvent(kFinalRender, QStringLiteral("ColorDepth"), QString::number(8 * bytes));

        QSettings settings;
        settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        const int newLayer = settings.value(QLatin1String(OUTPUT_ON_NEW_LAYER_STR), OUTPUT_ON_NEW_LAYER_DEFAULT).toInt();
        analytics.sendEvent(kFinalRender, QStringLiteral("OutputInNewLayer"), QString::number(newLayer));
    }
    analytics.flush();
}
