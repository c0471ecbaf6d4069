/*
 * Fixtures stand in for everything around the batch renderer: FakeAdapter plays the host with an
 * in-memory map of images keyed by ID, RecordingDelegate plays the batch's caller and logs each
 * call in order, and RecordingAnalytics captures usage events while it is the installed collector.
 * BatchEnvironment ties them together: it registers ToyPipelines as the pipeline factory, then
 * builds a GeneralFilter over the adapter; on destruction it deletes the filter before putting the
 * previous factory back. A test that renders must keep a BatchEnvironment alive for the whole
 * render, since the toy factory is registered only that long.
 */
#pragma once
// Fixtures of the batch renderer tests: a host adapter over a fixed list of images, a delegate
// that records every call, a usage-report collector that records every event, and the toy
// "invert" pipeline of the render tests registered as the product filter's pipelines.

#include "render/ToyInvertFilter.h"

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/LumivaneFilter.h"
#include "filter/RenderPipelineFactory.h"
#include "online/Analytics.h"
#include "render/RenderDelegate.h"

#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// gtest finds this PrintTo overload for QString, so failed comparisons print the text in quotes
// instead of raw bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace batchtest {

// The product filter renders with the toy pipelines (White − input per sample) while it lives.
class ToyPipelines : public RenderPipelineFactory
{
public:
    // The hooks are not owned; BatchEnvironment owns them and unregisters this factory before they
    // are destroyed.
    explicit ToyPipelines(toy::Hooks* hooks) : m_hooks(hooks) {}
    // Each call makes a new pipeline over the same hooks, so a hook set by a test applies to every
    // image of the batch.
    std::shared_ptr<RenderPipeline<unsigned char>> Create8BitPipeline(LumivaneFilter&) override
    {
        return std::make_shared<toy::InvertPipeline<unsigned char>>(m_hooks);
    }
    std::shared_ptr<RenderPipeline<unsigned short>> Create16BitPipeline(LumivaneFilter&) override
    {
        return std::make_shared<toy::InvertPipeline<unsigned short>>(m_hooks);
    }

private:
    toy::Hooks* m_hooks;
};

class FakeAdapter : public IHostAdapter
{
public:
    struct Entry
    {
        QString name;
        FilterParametersMap parameters;
        int seed = 0;
    };
    QMap<int, Entry> images;
    int mode = 1;
    bool mask = false;
    IntRect layer;
    int bytesPerChannel = 1;

    // New IDs follow the largest key in use: 0 for the first image, then lastKey() + 1; with keys
    // {0, 1, 2} the next is 3, and removing 1 leaves the next at 3 too.
    int Add(const QString& name, const FilterParametersMap& parameters = {}, int seed = 7)
    {
        const int id = images.isEmpty() ? 0 : images.lastKey() + 1;
        images.insert(id, Entry{name, parameters, seed});
        return id;
    }

    IntRect GetLayerArea() override { return layer; }
    void ConvertColor(ColorSpace, const short* in, ColorSpace, short* out) override
    {
        // All four components are copied unchanged: the fake treats every color conversion as
        // identity.
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    int GetCurrentFile() override { return -1; }
    // An unknown ID answers the defaults of Entry: empty name, empty parameters, seed 0.
    FilterParametersMap GetParametersMap(int id) const override { return images.value(id).parameters; }
    QString GetFileName(int id) override { return images.value(id).name; }
    QList<int> GetAllIDs() override { return images.keys(); }
    int GetRandomSeed(int id) override { return images.value(id).seed; }
    int launchMode() override { return mode; }
    bool MaskExists() override { return mask; }
    int GetBytesPerChannel() override { return bytesPerChannel; }
    // True only for two or more images.
    bool MultipleFiles() override { return images.size() > 1; }
    int NumberOfFiles() override { return static_cast<int>(images.size()); }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer> buffer) override
    {
        // Four samples per pixel gives RGBA; any other count, and a null buffer, gives RGB.
        return buffer && buffer->SamplesPerPixel() == 4 ? PixelOrganization::RGBA() : PixelOrganization::RGB();
    }
};

// Records every event as "Category/Key=Value" and every flush as "flush".
class RecordingAnalytics : public IAnalytics
{
public:
    // Installs itself as the collector and restores the previous one in its destructor, so nested
    // instances must end in reverse order of creation.
    RecordingAnalytics() : m_previous(Analytics::ReplaceCollector(this)) {}
    ~RecordingAnalytics() override { Analytics::ReplaceCollector(m_previous); }
    void sendEvent(const QString& category, const QString& key, const QString& value) override
    {
        events.append(category + QLatin1Char('/') + key + QLatin1Char('=') + value);
    }
    void flush() override { events.append(QStringLiteral("flush")); }

