/*
 * Answers the host's filter selector calls for one run. FilterHandleSelector records the host's
 * FilterRecord, acquires the host suites, creates the run object on its first call and sends each
 * selector to a step: prepare, start, continue or finish. Any exception is turned into a negative
 * result, and the suites are released on every way out. DoStart reads the look's parameters and
 * either attaches to a server left waiting by a new-layer run or connects a new one, then serves
 * the dialog. DoContinue renders, and DoFinish writes the parameters back, detaches or
 * disconnects, and deletes the run object.
 */
#include "photoshop/filter/PhotoshopSelectorHandler.h"

#include "imaging/Console.h"
#include "photoshop/filter/FilterGlobals.h"
#include "photoshop/filter/PluginGlobals.h"
#include "photoshop/filter/ServerProxy.h"
#include "photoshop/filter/TWCopyMask.h"
#include "photoshop/filter/TWPhotoshopUtil.h"
#include "platform/hostapi/PluginServices.h"

#include <cstdio>
#include <new>
#include <sys/utsname.h>
#include <syslog.h>

// Holds the result of a failed start (case 3) or of the last continue (case 4). DoFinish returns
// it and, when it is -1, skips the server entirely.
int16_t selector_result = 0;

// Replaceable source of the system version; CheckRequirements falls back to RunningSystemVersion
// when this function is empty.
std::function<SystemVersion()> PhotoshopSelectorHandler::systemVersion = RunningSystemVersion;
const char* const PhotoshopSelectorHandler::kRequirementsText =
    "This program only works with Linux 3.17 and later.  Please check the published system requirements.";

namespace {

template <typename Suite>
void Acquire(const char* name, int version, const Suite*& slot)
{
    const void* suite = nullptr;
    // The slot is left null when there is no basic suite or the host refuses the suite, so every
    // user of a suite must test its pointer first.
    slot = s_SPBasic && s_SPBasic->AcquireSuite(name, version, &suite) == kSPNoError ? static_cast<const Suite*>(suite)
                                                                                     : nullptr;
}

template <typename Suite>
void Release(const char* name, int version, const Suite*& slot)
{
    // The slot is nulled after release, so a second ReleaseSuites does nothing. This matters
    // because DoFinish releases the suites and FilterHandleSelector then releases them again.
    if (slot && s_SPBasic)
        s_SPBasic->ReleaseSuite(name, version);
    slot = nullptr;
}

// Clears the host's image requests on every way out of a step.
struct ClearRequestsOnExit {
    // Skips the clear when no filter record is set.
    ~ClearRequestsOnExit()
    {
        if (gFilterRecord)
            TWPhotoshopUtil::ClearImageRequests();
    }
};

constexpr const char* kRunFailedText = "The filter could not complete its run.";
constexpr const char* kUnknownFailureText = "An unknown failure ended the filter run.";
constexpr const char* kLookRefusedText =
    "The filter could not complete its run. The look's parameters could not be taken.";
constexpr const char* kLinkCutText = "A shared file of the link was cut short or damaged.";

void DeleteRunObject()
{
    // The global is nulled before the delete, so code reached from the destructor sees no run
    // object. A repeated call deletes nullptr, which does nothing.
    FilterGlobals* globals = gFilterGlobals;
    gFilterGlobals = nullptr;
    delete globals;
}

} // namespace

// ---- versions ----------------------------------------------------------------------------------

bool VersionNumberAtLeast(const SystemVersion& system, int major, int minor, int patch)
{
    // Compares the fields in order, major first, then minor, then patch. For example, 4.1.0
    // against 3.17.0 returns true at the major field, and 3.16.9 against 3.17.0 returns false at
    // the minor field.
    if (system.major != major)
        return system.major > major;
    if (system.minor != minor)
        return system.minor > minor;
    return system.patch >= patch;
}

SystemVersion RunningSystemVersion()
{
    SystemVersion version;
    utsname name{};
    if (::uname(&name) == 0)
        std::sscanf(name.release, "%d.%d.%d", &version.major, &version.minor, &version.patch);
    return version;
}

// ---- suites ------------------------------------------------------------------------------------

void PhotoshopSelectorHandler::AcquireSuites()
{
    s_SPBasic = gFilterRecord ? gFilterRecord->sSPBasic : nullptr;
    // Without a record or a basic suite this returns at once, and the suite slots keep their
    // previous values.
    if (!s_SPBasic)
        return;
    Acquire(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, s_SPChannelPorts);
    Acquire(kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion, s_SPRegistry);
    Acquire(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, s_PSActionDescriptor);
    Acquire(kPSHandleSuite, kPSHandleSuiteVersion2, s_PSHandleSuite);
    Acquire(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, s_PSColorSpaceSuite);
    Acquire(kASZStringSuite, kASZStringSuiteVersion1, s_ASZStringSuite);
}

