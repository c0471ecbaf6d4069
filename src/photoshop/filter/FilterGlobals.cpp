/*
 * Runs one filter run's side of the protocol with the server. The constructor binds each server
 * selector to a handler, and the host handlers then read and write the process-wide RemoteResult
 * and progress range. Sender methods build fixed message records from the host's state. Parameter
 * exchange passes flattened streams through named shared-memory files, then announces them with a
 * blocking call that waits up to a minute. OK and Cancel close the window and stop serving;
 * finished rendering maps the server's code into RemoteResult. The destructor sends a quit only
 * when neither handler nor caller has already marked one.
 */
#include "photoshop/filter/FilterGlobals.h"

#include "photoshop/filter/PluginGlobals.h"
#include "photoshop/filter/TWPhotoshopUtil.h"
#include "platform/hostapi/PluginServices.h"
#include "pluginlink/ipc/MessageChecks.h"
#include "pluginlink/ipc/SharedAccessGuard.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// The result of the run as the host sees it: 0 after OK, 1 after Cancel, otherwise what
// MapRemoteResult gives for the server's finished-rendering code.
int32_t RemoteResult = 0;
// Together with ProgressEnd, the slice of the host's progress bar, as fractions from 0 to 1, that
// the server's progress reports are spread over.
double ProgressStart = 0.0;
double ProgressEnd = 1.0;
bool hasParameterBlock = false;
bool runningInsideAutolayer = false;
FilterGlobals* gFilterGlobals = nullptr;

namespace {

constexpr uint32_t kPhotoshop12Version = 0xc0000;
constexpr int kCallWaitMs = 60000;

// The cast relies on the selector dispatch giving each handler only messages of its own selector;
// a handler bound to the wrong selector would read another record's layout.
template <class Message>
const Message& As(const msgBase* message)
{
    return *reinterpret_cast<const Message*>(message);
}

} // namespace

FilterGlobals::FilterGlobals()
{
    using namespace std::placeholders;
    // Wraps a member-function pointer in a callable that captures this. The run object must
    // therefore outlive its registered handlers.
    auto bind = [this](void (FilterGlobals::*handler)(msgBase*)) {
        return [this, handler](msgBase* message) { (this->*handler)(message); };
    };
    mapSelectorToFunction(msgBase::kOnOK, bind(&FilterGlobals::ProcessOnOK));
    mapSelectorToFunction(msgBase::kOnCancel, bind(&FilterGlobals::ProcessOnCancel));
    mapSelectorToFunction(msgBase::kFinishedRenderingImage, bind(&FilterGlobals::ProcessFinishedRenderingImage));
    mapSelectorToFunction(msgBase::kReadScaledInputPixels, bind(&FilterGlobals::ProcessReadScaledInputPixels));
    mapSelectorToFunction(msgBase::kReadScaledMaskPixels, bind(&FilterGlobals::ProcessReadScaledMaskPixels));
    mapSelectorToFunction(msgBase::kWriteOutputPixels, bind(&FilterGlobals::ProcessWriteOutputPixels));
    mapSelectorToFunction(msgBase::kColorPick, bind(&FilterGlobals::ProcessPickColor));
    mapSelectorToFunction(msgBase::kConvertColor, bind(&FilterGlobals::ProcessConvertColor));
    mapSelectorToFunction(msgBase::kConverByteImageColorSpace, bind(&FilterGlobals::ProcessConverByteImageColorSpace));
    mapSelectorToFunction(msgBase::kColorCorrect, bind(&FilterGlobals::ProcessColorCorrect));
    mapSelectorToFunction(msgBase::kProgressAndAbort, bind(&FilterGlobals::ProcessProgressAbort));

    displayMemory = std::make_shared<std::vector<unsigned char>>();

    // Photoshop 12 or later: the host's identity and its version property.
    hostIsPhotoshop12 = false;
    // The host counts as Photoshop 12 only if three things hold: the identity matches
    // case-insensitively, the property proc exists, and the version property reads at least
    // kPhotoshop12Version. A missing proc or a failed query leaves the flag false.
    const char* identity = LumiPlugin_HostIdentifier();
    if (identity && ::strcasecmp(identity, kPhotoshopHostIdentifier) == 0 && gFilterRecord &&
        gFilterRecord->propertyProcs && gFilterRecord->propertyProcs->getPropertyProc) {
        intptr_t version = 0;
        if (gFilterRecord->propertyProcs->getPropertyProc(kHostSignature, kPropVersion, 0, &version, nullptr) ==
                kHostNoErr &&
            version >= static_cast<intptr_t>(kPhotoshop12Version))
            hostIsPhotoshop12 = true;
    }
    suppressFinalRendering = false;
}

