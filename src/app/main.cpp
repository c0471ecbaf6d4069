// lumivane5: the application. See StandaloneHostApplication.h for its command line and exit status.
#include "app/StandaloneHostApplication.h"
#include "window/EditorWindowRegistration.h"
#ifdef LUMI_WITH_PLUGINLINK
#include "pluginlink/RemoteHostAdapter.h"
#endif
#ifdef LUMI_WITH_PRESETBROWSER
#include "presetbrowser/SettingsWidget.h"
#endif

int main(int argc, char** argv)
{
    RegisterEditorWindow();
#ifdef LUMI_WITH_PLUGINLINK
    RemoteHostAdapter::Register();
#endif
    RegisterEditorWindow();
#ifdef LUMI_WITH_PRESETBROWSER
    RegisterPresetBrowserPanel();
#endif
    return LumivaneMain(argc, argv);
}
