#include "pluginlink/RemoteHostAdapter.h"

#include "platform/HostDetection.h"
#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/SettingsKeys.h"
#include "pluginlink/ParameterRecordStream.h"
#include "pluginlink/ipc/LeftoverFiles.h"
#include "pluginlink/ipc/LinkTrace.h"
#include "pluginlink/ipc/MessageChecks.h"
#include "pluginlink/ipc/ParameterStream.h"
#include "pluginlink/ipc/ProcessLiveness.h"
#include "pluginlink/ipc/SharedAccessGuard.h"
#include "pluginlink/ipc/SharedMemoryDir.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

IntRect RectFromWire(const int32_t (&lrtb)[4])
{
    return IntRect(lrtb[0], lrtb[2], lrtb[1], lrtb[3]);
}

// The document name: UTF-16 units up to the first zero, at most 256 of them.
QString NameFromWire(const uint8_t (&bytes)[512])
{
    char16_t units[256];
    std::memcpy(units, bytes, sizeof units);
    qsizetype length = 0;
    while (length < 256 && units[length] != 0)
        ++length;
    return QString::fromUtf16(units, length);
}

// The image a message 3 or 4 announces.
RemoteHostAdapter::PerImageInfo ImageInfoFromWire(const msgBase* message)
{
    msgSendOneImage wire;
    std::memcpy(static_cast<void*>(&wire), message, sizeof wire);
    RemoteHostAdapter::PerImageInfo info;
    info.imageId = wire.imageId;
    info.bytesPerChannel = wire.bytesPerChannel;
    info.maskExists = wire.maskCopyExists != 0;
    info.selectionExists = wire.selectionExists != 0;
    info.documentName = NameFromWire(wire.documentName);
    info.layerArea = RectFromWire(wire.layerArea);
    info.documentArea = RectFromWire(wire.documentArea);
    info.selectionBoundingBox = RectFromWire(wire.selectionBox);
    info.colorSpace = wire.colorSpace;
    info.channels = wire.channels;
    info.hasOpacity = wire.hasOpacity != 0;
    return info;
}

bool IsInvisiblePlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void WriteConsoleLine(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void DefaultShowCritical(const QString& text)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && !IsInvisiblePlatform())
        QMessageBox::critical(QApplication::activeWindow(), ProductInfo::Current().GetProductName(), text,
                              QMessageBox::Ok);
    else
        WriteConsoleLine(text);
}

bool FileExists(const std::string& path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The parameters with every key they lack at the product's default (a first run, a script that
// sets one value), as keys missing from a preset file take theirs.
FilterParametersMap WithDefaults(const FilterParametersMap& given)
{
    if (!pGenFilter || !pGenFilter->GetFilter())
        return given;
    FilterParameters defaults;
    pGenFilter->GetFilter()->InitializeParameters(defaults);
    FilterParametersMap map = defaults;
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// A 32-byte zero-padded text field, cut at 32 bytes (so it may fill the field).
void PutTextField(char (&field)[32], const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::memset(field, 0, sizeof field);
    std::memcpy(field, utf8.constData(), std::min<size_t>(sizeof field, static_cast<size_t>(utf8.size())));
}

} // namespace

bool RemoteHostAdapter::IsUsableServerName(const QString& name)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    return digits.match(name).hasMatch();
}

std::vector<unsigned char> RemoteHostAdapter::FlattenParameters(const FilterParametersMap& map)
{
    return ::FlattenParameters(map);
}

FilterParametersMap RemoteHostAdapter::UnflattenParameters(const std::vector<unsigned char>& stream)
{
    return ::UnflattenParameters(stream);
}

RemoteHostAdapter::RemoteHostAdapter(const QString& baseName, int clientPid)
    : RemoteHostAdapter(baseName, clientPid, Environment())
{
}

