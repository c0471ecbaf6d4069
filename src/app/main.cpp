// lumivane5: the application. See StandaloneHostApplication.h for its command line and exit status.
#include "app/StandaloneHostApplication.h"

int main(int argc, char** argv)
{
    return LumivaneMain(argc, argv);
}
