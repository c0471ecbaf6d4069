// The messages of the link as the render server receives them: slots of 768 bytes handed to the
// application's endpoint one after the other, as its poll tick would (the window request, 7, is
// left out: it reads the image through calls that nobody here answers). The images the server
// keeps afterwards must all be of a kind it renders.
//
// Input: the slots one after the other (the last one zero-padded); each slot's selector is taken
// modulo 40. The bytes of a slot past the largest message describe the shared file that a
// message naming a buffer finds under that name (made just before the message, removed after it),
// so that both the copies and the refusals of the parameter handlers run:
//   576      kind, modulo 8: 0 none, 1 a buffer, 2 a size word past the end, 3 shorter than the
//            size word, 4 mode 0644, 5 a symbolic link to a buffer, 6 a buffer with a second
//            name, 7 a folder
//   577..580 payload size (native order) modulo 64 KiB; bit 0 of 581 instead makes it one byte
//            more than any parameter stream (a sparse file)
//   584..    the payload's first bytes (the rest reads as zeros)
#include "PluginEndpoint.h"

#include "pluginlink/RemoteHostAdapter.h"
#include "pluginlink/ipc/MessageChecks.h"
#include "pluginlink/ipc/Messages.h"
#include "pluginlink/ipc/ParameterStream.h"
#include "pluginlink/ipc/SharedMemoryDir.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Drain(ProxyChannel& channel, bool responses)
{
    unsigned char slot[kMessageSlotBytes];
    size_t size = 0;
    while (responses ? channel.timedReceiveResponse(slot, sizeof slot, size, 0)
                     : channel.tryReceiveRequest(slot, sizeof slot, size)) {
    }
}

constexpr size_t kFileKind = kMaxMessageBytes;
constexpr size_t kFileSize = kMaxMessageBytes + 1;
constexpr size_t kFileHuge = kMaxMessageBytes + 5;
constexpr size_t kFilePayload = kMaxMessageBytes + 8;

// The shared file a message names, as the slot's tail describes it; removed when it goes.
class NamedFile
{
public:
    NamedFile(const unsigned char* slot)
    {
        const int32_t selector = Selector(slot);
        if (selector != msgBase::kSetParameters && selector != msgBase::kGetParameters)
            return;
        const auto* message = reinterpret_cast<const msgSetParameters*>(slot);
        const void* end = std::memchr(message->bufferName, 0, kBufferNameBytes);
        const std::string name(message->bufferName,
                               end ? static_cast<const char*>(end) - message->bufferName : kBufferNameBytes);
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            return;
        const std::string folder = IPCGetSharedMemoryDir();
        m_path = folder + "/" + name;
        uint32_t sizeWord = 0;
        std::memcpy(&sizeWord, slot + kFileSize, 4);
        int32_t payload = static_cast<int32_t>(sizeWord % (64u << 10));
        if (slot[kFileHuge] & 1)
            payload = static_cast<int32_t>(kMaxParameterStreamBytes + 1);
        switch (slot[kFileKind] % 8) {
        case 1:
            write(m_path, slot, payload, payload + 5, 0600);
            break;
        case 2:
            write(m_path, slot, payload, payload / 2 + 4, 0600);
            break;
        case 3:
            write(m_path, slot, payload, 2, 0600);
            break;
        case 4:
            write(m_path, slot, payload, payload + 5, 0644);
            break;
        case 5:
            m_other = folder + "/" + name + "_target";
            write(m_other, slot, payload, payload + 5, 0600);
            (void)::symlink(m_other.c_str(), m_path.c_str());
            break;
        case 6:
            m_other = folder + "/" + name + "_second";
            write(m_other, slot, payload, payload + 5, 0600);
            (void)::link(m_other.c_str(), m_path.c_str());
            break;
        case 7:
            (void)::mkdir(m_path.c_str(), 0700);
            break;
        default:
            m_path.clear();
            break;
        }
    }
    ~NamedFile()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove(m_path, ignored);
        if (!m_other.empty())
            std::filesystem::remove(m_other, ignored);
    }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;

    static int32_t Selector(const unsigned char* slot)
    {
        int32_t selector = 0;
        std::memcpy(&selector, slot, 4);
        return selector;
    }

private:
    // A buffer file: the size word, the payload's first bytes from the slot, zeros up to length.
    static void write(const std::string& path, const unsigned char* slot, int32_t payload, int64_t length, mode_t mode)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        (void)::fchmod(fd, mode);
        unsigned char head[4 + kMessageSlotBytes - kFilePayload];
        std::memcpy(head, &payload, 4);
        std::memcpy(head + 4, slot + kFilePayload, sizeof head - 4);
        const size_t written = static_cast<size_t>(std::min<int64_t>(length, sizeof head));
        (void)!::write(fd, head, written);
        (void)!::ftruncate(fd, static_cast<off_t>(length));
        ::close(fd);
    }

    std::string m_path;
    std::string m_other;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A private shared folder, and a display-less application for the adapter's widgets.
    static char folder[] = "/tmp/lumi-fuzz-link-XXXXXX";
    if (::mkdtemp(folder)) {
        ::setenv("TMPDIR", folder, 1);
        // The link's files go below TMPDIR only without a runtime folder.
        ::unsetenv("XDG_RUNTIME_DIR");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication application(*argc, *argv);
    ProtocolTimings::Current().sendWaitMs = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The plug-in's channel is named with our parent's id (a live process), the server's with ours.
    const std::string base = "7" + std::to_string(::getpid() % 100000);
    const int peerPid = static_cast<int>(::getppid());
    auto peer = std::make_unique<PluginEndpoint>(base, peerPid);
    RemoteHostAdapter::Environment environment;
    environment.showCritical = [](const QString&) {};
    environment.quitEventLoop = [] {};
    environment.exitProcess = [] {};
    environment.pluginAlive = [](int) { return true; };
    environment.outputOnNewLayerSetting = [] { return 1; };
    auto adapter = std::make_unique<RemoteHostAdapter>(QString::fromStdString(base), peerPid, environment);
    peer->attach(adapter->processId());

    for (size_t at = 0; at < size; at += kMessageSlotBytes) {
        alignas(8) unsigned char slot[kMessageSlotBytes] = {};
        std::memcpy(slot, data + at, std::min(kMessageSlotBytes, size - at));
        int32_t selector = 0;
        std::memcpy(&selector, slot, 4);
        selector = static_cast<int32_t>(static_cast<uint32_t>(selector) % 40);
        if (selector == msgBase::kShowUI)
            continue;
        std::memcpy(slot, &selector, 4);
        const NamedFile named(slot);
        try {
            adapter->routeIncomingRequest(reinterpret_cast<msgBase*>(slot));
        } catch (const std::exception&) {
            // Refused (an unknown selector, a reply that found no room): the server goes on.
        }
        Drain(*peer->ownChannel(), true);
        Drain(*adapter->ownChannel(), false);
    }

    for (int id : adapter->GetAllIDs()) {
        adapter->SetCurrentImage(id, false);
        const PixelOrganization organization = adapter->GetInputOrganization(nullptr);
        if (ImageModeProblem(static_cast<uint8_t>(organization.colorSpace),
                             static_cast<uint8_t>(organization.colorChannels),
                             static_cast<uint8_t>(adapter->GetBytesPerChannel())))
            __builtin_trap(); // an image the render cannot take was kept
        (void)adapter->GetLayerArea();
        (void)adapter->GetFileName(id);
    }
    adapter.reset();
    peer.reset();
    return 0;
}
