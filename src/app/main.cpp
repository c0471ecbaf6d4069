// lumivane5: the application. See StandaloneHostApplication.h for its command line and exit status.
#include "app/StandaloneHostApplication.h"
#include "window/EditorWindowRegistration.h"

int main(int argc, char** argv)
{
    RegisterEditorWindow();
    return LumivaneMain(argc, argv);
}