RemoteHostAdapter::RemoteHostAdapter(const QString& baseName, int clientPid, Environment environment)
    : IHostAdapter(nullptr)
    , ClientProxy(baseName.toStdString(), clientPid)
    , m_env(std::move(environment))
    , m_baseNameText(baseName)
    , m_clientPid(clientPid)
{
    if (!m_env.showCritical)
        m_env.showCritical = DefaultShowCritical;
    if (!m_env.writeConsole)
        m_env.writeConsole = WriteConsoleLine;
    if (!m_env.quitEventLoop) {
        // exit, not quit: quit asks every window whether it may close, and the editor window
        // would then ask the user about unsaved changes of a run whose plug-in is gone.
        m_env.quitEventLoop = [] { QCoreApplication::exit(0); };
    }
    if (!m_env.exitProcess)
        m_env.exitProcess = [] { ::_exit(0); };
    if (!m_env.pluginAlive) {
        // The plug-in's host may outlive the plug-in (it quit without a word while its host
        // runs): its request queue's file vanishing counts as the plug-in gone as well.
        const std::string queueFile = m_peerChannel->requestQueue().filePath();
        m_env.pluginAlive = [queueFile](int pid) { return IPCProcessIsAlive(pid) && FileExists(queueFile); };
    }
    if (!m_env.outputOnNewLayerSetting) {
        m_env.outputOnNewLayerSetting = [] {
            QSettings settings;
            settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
            bool ok = false;
            const int value = settings.value(QLatin1String(OUTPUT_ON_NEW_LAYER_STR), 1).toInt(&ok);
            return ok ? value : 1;
        };
    }
    // The survivor of a dead plug-in removes what the session left in the shared folder (both
    // channels, the buffers): nobody else would.
    setLivenessTest([this](int pid) {
        if (m_env.pluginAlive(pid))
            return true;
        if (!m_sessionFilesRemoved.exchange(true))
            IPCRemoveSessionLeftovers(m_baseName, pid, processId());
        return false;
    });
    // Left-overs of runs that ended without removing their files (killed processes).
    IPCRemoveAbandonedLinkFiles();

    const std::string suffix = baseName.toStdString();
    m_outBuffer = std::make_unique<IPCMemoryBuffer>("OutData", suffix, 2 * 1024 * 1024, true);
    m_ccOutBuffer = std::make_unique<IPCMemoryBuffer>("CCOutBuffer", suffix, 3 * 1024 * 1024, true);
    m_ccInBuffer = std::make_unique<IPCMemoryBuffer>("CCInBuffer", suffix, 3 * 1024 * 1024, true);

    connect(&m_pyramid, &ImagePyramid::PyramidCompleted, this, &RemoteHostAdapter::PyramidCompleted);

    auto map = [this](int selector, void (RemoteHostAdapter::*handler)(msgBase*)) {
        mapSelectorToFunction(selector, [this, handler](msgBase* message) { (this->*handler)(message); });
    };
    map(msgBase::kSendEnvironment, &RemoteHostAdapter::ProcessIncomingEnvironment);
    map(msgBase::kShowUI, &RemoteHostAdapter::ProcessShowUI);
    map(msgBase::kHideUI, &RemoteHostAdapter::ProcessHideUI);
    map(msgBase::kBringToFront, &RemoteHostAdapter::ProcessBringtoFront);
    map(msgBase::kQuit, &RemoteHostAdapter::ProcessQuit);
    map(msgBase::kDetaching, &RemoteHostAdapter::ProcessDetaching);
    map(msgBase::kSendOneImage, &RemoteHostAdapter::ProcessOneImage);
    map(msgBase::kUpdateOneImage, &RemoteHostAdapter::ProcessUpdateOneImage);
    map(msgBase::kRenderAll, &RemoteHostAdapter::ProcessRenderAll);
    map(msgBase::kApplyingInNewLayer, &RemoteHostAdapter::ProcessApplyingInNewLayer);
    map(msgBase::kSetParameters, &RemoteHostAdapter::ProcessSetParameters);
    map(msgBase::kGetParameters, &RemoteHostAdapter::ProcessGetParameters);
    map(msgBase::kGetParametersSize, &RemoteHostAdapter::ProcessGetParametersSize);
    map(msgBase::kGetNewLayerParameters, &RemoteHostAdapter::ProcessGetNewLayerParameters);
    map(msgBase::kWriteOutputPixelsResponse, &RemoteHostAdapter::ProcessWriteOutputPixelsResponse);
    map(msgBase::kProgressAndAbort, &RemoteHostAdapter::ProcessProgressAndAbort);

    connect(&m_pollTimer, &QTimer::timeout, this, &RemoteHostAdapter::processClientMessage);
    m_pollPeriodMs = m_timings.pollFastMs;
    m_pollTimer.start(m_pollPeriodMs);
    m_silenceClock.start();
    LinkTrace("adapter");
}

