/*
 * Supplies the doubles the window tests build on. FakeAdapter keeps its images in an ordered map
 * keyed by ids it hands out itself, reports a 120 x 80 area only while an image is current, and
 * fills every pixel buffer with a fixed pattern. WindowRig owns one adapter, a GeneralFilter over
 * it and a FilterWindow, and it rewrites the process-wide FilterWindow default environment before
 * creating the window, so that clock, beep, screens, prompts and batch thumbnails all read and
 * write the rig's own fields. CountingPanel stands in for the preset pane and only counts steps,
 * and ClearSettings prepares the settings store before a window starts.
 */
#pragma once
// Fakes for the editor window's tests: a host adapter with a list of in-memory images (launch
// mode 1, 2 or 3), the real filter object over it, and a window built with a hand-driven clock,
// a counted beep, a fixed screen list and scripted prompts.
#include "app/BaseGraphicsApplication.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/Image.h"
#include "imaging/RegionScaler.h"
#include "presetbrowser/PresetPanel.h"
#include "render/LumivaneRenderPipeline.h"
#include "window/FilterWindow.h"
#include "window/MultipleThumbnailsWidget.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>

#include <map>
#include <memory>
#include <set>

namespace windowtest {

// The launch mode decides isStandAlone and launchMode; images exist only as map entries and reads
// are computed, never loaded.
class FakeAdapter : public IHostAdapter
{
public:
    // Adds image0.jpg, image1.jpg and so on, so ids equal indices; no image is current until
    // SetCurrentImage is called, so until then every area query is empty and the document name is
    // an empty string.
    explicit FakeAdapter(int launchMode, int images = 1) : mode(launchMode)
    {
        for (int i = 0; i < images; ++i)
            Add(QStringLiteral("/photos/image%1.jpg").arg(i));
    }

    int mode;
    std::map<int, IHostAdapter::ImageInQueue> images;
    // A value of -1 means no current image; GetDocumentName and GetLayerArea test it before
    // indexing the map, so they do not insert an entry.
    int current = -1;
    // Ids only grow, so an id freed by removeFiles is never handed out again.
    int nextId = 0;
    bool hostParameters = false;
    QStringList added; // paths handed to addFiles
    std::set<int> wideSamples; // images read from disk with 4-byte samples

    // Does not check for a path that is already held; addFiles filters those out before calling
    // it.
    int Add(const QString& path)
    {
        const int id = nextId++;
        images[id].filePath = path;
        return id;
    }

