#pragma once
// The host simulator: an image editor reduced to what a filter plug-in sees of it. It holds one
// in-memory document, fills a FilterRecord for it and serves the record's callbacks and the
// host suites the way a host does, so that the plug-in's code runs and is tested on Linux.
//
// The document: grey, RGB or CMYK colour planes, 8 bits, 16 bits (0..32768) or 32 bits
// (float 0..1) per sample, a transparency plane when filterCase is 4 to 7 (the output side
// has it only for 4 and 5: locked transparency is read but never written), a selection given
// as an explicit 8-bit mask over the layer or only as the filter rectangle, and the record's
// rectangles in 16-bit fields with or without the 32-bit block.
//
// What a test can script: results of advanceState, of colour services per pair, of the colour-
// space suite's Convert8, of the picker, of property reads and of registry look-ups; refused
// suites (by name) and refused handles. Callbacks are refused by nulling them in Record().
// Every call of the plug-in into the host is recorded in Calls() as one text line, such as
// "advanceState", "colorServices 1 0->2 (50,100,150,200)" (selector, spaces, components as
// passed), "convert8 0->4 300", "getProperty plip", "registry get <key>", "acquire <suite> 2".
//
// One FakeHost is active at a time (the record's callbacks carry no context): the newest one.
// Single-threaded, like the host's main thread.

#include "imaging/IntRect.h"
#include "imaging/TWImageBuffer.h"
#include "platform/hostapi/FilterRecord.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumi::fakehost {

enum class ColorMode { Gray, RGB, CMYK };

struct DocumentSpec {
    ColorMode mode = ColorMode::RGB;
    int depth = 8;                 // 8, 16 or 32
    int width = 64;
    int height = 48;
    int filterCase = 1;            // 1..7
    IntRect filterRect;            // empty: the whole layer
    bool bigDocument = true;       // the record carries the 32-bit block
    Vector2<int> wholeSize{0, 0};  // 0: the layer's size
    std::u16string name = u"Untitled-1";
};

// A descriptor as a test or the simulator program writes and reads it: entries in order,
// each of type 'long', 'doub', 'bool' or 'TEXT' (other types are kept as given).
struct DescriptorEntry {
    uint32_t key = 0;
    uint32_t type = 0;
    int32_t integer = 0;
    double number = 0.0;
    bool boolean = false;
    std::u16string text;
};
using HostDescriptor = std::vector<DescriptorEntry>;
DescriptorEntry IntegerEntry(uint32_t key, int32_t value);
DescriptorEntry FloatEntry(uint32_t key, double value);
DescriptorEntry BooleanEntry(uint32_t key, bool value);
DescriptorEntry TextEntry(uint32_t key, const std::u16string& value);
// The entry of key, or null.
const DescriptorEntry* FindEntry(const HostDescriptor& descriptor, uint32_t key);

// One recorded Convert8 call of the colour-space suite.
struct Convert8Call {
    int from;
    int to;
    int count;
};

class FakeHost {
public:
    explicit FakeHost(const DocumentSpec& spec = {});
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    static FakeHost* Active();

    FilterRecord* Record() { return &record_; }
    const DocumentSpec& Spec() const { return spec_; }

    // ---- the document ----
    int ColorPlanes() const;
    int Planes() const { return ColorPlanes() + (HasTransparency() ? 1 : 0); }
    bool HasTransparency() const { return spec_.filterCase >= 4 && spec_.filterCase <= 7; }
    int BytesPerSample() const { return spec_.depth / 8; }
    // Sample of plane at (x, y) as a number (float documents: 0..1).
    double Sample(int x, int y, int plane) const;
    void SetSample(int x, int y, int plane, double value);
    // A deterministic pattern in every plane (values differ per pixel and plane).
    void FillPattern();
    // Fills the colour planes from an RGB picture of the layer's size (3 samples per pixel,
    // 1 byte 0..255 or 2 bytes 0..32768), converted to the document's mode with the host's own
    // conversions and to its depth; a transparency plane becomes fully opaque. Throws
    // std::invalid_argument for another size or layout.
    void SetPixels(const TWImageBuffer& rgb);
    // The layer's samples as held: interleaved planes, BytesPerSample() each, row by row from the
    // top. SetRawPixels takes a vector of the same size (false, unchanged, for another size).
    const std::vector<uint8_t>& RawPixels() const { return pixels_; }
    bool SetRawPixels(const std::vector<uint8_t>& pixels);
    // The layer as an 8-bit RGB picture at (0, 0), converted with the host's own conversions.
    TWImageBuffer RgbPicture() const;
    // An explicit selection: one 8-bit sample per layer pixel, row by row; sets haveMask.
    void SetSelectionMask(std::vector<uint8_t> layerMask);
    // Commits output written into outData since the last advanceState (a selector call's end).
    void CommitOutput();