RemoteHostAdapter::~RemoteHostAdapter()
{
    m_pollTimer.stop();
    AbandonWholeImageRead();
    DestroyImagePyramid();
    // A plug-in killed after its last message (its quit, say) is noticed by no wait of ours:
    // when its process is gone by our end (one that is still exiting is given a moment), the
    // session's files go with us.
    if (!m_sessionFilesRemoved && !IPCProcessRunsAfterItsExit(m_clientPid, 2000, IPCProcessIsAlive) &&
        !m_sessionFilesRemoved.exchange(true))
        IPCRemoveSessionLeftovers(m_baseName, m_clientPid, processId());
}

// --- records --------------------------------------------------------------------------------------

const RemoteHostAdapter::PerImageInfo* RemoteHostAdapter::currentRecord() const
{
    const auto found = m_images.find(m_currentImage);
    return found == m_images.end() ? nullptr : &found->second;
}

template <typename T>
T RemoteHostAdapter::currentField(T PerImageInfo::*field) const
{
    const PerImageInfo* record = currentRecord();
    return record ? record->*field : T();
}

int RemoteHostAdapter::GetBytesPerChannel() { return currentField(&PerImageInfo::bytesPerChannel); }
IntRect RemoteHostAdapter::GetDocumentArea() { return currentField(&PerImageInfo::documentArea); }
QString RemoteHostAdapter::GetDocumentName() { return currentField(&PerImageInfo::documentName); }
IntRect RemoteHostAdapter::GetLayerArea() { return currentField(&PerImageInfo::layerArea); }
IntRect RemoteHostAdapter::GetSelectionBoundingBox() { return currentField(&PerImageInfo::selectionBoundingBox); }
bool RemoteHostAdapter::MaskExists() { return currentField(&PerImageInfo::maskExists); }
bool RemoteHostAdapter::SelectionExists() { return currentField(&PerImageInfo::selectionExists); }

QString RemoteHostAdapter::GetFileName(int id)
{
    const auto found = m_images.find(id);
    return found == m_images.end() ? QString() : found->second.documentName;
}

bool RemoteHostAdapter::HasOpacity(int id)
{
    const auto found = m_images.find(id);
    return found != m_images.end() && found->second.hasOpacity;
}

PixelOrganization RemoteHostAdapter::GetInputOrganization(std::shared_ptr<TWImageBuffer>)
{
    const PerImageInfo* record = currentRecord();
    if (!record)
        return PixelOrganization(PixelOrganization::kColorSpaceAny, 0, false, 1, 1);
    return PixelOrganization(record->colorSpace, record->channels, record->hasOpacity, 1, 1);
}

int RemoteHostAdapter::GetRandomSeed(int id)
{
    const auto found = m_seeds.find(id);
    return found == m_seeds.end() ? 0 : found->second;
}

FilterParametersMap RemoteHostAdapter::GetParametersMap(int id) const
{
    const auto found = m_parameters.find(id);
    return found == m_parameters.end() ? FilterParametersMap() : found->second;
}

void RemoteHostAdapter::SetParametersMap(int id, const FilterParametersMap& parameters)
{
    if (m_images.count(id))
        m_parameters[id] = parameters;
}

QList<int> RemoteHostAdapter::GetAllIDs()
{
    QList<int> ids;
    for (const auto& entry : m_images)
        ids.append(entry.first);
    return ids;
}