void PhotoshopSelectorHandler::ReleaseSuites()
{
    Release(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, s_SPChannelPorts);
    Release(kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion, s_SPRegistry);
    Release(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, s_PSActionDescriptor);
    Release(kPSHandleSuite, kPSHandleSuiteVersion2, s_PSHandleSuite);
    Release(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, s_PSColorSpaceSuite);
    Release(kASZStringSuite, kASZStringSuiteVersion1, s_ASZStringSuite);
}

// ---- dispatch ----------------------------------------------------------------------------------

void FilterHandleSelector(int16_t selector, FilterRecord* record, intptr_t*, int16_t* result, int flag)
{
    // Returns before the record, suites or result are touched, so the result slot is left as the
    // host passed it.
    if (selector == 0) // about: no about box, nothing touched
        return;
    int16_t ignored = 0;
    // Binds to a local when the host passes no result slot, so the steps can always write their
    // result.
    int16_t& out = result ? *result : ignored;
    gFilterRecord = record;
    PhotoshopSelectorHandler::AcquireSuites();
    // Nothing leaves the entry point: the host is no C++ caller.
    try {
        if (gFilterRecord)
            TWPhotoshopUtil::Enable32BitCoordinates();
        TWPhotoshopUtil::Host_Can_Convert_Colors(0, 0);
        // The run object is created once and lives across selector calls until DoFinish or a
        // caught failure deletes it.
        if (!gFilterGlobals) {
            gFilterGlobals = new FilterGlobals();
            gFilterGlobals->Init(flag);
        }
        switch (selector) {
        case 1:
            out = PhotoshopSelectorHandler::DoParameters();
            break;
        case 2:
            out = PhotoshopSelectorHandler::DoPrepare();
            break;
        case 3:
            out = PhotoshopSelectorHandler::DoStart();
            // A failed start finishes at once. The stored code becomes DoFinish's return value,
            // and -1 keeps DoFinish from contacting the server.
            if (out != 0) {
                selector_result = out;
                PhotoshopSelectorHandler::DoFinish();
            }
            break;
        case 4:
            out = PhotoshopSelectorHandler::DoContinue();
            selector_result = out;
            break;
        case 5:
            out = PhotoshopSelectorHandler::DoFinish();
            break;
        default:
            break;
        }
    } catch (const std::bad_alloc&) {
        DeleteRunObject();
        // Memory exhaustion is reported as -108 with no alert and no log line.
        out = -108;
    } catch (const std::exception& error) {
        // std::runtime_error, and as well the transport's InterProcessException and every other
        // failure: the run ends the same way, and the user is told why (a failed launch has
        // said it already).
        if (!dynamic_cast<const LaunchFailure*>(&error))
            PhotoshopSelectorHandler::DisplayRunFailure(kRunFailedText, error.what());
        DeleteRunObject();
        TW_WriteToConsole(error.what());
        LumiPlugin_Log(LOG_ERR, error.what());
        out = -1;
    } catch (...) {
        PhotoshopSelectorHandler::DisplayRunFailure(kRunFailedText, kUnknownFailureText);
        DeleteRunObject();
        TW_WriteToConsole(kUnknownFailureText);
        out = -1;
    }
    // Reached after every case and every caught exception, so the suites never outlive the call.
    PhotoshopSelectorHandler::ReleaseSuites();
}

// ---- the steps ---------------------------------------------------------------------------------

bool PhotoshopSelectorHandler::CheckRequirements()
{
    const SystemVersion version = systemVersion ? systemVersion() : RunningSystemVersion();
    if (VersionNumberAtLeast(version, kMinimumSystem.major, kMinimumSystem.minor, kMinimumSystem.patch))
        return true;
    DisplayErrorMessage(kRequirementsText);
    return false;
}

void PhotoshopSelectorHandler::DisplayErrorMessage(const std::string& text) { lumi::plugin::DisplayAlert("Error", text); }

void PhotoshopSelectorHandler::DisplayRunFailure(const std::string& lead, const std::string& failure)
{
    // A cut file ends the server's session too: the cut, not the server's end, is the cause.
    std::string reason;
    // The order of causes is the cut link's text, then the server's end reason, then the given
    // failure. If all three are empty, the lead is shown alone; otherwise the reason follows the
    // lead after a space.
    if (gFilterGlobals)
        reason = gFilterGlobals->linkWasCut() ? kLinkCutText : gFilterGlobals->endOfServer();
    if (reason.empty())
        reason = failure;
    DisplayErrorMessage(reason.empty() ? lead : lead + " " + reason);
}