FilterGlobals::~FilterGlobals()
{
    // A run that ended by an exception would leave the server running (and its window open):
    // tell it to quit, without waiting for room and without letting a failure out. The session's
    // end then waits for it as for any quit.
    if (isConnected() && !isDetached() && !isQuitting() && !isBroken()) {
        try {
            trySendMessage(msgQuit());
            // Marked after sending so the session's end waits for this quit. A throwing send skips
            // the mark and is swallowed, because a destructor must not throw.
            markQuitting();
        } catch (...) {
        }
    }
    maskBuffer.reset();
    displayContext = false;
    displayMemory.reset();
}

// ---- messages of the plug-in -------------------------------------------------------------------

void FilterGlobals::SendEnvironment()
{
    msgSendEnvironment m;
    m.standAlone = 0;
    m.reserved5 = 1;
    m.reserved6 = 1;
    m.reserved7 = 0;
    m.outputOnNewLayer = TWPhotoshopUtil::OutputOnNewLayerAvailable() ? 1 : 0;
    m.reserved9 = 0;
    m.imagesMayBeRemoved = 0;
    m.reserved11 = 1;
    m.autoSelecting = autoSelecting ? 1 : 0;
    m.uniformlyMaxMask = uniformlyMaxMask ? 1 : 0;
    m.hostProvidedParameters = hasParameterBlock ? 1 : 0;
    m.inSmartLayer = TWPhotoshopUtil::inSmartLayer() ? 1 : 0;
    // During an auto-layer replay the run is never reported as played back in an action, even when
    // the host says so.
    m.playedBackInAction = TWPhotoshopUtil::playedBackInAction() && !runningInsideAutolayer ? 1 : 0;
    m.reserved17 = 1;
    uint8_t r = 0, g = 0, b = 0;
    TWPhotoshopUtil::GetBackgroundColor(r, g, b);
    m.background[0] = r;
    m.background[1] = g;
    m.background[2] = b;
    m.background[3] = 255;
    TWPhotoshopUtil::GetForegroundColor(r, g, b);
    m.foreground[0] = r;
    m.foreground[1] = g;
    m.foreground[2] = b;
    m.foreground[3] = 255;
    sendMessage(m);
}

void FilterGlobals::SendApplyingInNewLayer()
{
    msgApplyingInNewLayer m;
    m.applying = applyingInNewLayer ? 1 : 0;
    sendMessage(m);
}

void FilterGlobals::SendImage(const IntRect& layerArea, const IntRect& documentArea, msgBase::enSelector selector)
{
    msgSendOneImage m;
    m.selector = selector;
    m.imageId = 1;
    m.bytesPerChannel = static_cast<uint8_t>(TWPhotoshopUtil::BytesPerChannel());
    m.maskCopyExists = maskBuffer ? 1 : 0;
    m.selectionExists = TWPhotoshopUtil::SelectionExists() ? 1 : 0;
    GetDocumentName(reinterpret_cast<char*>(m.documentName), sizeof m.documentName);
    // The rectangle fields are laid out left, right, top, bottom, not in the usual left, top,
    // right, bottom order. For example, left 10, top 20, right 110, bottom 70 is sent as 10, 110,
    // 20, 70.
    auto put = [](int32_t* field, const IntRect& r) {
        field[0] = r.left;
        field[1] = r.right;
        field[2] = r.top;
        field[3] = r.bottom;
    };
    put(m.layerArea, layerArea);
    put(m.documentArea, documentArea);
    put(m.selectionBox, TWPhotoshopUtil::SelectionBoundingBox());
    const PixelOrganization organization = TWPhotoshopUtil::InputOrganization();
    m.colorSpace = static_cast<uint8_t>(organization.colorSpace);
    m.channels = static_cast<uint8_t>(organization.colorChannels);
    m.hasOpacity = organization.hasOpacity ? 1 : 0;
    sendMessage(m);
}