bool RemoteHostAdapter::MultipleFiles()
{
    return m_parameters.size() > 1;
}

int RemoteHostAdapter::NumberOfFiles()
{
    return static_cast<int>(m_parameters.size());
}

int RemoteHostAdapter::GetCurrentFile()
{
    return m_currentImage;
}

QString RemoteHostAdapter::HostVersion()
{
    return HostDetection::getPIDFileVersion(m_clientPid);
}

bool RemoteHostAdapter::environmentFlag(uint8_t msgSendEnvironment::*flag) const
{
    return m_environment && (*m_environment).*flag != 0;
}

bool RemoteHostAdapter::isStandAlone() { return environmentFlag(&msgSendEnvironment::standAlone); }
bool RemoteHostAdapter::OutputOnNewLayerAvailable() { return environmentFlag(&msgSendEnvironment::outputOnNewLayer); }
bool RemoteHostAdapter::AutoSelecting() { return environmentFlag(&msgSendEnvironment::autoSelecting); }
bool RemoteHostAdapter::UniformlyMaxMask() { return environmentFlag(&msgSendEnvironment::uniformlyMaxMask); }
bool RemoteHostAdapter::HostProvidedParameters() { return environmentFlag(&msgSendEnvironment::hostProvidedParameters); }
bool RemoteHostAdapter::inSmartLayer() { return environmentFlag(&msgSendEnvironment::inSmartLayer); }
bool RemoteHostAdapter::playedBackInAction() { return environmentFlag(&msgSendEnvironment::playedBackInAction); }

void RemoteHostAdapter::environmentColor(const int16_t (msgSendEnvironment::*which)[4], ColorSpace& space,
                                         short* colour) const
{
    if (!m_environment)
        return;
    space = ColorSpaceRGB;
    for (int i = 0; i < 4; ++i)
        colour[i] = ((*m_environment).*which)[i];
}

void RemoteHostAdapter::GetForegroundColor(ColorSpace& space, short* colour)
{
    environmentColor(&msgSendEnvironment::foreground, space, colour);
}

void RemoteHostAdapter::GetBackgroundColor(ColorSpace& space, short* colour)
{
    environmentColor(&msgSendEnvironment::background, space, colour);
}

bool RemoteHostAdapter::SetCurrentImage(int id, bool build)
{
    if (!m_parameters.count(id))
        return false;
    if (id != m_currentImage) {
        m_currentImage = id;
        dropCachedImage();
    }
    if (build) {
        const TWResult result = GetWholeImage8Bits();
        if (result == TWResult_Success && m_image8)
            BuildImagePyramid();
    }
    return true;
}

void RemoteHostAdapter::dropCachedImage()
{
    AbandonWholeImageRead();
    // The pyramid's first level is a view of the 8-bit copy.
    m_pyramid.clear();
    m_wholeImage.reset();
    m_image8.reset();
    m_imageReadFailed = false;
    m_imageReadCancelled = false;
}

void RemoteHostAdapter::removeFiles(QList<int>& ids)
{
    if (!environmentFlag(&msgSendEnvironment::imagesMayBeRemoved))
        return;
    QList<int> removed;
    for (int id : ids) {
        if (m_images.erase(id)) {
            m_parameters.erase(id);
            m_seeds.erase(id);
            removed.append(id);
        }
    }
    if (!removed.isEmpty())
        emit FilesRemoved(removed);
}

// --- messages the adapter sends ---------------------------------------------------------------------

void RemoteHostAdapter::onOK()
{
    m_pluginServing = false;
    sendMessage(msgOnOK());
}

void RemoteHostAdapter::onCancel()
{
    m_pluginServing = false;
    sendMessage(msgOnCancel());
}