int16_t PhotoshopSelectorHandler::DoPrepare()
{
    if (!CheckRequirements())
        return 1;
    // Caps the memory the host offers the filter at kMaxSpace; a smaller offer is left as it is.
    if (gFilterRecord && gFilterRecord->maxSpace > kMaxSpace)
        gFilterRecord->maxSpace = kMaxSpace;
    return 0;
}

bool PhotoshopSelectorHandler::CanProcess(const IntRect&, bool, bool silent)
{
    const FilterRecord* record = gFilterRecord;
    // Filter cases 6 and 7, or input and output alpha that differ, are treated as locked
    // transparency. The rectangle and the second flag are not used.
    const bool locked = record->filterCase == 6 || record->filterCase == 7 ||
                        TWPhotoshopUtil::In_Alpha(record) != TWPhotoshopUtil::Out_Alpha(record);
    if (!locked)
        return true;
    if (!silent)
        DisplayErrorMessage("This filter requires editable transparency.  Please turn off Lock Transparent Pixels in "
                            "the Layers palette.");
    return false;
}

namespace {

// The server left waiting by a new-layer run, when the block names one usably: 'NLrt' as 1 to
// 10 decimal digits and 'NLri' a positive int32 (both become file and semaphore names).
bool WaitingServer(const PluginParameterMap& map, std::string& name, int32_t& pid)
{
    const auto text = map.find(PluginKey("NLrt"));
    const auto id = map.find(PluginKey("NLri"));
    if (text == map.end() || id == map.end())
        return false;
    const std::string* n = std::get_if<std::string>(&text->second);
    const int32_t* p = std::get_if<int32_t>(&id->second);
    // For example, NLrt "12345" with NLri 4021 is accepted. "12a", an 11-digit text or an NLri of
    // 0 are all rejected, and the start then connects a new server.
    if (!n || !p || n->empty() || n->size() > 10 || n->find_first_not_of("0123456789") != std::string::npos || *p <= 0)
        return false;
    name = *n;
    pid = *p;
    return true;
}

} // namespace

int16_t PhotoshopSelectorHandler::DoStart()
{
    FilterGlobals& g = *gFilterGlobals;
    if (!TWPhotoshopUtil::Verify_Host_Capabilities(false))
        return 1;
    const TWResult masked = TWCopyMask::CopyWholeMask(g.maskBuffer, g.autoSelecting, g.uniformlyMaxMask);
    if (masked != 0)
        return static_cast<int16_t>(masked);
    gFilterRecord->autoMask = 0;

    PluginParameterMap map;
    const bool blockTaken = ReadParametersFromHostParameterBlock(map);
    ReadParametersFromHostScriptingSystem(map);
    // A refused block counts unless the descriptor's keys replaced it: the server's defaults
    // would otherwise render in the look's place, with nothing said.
    if (!blockTaken && !hasParameterBlock) {
        DisplayErrorMessage(kLookRefusedText);
        return -1;
    }

    bool attached = false;
    // A new-layer run reuses the waiting server. Image attributes are sent as an update unless
    // this is a smart-layer rerun.
    if (g.autolayerRun) {
        std::string name;
        int32_t pid = 0;
        if (WaitingServer(map, name, pid)) {
            g.attach(name, pid);
            g.SendEnvironment();
            if (!g.smartLayerRerun)
                SendImageAttributes(map, msgBase::kUpdateOneImage);
            g.SendApplyingInNewLayer();
            attached = true;
        }
    }
    // Erased only after the attach path has used them, so the connect path's image attributes and
    // SetParameters never carry these keys.
    map.erase(PluginKey("NLrt"));
    map.erase(PluginKey("NLri"));
    map.erase(PluginKey("NLln"));

    // Dialogs appear only when the host wants a user interface and this is not a new-layer run.
    show_dialogs = TWPhotoshopUtil::ShowUserInterface() && !g.autolayerRun;
    if (!attached) {
        g.connect();
        g.SendEnvironment();
        if (g.autolayerRun)
            g.SendApplyingInNewLayer();
        // Starts at 1, so parametersValid at the check below stays false unless the dialog session
        // sets RemoteResult to 0.
        RemoteResult = 1;
        SendImageAttributes(map, msgBase::kSendOneImage);
        if (!g.SetParameters(map)) {
            DisplayErrorMessage(kLookRefusedText);
            return -1;
        }
    }
    if (!CanProcess(TWPhotoshopUtil::GetFilterRect(), false, !show_dialogs))
        return 1;

    if (show_dialogs) {
        try {
            TWPhotoshopUtil::Watch_Cursor_Active(gFilterRecord, false);
            g.ShowUI();
            g.ShowWindowAndServeCallbacks(TWPhotoshopUtil::GetHostWindowID());
        } catch (const std::exception& error) {
            TW_WriteToConsole(error.what());
            DisplayRunFailure(kRunFailedText, error.what());
            g.parametersValid = false;
            TWPhotoshopUtil::ClearImageRequests();
            return -1;
        } catch (...) {
            DisplayRunFailure(kRunFailedText, kUnknownFailureText);
            g.parametersValid = false;
            TWPhotoshopUtil::ClearImageRequests();
            return -1;
        }
        g.parametersValid = RemoteResult == 0;
        // A nonzero session result becomes the start's result, which the dispatcher passes on to
        // DoFinish.
        if (RemoteResult != 0) {
            TWPhotoshopUtil::ClearImageRequests();
            return static_cast<int16_t>(RemoteResult);
        }
    }

    const PluginParameterMap current = g.GetParameters();
    const auto newLayer = current.find(PluginKey("NLnl"));
    const int32_t* wanted = newLayer == current.end() ? nullptr : std::get_if<int32_t>(&newLayer->second);
    // Output goes to a new layer only when NLnl is an int32 above 0 and the host supports that
    // output.
    g.outputOnNewLayer = wanted && *wanted > 0 && TWPhotoshopUtil::OutputOnNewLayerAvailable();
    TWPhotoshopUtil::StillWorking();
    return 0;
}