    // ---- scripting ----
    void ScriptAdvanceStateResults(std::vector<HostErr> results);   // consumed one per call; then 0
    // The tile-th request for output pixels (1-based) is answered with result, its pixels not
    // served (a host that cannot take the tile).
    void FailOutputRequest(int tile, HostErr result) { failOutputAt_ = tile, failOutputResult_ = result; }
    void RefuseSuite(const std::string& name);
    void RefuseNewHandles(bool refuse) { refuseNewHandles_ = refuse; }
    void SetProperty(uint32_t key, intptr_t value) { properties_[key] = value; }
    void FailProperty(uint32_t key, HostErr result) { propertyFailures_[key] = result; }
    void RefuseColorConversion(int from, int to, HostErr result = kHostParamErr);
    void FailConvert8(HostErr result) { convert8Failure_ = result; }
    // The picker's answer: the space and components the user picks, or a cancel (-128).
    void ScriptPickedColor(int space, const int16_t components[4]);
    void ScriptPickerCancel() { pickerCancels_ = true; }
    void FailRegistryGet(int32_t error) { registryGetFailure_ = error; }
    void SetAbortRequested(bool abort) { abortRequested_ = abort; }
    // Display profile the host draws into when the plug-in passes none in its bitmap: unused;
    // displayPixels uses the profile of the bitmap it is given.

    // ---- scripting and the parameter block ----
    // The descriptor the run is played with (none: the record's descriptor handle is null).
    void SetPlayedDescriptor(const std::optional<HostDescriptor>& descriptor);
    // The descriptor the plug-in handed back (none when the handle is null or unreadable).
    std::optional<HostDescriptor> ResultDescriptor() const;
    void SetPlayInfo(int16_t playInfo) { descriptorParameters_.playInfo = playInfo; }
    // Takes the descriptor parameters out of the record (a host without scripting).
    void RemoveDescriptorParameters() { record_.descriptorParameters = nullptr; }
    // The parameter block the host keeps for the plug-in (none: a null handle).
    void SetParameterBlock(const std::optional<std::vector<uint8_t>>& bytes);
    std::optional<std::vector<uint8_t>> ParameterBlock() const;
    // Puts a descriptor into the registry under key, as another plug-in would.
    void RegistryPut(const std::string& key, const HostDescriptor& descriptor);
    std::optional<HostDescriptor> RegistryEntry(const std::string& key) const;
    void RegistryErase(const std::string& key) { registry_.erase(key); }
    // Starts the next run of the same document: the record's requests cleared, output committed.
    void ResetRequests();

    // ---- host state a test inspects ----
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    size_t CountCalls(const std::string& prefix) const;
    const std::vector<Convert8Call>& Convert8Calls() const { return convert8Calls_; }
    int LiveHandles() const { return static_cast<int>(handles_.size()); }
    int LiveDescriptors() const;
    int LiveZStrings() const;
    int SuitesHeld() const;
    std::optional<intptr_t> PropertySet(uint32_t key) const;   // last value a plug-in set
    std::vector<std::pair<int32_t, int32_t>> ProgressReports() const { return progress_; }

    // The registry, as the automation plug-in leaves it.
    bool RegistryHas(const std::string& key) const;

    // ---- the host's own conversions (what colour services answer) ----
    // One colour between colour-services spaces (RGB, HSB, CMYK, Lab, Gray); components 0..255
    // (CMYK 255 = no ink, as the host's 8-bit CMYK data; HSB hue 0..359; Lab L* × 2.55 and
    // a*, b* + 128). False for a space it does not know.
    static bool HostConvert(int from, const int16_t in[4], int to, int16_t out[4]);

    // ---- callback entry points (static: the record's callbacks carry no context) ----
    struct Impl;

private:
    friend struct Impl;

    HostErr AdvanceState();
    void ServeInput(const VRect& request);
    void ServeOutput(const VRect& request);
    void ServeMask(const VRect& request);

    DocumentSpec spec_;
    FilterRecord record_{};
    BigDocumentStruct big_{};
    HandleProcs handleProcs_{};
    PropertyProcs propertyProcs_{};
    BufferProcs bufferProcs_{};
    PIDescriptorParameters descriptorParameters_{};
    SPBasicSuite basic_{};

    std::vector<uint8_t> pixels_;          // interleaved planes, BytesPerSample() each
    std::vector<uint8_t> selection_;       // one byte per layer pixel, when explicit
    std::vector<uint8_t> inBuffer_, outBuffer_, maskBuffer_;
    struct PendingOutput {
        VRect rect;
        int lo, hi;
        int rowBytes;
    };
    std::optional<PendingOutput> pendingOutput_;

    std::deque<HostErr> advanceResults_;
    int failOutputAt_ = 0;
    HostErr failOutputResult_ = 0;
    int outputRequests_ = 0;
    std::set<std::string> refusedSuites_;
    std::map<std::string, int> heldSuites_;
    bool refuseNewHandles_ = false;
    std::map<uint32_t, intptr_t> properties_;
    std::map<uint32_t, HostErr> propertyFailures_;
    std::map<uint32_t, intptr_t> propertiesSet_;
    std::map<std::pair<int, int>, HostErr> refusedConversions_;
    HostErr convert8Failure_ = 0;
    std::optional<std::pair<int, std::vector<int16_t>>> pickedColor_;
    bool pickerCancels_ = false;
    int32_t registryGetFailure_ = 0;
    bool abortRequested_ = false;

    std::vector<std::string> calls_;
    std::vector<Convert8Call> convert8Calls_;
    std::vector<std::pair<int32_t, int32_t>> progress_;
    std::set<HostHandle> handles_;
    std::map<std::string, std::vector<uint8_t>> registry_;   // descriptors kept serialised

    FakeHost* previous_ = nullptr;
};

// The text of a four-character code ("plip").
std::string FourCC(uint32_t code);

} // namespace lumi::fakehost
