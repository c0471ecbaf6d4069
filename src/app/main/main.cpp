// lumivane5: the application. See StandaloneHostApplication.h for its command line and exit status.
// The program is a target of its own above every library: it registers the editor window, the
// plug-in server's host adapter and the preset panel with the application shell, which knows
// them only through the registration entries of its own layer.
#include "app/EditorWindowLink.h"
#include "app/StandaloneHostApplication.h"
#include "pluginlink/RemoteHostAdapter.h"
#include "pluginlink/ipc/LinkTrace.h"
#include "presetbrowser/SettingsWidget.h"
#include "window/EditorWindowRegistration.h"

int main(int argc, char** argv)
{
    LinkTrace("main");
    RegisterEditorWindow();
    SetRemoteHostAdapterFactory([](const QString& serverName, int clientPid) -> std::unique_ptr<IHostAdapter> {
        return std::make_unique<RemoteHostAdapter>(serverName, clientPid);
    });
    RegisterEditorWindow();
    RegisterPresetBrowserPanel();
    return LumivaneMain(argc, argv);
}