    QStringList events;

private:
    IAnalytics* m_previous;
};

// A delegate that records its calls ("begin 3", "will 0 a.tif", "read a.tif", "length",
// "finished 0", "all <errors>") and serves buffers by file name.
class RecordingDelegate : public RenderDelegate
{
public:
    QStringList calls;
    bool acceptBatch = true;
    int outputLength = 0;
    int abortAtPosition = -1; // CheckAbort answers true while this position renders
    QMap<QString, std::shared_ptr<TWImageBuffer>> buffers;
    IntRect selection; // when not empty, the selection area ReadImage reports
    std::function<void(int position)> onWillRender;
    std::vector<std::shared_ptr<TWImageBuffer>> outputs;
    std::vector<TWResult> results;
    QString finalErrors;

    // Compares with the position stored by the latest WillRenderImage call, so the abort applies
    // while that one image renders.
    bool CheckAbort() override { return position == abortAtPosition; }
    void UpdateProgress(double, const QString&) override {}
    void UpdateFileProgress(int, int) override {}
    bool BeginRenderingAllImages(const QStringList& names) override
    {
        calls.append(QStringLiteral("begin %1").arg(names.join(QLatin1Char(','))));
        // A test sets acceptBatch to false to make the batch refuse to start.
        return acceptBatch;
    }
    void WillRenderImage(int p, const QString& name, const FilterParametersMap&) override
    {
        position = p;
        current = name;
        calls.append(QStringLiteral("will %1 %2").arg(p).arg(name));
        if (onWillRender)
            onWillRender(p);
    }
    std::shared_ptr<TWImageBuffer> ReadImage(QString& errors, PixelOrganization& organization, IntRect& layer,
                                             IntRect& document, IntRect& selectionArea) override
    {
        calls.append(QStringLiteral("read %1").arg(current));
        // Buffers are found by the name of the image being rendered; a missing one appends an
        // error line and returns null, as a failed read.
        auto buffer = buffers.value(current);
        if (!buffer) {
            errors += QStringLiteral("cannot read %1\n").arg(current);
            return nullptr;
        }
        organization = buffer->SamplesPerPixel() == 4 ? PixelOrganization::RGBA() : PixelOrganization::RGB();
        // All three areas are the buffer's full rectangle; a non-empty selection replaces only the
        // selection area.
        layer = document = selectionArea = buffer->Rect();
        if (!selection.IsEmpty())
            selectionArea = selection;
        return buffer;
    }
    int GetOutputLength() const override
    {
        // GetOutputLength is const in the interface, so the call is logged through const_cast.
        const_cast<RecordingDelegate*>(this)->calls.append(QStringLiteral("length"));
        return outputLength;
    }
    void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result, QString&) override
    {
        calls.append(QStringLiteral("finished %1 %2").arg(position).arg(int(result)));
        // outputs and results grow by one per call, so index i belongs to the i-th finished image.
        outputs.push_back(output);
        results.push_back(result);
    }
    void FinishedRenderingAllImages(const QString& errors) override
    {
        calls.append(QStringLiteral("all"));
        finalErrors = errors;
    }
    // Output paths equal source paths, so nothing here names a new file.
    QString GenerateSaveFileFullPath(const QString& source) override { return source; }

    int position = -1;
    QString current;
};

// A filter object over a fake adapter, with the toy pipelines registered for as long as it lives.
class BatchEnvironment
{
public:
    BatchEnvironment() : BatchEnvironment(std::make_unique<FakeAdapter>()) {}
    // The previous factory is saved in the initializer, before the body replaces it with the toy
    // one.
    explicit BatchEnvironment(std::unique_ptr<IHostAdapter> adapter)
        : m_previousFactory(RenderPipelineFactory::Registered()), adapter(std::move(adapter))
    {
        RenderPipelineFactory::Register(std::make_shared<ToyPipelines>(&hooks));
        filterObject = std::make_unique<GeneralFilter>(this->adapter.get(), 0);
    }
    ~BatchEnvironment()
    {
        // The filter is deleted first so it is gone before the previous factory returns.
        filterObject.reset();
        RenderPipelineFactory::Register(m_previousFactory);
    }

    // Valid only when the environment holds a FakeAdapter, as the default constructor builds.
    FakeAdapter& Fake() { return static_cast<FakeAdapter&>(*adapter); }

private:
    std::shared_ptr<RenderPipelineFactory> m_previousFactory;

public:
    // hooks is declared before adapter and filterObject, so it is destroyed after both.
    toy::Hooks hooks;
    std::unique_ptr<IHostAdapter> adapter;
    std::unique_ptr<GeneralFilter> filterObject;
};

} // namespace batchtest