void RemoteHostAdapter::onFinishedRendering(int ImageID, int result)
{
    LinkTrace("render end %d", result);
    // The last tile's acknowledgement is taken before the plug-in hears of the end, so that a
    // tile the host refused fails the render instead of passing as written, and so that the
    // acknowledgement does not take the poll tick the plug-in's next request waits for.
    result = FinishOutput(static_cast<TWResult>(result));
    msgFinishedRenderingImage message;
    message.imageId = ImageID;
    message.result = result;
    // The layer's transfer ends before the plug-in stops serving: a render that failed before
    // it took every band keeps nothing of it.
    if (result == TWResult_Success)
        FinishWholeImageRead();
    else
        AbandonWholeImageRead();
    m_pluginServing = false;
    m_imagesReadInPlace.clear();
    sendMessage(message);
}

bool RemoteHostAdapter::CheckAbort()
{
    if (m_abort)
        return true;
    msgProgressAndAbort question;
    question.done = -1;
    trySendMessage(question);
    return m_abort;
}

void RemoteHostAdapter::UpdateProgress(double fraction, const QString&)
{
    if (m_abort)
        return;
    msgProgressAndAbort progress;
    progress.done = static_cast<int32_t>(fraction * 1000);
    trySendMessage(progress);
}

void RemoteHostAdapter::PyramidCompleted()
{
    emit ImagePyramidDone();
}

void RemoteHostAdapter::requestCancel()
{
    DestroyImagePyramid();
    onCancel();
}

// --- the poll tick --------------------------------------------------------------------------------

void RemoteHostAdapter::processClientMessage()
{
    const bool deadlineBefore = m_detachDeadline.has_value();
    bool pluginGone = false;
    LinkTrace("tick");
    try {
        if (processIncomingRequest(0)) {
            m_silenceClock.restart();
            if (deadlineBefore == m_detachDeadline.has_value())
                m_detachDeadline.reset();
            // A request is often followed at once by the next (a call's answer by the next call,
            // the finish's last answer by the quit, which the plug-in waits for): while the
            // plug-in talks, the next tick comes soon.
            m_pollTimer.setInterval(m_timings.pollFastMs);
            return;
        }
        if (m_pollTimer.interval() != m_pollPeriodMs)
            m_pollTimer.setInterval(m_pollPeriodMs);
    } catch (const std::exception&) {
        // A handler's call found the plug-in gone (an image transfer, say), or a shared file of
        // the link was cut short: that ends the run as the watchdog does. Any other failure
        // passes on.
        if (isRemoteProcessRunning() && !linkIsCut())
            throw;
        pluginGone = true;
    }
    if (!pluginGone) {
        if (m_detachDeadline && std::chrono::steady_clock::now() > *m_detachDeadline) {
            endDetachedRun();
            return;
        }
        if (m_silenceClock.elapsed() <= m_timings.silenceMs)
            return;
        if (isRemoteProcessRunning()) {
            m_silenceClock.restart();
            return;
        }
    }
    m_pollTimer.stop();
    m_abort = true;
    if (m_detachDeadline) {
        // The host ended while we waited for a replay: the normal end of a detached wait.
        endDetachedRun();
        return;
    }
    // Without the editor window nobody waits for a box: it would keep the process for ever.
    const QString message = tr("An unexpected error has occurred.  The filter will now exit.");
    if (m_windowShown)
        m_env.showCritical(message);
    else
        m_env.writeConsole(message);
    m_env.quitEventLoop();
}

void RemoteHostAdapter::endDetachedRun()
{
    m_pollTimer.stop();
    // The taken-over plug-in channel and our own go first, with the shared buffers, so that
    // nothing of either channel stays behind in the shared folder.
    m_outBuffer.reset();
    m_ccOutBuffer.reset();
    m_ccInBuffer.reset();
    m_ownChannel.reset();
    m_peerChannel.reset();
    m_env.exitProcess();
}

// --- request handlers -----------------------------------------------------------------------------

void RemoteHostAdapter::ProcessIncomingEnvironment(msgBase* message)
{
    auto record = std::make_unique<msgSendEnvironment>();
    std::memcpy(static_cast<void*>(record.get()), message, sizeof(msgSendEnvironment));
    record->reserved17 = 0; // not kept
    m_environment = std::move(record);
}