void FilterGlobals::GetDocumentName(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    // The buffer is zero-filled first, so every early return leaves an empty name. Because the
    // copy below needs bytes < size, at least one zero byte always follows a copied name.
    std::memset(buffer, 0, static_cast<size_t>(size));
    FilterRecord* record = gFilterRecord;
    if (!record || !record->handleProcs || !record->propertyProcs || !record->propertyProcs->getPropertyProc)
        return;
    HostHandle name = nullptr;
    if (record->propertyProcs->getPropertyProc(kHostSignature, kPropUnicodeDocumentName, 0, nullptr, &name) !=
            kHostNoErr ||
        !name)
        return;
    const HandleProcs* procs = record->handleProcs;
    const int32_t bytes = procs->getSizeProc ? procs->getSizeProc(name) : 0;
    // A name as large as the buffer or larger is not truncated but dropped, leaving the buffer all
    // zeros. For example, with size 64, a 64-byte name is dropped and a 63-byte name is copied.
    if (bytes > 0 && bytes < size && procs->lockProc) {
        if (const void* data = procs->lockProc(name, 0)) {
            std::memcpy(buffer, data, static_cast<size_t>(bytes));
        }
        if (procs->unlockProc)
            procs->unlockProc(name);
    }
    // The name handle is disposed whether or not it was copied. The handle suite is used when
    // present, otherwise the filter record's dispose proc.
    if (s_PSHandleSuite && s_PSHandleSuite->Dispose)
        s_PSHandleSuite->Dispose(name);
    else if (procs->disposeProc)
        procs->disposeProc(name);
}

void FilterGlobals::ShowUI() { sendMessage(msgShowUI()); }

void FilterGlobals::TriggerRendering() { sendMessage(msgRenderAll()); }

void FilterGlobals::serveCallbacksUntilDone() { ServerProxy::serveCallbacksUntilDone(); }

// ---- parameters --------------------------------------------------------------------------------

int32_t FilterGlobals::GetParametersSize()
{
    return callRemoteFunction<msgGetParametersSize, msgGetParametersSizeResponse>(msgGetParametersSize(), kCallWaitMs,
                                                                                  true)
        ->value;
}

PluginParameterMap FilterGlobals::GetParameters()
{
    // Any failure from here on yields an empty map rather than an exception: a non-positive size,
    // a size over kMaxParameterStreamBytes, an unnameable buffer, a non-zero reply, a damaged
    // buffer, or a refused stream.
    const int32_t size = GetParametersSize();
    if (size <= 0)
        return {};
    if (static_cast<size_t>(size) > kMaxParameterStreamBytes) {
        TW_WriteToConsoleIPC("The server announced more parameters than any parameter set holds; none were taken.");
        return {};
    }
    // The shared file is made with the announced size before the request, so that the server
    // writes into it. The file is named from this process's id.
    IPCMemoryBuffer buffer("GetParams", std::to_string(processId()), size, true);
    msgGetParameters request;
    if (!PutBufferName(request.bufferName, buffer.fileName()))
        return {};
    const auto reply = callRemoteFunction<msgGetParameters, msgGetParametersResponse>(request, kCallWaitMs, true);
    if (reply->value != 0)
        return {};
    // Copied out first: the server may shrink the file under the copy.
    const auto* payload = static_cast<const unsigned char*>(buffer.GetAddress());
    std::vector<unsigned char> stream(static_cast<size_t>(buffer.GetSize()));
    if (!buffer.Intact() || !RunGuardedSharedAccess([&] { std::memcpy(stream.data(), payload, stream.size()); }))
        return {};
    if (const std::optional<std::string> refused = RefusedParameterStream(stream.data(), stream.size())) {
        TW_WriteToConsoleIPC("The server's parameters were not taken: " + *refused + ".");
        return {};
    }
    return UnflattenPluginParameters(stream);
}

bool FilterGlobals::SetParameters(const PluginParameterMap& map)
{
    // An empty map counts as accepted, without any message to the server.
    if (map.empty())
        return true;
    const std::vector<unsigned char> stream = FlattenParameters(map);
    IPCMemoryBuffer buffer("SetParams", std::to_string(processId()), static_cast<int32_t>(stream.size()), true);
    auto* payload = static_cast<unsigned char*>(buffer.GetAddress());
    // Unlike GetParameters, failures here throw: a buffer that shrank during the write, or a name
    // that does not fit the request.
    if (!RunGuardedSharedAccess([&] { std::memcpy(payload, stream.data(), stream.size()); }))
        throw std::runtime_error("The parameter buffer shrank while it was written.");
    msgSetParameters request;
    if (!PutBufferName(request.bufferName, buffer.fileName()))
        throw std::runtime_error("Unable to name the parameter buffer.");
    // -1: the server refused the stream (and logged why); it holds its defaults, not the look.
    return callRemoteFunction<msgSetParameters, msgSetParametersResponse>(request, kCallWaitMs, true)->value == 0;
}