    IntRect GetDocumentArea() override { return GetLayerArea(); }
    QString GetDocumentName() override { return current >= 0 ? images[current].filePath.section('/', -1) : QString(); }
    IntRect GetLayerArea() override { return current >= 0 ? IntRect(0, 0, 120, 80) : IntRect(); }
    IntRect GetSelectionBoundingBox() override { return GetLayerArea(); }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer>) override
    {
        return PixelOrganization::RGB();
    }
    // Each sample gets (x*3 + y*5 + c*40) mod 256, e.g. pixel (2,1) in channel 1 gives 6 + 5 + 40
    // = 51. The scale and the flag are ignored, and only the rectangle of the image passed in is
    // written.
    TWResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>&, bool) override
    {
        // An empty image is left untouched and still reports success.
        if (image.IsEmpty())
            return TWResult_Success;
        const IntRect r = image.Rect();
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                for (int c = 0; c < image.SamplesPerPixel(); ++c)
                    image.PixelAddress(x, y)[c] = static_cast<unsigned char>((x * 3 + y * 5 + c * 40) % 256);
        return TWResult_Success;
    }
    // Copies four values unchanged whatever the colour spaces, so both arrays must hold at least
    // four shorts.
    void ConvertColor(ColorSpace, const short* in, ColorSpace, short* out) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    bool MultipleFiles() override { return images.size() > 1; }
    int NumberOfFiles() override { return static_cast<int>(images.size()); }
    int GetCurrentFile() override { return current; }
    bool SetCurrentImage(int id, bool) override
    {
        if (!images.count(id))
            return false;
        current = id;
        return true;
    }
    // An unknown id is ignored rather than given a new entry.
    void SetParametersMap(int id, const FilterParametersMap& parameters) override
    {
        if (images.count(id))
            images[id].parameters = parameters;
    }
    FilterParametersMap GetParametersMap(int id) const override
    {
        // Uses find, so a const lookup of an unknown id returns an empty map without inserting
        // anything.
        auto it = images.find(id);
        return it == images.end() ? FilterParametersMap() : it->second.parameters;
    }
    QString GetFileName(int id) override { return images.count(id) ? images[id].filePath : QString(); }
    QList<int> GetAllIDs() override
    {
        QList<int> ids;
        for (const auto& entry : images)
            ids.append(entry.first);
        return ids;
    }
    // Every path passed is logged in added, duplicates included, but only paths not already held
    // (compared as exact strings) get new ids. A path repeated within one call is added once,
    // because the first copy is already in the map when the second is checked. FilesAdded is
    // emitted once with the new ids, and not at all when there are none.
    void addFiles(QStringList files) override
    {
        added += files;
        QList<int> ids;
        for (const QString& f : files) {
            bool known = false;
            for (const auto& entry : images)
                known = known || entry.second.filePath == f;
            if (!known)
                ids.append(Add(f));
        }
        if (!ids.isEmpty())
            emit FilesAdded(ids);
    }
    // Emits FilesRemoved with just the ids that were present, even when that list is empty; the
    // caller's list is not changed.
    void removeFiles(QList<int>& ids) override
    {
        QList<int> removed;
        for (int id : ids)
            if (images.erase(id))
                removed.append(id);
        emit FilesRemoved(removed);
    }
    // Each image reads as a 120 x 80 RGB picture (the batch thumbnails read it).
    std::shared_ptr<TWImageBuffer> ReadImageFromDisk(int id, PixelOrganization& organization) override
    {
        if (!images.count(id))
            return nullptr;
        organization = PixelOrganization::RGB();
        if (wideSamples.count(id)) // a sample size no reader supports
            return std::make_shared<TWImageBuffer>(IntRect(0, 0, 120, 80), 4, 3);
        // One byte per sample and three samples, filled with the same pattern as
        // ReadScaledInputPixels through an Image built over the buffer.
        auto buffer = std::make_shared<TWImageBuffer>(IntRect(0, 0, 120, 80), 1, 3);
        Image<unsigned char> view(organization, *buffer);
        ReadScaledInputPixels(view, Vector2<int>(120, 80), false);
        return buffer;
    }
    // Modes 1 and 2 count as stand-alone, mode 3 does not.
    bool isStandAlone() override { return mode != 3; }
    int launchMode() override { return mode; }
    bool HostProvidedParameters() override { return hostParameters; }
};