bool RemoteHostAdapter::refuseImage(const PerImageInfo& info)
{
    std::optional<std::string> problem = ImageModeProblem(info.colorSpace, info.channels, info.bytesPerChannel);
    if (problem) {
        m_imageRefusal = *problem;
        m_imageRefusedForItsMode = true;
        TW_WriteToConsoleIPC("Refused the host's image " + std::to_string(info.imageId) + ": " + *problem +
                             "; only RGB images of 8 or 16 bits per channel are rendered.");
        return true;
    }
    const std::pair<const char*, IntRect> rectangles[] = {
        {"layer", info.layerArea}, {"document", info.documentArea}, {"selection", info.selectionBoundingBox}};
    for (const auto& [what, r] : rectangles) {
        if ((problem = ImageRectangleProblem(what, r.left, r.top, r.right, r.bottom)))
            break;
    }
    if (!problem)
        return false;
    m_imageRefusal = *problem;
    m_imageRefusedForItsMode = false;
    TW_WriteToConsoleIPC("Refused the host's image " + std::to_string(info.imageId) + ": " + *problem + ".");
    return true;
}

void RemoteHostAdapter::ProcessOneImage(msgBase* message)
{
    const PerImageInfo info = ImageInfoFromWire(message);
    if (refuseImage(info))
        return;
    m_imageRefusal.clear();
    m_images[info.imageId] = info;
    m_parameters[info.imageId] = FilterParametersMap();
    m_seeds[info.imageId] = kSeed;
    SetCurrentImage(info.imageId, false);
    emit FilesAdded(QList<int>{info.imageId});
}

void RemoteHostAdapter::ProcessUpdateOneImage(msgBase* message)
{
    const int support = pGenFilter ? pGenFilter->GetOutputLayerSupport() : 0;
    if (support != 1 && support != 2)
        return;
    const IntRect oldSelection = GetSelectionBoundingBox();
    const PerImageInfo info = ImageInfoFromWire(message);
    if (refuseImage(info))
        return;
    m_images[info.imageId] = info;
    m_seeds[info.imageId] = kSeed;
    m_currentImage = info.imageId;
    dropCachedImage();
    const int samples = info.channels + (info.hasOpacity ? 1 : 0);
    if (info.bytesPerChannel == 1 || info.bytesPerChannel == 2) {
        // A transparent white layer: colour samples at their maximum, opacity 0.
        auto image = std::make_shared<TWImageBuffer>(info.layerArea, info.bytesPerChannel, std::max(1, samples));
        for (int y = info.layerArea.top; y < info.layerArea.bottom; ++y) {
            for (int x = info.layerArea.left; x < info.layerArea.right; ++x) {
                unsigned char* pixel = image->PixelAddress(x, y);
                for (int s = 0; s < image->SamplesPerPixel(); ++s) {
                    const bool opacity = info.hasOpacity && s == samples - 1;
                    if (info.bytesPerChannel == 1) {
                        pixel[s] = opacity ? 0 : 255;
                    } else {
                        const uint16_t value = opacity ? 0 : 32768;
                        std::memcpy(pixel + 2 * s, &value, 2);
                    }
                }
            }
        }
        m_wholeImage = image;
    }
    if (m_wholeMask && !m_wholeMask->Rect().IsEmpty()) {
        const IntRect moved = m_wholeMask->Rect().OffsetEx(Vector2<int>(
            info.selectionBoundingBox.left - oldSelection.left, info.selectionBoundingBox.top - oldSelection.top));
        auto mask = std::make_shared<TWImageBuffer>(moved, m_wholeMask->BytesPerSample(), m_wholeMask->SamplesPerPixel());
        std::memcpy(mask->Data(), m_wholeMask->Data(), static_cast<size_t>(m_wholeMask->SizeInBytes()));
        m_wholeMask = mask;
    }
    emit FilesAdded(QList<int>{info.imageId});
}

