/*
 * Simulates one selector call of the filter plug-in on a fake host. Construction clears the cached
 * host facts and runs Begin, and destruction runs End and then clears them again. Begin points
 * gFilterRecord and s_SPBasic at the host's record and fills each global suite pointer through
 * Acquire. End releases those pointers, commits the host's output and clears both globals. Calling
 * End and then Begin in the middle of a test commits what was written so far, so the test can read
 * it.
 */
#pragma once
// Stands for one selector call of the filter plug-in on a FakeHost: the record becomes
// gFilterRecord, the host suites are acquired as the dispatcher does and released at the end,
// and 32-bit coordinates are switched on. Each test starts as a freshly loaded plug-in.

#include "photoshop/filter/PluginGlobals.h"
#include "photoshop/filter/TWPhotoshopUtil.h"
#include "platform/fakehost/FakeHost.h"

#include <gtest/gtest.h>

class PluginCall {
public:
    explicit PluginCall(lumi::fakehost::FakeHost& host) : host_(host)
    {
        // Clearing before Begin keeps a host fact cached by an earlier test from reaching this
        // call.
        TWPhotoshopUtil::ForgetHostFacts();
        Begin();
    }
    ~PluginCall()
    {
        End();
        TWPhotoshopUtil::ForgetHostFacts();
    }

    void Begin()
    {
        gFilterRecord = host_.Record();
        s_SPBasic = gFilterRecord->sSPBasic;
        // Without a basic suite no Acquire runs, but End still nulls every slot.
        if (s_SPBasic) {
            Acquire(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, s_SPChannelPorts);
            Acquire(kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion, s_SPRegistry);
            Acquire(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, s_PSActionDescriptor);
            Acquire(kPSHandleSuite, kPSHandleSuiteVersion2, s_PSHandleSuite);
            Acquire(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, s_PSColorSpaceSuite);
            Acquire(kASZStringSuite, kASZStringSuiteVersion1, s_ASZStringSuite);
        }
        TWPhotoshopUtil::Enable32BitCoordinates();
    }

    void End()
    {
        Release(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, s_SPChannelPorts);
        Release(kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion, s_SPRegistry);
        Release(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, s_PSActionDescriptor);
        Release(kPSHandleSuite, kPSHandleSuiteVersion2, s_PSHandleSuite);
        Release(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, s_PSColorSpaceSuite);
        Release(kASZStringSuite, kASZStringSuiteVersion1, s_ASZStringSuite);
        host_.CommitOutput();
        gFilterRecord = nullptr;
        s_SPBasic = nullptr;
    }

private:
    template <typename Suite>
    void Acquire(const char* name, int version, const Suite*& slot)
    {
        const void* suite = nullptr;
        // A failed acquisition leaves the slot null rather than holding whatever AcquireSuite
        // wrote.
        slot = s_SPBasic->AcquireSuite(name, version, &suite) == kSPNoError ? static_cast<const Suite*>(suite) : nullptr;
    }
    template <typename Suite>
    void Release(const char* name, int version, const Suite*& slot)
    {
        // A slot that was never acquired, or a missing basic suite, skips ReleaseSuite. The slot
        // is nulled in either case, so a second End releases nothing.
        if (slot && s_SPBasic)
            s_SPBasic->ReleaseSuite(name, version);
        slot = nullptr;
    }

    lumi::fakehost::FakeHost& host_;
};