// One window over a fake adapter and the real filter object.
struct WindowRig
{
    // The adapter is declared before the filter, so the filter is built over an already
    // constructed adapter.
    explicit WindowRig(int mode, int images = 1, bool init = true) : adapter(mode, images), filter(&adapter, 0)
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
        QCoreApplication::setApplicationName(QStringLiteral("lumivane5-window-tests"));
        RegisterLumivaneRenderPipelines();
        QLocale::setDefault(QLocale(QStringLiteral("en_US"))); // the presets' names are per locale
        FilterWindow::Environment& environment = FilterWindow::DefaultEnvironment();
        // The default is reset to a fresh Environment before the lambdas are installed, so no hook
        // from an earlier rig survives. The lambdas capture this, so the window must not outlive
        // the rig.
        environment = FilterWindow::Environment();
        // Time moves only when a test changes now.
        environment.clock = [this] { return now; };
        environment.beep = [this] { ++beeps; };
        environment.screens = [this] { return screens; };
        // Counts each question and answers with discard, so a test sets the answer before the
        // window asks.
        environment.prompts.discardUnsavedChanges = [this](QWidget*) {
            ++questions;
            return discard;
        };
        environment.prompts.openFiles = [this](QWidget*, const QString& folder) {
            openFolders.append(folder);
            return chosenFiles;
        };
        environment.prompts.warn = [this](QWidget*, const QString& title, const QString& text) {
            warnings << title + QStringLiteral(" | ") + text;
        };
        // Chooses at each call between renderThumbnail, when a test has set it, and the real
        // RenderBatchThumbnail, so a test may set it after construction.
        environment.renderBatchThumbnail = [this](IHostAdapter& host, const std::shared_ptr<Filter>& batchFilter, int id,
                                                  const FilterParametersMap& parameters, const Vector2<int>& size,
                                                  ThumbnailInfo& info, LowPriorityAbort& abort) {
            if (renderThumbnail)
                return renderThumbnail(host, batchFilter, id, parameters, size, info, abort);
            return RenderBatchThumbnail(host, batchFilter, id, parameters, size, info, abort);
        };
        window = std::make_unique<FilterWindow>();
        // With init false, a test can change settings or registrations before calling Init itself.
        if (init)
            window->Init();
    }
    ~WindowRig()
    {
        // The window is destroyed while its hooks are still installed, and only then is a fresh
        // default environment restored, so later rigs do not call into this destroyed one.
        window.reset();
        FilterWindow::DefaultEnvironment() = FilterWindow::Environment();
    }

    FakeAdapter adapter;
    GeneralFilter filter;
    qint64 now = 100000;
    int beeps = 0;
    int questions = 0;
    bool discard = true;
    // One 1920 x 1080 screen at the origin unless a test replaces the list.
    QList<QRect> screens{QRect(0, 0, 1920, 1080)};
    QStringList chosenFiles;
    QStringList openFolders;
    QStringList warnings; // "title | text" of the window's warnings
    // Replaces the batch thumbnail render when set.
    decltype(FilterWindow::Environment::renderBatchThumbnail) renderThumbnail;
    std::unique_ptr<FilterWindow> window;
};

// A preset panel that counts the preset steps of the window's keyboard map.
class CountingPanel : public IPresetPanel
{
public:
    // Every method except the two step methods does nothing; the widget is owned by the panel
    // itself.
    QWidget* Widget() override { return &widget; }
    void deselectSelectedSetting() override {}
    void MarkAsSelected(const QString&, const QString&, bool) override {}
    void showAllf() override {}
    void ensureSelectedIsVisible() override {}
    void movetoNextSetting() override { ++next; }
    void movetoPreviousSetting() override { ++previous; }
    void setMaximumPanelWidth(int) override {}
    // Total of both directions, for tests that only care whether a preset step happened.
    int steps() const { return next + previous; }
    QWidget widget;
    int next = 0;
    int previous = 0;
};

// Removes every key of the test's settings store, then answers the two first-start questions
// (usage consent, the previous version's presets) so that no modal dialog opens in a test.
inline void ClearSettings()
{
    // The render engine finds its textures under "AppData:" as the application registers it.
    BaseGraphicsApplication::RegisterSearchPaths();
    // The names are set here as well, so the store cleared is the one WindowRig uses even when
    // this runs before any rig is built.
    QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
    QCoreApplication::setApplicationName(QStringLiteral("lumivane5-window-tests"));
    QSettings settings;
    // clear removes every key first, and the two answers are then written back, so the store is
    // never left empty.
    settings.clear();
    settings.setValue(QStringLiteral("FilterDialog/AnalyticsEnabled"), false);
    settings.setValue(QStringLiteral("FilterDialog/User Settings Imported"), true);
    // Flushes the values before a window reads them.
    settings.sync();
}

} // namespace windowtest