void RemoteHostAdapter::ProcessShowUI(msgBase*)
{
    m_pluginServing = true;
    m_reportSession = true;
    m_pollPeriodMs = m_timings.pollSlowMs;
    m_pollTimer.start(m_pollPeriodMs);
    if (!m_parameters.count(GetCurrentFile()) && !m_imageRefusal.empty()) {
        // The document is of a kind the window cannot show: say so and close the plug-in's wait.
        m_env.showCritical(m_imageRefusedForItsMode
                               ? tr("This image cannot be edited: only RGB images with 8 or 16 bits per channel are "
                                    "supported.")
                               : tr("This image cannot be edited: the host described it with an unusable rectangle."));
        onCancel();
        return;
    }
    const bool known = SetCurrentImage(GetCurrentFile(), true);
    if (!known || !m_imageReadFailed) {
        m_windowShown = true;
        emit showUI();
        return;
    }
    // A cancel in the host already queued requestCancel. Any other failure would leave the
    // plug-in's wait window open for ever: tell the user and end the run the same way.
    if (!m_imageReadCancelled) {
        m_env.showCritical(tr("The image could not be read from the host application."));
        onCancel();
    }
}

void RemoteHostAdapter::ProcessHideUI(msgBase*)
{
    emit hideUI();
}

void RemoteHostAdapter::ProcessBringtoFront(msgBase*)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("FilterWindow")) {
            widget->activateWindow();
            widget->raise();
            return;
        }
    }
}

void RemoteHostAdapter::ProcessSetParameters(msgBase* message)
{
    const auto* request = static_cast<msgSetParameters*>(message);
    msgSetParametersResponse response;
    response.value = -1;
    std::string problem;
    std::vector<unsigned char> stream;
    // Only the plug-in's own parameter buffer is opened: the name becomes a path.
    if (const std::optional<std::string> name = CheckedBufferName(request->bufferName, "SetParams")) {
        try {
            IPCMemoryBuffer buffer(false);
            buffer.openExisting(*name);
            const size_t size = static_cast<size_t>(buffer.GetSize());
            if (size > kMaxParameterStreamBytes) {
                problem = "the buffer holds more than any parameter set";
            } else {
                stream.resize(size);
                const auto* payload = static_cast<const unsigned char*>(buffer.GetAddress());
                if (!buffer.Intact() ||
                    !RunGuardedSharedAccess([&] { std::copy(payload, payload + size, stream.begin()); }))
                    problem = "the buffer shrank while it was read";
                else if (const std::optional<std::string> refused = RefusedParameterStream(stream.data(), size))
                    problem = *refused;
            }
        } catch (const InterProcessException& error) {
            problem = error.what();
        }
    } else {
        problem = "the plug-in named no usable parameter buffer";
    }
    if (problem.empty()) {
        // Keys the host did not store take the product's defaults.
        SetParametersMap(m_currentImage, WithDefaults(::UnflattenParameters(stream)));
        if (pGenFilter)
            pGenFilter->SetParameters(GetParametersMap(m_currentImage));
        response.value = 0;
    } else {
        TW_WriteToConsoleIPC("The plug-in's parameters were not taken: " + problem + ".");
    }
    sendResponse(&response, sizeof response);
}

std::vector<unsigned char> RemoteHostAdapter::parametersForPlugin()
{
    FilterParametersMap map = GetParametersMap(m_currentImage);
    if (pGenFilter && pGenFilter->GetFilter())
        pGenFilter->GetFilter()->ProcessParametersMapForWritingToHost(map);
    map.insert(Keys::NLnl, m_env.outputOnNewLayerSetting());
    return ::FlattenParameters(map);
}

void RemoteHostAdapter::ProcessGetParametersSize(msgBase*)
{
    msgGetParametersSizeResponse response;
    response.value = static_cast<int32_t>(parametersForPlugin().size());
    sendResponse(&response, sizeof response);
}