int16_t PhotoshopSelectorHandler::DoContinue()
{
    FilterGlobals& g = *gFilterGlobals;
    // Image requests are cleared both on entry and on every exit.
    ClearRequestsOnExit clear;
    TWPhotoshopUtil::ClearImageRequests();
    // With new-layer output or suppressed final rendering, continue renders nothing and reports
    // success.
    if (g.outputOnNewLayer || g.suppressFinalRendering)
        return 0;
    if (!g.isConnected())
        return -1;
    std::string failure;
    try {
        if (show_dialogs)
            LumiPlugin_BringHostToFront();
        g.TriggerRendering();
        g.serveCallbacksUntilDone();
    } catch (const std::exception& error) {
        TW_WriteToConsole(error.what());
        failure = error.what();
        RemoteResult = -1;
    } catch (...) {
        failure = kUnknownFailureText;
        RemoteResult = -1;
    }
    if (RemoteResult == -1) {
        // Every failed render says so: a bare -1 leaves a scripted run without a word.
        const char* lead = "A general error occurred while rendering the effect.";
        if (failure.empty())
            DisplayErrorMessage(lead);
        else
            DisplayRunFailure(lead, failure);
        return -1;
    }
    // In a new-layer run, -108 is reported with an alert and returned as 1; in any other run, -108
    // is passed to the host as it is.
    if (RemoteResult == -108) {
        if (g.autolayerRun) {
            DisplayErrorMessage("The filter ran out of available memory while rendering the effect.");
            return 1;
        }
        return -108;
    }
    return static_cast<int16_t>(RemoteResult);
}

int16_t PhotoshopSelectorHandler::DoFinish()
{
    FilterGlobals* g = gFilterGlobals;
    // A run whose start failed before a server was reached has nobody to ask or to tell.
    if (selector_result != -1 && g && g->isConnected()) {
        // With new-layer output and a user interface, the server is left waiting. Its base name
        // and process id are stored under NLrt and NLri, so a later start's WaitingServer can
        // attach to it.
        const bool leaveWaiting = g->outputOnNewLayer && TWPhotoshopUtil::ShowUserInterface();
        try {
            if (g->parametersValid) {
                PluginParameterMap map = g->GetParameters();
                if (leaveWaiting) {
                    map[PluginKey("NLrt")] = g->baseName();
                    map[PluginKey("NLri")] = static_cast<int32_t>(g->peerProcessId());
                }
                WriteParametersToHostScriptingSystem(map);
                WriteParametersToHostParameterBlock(map);
            }
            if (leaveWaiting)
                g->detach();
            else
                g->disconnect();
        } catch (const std::bad_alloc&) {
            selector_result = -108;
        }
    }
    // Runs even when no server was contacted, so every finish ends with no run object, no record
    // and no suites held.
    DeleteRunObject();
    gFilterRecord = nullptr;
    ReleaseSuites();
    return selector_result;
}
