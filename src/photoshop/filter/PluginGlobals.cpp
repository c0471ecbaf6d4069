/*
 * Defines the process-wide filter record pointer and host suite pointers declared in the header;
 * each starts null until the selector dispatch fills it.
 */
#include "photoshop/filter/PluginGlobals.h"

FilterRecord* gFilterRecord = nullptr;

SPBasicSuite* s_SPBasic = nullptr;
const PSChannelPortsSuite3* s_SPChannelPorts = nullptr;
const PSDescriptorRegistryProcs* s_SPRegistry = nullptr;
const PSActionDescriptorProcs* s_PSActionDescriptor = nullptr;
const PSHandleSuite2* s_PSHandleSuite = nullptr;
const PSColorSpaceSuite1* s_PSColorSpaceSuite = nullptr;
const ASZStringSuite* s_ASZStringSuite = nullptr;
