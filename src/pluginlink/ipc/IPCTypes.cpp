/*
 * Returns one process-wide instance, built with the defaults on first use.
 */
#include "pluginlink/ipc/IPCTypes.h"

ProtocolTimings& ProtocolTimings::Current()
{
    static ProtocolTimings timings;
    return timings;
}
