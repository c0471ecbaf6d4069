// fakehost: the host simulator as a program. It loads a filter plug-in's shared object, reads
// its property record, and runs the selectors 0 to 5 on one document as a host does, printing
// each with its result; then it writes the layer, the parameter block and the descriptor.
//
//   fakehost --plugin <so> [--image <photo> | --width W --height H [--pixels <raw layer>]]
//            [--depth 8|16]
//            [--transparency] [--mask <grey picture> | --rect l,t,r,b]
//            [--no-dialogs] [--descriptor <file>] [--block <file>] [--new-layer-available]
//            [--identity <host id>] [--host-version <n>] [--max-space <bytes>]
//            [--wait-window headless|qt]
//            [--out <layer>] [--block-out <file>] [--descriptor-out <file>] [--timing]
//            [--fail-output <k>:<result>]   (the k-th output request is answered with result)
//            [--automation <automation plug-in so> [--layers-out <prefix>]]
//
// With --automation the automation plug-in is loaded and started first (sharing the registry
// with the filter's host); after the filter's run the host notifies the filter's event with the
// run's result descriptor, and when the automation plug-in plays the filter's event again, the
// filter's selectors run once more on the document, played back ('plip' 1) with the played
// descriptor. Standard output then also has "automation <message> result <r>",
// "rerun selector <n> result <r>", "history <name>: <events>" and "layer <name> <opacity>".
// The document's layers hold pixels of their own (the filter renders into the layer current
// when its event is played); --layers-out writes each, bottom first, as "<prefix><i>.raw".
//   fakehost --wait-window-preview <ms>       shows the wait window's real form for a while
//
// The layer goes out as PNG when the name ends in ".png" (8-bit RGB, for looking at), else raw:
// int32 width, height, planes, bytes per sample, then the samples row by row (little-endian).
// Descriptor files hold one key a line: four characters of key, a space, four of type
// ('long', 'doub', 'bool', 'TEXT'), a space, the value (text as UTF-8 to the line's end).
// Standard output: "selector <n> result <r>" per call, "alert <title>: <text>" per alert; with
// --timing also "prepare to finish <ms> ms": the wall time from the prepare call's start to the
// finish call's end (the document is open before, the layer written after). With the link's
// trace on (LUMIVANE_LINK_TRACE), standard error also has each selector call's begin and end as
// trace lines (bench/plugin_road_phases.awk reads them with the plug-in's and the server's).
// Exit status 0, 2 for an unusable command line or plug-in.

#include "QtWaitWindow.h"

#include "platform/fakehost/FakeAutomationHost.h"
#include "platform/fakehost/FakeHost.h"
#include "platform/fakehost/FakeWaitWindow.h"
#include "platform/fakehost/io/PhotographDocument.h"
#include "platform/hostapi/PluginProperties.h"
#include "platform/hostapi/PluginServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTimer>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lumi::fakehost;

