#include "resources/LumivaneResources.h"

#include <QtGlobal>

#include <atomic>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterLumivaneResourceSet() { Q_INIT_RESOURCE(lumivane); }

void InitLumivaneResources()
{
    static std::atomic<bool> done{false};
    if (!done.exchange(true))
        RegisterLumivaneResourceSet();
}
