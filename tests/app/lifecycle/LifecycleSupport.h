#pragma once
// Fakes of the application object's neighbours (usage-report collector, host adapter, editor
// window) and a helper that builds the application object for one run and runs it to its end.

#include "app/EditorWindowLink.h"
#include "app/RunAnalytics.h"
#include "app/StandaloneHostApplication.h"
#include "filter/IHostAdapter.h"
#include "render/ProgressAbortDelegate.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

QString TestRoot();
// The factory data folder the runs use ($LUMIVANE_APPDATA).
QString FactoryFolder();

using Event = std::tuple<QString, QString, QString>;

// Records what the application hands the usage-report collector.
class FakeRunAnalytics : public IRunAnalytics
{
public:
    void sendEvent(const QString& category, const QString& key, const QString& value) override
    {
        events.emplace_back(category, key, value);
    }
    void flush() override { flushedAt.push_back(events.size()); }
    bool IsRecording() const override { return recording; }
    void EnableSendingifAllowed() override { ++enabled; }
    void exiting() override { ++exited; }

    // The values recorded under category and key, in order.
    QStringList Values(const QString& category, const QString& key) const
    {
        QStringList values;
        for (const Event& e : events) {
            if (std::get<0>(e) == category && std::get<1>(e) == key)
                values.append(std::get<2>(e));
        }
        return values;
    }
    // The keys recorded under category, in order.
    QStringList Keys(const QString& category) const
    {
        QStringList keys;
        for (const Event& e : events) {
            if (std::get<0>(e) == category)
                keys.append(std::get<1>(e));
        }
        return keys;
    }

    std::vector<Event> events;
    std::vector<size_t> flushedAt; // number of events recorded at each flush
    bool recording = true;
    int enabled = 0;
    int exited = 0;
};

// A host adapter with a fixed launch mode and a list of named images.
class FakeHostAdapter : public IHostAdapter, public ProgressAbortDelegate
{
    Q_OBJECT
    Q_INTERFACES(ProgressAbortDelegate)
public:
    explicit FakeHostAdapter(int mode) : m_mode(mode) {}

    IntRect GetLayerArea() override { return IntRect(); }
    void ConvertColor(ColorSpace, const short* in, ColorSpace, short* out) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    int GetCurrentFile() override { return -1; }
    FilterParametersMap GetParametersMap(int id) const override { return parameters.value(id); }
    void SetParametersMap(int id, const FilterParametersMap& map) override
    {
        if (files.contains(id))
            parameters[id] = map;
    }
    QString GetFileName(int id) override { return files.value(id); }
    QList<int> GetAllIDs() override { return files.keys(); }
    void addFiles(QStringList added) override { addCalls.append(added); }
    int launchMode() override { return m_mode; }
    bool isStandAlone() override { return m_mode != 3; }
    QString HostVersion() override { return hostVersion; }
    bool inSmartLayer() override { return smartLayer; }
    bool playedBackInAction() override { return playedBack; }
    bool shouldReportSession() override { return reportSession; }

    bool CheckAbort() override { return false; }
    void UpdateProgress(double, const QString&) override {}
    void UpdateFileProgress(int, int) override {}

    // Emitters for the tests.
    void EmitExit() { emit exitApplication(); }
    void EmitShowUI() { emit showUI(); }
    void EmitRenderFiles(QList<int> ids) { emit RenderFiles(ids); }

public slots:
    void onOK() override { ++okCalls; }
    void onCancel() override { ++cancelCalls; }
    void onFinishedRendering(int id, int result) override { finished.append({id, result}); }

public:
    QMap<int, QString> files;
    QMap<int, FilterParametersMap> parameters;
    QList<QStringList> addCalls;
    QString hostVersion;
    bool smartLayer = false;
    bool playedBack = false;
    bool reportSession = true;
    int okCalls = 0;
    int cancelCalls = 0;
    QList<std::pair<int, int>> finished;

private:
    int m_mode;
};

// The editor window as far as the application object sees it.
class FakeEditorWindow : public QWidget
{
    Q_OBJECT
public:
    // Reports its close; with stillVisibleFor > 0 the window stays visible for that many more
    // visibility polls of the application object before it hides.
    void Close(bool accepted, int stillVisibleFor = 0)
    {
        this->accepted = accepted;
        polls = 0;
        m_hideAfter = stillVisibleFor;
        if (m_hideAfter == 0)
            hide();
        emit mainWindowClosed();
    }
    // One visibility question of the application object while the close is pending.
    void Poll()
    {
        ++polls;
        if (m_hideAfter > 0 && --m_hideAfter == 0)
            hide();
    }

    bool accepted = false;
    int polls = 0;

signals:
    void mainWindowClosed();

private:
    int m_hideAfter = 0;
};

class FakeWindowLink : public EditorWindowLink
{
public:
    explicit FakeWindowLink(FakeEditorWindow* window) : m_window(window) {}
    ~FakeWindowLink() override
    {
        lastPolls = m_window->polls;
        delete m_window;
    }

    QWidget* Widget() const override
    {
        // Each visibility question of a pending close is one poll.
        m_window->Poll();
        return m_window;
    }
    std::shared_ptr<FilterWindow> Window() const override { return nullptr; }
    void Init() override { ++inits; }
    bool Accepted() const override { return m_window->accepted; }
    void showFileOpen() override
    {
        ++fileDialogs;
        if (onFileOpen)
            onFileOpen();
    }

    FakeEditorWindow* m_window;
    std::function<void()> onFileOpen;
    static inline int inits = 0;
    static inline int fileDialogs = 0;
    static inline int lastPolls = 0; // polls of the last window released
};

// The largest difference between the red, green and blue samples of any pixel of an image
// file, in 8-bit steps; -1 when it cannot be read.
int ColourSpread(const QString& path);
// Readable, and grey within the rounding of a JPEG's colour conversion.
inline bool IsGrey(const QString& path)
{
    const int spread = ColourSpread(path);
    return spread >= 0 && spread <= 3;
}

// One run of the application object: arguments after the program name, the environment, a
// step when the object exists (before its event loop) and one after the loop ended (while the
// object still exists). Returns exec()'s status.
inline int RunApplication(const QStringList& arguments, StandaloneHostApplication::Environment environment,
                          const std::function<void(StandaloneHostApplication&)>& beforeLoop = {},
                          const std::function<void(StandaloneHostApplication&)>& afterLoop = {})
{
    std::vector<QByteArray> storage{QByteArray("lumivane5")};
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());

    StandaloneHostApplication application(argc, argv.data(), std::move(environment));
    if (beforeLoop)
        beforeLoop(application);
    const int status = application.exec();
    if (afterLoop)
        afterLoop(application);
    return status;
}

// An environment whose messages and console lines are collected instead of shown.
struct Collected {
    QStringList messages;
    QStringList console;
};
inline StandaloneHostApplication::Environment QuietEnvironment(Collected& collected,
                                                               std::shared_ptr<FakeRunAnalytics> analytics)
{
    StandaloneHostApplication::Environment environment;
    environment.analytics = std::move(analytics);
    environment.showCritical = [&collected](const QString& text, QWidget*) { collected.messages.append(text); };
    environment.writeConsole = [&collected](const QString& line) { collected.console.append(line); };
    return environment;
}