namespace {

// Keys of the automation plug-in's registration (the filter's test for new-layer output).
constexpr const char* kAutoLayerRegistryKey = "13EA872F-9089-Lumivane 5-4cda-B2A0-C3E62A4EF52B";

struct Options {
    std::string automation, layersOut;
    std::string plugin, image, pixels, mask, descriptor, block, out, blockOut, descriptorOut, identity = "fakehost";
    std::string waitWindow = "headless";
    int width = 640, height = 480, depth = 8;
    IntRect rect;
    bool transparency = false, noDialogs = false, newLayer = false, timing = false;
    long hostVersion = -1;
    long maxSpace = -1;
    int failOutputAt = 0, failOutputResult = 0;
    int previewMs = -1;
};

// With LUMIVANE_LINK_TRACE set, the selector calls' begin and end as lines of the link's trace
// (pluginlink/ipc/LinkTrace.h), on the same clock.
void TraceLine(const char* format, int selector)
{
    static const bool on = [] {
        const char* value = std::getenv("LUMIVANE_LINK_TRACE");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    if (!on)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char text[64];
    std::snprintf(text, sizeof text, format, selector);
    std::fprintf(stderr, "link-trace %d %lld %s\n", static_cast<int>(::getpid()),
                 static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000, text);
    std::fflush(stderr);
}

// Descriptor texts are written with \n and \\ escaped, so every key stays on one line.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

std::u16string Utf16(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }
std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

uint32_t Code(const std::string& four)
{
    return four.size() < 4 ? 0 : LUMI_FOURCC(four[0], four[1], four[2], four[3]);
}

// A descriptor line that cannot be read; what() names the file and the line.
struct DescriptorLineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole of text as a number of the type, or nothing (empty, trailing characters, out of range).
std::optional<int32_t> WholeInteger(const std::string& text)
{
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}
std::optional<double> WholeNumber(const std::string& text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE)
        return std::nullopt;
    return value;
}

HostDescriptor ReadDescriptor(const std::string& path)
{
    HostDescriptor descriptor;
    std::ifstream in(path);
    if (!in)
        throw DescriptorLineError("cannot read the descriptor " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto refuse = [&](const std::string& why) {
            throw DescriptorLineError(path + " line " + std::to_string(number) + ": " + why + ": \"" + Escape(line) +
                                      "\"");
        };
        if (line.empty())
            continue;
        if (line.size() < 9 || line[4] != ' ' || (line.size() > 9 && line[9] != ' '))
            refuse("not \"CODE TYPE VALUE\"");
        const uint32_t key = Code(line.substr(0, 4));
        const std::string type = line.substr(5, 4);
        const std::string value = line.size() > 10 ? line.substr(10) : std::string();
        if (type == "long") {
            const std::optional<int32_t> integer = WholeInteger(value);
            if (!integer)
                refuse("no 32-bit integer");
            descriptor.push_back(IntegerEntry(key, *integer));
        } else if (type == "doub") {
            const std::optional<double> real = WholeNumber(value);
            if (!real)
                refuse("no number");
            descriptor.push_back(FloatEntry(key, *real));
        } else if (type == "bool") {
            if (value != "0" && value != "1" && value != "true" && value != "false")
                refuse("no 0, 1, true or false");
            descriptor.push_back(BooleanEntry(key, value == "1" || value == "true"));
        } else if (type == "TEXT") {
            descriptor.push_back(TextEntry(key, Utf16(Unescape(value))));
        } else {
            refuse("an unknown type");
        }
    }
    return descriptor;
}

void WriteDescriptor(const std::string& path, const HostDescriptor& descriptor)
{
    std::ofstream out(path);
    for (const DescriptorEntry& e : descriptor) {
        out << FourCC(e.key) << ' ' << FourCC(e.type) << ' ';
        if (e.type == typeInteger)
            out << e.integer;
        else if (e.type == typeFloat)
            out << e.number;
        else if (e.type == typeBoolean)
            out << (e.boolean ? 1 : 0);
        else
            out << Escape(Utf8(e.text));
        out << '\n';
    }
}

bool WriteLayer(const FakeHost& host, const std::string& path)
{
    if (path.size() > 4 && path.substr(path.size() - 4) == ".png") {
        const TWImageBuffer picture = host.RgbPicture();
        const int w = picture.Rect().Width(), h = picture.Rect().Height();
        QImage image(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), picture.RowAddress(picture.Rect().top + y), static_cast<size_t>(w) * 3);
        return image.save(QString::fromStdString(path));
    }
    std::ofstream out(path, std::ios::binary);
    const DocumentSpec& spec = host.Spec();
    const int32_t header[4] = {spec.width, spec.height, host.Planes(), host.BytesPerSample()};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            for (int p = 0; p < host.Planes(); ++p) {
                const double v = host.Sample(x, y, p);
                if (host.BytesPerSample() == 1) {
                    const uint8_t b = static_cast<uint8_t>(v);
                    out.write(reinterpret_cast<const char*>(&b), 1);
                } else {
                    const uint16_t s = static_cast<uint16_t>(v);
                    out.write(reinterpret_cast<const char*>(&s), 2);
                }
            }
    return static_cast<bool>(out);
}

// A layer's samples (FakeHost::RawPixels form) as a raw layer of the document's size.
bool WriteRawLayer(const FakeHost& host, const std::vector<uint8_t>& pixels, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    const DocumentSpec& spec = host.Spec();
    const int32_t header[4] = {spec.width, spec.height, host.Planes(), host.BytesPerSample()};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return static_cast<bool>(out);
}

// Samples of a raw layer (the --out form) into the document; false when it does not fit.
bool ReadLayer(FakeHost& host, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    int32_t header[4] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const DocumentSpec& spec = host.Spec();
    if (!in || header[0] != spec.width || header[1] != spec.height || header[2] != host.Planes() ||
        header[3] != host.BytesPerSample())
        return false;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            for (int p = 0; p < host.Planes(); ++p) {
                uint16_t v = 0;
                in.read(reinterpret_cast<char*>(&v), host.BytesPerSample());
                host.SetSample(x, y, p, v);
            }
    return static_cast<bool>(in);
}