std::vector<unsigned char> FilterGlobals::FlattenParameters(const PluginParameterMap& map)
{
    return FlattenPluginParameters(map);
}

PluginParameterMap FilterGlobals::UnflattenParameters(const std::vector<unsigned char>& stream)
{
    return UnflattenPluginParameters(stream);
}

void FilterGlobals::GetNewLayerParams(bool& below, bool& duplicate, bool& duplicateLayer, std::string& filterName,
                                      std::string& filterId, unsigned char name[130])
{
    const auto reply = callRemoteFunction<msgGetNewLayerParameters, msgGetNewLayerParametersResponse>(
        msgGetNewLayerParameters(), kCallWaitMs, true);
    below = reply->supportIsNot2 != 0;
    duplicate = reply->supportIs3 != 0;
    duplicateLayer = reply->supportIs4 != 0;
    // Each text field is read up to its first zero byte or 32 bytes, whichever comes first, so an
    // unterminated field still gives a bounded string.
    auto text = [](const char* field) { return std::string(field, strnlen(field, 32)); };
    filterName = text(reply->filterName);
    filterId = text(reply->filterIdentifier);
    // The layer name is copied raw at the reply field's size, with no check for a terminator.
    std::memcpy(name, reply->layerName, sizeof reply->layerName);
}

// ---- handlers that steer the run ---------------------------------------------------------------

void FilterGlobals::ProcessOnOK(msgBase*)
{
    // OK hides the server's dialog and leaves the server running, so that it can still render;
    // Cancel below tells it to quit instead.
    CloseWindow();
    setServing(false);
    LumiPlugin_BringHostToFront();
    sendMessage(msgHideUI());
    RemoteResult = 0;
}

void FilterGlobals::ProcessOnCancel(msgBase*)
{
    CloseWindow();
    setServing(false);
    LumiPlugin_BringHostToFront();
    // Marked before sending, so the destructor does not send a second quit for a cancelled run.
    markQuitting();
    sendMessage(msgQuit());
    RemoteResult = 1;
}

// For example, 1 stays 1, -128 gives 1 (a cancel), -12100 gives -108, and 42 or -50 give -1.
int32_t FilterGlobals::MapRemoteResult(int32_t code)
{
    switch (code) {
    case 0:
    case 1:
    case -1:
    case -108:
        return code;
    case -128:
        return 1;
    case -12100:
        return -108;
    default:
        return -1;
    }
}

void FilterGlobals::ProcessFinishedRenderingImage(msgBase* message)
{
    setServing(false);
    RemoteResult = MapRemoteResult(As<msgFinishedRenderingImage>(message).result);
}

void FilterGlobals::ProcessProgressAbort(msgBase* message)
{
    const auto& m = As<msgProgressAndAbort>(message);
    FilterRecord* record = gFilterRecord;
    // A non-negative done is a progress report; a negative one asks whether the host's user has
    // aborted.
    if (m.done >= 0) {
        // The server never sends a total of 0 or less; such a message is ignored rather than
        // divided by.
        if (m.total <= 0 || !record || !record->progressProc)
            return;
        // The progress range is scaled to parts of 10000, and 64-bit arithmetic keeps (end -
        // start) * done from overflowing for large counts. For example, start 0.25, end 0.75, done
        // 3 and total 4 give 5000 * 3 / 4 + 2500 = 6250 of 10000.
        const int64_t start = static_cast<int64_t>(ProgressStart * 10000.0);
        const int64_t end = static_cast<int64_t>(ProgressEnd * 10000.0);
        const int64_t value = (end - start) * m.done / m.total + start;
        record->progressProc(static_cast<int32_t>(value), 10000);
        return;
    }
    // The server is answered only when the host reports an abort. The answer is a progress message
    // with done 0 and total 1000; without an abort, nothing is sent.
    if (record && record->abortProc && record->abortProc()) {
        msgProgressAndAbort cancel;
        cancel.done = 0;
        cancel.total = 1000;
        sendMessage(cancel);
    }
}

IntRect TWPhotoshopUtil::SelectionBoundingBox()
{
    // With a mask copy, its rectangle is the selection box; otherwise the filter rectangle stands
    // for it.
    if (gFilterGlobals && gFilterGlobals->maskBuffer)
        return gFilterGlobals->maskBuffer->Rect();
    return GetFilterRect();
}