void RemoteHostAdapter::ProcessGetParameters(msgBase* message)
{
    const auto* request = static_cast<msgGetParameters*>(message);
    msgGetParametersResponse response;
    response.value = -1;
    const std::vector<unsigned char> stream = parametersForPlugin();
    if (const std::optional<std::string> name = CheckedBufferName(request->bufferName, "GetParams")) {
        try {
            IPCMemoryBuffer buffer(false);
            buffer.openExisting(*name);
            // A stream that does not fit is not cut (the plug-in would read a truncated record):
            // nothing is written and the answer says the buffer holds no parameters.
            auto* payload = static_cast<unsigned char*>(buffer.GetAddress());
            if (stream.size() <= static_cast<size_t>(buffer.GetSize()) && buffer.Intact() &&
                RunGuardedSharedAccess([&] { std::copy(stream.begin(), stream.end(), payload); }))
                response.value = 0;
        } catch (const InterProcessException& error) {
            TW_WriteToConsoleIPC(std::string("The parameters were not handed back: ") + error.what() + ".");
        }
    }
    sendResponse(&response, sizeof response);
}

void RemoteHostAdapter::ProcessGetNewLayerParameters(msgBase*)
{
    msgGetNewLayerParametersResponse response;
    const int support = pGenFilter ? pGenFilter->GetOutputLayerSupport() : 0;
    if (pGenFilter) {
        PutTextField(response.filterName, pGenFilter->GetFilterName());
        PutTextField(response.filterIdentifier, pGenFilter->GetFilterUniqueIdentifier());
        const QString name = pGenFilter->GetNewLayerName().left(64);
        std::memcpy(response.layerName, name.utf16(), static_cast<size_t>(name.size()) * 2);
    }
    response.supportIsNot2 = support != 2;
    response.supportIs3 = support == 3;
    response.supportIs4 = support == 4;
    sendResponse(&response, sizeof response);
}

void RemoteHostAdapter::ProcessWriteOutputPixelsResponse(msgBase* message)
{
    m_writePending = false;
    const int32_t value = static_cast<msgWriteOutputPixelsResponse*>(message)->value;
    if (value != 0) {
        m_abort = true;
        if (m_outputRefusal == 0)
            m_outputRefusal = value;
    }
}

void RemoteHostAdapter::ProcessApplyingInNewLayer(msgBase* message)
{
    m_applyingInNewLayer = static_cast<msgApplyingInNewLayer*>(message)->applying != 0;
}

void RemoteHostAdapter::ProcessRenderAll(msgBase*)
{
    // A run without stored parameters (the host sent none) renders the product's defaults.
    for (auto& [id, parameters] : m_parameters) {
        if (!parameters.contains(Keys::FiMO))
            parameters = WithDefaults(parameters);
    }
    m_pluginServing = true;
    m_outputRefusal = 0;
    m_pollPeriodMs = m_timings.pollSlowMs;
    m_pollTimer.start(m_pollPeriodMs);
    // The layer arrives band by band while the render sets up and renders what has arrived.
    StartWholeImageRead();
    LinkTrace("render begin");
    emit RenderFiles(GetAllIDs());
    m_reportSession = true;
}

void RemoteHostAdapter::ProcessQuit(msgBase*)
{
    // The plug-in has said its last word and waits for the link's end, not for ours (the uploads
    // of usage reports may hold the application's end for seconds): the link's files this side
    // owns go now, its channel and buffers and a channel it took over. Their mappings stay for
    // whatever still runs here until the end.
    const bool tookOverPluginChannel = m_peerChannel && m_peerChannel->isOwner();
    IPCRemoveSessionFiles(m_baseName, processId(), tookOverPluginChannel ? m_clientPid : 0);
    LinkTrace("link files removed");
    emit exitApplication();
}

void RemoteHostAdapter::ProcessDetaching(msgBase* message)
{
    if (m_peerChannel)
        m_peerChannel->setOwnership(true);
    const int32_t seconds = static_cast<msgDetaching*>(message)->value;
    if (seconds > 0)
        m_detachDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    else
        m_detachDeadline.reset();
}

void RemoteHostAdapter::ProcessProgressAndAbort(msgBase*)
{
    m_abort = true;
}