void ShowAlert(void*, const char* title, const char* text)
{
    std::printf("alert %s: %s\n", title, text);
    std::fflush(stdout);
}

void HostToFront(void*) {}

Options Parse(int argc, char** argv, bool& ok)
{
    Options o;
    ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                ok = false;
                return {};
            }
            return argv[++i];
        };
        if (a == "--plugin") o.plugin = next();
        else if (a == "--image") o.image = next();
        else if (a == "--automation") o.automation = next();
        else if (a == "--layers-out") o.layersOut = next();
        else if (a == "--pixels") o.pixels = next();
        else if (a == "--width") o.width = std::atoi(next().c_str());
        else if (a == "--height") o.height = std::atoi(next().c_str());
        else if (a == "--depth") o.depth = std::atoi(next().c_str());
        else if (a == "--transparency") o.transparency = true;
        else if (a == "--mask") o.mask = next();
        else if (a == "--rect") {
            int l = 0, t = 0, r = 0, b = 0;
            if (std::sscanf(next().c_str(), "%d,%d,%d,%d", &l, &t, &r, &b) != 4)
                ok = false;
            o.rect = IntRect(l, t, r, b);
        } else if (a == "--no-dialogs") o.noDialogs = true;
        else if (a == "--descriptor") o.descriptor = next();
        else if (a == "--block") o.block = next();
        else if (a == "--new-layer-available") o.newLayer = true;
        else if (a == "--identity") o.identity = next();
        else if (a == "--host-version") o.hostVersion = std::strtol(next().c_str(), nullptr, 0);
        else if (a == "--max-space") o.maxSpace = std::strtol(next().c_str(), nullptr, 0);
        else if (a == "--wait-window") o.waitWindow = next();
        else if (a == "--wait-window-preview") o.previewMs = std::atoi(next().c_str());
        else if (a == "--out") o.out = next();
        else if (a == "--block-out") o.blockOut = next();
        else if (a == "--descriptor-out") o.descriptorOut = next();
        else if (a == "--timing") o.timing = true;
        else if (a == "--fail-output") {
            if (std::sscanf(next().c_str(), "%d:%d", &o.failOutputAt, &o.failOutputResult) != 2 || o.failOutputAt < 1)
                ok = false;
        }
        else ok = false;
    }
    if (o.previewMs < 0 && o.plugin.empty())
        ok = false;
    if (o.depth != 8 && o.depth != 16)
        ok = false;
    return ok ? o : o;
}

