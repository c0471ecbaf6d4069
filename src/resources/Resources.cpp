/*
 * Registers the compiled-in "lumi" resource set, once, on the first InitLumiResources call.
 */
#include "resources/Resources.h"

#include <QtGlobal>

static void InitLumiResourcesOnce()
{
    Q_INIT_RESOURCE(lumi);
}

void InitLumiResources()
{
    // A function-local static initialises once, even under concurrent calls, so later calls skip
    // registration.
    static const bool done = (InitLumiResourcesOnce(), true);
    (void)done;
}
