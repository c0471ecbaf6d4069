#pragma once
// How the application object opens and follows the editor window, and how it starts the plug-in
// server's host adapter. Both belong to libraries of their own above the application shell (the
// editor window, the plug-in server link); the program registers them here at start-up (main).
// A build without them leaves the entries empty, and a start that needs one says so on the
// console and ends with kExitMissingPart.
//
// Threads: register before the application object's event loop runs; everything else on the
// GUI thread.

#include <QString>

#include <functional>
#include <memory>

class BaseGraphicsApplication;
class FilterWindow;
class IHostAdapter;
class QWidget;

// One open editor window as the application object drives it. The window library wraps its
// FilterWindow (made by BaseGraphicsApplication::CreateFilterDialog(nullptr, 0)) in one of these.
class EditorWindowLink
{
public:
    virtual ~EditorWindowLink() = default; // releases the link's hold on the window

    // The window itself: shown, polled for visibility while it closes, and the sender of the
    // signal "mainWindowClosed()", emitted once its close was accepted.
    virtual QWidget* Widget() const = 0;
    // The window for getFilterWindow(); may be empty where the window is no FilterWindow.
    virtual std::shared_ptr<FilterWindow> Window() const = 0;
    // The second construction step (FilterWindow::Init), once, before the window is shown.
    virtual void Init() = 0;
    // The window's outcome: true when its OK command ran last (outcome 0).
    virtual bool Accepted() const = 0;
    // Opens the stand-alone file dialog that adds the chosen images to the host adapter (after
    // the window's first-start questions when one of them is open or due).
    virtual void showFileOpen() = 0;
};

// Builds the product's editor window for the application; exceptions of the window's
// constructor pass to the caller.
using EditorWindowOpener = std::function<std::unique_ptr<EditorWindowLink>(BaseGraphicsApplication& application)>;
void SetEditorWindowOpener(EditorWindowOpener opener);
const EditorWindowOpener& RegisteredEditorWindowOpener();

// Creates the plug-in server's host adapter (launch mode 3) for the channel base name and the
// plug-in's process id. The adapter is also the ProgressAbortDelegate of the host's renders.
// Exceptions of the channel set-up pass to the caller.
using RemoteHostAdapterFactory = std::function<std::unique_ptr<IHostAdapter>(const QString& serverName, int clientPid)>;
void SetRemoteHostAdapterFactory(RemoteHostAdapterFactory factory);
const RemoteHostAdapterFactory& RegisteredRemoteHostAdapterFactory();