// The wait window's real form for a while, at its shown size, for looking at.
int Preview(int ms)
{
    QtWaitWindow window;
    struct Context {
        int ms;
        QElapsedTimer clock;
    } context{ms, {}};
    context.clock.start();
    LumiWaitWindowEvents events{};
    events.context = &context;
    events.opened = [](void*) {
        const LumiWaitWindowService* s = LumiPlugin_WaitWindowService();
        s->setFrame(s->context, 200, 400, 380, 90, 1);
    };
    events.tick = [](void* c) {
        auto* ctx = static_cast<Context*>(c);
        if (ctx->clock.elapsed() > ctx->ms) {
            const LumiWaitWindowService* s = LumiPlugin_WaitWindowService();
            s->endModal(s->context);
        }
    };
    const char* text = "The Tesselwick plug-in is running in a different window.\nTo return to Photoshop, please go to the "
                       "Tesselwick Window\nand press OK or cancel.";
    const LumiWaitWindowService* s = LumiPlugin_WaitWindowService();
    s->runModal(s->context, text, 380, 65, 1, &events);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool ok = true;
    const Options o = Parse(argc, argv, ok);
    if (!ok) {
        std::fprintf(stderr, "fakehost: --plugin <shared object> needed (see the source for the options)\n");
        return 2;
    }
    const bool windowed = o.waitWindow == "qt" || o.previewMs >= 0;
    // The headless wait window needs no display; the choice goes to our own Qt as an argument,
    // not into the environment, so that the server the plug-in starts still opens its window
    // on the user's display.
    std::vector<char*> qtArguments = {argv[0]}; // our options are not Qt's
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    if (!windowed && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qtArguments.push_back(platformOption);
        qtArguments.push_back(offscreen);
    }
    qtArguments.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArguments.size()) - 1;
    QApplication app(qtArgc, qtArguments.data());
    if (o.previewMs >= 0)
        return Preview(o.previewMs);

    DocumentSpec spec;
    spec.depth = o.depth;
    spec.width = o.width;
    spec.height = o.height;
    const bool selection = !o.mask.empty() || !o.rect.IsEmpty();
    spec.filterCase = o.transparency ? (selection ? 5 : 4) : (selection ? 2 : 1);
    spec.filterRect = o.rect;
    std::unique_ptr<FakeHost> host;
    try {
        if (!o.image.empty()) {
            host = OpenPhotograph(QString::fromStdString(o.image), spec);
        } else {
            host = std::make_unique<FakeHost>(spec);
            host->FillPattern();
            if (!o.pixels.empty() && !ReadLayer(*host, o.pixels))
                throw std::invalid_argument("the pixels do not fit the layer: " + o.pixels);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fakehost: %s\n", error.what());
        return 2;
    }
    if (!o.mask.empty()) {
        const QImage mask = QImage(QString::fromStdString(o.mask)).convertToFormat(QImage::Format_Grayscale8);
        if (mask.width() != host->Spec().width || mask.height() != host->Spec().height) {
            std::fprintf(stderr, "fakehost: the mask must have the layer's size\n");
            return 2;
        }
        std::vector<uint8_t> samples;
        for (int y = 0; y < mask.height(); ++y)
            samples.insert(samples.end(), mask.constScanLine(y), mask.constScanLine(y) + mask.width());
        host->SetSelectionMask(std::move(samples));
    }
    if (!o.descriptor.empty()) {
        try {
            host->SetPlayedDescriptor(ReadDescriptor(o.descriptor));
        } catch (const DescriptorLineError& error) {
            std::fprintf(stderr, "fakehost: %s\n", error.what());
            return 2;
        }
    }
    if (o.noDialogs)
        host->SetPlayInfo(kPlayDontDisplay);
    if (!o.block.empty()) {
        std::ifstream in(o.block, std::ios::binary);
        host->SetParameterBlock(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    if (o.newLayer)
        host->RegistryPut(kAutoLayerRegistryKey, {});
    if (o.hostVersion >= 0)
        host->SetProperty(kPropVersion, o.hostVersion);
    if (o.maxSpace >= 0)
        host->Record()->maxSpace = static_cast<int32_t>(o.maxSpace);
    if (o.failOutputAt > 0)
        host->FailOutputRequest(o.failOutputAt, static_cast<HostErr>(o.failOutputResult));

    LumiPluginServiceHooks hooks{};
    hooks.showAlert = ShowAlert;
    hooks.bringHostToFront = HostToFront;
    hooks.hostIdentifier = o.identity.c_str();
    LumiPlugin_SetServiceHooks(&hooks);
    std::unique_ptr<FakeWaitWindow> headless;
    std::unique_ptr<QtWaitWindow> qtWindow;
    if (o.waitWindow == "qt")
        qtWindow = std::make_unique<QtWaitWindow>();
    else
        headless = std::make_unique<FakeWaitWindow>();

    std::unique_ptr<FakeAutomationHost> automationHost;
    AutomationEntryProc automationEntry = nullptr;
    SPMessageData automationMessage{reinterpret_cast<SPPluginRef>(0x1), nullptr, nullptr};
    void* automationLibrary = nullptr;
    if (!o.automation.empty()) {
        automationLibrary = ::dlopen(o.automation.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto* record = automationLibrary ? static_cast<const LumiPluginPropertyRecord*>(
                                                     ::dlsym(automationLibrary, kLumiPluginPropertySymbol))
                                               : nullptr;
        if (!record || std::strcmp(record->kind, "automation") != 0 ||
            !(automationEntry = reinterpret_cast<AutomationEntryProc>(::dlsym(automationLibrary, record->entryPoint)))) {
            std::fprintf(stderr, "fakehost: %s is no automation plug-in\n", o.automation.c_str());
            return 2;
        }
        automationHost = std::make_unique<FakeAutomationHost>();
        automationHost->ShareRegistryWith(host.get());
        automationHost->AttachDocument(host.get());
        automationMessage.basic = automationHost->Basic();
        std::printf("automation Startup result %d\n", automationEntry(kSPInterfaceCaller, "Startup", &automationMessage));
    }

    void* library = ::dlopen(o.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "fakehost: %s\n", ::dlerror());
        return 2;
    }
    const auto* properties = static_cast<const LumiPluginPropertyRecord*>(::dlsym(library, kLumiPluginPropertySymbol));
    if (!properties || properties->version != kLumiPluginPropertyVersion || !properties->entryPoint ||
        std::strcmp(properties->kind, "filter") != 0) {
        std::fprintf(stderr, "fakehost: %s has no filter property record\n", o.plugin.c_str());
        return 2;
    }
    const auto entry = reinterpret_cast<FilterEntryProc>(::dlsym(library, properties->entryPoint));
    if (!entry) {
        std::fprintf(stderr, "fakehost: no entry point %s\n", properties->entryPoint);
        return 2;
    }
    std::printf("plugin %s event %s\n", properties->name, properties->eventStringId);

    intptr_t data = 0;
    int16_t startResult = 0;
    QElapsedTimer prepareToFinish;
    for (int16_t selector = 0; selector <= 5; ++selector) {
        if (selector >= 4 && startResult != 0)
            break; // a failed start finished the run itself
        if (selector == 2)
            prepareToFinish.start();
        int16_t result = 0;
        TraceLine("selector %d begin", selector);
        entry(selector, host->Record(), &data, &result);
        host->CommitOutput();
        TraceLine("selector %d end", selector);
        if (selector == 3)
            startResult = result;
        std::printf("selector %d result %d\n", selector, result);
        std::fflush(stdout);
    }
    if (o.timing && prepareToFinish.isValid()) {
        std::printf("prepare to finish %lld ms\n", static_cast<long long>(prepareToFinish.elapsed()));
        std::fflush(stdout);
    }

    if (automationHost) {
        // The host notifies the filter's event; a replay plays it again, which runs the filter.
        const std::string eventId = properties->eventStringId;
        automationHost->SetFilterRunner(eventId, [&](const HostDescriptor& played) -> SPErr {
            host->ResetRequests();
            host->SetPlayedDescriptor(played);
            host->SetPlayInfo(kPlaySilent);
            host->SetProperty(kPropPlayingBack, 1);
            int16_t start = 0, last = 0;
            for (int16_t selector = 1; selector <= 5; ++selector) {
                if (selector >= 4 && start != 0)
                    break;
                int16_t result = 0;
                entry(selector, host->Record(), &data, &result);
                host->CommitOutput();
                if (selector == 3)
                    start = result;
                last = result;
                std::printf("rerun selector %d result %d\n", selector, result);
            }
            host->SetProperty(kPropPlayingBack, 0);
            return last;
        });
        if (const auto result = host->ResultDescriptor(); result && startResult == 0)
            automationHost->NotifyEvent(automationHost->StringID(eventId), *result);
        for (const HistoryStep& step : automationHost->History()) {
            std::string events;
            for (const std::string& e : step.events)
                events += (events.empty() ? "" : ", ") + e;
            std::printf("history %s: %s\n", step.name.c_str(), events.c_str());
        }
        automationHost->SyncDocument();
        int index = 0;
        for (const FakeLayer& layer : automationHost->Layers()) {
            std::printf("layer %s %d\n", layer.name.c_str(), layer.opacity);
            if (!o.layersOut.empty() && !WriteRawLayer(*host, layer.pixels, o.layersOut + std::to_string(index) + ".raw"))
                std::fprintf(stderr, "fakehost: cannot write layer %d\n", index);
            ++index;
        }
        std::printf("automation Shutdown result %d\n", automationEntry(kSPInterfaceCaller, "Shutdown", &automationMessage));
        automationEntry(kSPAccessCaller, "Unload", &automationMessage);
        std::printf("marker %s\n", host->RegistryEntry("Running from Lumivane 5 Revurarad") ? "present" : "gone");
        std::fflush(stdout);
    }

    if (!o.out.empty() && !WriteLayer(*host, o.out))
        std::fprintf(stderr, "fakehost: cannot write %s\n", o.out.c_str());
    if (!o.blockOut.empty()) {
        std::ofstream out(o.blockOut, std::ios::binary);
        if (const auto block = host->ParameterBlock())
            out.write(reinterpret_cast<const char*>(block->data()), static_cast<std::streamsize>(block->size()));
    }
    if (!o.descriptorOut.empty())
        WriteDescriptor(o.descriptorOut, host->ResultDescriptor().value_or(HostDescriptor{}));
    automationHost.reset();
    host.reset();
    ::dlclose(library);
    if (automationLibrary)
        ::dlclose(automationLibrary);
    return 0;
}
