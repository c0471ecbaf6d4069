// The messages of the link as the render server receives them: slots of 768 bytes handed to the
// application's endpoint one after the other, as its poll tick would (the window request, 7, is
// left out: it reads the image through calls that nobody here answers). The images the server
// keeps afterwards must all be of a kind it renders.
//
// Input: the slots one after the other (the last one zero-padded); each slot's selector is taken
// modulo 40.
#include "PluginEndpoint.h"

#include "pluginlink/RemoteHostAdapter.h"
#include "pluginlink/ipc/MessageChecks.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A private shared folder, and a display-less application for the adapter's widgets.
    static char folder[] = "/tmp/lumi-fuzz-link-XXXXXX";
    if (::mkdtemp(folder)) {
        ::setenv("TMPDIR", folder, 1);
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
