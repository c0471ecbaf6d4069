#pragma once
// Process-wide state of the filter plug-in that every host call reads: the record of the
// selector call in progress and the host suites acquired for it. The selector dispatch sets
// them at the start of each call and clears them at its end; a suite the host refused stays
// null. Everything runs on the host's main thread, so no lock guards them.

#include "platform/hostapi/FilterRecord.h"

extern FilterRecord* gFilterRecord;

extern SPBasicSuite* s_SPBasic;
extern const PSChannelPortsSuite3* s_SPChannelPorts;
extern const PSDescriptorRegistryProcs* s_SPRegistry;
extern const PSActionDescriptorProcs* s_PSActionDescriptor;
extern const PSHandleSuite2* s_PSHandleSuite;
extern const PSColorSpaceSuite1* s_PSColorSpaceSuite;
extern const ASZStringSuite* s_ASZStringSuite;
