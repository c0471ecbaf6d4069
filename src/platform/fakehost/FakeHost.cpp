/*
 * Simulates a filter host for plug-in tests. It holds one document of interleaved samples, a
 * filter record whose callbacks are static members of FakeHost::Impl, and a basic suite through
 * which plug-ins acquire the descriptor, registry, handle, colour-space, channel-ports and
 * Unicode-string suites. Every callback finds its host through the file-scope s_active pointer:
 * each constructor sets it and the destructor restores the one before, so the newest FakeHost
 * answers. advanceState first writes the previous output buffer back into the pixels, then serves
 * the requested input, output and mask rectangles. Descriptors are entry lists tracked in a global
 * set, flattened to bytes for handles, the registry and played descriptors; most callbacks also
 * append a line to calls_ for tests to count.
 */
#include "platform/fakehost/FakeHost.h"

#include "platform/fakehost/DescriptorAccess.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// ---- opaque host objects ---------------------------------------------------------------------

struct HostHandleOpaque {
    // The host owns these bytes; a handle counts as valid only while it is in the active host's
    // handles_ set.
    std::vector<uint8_t> bytes;
};

// A descriptor kept as an ordered list of typed entries. Put keeps keys unique, so each key
// appears at most once.
struct PIActionDescriptorOpaque {
    // One value. Only the field that matches type is meaningful; Put clears the others.
    struct Entry {
        DescriptorKeyID key = 0;
        DescriptorTypeID type = 0;
        int32_t integer = 0;
        double number = 0.0;
        bool boolean = false;
        // Used for typeText and for any type that is not integer, float or boolean, both when
        // serialising and when deserialising.
        std::u16string text;
    };
    std::vector<Entry> entries;

    // Linear search that returns the first entry with the key. Because Put never adds a duplicate,
    // the first entry is the only one.
    Entry* Find(DescriptorKeyID key)
    {
        for (auto& e : entries)
            if (e.key == key)
                return &e;
        return nullptr;
    }
    // Overwriting a key keeps its position in the list but resets every field. Writing an integer
    // over a text entry therefore leaves no stale text behind.
    Entry& Put(DescriptorKeyID key, DescriptorTypeID type)
    {
        Entry* e = Find(key);
        if (!e) {
            entries.push_back({});
            e = &entries.back();
            e->key = key;
        }
        *e = Entry{};
        e->key = key;
        e->type = type;
        return *e;
    }
};

// A reference-counted UTF-16 string. It is created with one reference and deleted when ReleaseZ
// brings the count to zero.
struct ASZStringOpaque {
    std::u16string units;
    int references = 1;
};

// Scratch memory from the buffer procs. Unlike handles, it is not tracked by the host.
struct HostBufferOpaque {
    std::vector<uint8_t> bytes;
};

namespace lumi::fakehost {

namespace {

// The host every callback works on. Callbacks receive no context, so they all go through this
// pointer.
FakeHost* s_active = nullptr;
// Every descriptor created and not yet freed, across all hosts. Live() rejects pointers not in
// this set, and LiveDescriptors reports its size so tests can spot descriptors left unfreed.
std::set<PIActionDescriptorOpaque*> s_descriptors;
// Live strings, used the same way as s_descriptors for ASZString calls.
std::set<ASZStringOpaque*> s_zstrings;

// Saturates rather than wraps. For example, 40000 becomes 32767 and -40000 becomes -32768.
int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Conversions to the 16-bit rectangle of the filter record. Each edge saturates separately, so a
// very large document still gets a rectangle.
HostRect16 ToRect16(const VRect& r) { return {Clamp16(r.top), Clamp16(r.left), Clamp16(r.bottom), Clamp16(r.right)}; }
VRect ToVRect(const HostRect16& r) { return {r.top, r.left, r.bottom, r.right}; }
VRect ToVRect(const IntRect& r) { return {r.top, r.left, r.bottom, r.right}; }
// A rectangle with no width or no height, including one whose edges are inverted.
bool Empty(const VRect& r) { return r.left >= r.right || r.top >= r.bottom; }
// Restricts r to 0..width by 0..height. Any result with no area becomes all zeros, so callers can
// test it and store it uniformly.
VRect Clip(const VRect& r, int width, int height)
{
    VRect c{std::max(r.top, 0), std::max(r.left, 0), std::min(r.bottom, height), std::min(r.right, width)};
    return Empty(c) ? VRect{0, 0, 0, 0} : c;
}

// Takes the integer part of a 16.16 fixed-point rate, with 1 as the minimum. For example, 0x20000
// gives 2 and 0x8000 (one half) gives 1.
int RateOf(HostFixed rate) { return std::max(1, static_cast<int>(rate >> 16)); }

// ---- descriptors kept in handles and in the registry ----

void AppendBytes(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// Byte form: a 32-bit entry count, then for each entry its key and type (4 bytes each) and a
// payload. The payload is 4 bytes for an integer, 8 for a float, 1 for a boolean, or otherwise a
// 32-bit length followed by that many 2-byte units. Values are copied in native byte order. One
// integer entry takes 4+4+4+4 = 16 bytes.
std::vector<uint8_t> Serialise(const PIActionDescriptorOpaque& d)
{
    std::vector<uint8_t> out;
    const uint32_t count = static_cast<uint32_t>(d.entries.size());
    AppendBytes(out, &count, 4);
    for (const auto& e : d.entries) {
        AppendBytes(out, &e.key, 4);
        AppendBytes(out, &e.type, 4);
        if (e.type == typeInteger)
            AppendBytes(out, &e.integer, 4);
        else if (e.type == typeFloat)
            AppendBytes(out, &e.number, 8);
        else if (e.type == typeBoolean)
            out.push_back(e.boolean ? 1 : 0);
        else {
            const uint32_t n = static_cast<uint32_t>(e.text.size());
            AppendBytes(out, &n, 4);
            AppendBytes(out, e.text.data(), n * 2);
        }
    }
    return out;
}

// Reverses Serialise. Any read past the end throws, and the unique_ptr then frees the partial
// descriptor. A successful result is registered as live, so the caller must free it or remove it
// from s_descriptors as Decode does.
PIActionDescriptorOpaque* Deserialise(const std::vector<uint8_t>& in)
{
    size_t at = 0;
    // Copies the next n bytes and advances. It checks the bound before copying, so a count or text
    // length larger than the remaining data throws instead of reading out of range.
    auto take = [&](void* p, size_t n) {
        if (at + n > in.size())
            throw std::runtime_error("truncated descriptor");
        std::memcpy(p, in.data() + at, n);
        at += n;
    };
    auto d = std::make_unique<PIActionDescriptorOpaque>();
    uint32_t count = 0;
    take(&count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        PIActionDescriptorOpaque::Entry e;
        take(&e.key, 4);
        take(&e.type, 4);
        if (e.type == typeInteger)
            take(&e.integer, 4);
        else if (e.type == typeFloat)
            take(&e.number, 8);
        else if (e.type == typeBoolean) {
            uint8_t b = 0;
            take(&b, 1);
            e.boolean = b != 0;
        } else {
            uint32_t n = 0;
            take(&n, 4);
            e.text.resize(n);
            take(e.text.data(), n * 2);
        }
        d->entries.push_back(std::move(e));
    }
    s_descriptors.insert(d.get());
    return d.release();
}

// ---- colour conversions of the host ----

void RgbToHsb(int r, int g, int b, int16_t out[4])
{
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double h = 0.0;
    if (mx != mn) {
        const double d = mx - mn;
        // The standard hexcone formula. fmod with +6 wraps a negative sector when red is the
        // maximum and blue is above green.
        if (mx == r)
            h = 60.0 * std::fmod((g - b) / d + 6.0, 6.0);
        else if (mx == g)
            h = 60.0 * ((b - r) / d + 2.0);
        else
            h = 60.0 * ((r - g) / d + 4.0);
    }
    // Rounding can reach 360, so the modulo maps it back to 0.
    out[0] = static_cast<int16_t>(std::lround(h) % 360);
    out[1] = static_cast<int16_t>(mx == 0 ? 0 : std::lround(255.0 * (mx - mn) / mx));
    out[2] = static_cast<int16_t>(mx);
}

// Takes hue in degrees (any integer, wrapped into 0..359) and s and v on 0..255. For example,
// h=120, s=255, v=255 gives c=255, hh=2, x=0, case 2, m=0, which is RGB (0,255,0).
void HsbToRgb(int h, int s, int v, int16_t out[4])
{
    const double c = v * s / 255.0;
    // A double fmod with +360 handles negative hues. For example, -30 becomes 330.
    const double hh = std::fmod(std::fmod(h, 360) + 360.0, 360.0) / 60.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hh, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    // Each 60-degree sector puts the chroma c and the intermediate x on a different pair of
    // channels. Sector 5 falls to default.
    switch (static_cast<int>(hh)) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
    }
    const double m = v - c;
    out[0] = static_cast<int16_t>(std::lround(r + m));
    out[1] = static_cast<int16_t>(std::lround(g + m));
    out[2] = static_cast<int16_t>(std::lround(b + m));
}

// Creates the sRGB↔Lab transforms once, on first use, and shares them for the life of the process.
// The profiles can be closed once the transforms exist.
cmsHTRANSFORM LabTransform(bool toLab)
{
    static cmsHTRANSFORM toLabT = nullptr, fromLabT = nullptr;
    if (!toLabT) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        toLabT = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
        fromLabT = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
    }
    return toLab ? toLabT : fromLabT;
}

// Any known space to RGB; false for an unknown one.
bool ToRgb(int from, const int16_t in[4], int16_t rgb[3])
{
    switch (from) {
    case kColorServicesRGB:
        std::copy(in, in + 3, rgb);
        return true;
    case kColorServicesGray:
        rgb[0] = rgb[1] = rgb[2] = in[0];
        return true;
    case kColorServicesCMYK: {
        // 255 = no ink; black ink adds to every colour ink.
        const int k = 255 - in[3];
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<int16_t>(std::max(0, 255 - std::min(255, (255 - in[i]) + k)));
        return true;
    }
    case kColorServicesHSB: {
        int16_t out[4];
        HsbToRgb(in[0], in[1], in[2], out);
        std::copy(out, out + 3, rgb);
        return true;
    }
    case kColorServicesLab: {
        // Lab components are encoded on 0..255: L scaled by 2.55 and a and b offset by 128. This
        // line decodes them to the CIE ranges the transform expects.
        const cmsCIELab lab{in[0] / 2.55, in[1] - 128.0, in[2] - 128.0};
        uint8_t out[3];
        cmsDoTransform(LabTransform(false), &lab, out, 1);
        for (int i = 0; i < 3; ++i)
            rgb[i] = out[i];
        return true;
    }
    default:
        return false;
    }
}

// The inverse of ToRgb. It writes three components, or four for CMYK; callers pre-fill out so that
// any component left unwritten keeps a defined value.
bool FromRgb(int to, const int16_t rgb[3], int16_t out[4])
{
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    switch (to) {
    case kColorServicesRGB:
        std::copy(rgb, rgb + 3, out);
        return true;
    case kColorServicesGray:
        // Weighted luminance. The +500 rounds the integer division, so grey (100,100,100) stays
        // 100.
        out[0] = static_cast<int16_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
        return true;
    case kColorServicesCMYK: {
        // Three quarters of the common ink goes to black.
        const int c = 255 - r, m = 255 - g, y = 255 - b;
        // For example, RGB (100,100,100) gives c=m=y=155 and k=116, so CMYK is (216,216,216,139).
        // ToRgb maps this back to 100: ink 39 + k 116 = 155.
        const int k = std::min({c, m, y}) * 3 / 4;
        out[0] = static_cast<int16_t>(255 - (c - k));
        out[1] = static_cast<int16_t>(255 - (m - k));
        out[2] = static_cast<int16_t>(255 - (y - k));
        out[3] = static_cast<int16_t>(255 - k);
        return true;
    }
    case kColorServicesHSB:
        RgbToHsb(r, g, b, out);
        return true;
    case kColorServicesLab: {
        // The 8-bit transform needs bytes, so components are clamped to 0..255 first. Out-of-range
        // inputs are allowed by the int16 type.
        const uint8_t in[3] = {static_cast<uint8_t>(std::clamp(r, 0, 255)), static_cast<uint8_t>(std::clamp(g, 0, 255)),
                               static_cast<uint8_t>(std::clamp(b, 0, 255))};
        cmsCIELab lab;
        cmsDoTransform(LabTransform(true), in, &lab, 1);
        // Re-encodes Lab onto the 0..255 scale. a and b are clamped, but L is not.
        out[0] = static_cast<int16_t>(std::lround(lab.L * 2.55));
        out[1] = static_cast<int16_t>(std::clamp<long>(std::lround(lab.a + 128.0), 0, 255));
        out[2] = static_cast<int16_t>(std::clamp<long>(std::lround(lab.b + 128.0), 0, 255));
        return true;
    }
    default:
        return false;
    }
}

// 8-bit RGB of a pixel of a display tile in the given host image mode.
void TileRgb(int imageMode, const uint8_t* p, int planeBytes, uint8_t rgb[3])
{
    int16_t in[4] = {0, 0, 0, 0};
    int space = kColorServicesRGB;
    int n = 3;
    switch (imageMode) {
    case kHostModeGrayScale:
    case kHostModeDuotone:
        space = kColorServicesGray;
        n = 1;
        break;
    case kHostModeCMYKColor:
        space = kColorServicesCMYK;
        n = 4;
        break;
    case kHostModeLabColor:
        space = kColorServicesLab;
        break;
    default:
        break;
    }
    for (int i = 0; i < n; ++i)
        in[i] = p[i * planeBytes];
    int16_t out[3];
    ToRgb(space, in, out);
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<uint8_t>(std::clamp<int>(out[i], 0, 255));
}

// Text used in the call log, such as "3->1" built from the two numeric space codes.
std::string SpaceText(int from, int to) { return std::to_string(from) + "->" + std::to_string(to); }

} // namespace

// Puts the top byte first, so a four-character code packed big-endian reads back in its usual
// order. Used to label properties in the call log.
std::string FourCC(uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    return s;
}

// Converts through RGB, so any pair of known spaces works. Copying all four components first keeps
// a component the target does not write, for example the fourth for HSB.
bool FakeHost::HostConvert(int from, const int16_t in[4], int to, int16_t out[4])
{
    // Same space: the components are copied unchanged. Success is reported only for a space number
    // from 0 to 4, and ToRgb has no case for any other number.
    if (from == to) {
        std::copy(in, in + 4, out);
        return from >= 0 && from <= 4;
    }
    int16_t rgb[3];
    if (!ToRgb(from, in, rgb))
        return false;
    // Starts from the input so unwritten slots of out hold the caller's values rather than
    // garbage.
    int16_t result[4] = {in[0], in[1], in[2], in[3]};
    if (!FromRgb(to, rgb, result))
        return false;
    std::copy(result, result + 4, out);
    return true;
}

// ---- the callbacks -------------------------------------------------------------------------

struct FakeHost::Impl {
    // Every callback goes through here. Calling back after the last host is destroyed throws
    // instead of touching a dead object.
    static FakeHost& H()
    {
        if (!s_active)
            throw std::logic_error("no active FakeHost");
        return *s_active;
    }

    // record callbacks
    static uint8_t TestAbort()
    {
        H().calls_.push_back("abort");
        // Returns 1 once a test has asked for an abort. Each poll is recorded, so tests can count
        // how often the plug-in checked.
        return H().abortRequested_ ? 1 : 0;
    }
    static void Progress(int32_t done, int32_t total)
    {
        H().calls_.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
        H().progress_.emplace_back(done, total);
    }
    // Delegates to the member, which needs private state of the host.
    static HostErr Advance() { return H().AdvanceState(); }

    static HostErr ColorServices(ColorServicesInfo* info)
    {
        FakeHost& h = H();
        if (!info)
            return kHostParamErr;
        const int16_t* c = info->colorComponents;
        // The request is logged before infoSize is checked, so rejected calls still show in the
        // log.
        h.calls_.push_back("colorServices " + std::to_string(info->selector) + " " +
                           SpaceText(info->sourceSpace, info->resultSpace) + " (" + std::to_string(c[0]) + "," +
                           std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]) + ")");
        if (info->infoSize < static_cast<int32_t>(sizeof(ColorServicesInfo)))
            return kHostParamErr;
        // The picker answers with the scripted colour and its space, or reports a user cancel when
        // nothing is scripted or a cancel was asked for.
        if (info->selector == kColorServicesChooseColor) {
            if (h.pickerCancels_ || !h.pickedColor_)
                return kHostUserCanceled;
            info->resultSpace = static_cast<int16_t>(h.pickedColor_->first);
            std::copy(h.pickedColor_->second.begin(), h.pickedColor_->second.end(), info->colorComponents);
            return kHostNoErr;
        }
        if (info->selector != kColorServicesConvertColor)
            return kHostParamErr;
        // Scripted refusals for one source→result pair take precedence over the conversion.
        const auto refused = h.refusedConversions_.find({info->sourceSpace, info->resultSpace});
        if (refused != h.refusedConversions_.end())
            return refused->second;
        int16_t out[4];
        if (!HostConvert(info->sourceSpace, info->colorComponents, info->resultSpace, out))
            return kHostParamErr;
        std::copy(out, out + 4, info->colorComponents);
        // Every successful conversion reports its result as valid and in gamut.
        info->resultGamutInfoValid = 1;
        info->resultInGamut = 1;
        return kHostNoErr;
    }

    // Draws a region of a pixel map into a 32-bit bitmap whose rows run bottom-up. Destination
    // pixels outside the bitmap, and source pixels outside source->bounds, are skipped instead of
    // failing the call.
    static HostErr DisplayPixels(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                                 void* platformContext)
    {
        FakeHost& h = H();
        h.calls_.push_back("displayPixels");
        auto* ctx = static_cast<DisplayPlatformContext*>(platformContext);
        if (!source || !srcRect || !ctx || !ctx->bitmap || !ctx->bitmap->memory || source->version != 0)
            return kHostParamErr;
        DisplayBitmapContext& bm = *ctx->bitmap;
        // The source is sRGB; the bitmap is in its profile (none: sRGB, no transform).
        cmsHTRANSFORM transform = nullptr;
        // With an ICC profile on the bitmap, colours are converted from sRGB into it; a profile
        // that cannot be read or transformed fails the call. The transform is built per call and
        // deleted at the end.
        if (bm.iccProfile && bm.iccProfileSize > 0) {
            cmsHPROFILE dst = cmsOpenProfileFromMem(bm.iccProfile, bm.iccProfileSize);
            if (!dst)
                return kHostParamErr;
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            transform = cmsCreateTransform(srgb, TYPE_RGB_8, dst, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
            cmsCloseProfile(srgb);
            cmsCloseProfile(dst);
            if (!transform)
                return kHostParamErr;
        }
        const auto* base = static_cast<const uint8_t*>(source->baseAddr);
        for (int y = srcRect->top; y < srcRect->bottom; ++y) {
            const int row = dstRow + (y - srcRect->top);
            if (row < 0 || row >= bm.height || y < source->bounds.top || y >= source->bounds.bottom)
                continue;
            // Row 0 of the destination is the last row in memory, hence height-1-row.
            uint8_t* line = bm.memory + static_cast<ptrdiff_t>(bm.height - 1 - row) * bm.rowBytes;
            for (int x = srcRect->left; x < srcRect->right; ++x) {
                const int col = dstCol + (x - srcRect->left);
                if (col < 0 || col >= bm.width || x < source->bounds.left || x >= source->bounds.right)
                    continue;
                // Addresses the source relative to its bounds, using the map's row and column
                // strides. planeBytes then steps between planes inside TileRgb.
                const uint8_t* p = base + static_cast<ptrdiff_t>(y - source->bounds.top) * source->rowBytes +
                                   static_cast<ptrdiff_t>(x - source->bounds.left) * source->colBytes;
                uint8_t rgb[3], shown[3];
                TileRgb(source->imageMode, p, source->planeBytes, rgb);
                if (transform)
                    cmsDoTransform(transform, rgb, shown, 1);
                else
                    std::copy(rgb, rgb + 3, shown);
                // Four bytes per pixel: an opaque alpha byte first, then red, green and blue.
                uint8_t* d = line + static_cast<ptrdiff_t>(col) * 4;
                d[0] = 255; // opaque: premultiplied colours equal the colours
                d[1] = shown[0];
                d[2] = shown[1];
                d[3] = shown[2];
            }
        }
        if (transform)
            cmsDeleteTransform(transform);
        return kHostNoErr;
    }

    // handles
    static HostHandle NewHandle(int32_t size)
    {
        FakeHost& h = H();
        h.calls_.push_back("newHandle " + std::to_string(size));
        if (h.refuseNewHandles_ || size < 0)
            return nullptr;
        auto* handle = new HostHandleOpaque;
        handle->bytes.resize(static_cast<size_t>(size));
        h.handles_.insert(handle);
        return handle;
    }
    static void DisposeHandle(HostHandle handle)
    {
        FakeHost& h = H();
        h.calls_.push_back("disposeHandle");
        // Only handles this host made and still holds are deleted. A second dispose, or a foreign
        // pointer, is only recorded.
        if (h.handles_.erase(handle))
            delete handle;
    }
    // An untracked handle reports size 0 instead of being read.
    static int32_t GetHandleSize(HostHandle handle)
    {
        return H().handles_.count(handle) ? static_cast<int32_t>(handle->bytes.size()) : 0;
    }
    static HostErr SetHandleSize(HostHandle handle, int32_t size)
    {
        if (!H().handles_.count(handle) || size < 0)
            return kHostParamErr;
        handle->bytes.resize(static_cast<size_t>(size));
        return kHostNoErr;
    }
    // Locking does not move memory: the pointer stays valid until SetHandleSize or disposal. An
    // untracked handle gives null.
    static void* LockHandle(HostHandle handle, uint8_t)
    {
        return H().handles_.count(handle) ? handle->bytes.data() : nullptr;
    }
    static void UnlockHandle(HostHandle) {}
    // The handle-suite lock call: it returns the data address when locking and null when
    // unlocking, and always reports the previous lock state as 0.
    static void SuiteSetLock(HostHandle handle, uint8_t lock, void** address, uint8_t* oldLock)
    {
        if (address)
            *address = lock ? LockHandle(handle, 0) : nullptr;
        if (oldLock)
            *oldLock = 0;
    }

    // properties
    static HostErr GetProperty(uint32_t signature, uint32_t key, int32_t index, intptr_t* simple, HostHandle* complex)
    {
        FakeHost& h = H();
        h.calls_.push_back("getProperty " + FourCC(key));
        if (signature != kHostSignature)
            return kHostPropertyUndefined;
        if (auto f = h.propertyFailures_.find(key); f != h.propertyFailures_.end())
            return f->second;
        if (key == kPropUnicodeDocumentName) {
            if (!complex)
                return kHostParamErr;
            // The name is returned in a new handle holding two bytes per unit, with no terminator.
            // The caller gets ownership through the handle suite.
            HostHandle handle = NewHandle(static_cast<int32_t>(h.spec_.name.size() * 2));
            if (!handle)
                return kHostMemFull;
            std::memcpy(handle->bytes.data(), h.spec_.name.data(), handle->bytes.size());
            *complex = handle;
            return kHostNoErr;
        }
        const auto p = h.properties_.find(key);
        if (p == h.properties_.end())
            return kHostPropertyUndefined;
        if (simple)
            *simple = p->second;
        return kHostNoErr;
    }
    // Only the watch-suspension property can be set. Its value is kept for PropertySet and is not
    // read back by GetProperty.
    static HostErr SetProperty(uint32_t signature, uint32_t key, int32_t, intptr_t simple, HostHandle)
    {
        FakeHost& h = H();
        h.calls_.push_back("setProperty " + FourCC(key) + " " + std::to_string(simple));
        if (signature != kHostSignature || key != kPropWatchSuspension)
            return kHostPropertyUndefined;
        h.propertiesSet_[key] = simple;
        return kHostNoErr;
    }

    // scratch buffers
    static HostErr AllocateBuffer(int32_t size, BufferID* id)
    {
        if (size < 0 || !id)
            return kHostParamErr;
        *id = new HostBufferOpaque{std::vector<uint8_t>(static_cast<size_t>(size))};
        return kHostNoErr;
    }
    static void* LockBuffer(BufferID id, uint8_t) { return id ? id->bytes.data() : nullptr; }
    static void UnlockBuffer(BufferID) {}
    static void FreeBuffer(BufferID id) { delete id; }
    // A fixed answer of 64 MiB, regardless of how much is allocated.
    static int32_t BufferSpace() { return 64 * 1024 * 1024; }

    // basic suite
    static SPErr Acquire(const char* name, int32_t version, const void** suite);
    // Releases are counted against acquisitions under the key "name version". Releasing a suite
    // never acquired, or one more time than acquired, fails, so tests can catch unbalanced release
    // calls.
    static SPErr Release(const char* name, int32_t version)
    {
        FakeHost& h = H();
        const std::string key = std::string(name ? name : "") + " " + std::to_string(version);
        h.calls_.push_back("release " + key);
        auto it = h.heldSuites_.find(key);
        if (it == h.heldSuites_.end() || it->second == 0)
            return kSPBadParameterError;
        --it->second;
        return kSPNoError;
    }
    static int32_t IsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
    static SPErr AllocateBlock(size_t size, void** block)
    {
        *block = std::malloc(size);
        return *block ? kSPNoError : kSPBadParameterError;
    }
    static SPErr FreeBlock(void* block)
    {
        std::free(block);
        return kSPNoError;
    }

    // descriptors
    static bool Live(PIActionDescriptor d) { return d && s_descriptors.count(d); }
    // The new descriptor is live until Free. Deserialise and GetZString-style calls create live
    // objects the same way.
    static SPErr Make(PIActionDescriptor* d)
    {
        *d = new PIActionDescriptorOpaque;
        s_descriptors.insert(*d);
        return kSPNoError;
    }
    static SPErr Free(PIActionDescriptor d)
    {
        if (!Live(d))
            return kSPBadParameterError;
        s_descriptors.erase(d);
        delete d;
        return kSPNoError;
    }
    static SPErr GetType(PIActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* type)
    {
        return descriptors::TypeOf(Live(d) ? d : nullptr, key, type);
    }
    static SPErr GetKey(PIActionDescriptor d, uint32_t index, DescriptorKeyID* key)
    {
        return descriptors::KeyAt(Live(d) ? d : nullptr, index, key, [](const auto& e) { return e.key; });
    }
    static SPErr HasKey(PIActionDescriptor d, DescriptorKeyID key, uint8_t* has)
    {
        return descriptors::HasKey(Live(d) ? d : nullptr, key, has);
    }
    static SPErr GetCount(PIActionDescriptor d, uint32_t* count) { return descriptors::Count(Live(d) ? d : nullptr, count); }
    static SPErr Erase(PIActionDescriptor d, DescriptorKeyID key)
    {
        return descriptors::Erase(Live(d) ? d : nullptr, key, [](const auto& e) { return e.key; });
    }
    static SPErr Clear(PIActionDescriptor d) { return descriptors::Clear(Live(d) ? d : nullptr); }
    static SPErr PutInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t v)
    {
        return descriptors::WriteEntry(Live(d) ? d : nullptr, key, typeInteger, [&](auto& e) { e.integer = v; });
    }
    static SPErr PutFloat(PIActionDescriptor d, DescriptorKeyID key, double v)
    {
        return descriptors::WriteEntry(Live(d) ? d : nullptr, key, typeFloat, [&](auto& e) { e.number = v; });
    }
    static SPErr PutBoolean(PIActionDescriptor d, DescriptorKeyID key, uint8_t v)
    {
        return descriptors::WriteEntry(Live(d) ? d : nullptr, key, typeBoolean, [&](auto& e) { e.boolean = v != 0; });
    }
    static SPErr PutString(PIActionDescriptor d, DescriptorKeyID key, const char* text)
    {
        // The text must be terminated. Each byte becomes one UTF-16 unit with the same value, so
        // bytes above 127 map to the matching Latin-1 characters.
        if (!Live(d) || !text)
            return kSPBadParameterError;
        // The host takes a C string as Latin-1 (one unit per byte).
        std::u16string units;
        for (const char* p = text; *p; ++p)
            units.push_back(static_cast<uint8_t>(*p));
        d->Put(key, typeText).text = std::move(units);
        return kSPNoError;
    }
    // The string's units are copied; the descriptor keeps no reference to the ASZString.
    static SPErr PutZString(PIActionDescriptor d, DescriptorKeyID key, ASZString z)
    {
        if (!Live(d) || !z || !s_zstrings.count(z))
            return kSPBadParameterError;
        d->Put(key, typeText).text = z->units;
        return kSPNoError;
    }
    static SPErr GetInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t* v)
    {
        return descriptors::ReadEntry(Live(d) ? d : nullptr, key, typeInteger, [&](const auto& e) { *v = e.integer; });
    }
    static SPErr GetFloat(PIActionDescriptor d, DescriptorKeyID key, double* v)
    {
        return descriptors::ReadEntry(Live(d) ? d : nullptr, key, typeFloat, [&](const auto& e) { *v = e.number; });
    }
    static SPErr GetBoolean(PIActionDescriptor d, DescriptorKeyID key, uint8_t* v)
    {
        return descriptors::ReadEntry(Live(d) ? d : nullptr, key, typeBoolean, [&](const auto& e) { *v = e.boolean ? 1 : 0; });
    }
    static SPErr GetStringLength(PIActionDescriptor d, DescriptorKeyID key, uint32_t* length)
    {
        return descriptors::ReadEntry(Live(d) ? d : nullptr, key, typeText,
                                      [&](const auto& e) { *length = static_cast<uint32_t>(e.text.size()); });
    }
    // Copies at most maxLength-1 units and always terminates. For example, maxLength 4 with
    // "abcdef" gives "abc". Units of 256 or more become '?'.
    static SPErr GetString(PIActionDescriptor d, DescriptorKeyID key, char* text, uint32_t maxLength)
    {
        auto* e = Live(d) ? d->Find(key) : nullptr;
        if (!e || e->type != typeText || !text || maxLength == 0)
            return kSPBadParameterError;
        uint32_t n = 0;
        for (; n + 1 < maxLength && n < e->text.size(); ++n)
            text[n] = e->text[n] < 256 ? static_cast<char>(e->text[n]) : '?';
        text[n] = '\0';
        return kSPNoError;
    }
    // Returns a new string with one reference that the caller must release. It counts in
    // LiveZStrings until then.
    static SPErr GetZString(PIActionDescriptor d, DescriptorKeyID key, ASZString* z)
    {
        auto* e = Live(d) ? d->Find(key) : nullptr;
        if (!e || e->type != typeText)
            return kSPBadParameterError;
        *z = new ASZStringOpaque{e->text, 1};
        s_zstrings.insert(*z);
        return kSPNoError;
    }
    // Flattens the descriptor into a new host handle. Later changes to the descriptor do not reach
    // the handle.
    static SPErr AsHandle(PIActionDescriptor d, HostHandle* handle)
    {
        if (!Live(d))
            return kSPBadParameterError;
        const std::vector<uint8_t> bytes = Serialise(*d);
        HostHandle h = NewHandle(static_cast<int32_t>(bytes.size()));
        if (!h)
            return kSPBadParameterError;
        h->bytes = bytes;
        *handle = h;
        return kSPNoError;
    }
    // Bytes too short for what their counts announce give an error, not a partial descriptor.
    static SPErr HandleToDescriptor(HostHandle handle, PIActionDescriptor* d)
    {
        if (!H().handles_.count(handle))
            return kSPBadParameterError;
        try {
            *d = Deserialise(handle->bytes);
        } catch (const std::exception&) {
            return kSPBadParameterError;
        }
        return kSPNoError;
    }

    // registry
    static SPErr RegistryRegister(const char* key, PIActionDescriptor d, uint8_t)
    {
        FakeHost& h = H();
        h.calls_.push_back(std::string("registry register ") + (key ? key : ""));
        if (!key || !Live(d))
            return kSPBadParameterError;
        h.registry_[key] = Serialise(*d);
        return kSPNoError;
    }
    static SPErr RegistryErase(const char* key)
    {
        FakeHost& h = H();
        h.calls_.push_back(std::string("registry erase ") + (key ? key : ""));
        // Erasing a key that is not present still succeeds.
        if (!key)
            return kSPBadParameterError;
        h.registry_.erase(key);
        return kSPNoError;
    }
    static SPErr RegistryGet(const char* key, PIActionDescriptor* d)
    {
        FakeHost& h = H();
        h.calls_.push_back(std::string("registry get ") + (key ? key : ""));
        if (!key || !d)
            return kSPBadParameterError;
        // A scripted failure is returned before the lookup, even for keys that exist.
        if (h.registryGetFailure_ != 0)
            return h.registryGetFailure_;
        const auto it = h.registry_.find(key);
        *d = it == h.registry_.end() ? nullptr : Deserialise(it->second);
        return kSPNoError;
    }

    // texts
    static SPErr MakeFromUnicode(const uint16_t* units, size_t count, ASZString* z)
    {
        // A null pointer is accepted only with count 0, which yields an empty string. Units are
        // taken by count, not up to a terminator.
        if (!z || (!units && count))
            return kSPBadParameterError;
        *z = new ASZStringOpaque{std::u16string(reinterpret_cast<const char16_t*>(units), count), 1};
        s_zstrings.insert(*z);
        return kSPNoError;
    }
    static SPErr MakeFromCString(const char* text, size_t count, ASZString* z)
    {
        if (!z || (!text && count))
            return kSPBadParameterError;
        std::u16string units;
        for (size_t i = 0; i < count; ++i)
            units.push_back(static_cast<uint8_t>(text[i]));
        *z = new ASZStringOpaque{std::move(units), 1};
        s_zstrings.insert(*z);
        return kSPNoError;
    }
    // Only strings still live can be referenced or released. A string already released to zero
    // fails instead of being freed twice.
    static SPErr AddRef(ASZString z)
    {
        if (!s_zstrings.count(z))
            return kSPBadParameterError;
        ++z->references;
        return kSPNoError;
    }
    static SPErr ReleaseZ(ASZString z)
    {
        if (!s_zstrings.count(z))
            return kSPBadParameterError;
        if (--z->references == 0) {
            s_zstrings.erase(z);
            delete z;
        }
        return kSPNoError;
    }
    static size_t LengthAsUnicode(ASZString z) { return s_zstrings.count(z) ? z->units.size() : 0; }
    // Writes the units plus a terminator. With check set, a buffer shorter than length+1 fails;
    // without it, the text is truncated to units-1. For example, 3 units for "hello" gives "he".
    static SPErr AsUnicode(ASZString z, uint16_t* buffer, size_t units, uint8_t check)
    {
        if (!s_zstrings.count(z) || !buffer || units == 0)
            return kSPBadParameterError;
        if (check && units < z->units.size() + 1)
            return kSPBadParameterError;
        const size_t n = std::min(units - 1, z->units.size());
        std::copy(z->units.begin(), z->units.begin() + static_cast<ptrdiff_t>(n), buffer);
        buffer[n] = 0;
        return kSPNoError;
    }

    // colour space suite
    static HostErr Convert8(int16_t from, int16_t to, Color8* colors, int16_t count)
    {
        FakeHost& h = H();
        h.calls_.push_back("convert8 " + SpaceText(from, to) + " " + std::to_string(count));
        h.convert8Calls_.push_back({from, to, count});
        // A scripted failure returns before any colour changes, but the call is still logged.
        if (h.convert8Failure_ != 0)
            return h.convert8Failure_;
        if (count < 0 || (!colors && count > 0))
            return kHostParamErr;
        for (int i = 0; i < count; ++i) {
            uint8_t* c = colors[i];
            int16_t in[4] = {0, 0, 0, 0};
            if (from == kColorServicesRGB)
                in[0] = c[1], in[1] = c[2], in[2] = c[3];
            else if (from == kColorServicesGray)
                in[0] = c[3];
            else
                in[0] = c[0], in[1] = c[1], in[2] = c[2], in[3] = c[3];
            int16_t out[4];
            // Stops at the first colour with an unknown space. Earlier colours stay converted and
            // later ones stay unchanged.
            if (!HostConvert(from, in, to, out))
                return kHostParamErr;
            auto b = [](int16_t v) { return static_cast<uint8_t>(std::clamp<int>(v, 0, 255)); };
            if (to == kColorServicesRGB) {
                c[0] = 0, c[1] = b(out[0]), c[2] = b(out[1]), c[3] = b(out[2]);
            } else if (to == kColorServicesGray) {
                c[0] = c[1] = c[2] = 0, c[3] = b(out[0]);
            } else {
                for (int k = 0; k < 4; ++k)
                    c[k] = b(out[k]);
            }
        }
        return kHostNoErr;
    }

    // Always reports a single level; the first argument is not read.
    static SPErr CountLevels(void*, int32_t* count)
    {
        if (count)
            *count = 1;
        return kSPNoError;
    }
};

namespace {

// The order of the entries must match the field order of the suite structures declared elsewhere.
const PSActionDescriptorProcs kDescriptorSuite = {
    FakeHost::Impl::Make,          FakeHost::Impl::Free,         FakeHost::Impl::GetType,
    FakeHost::Impl::GetKey,        FakeHost::Impl::HasKey,       FakeHost::Impl::GetCount,
    FakeHost::Impl::Erase,         FakeHost::Impl::Clear,        FakeHost::Impl::PutInteger,
    FakeHost::Impl::PutFloat,      FakeHost::Impl::PutBoolean,   FakeHost::Impl::PutString,
    FakeHost::Impl::PutZString,    FakeHost::Impl::GetInteger,   FakeHost::Impl::GetFloat,
    FakeHost::Impl::GetBoolean,    FakeHost::Impl::GetStringLength, FakeHost::Impl::GetString,
    FakeHost::Impl::GetZString,    FakeHost::Impl::AsHandle,     FakeHost::Impl::HandleToDescriptor,
};
const PSDescriptorRegistryProcs kRegistrySuite = {FakeHost::Impl::RegistryRegister, FakeHost::Impl::RegistryErase,
                                                  FakeHost::Impl::RegistryGet};
const ASZStringSuite kZStringSuite = {FakeHost::Impl::MakeFromUnicode, FakeHost::Impl::MakeFromCString,
                                      FakeHost::Impl::AddRef,          FakeHost::Impl::ReleaseZ,
                                      FakeHost::Impl::LengthAsUnicode, FakeHost::Impl::AsUnicode};
const PSHandleSuite2 kHandleSuite = {FakeHost::Impl::NewHandle, FakeHost::Impl::DisposeHandle,
                                     FakeHost::Impl::SuiteSetLock, FakeHost::Impl::GetHandleSize,
                                     FakeHost::Impl::SetHandleSize};
const PSColorSpaceSuite1 kColorSpaceSuite = {FakeHost::Impl::Convert8};
const PSChannelPortsSuite3 kChannelPortsSuite = {FakeHost::Impl::CountLevels};

struct SuiteEntry {
    const char* name;
    int32_t version;
    const void* suite;
};
// Only these name/version pairs can be acquired. Any other version of a listed suite fails with
// suite-not-found.
const SuiteEntry kSuites[] = {
    {kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, &kChannelPortsSuite},
    {kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion, &kRegistrySuite},
    {kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, &kDescriptorSuite},
    {kPSHandleSuite, kPSHandleSuiteVersion2, &kHandleSuite},
    {kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, &kColorSpaceSuite},
    {kASZStringSuite, kASZStringSuiteVersion1, &kZStringSuite},
};

} // namespace

// *suite is cleared first, so a failed acquire never leaves a stale pointer. A success increments
// the held count that Release and SuitesHeld use.
SPErr FakeHost::Impl::Acquire(const char* name, int32_t version, const void** suite)
{
    FakeHost& h = H();
    const std::string n = name ? name : "";
    h.calls_.push_back("acquire " + n + " " + std::to_string(version));
    if (suite)
        *suite = nullptr;
    if (!suite || h.refusedSuites_.count(n))
        return kSPSuiteNotFoundError;
    for (const auto& s : kSuites) {
        if (n == s.name && version == s.version) {
            *suite = s.suite;
            ++h.heldSuites_[n + " " + std::to_string(version)];
            return kSPNoError;
        }
    }
    return kSPSuiteNotFoundError;
}

// ---- the host ------------------------------------------------------------------------------

FakeHost* FakeHost::Active() { return s_active; }

// Rejects depths other than 8, 16 or 32 and filter cases outside 1..7. It fills in an empty filter
// rectangle or whole size from the document size, zeroes the pixels, and makes this host the
// active one.
FakeHost::FakeHost(const DocumentSpec& spec) : spec_(spec)
{
    if (spec_.depth != 8 && spec_.depth != 16 && spec_.depth != 32)
        throw std::invalid_argument("depth must be 8, 16 or 32");
    if (spec_.filterCase < 1 || spec_.filterCase > 7)
        throw std::invalid_argument("filterCase must be 1 to 7");
    if (spec_.filterRect.IsEmpty())
        spec_.filterRect = IntRect(0, 0, spec_.width, spec_.height);
    if (spec_.wholeSize.x <= 0 || spec_.wholeSize.y <= 0)
        spec_.wholeSize = Vector2<int>(spec_.width, spec_.height);
    pixels_.assign(static_cast<size_t>(spec_.width) * spec_.height * Planes() * BytesPerSample(), 0);

    // Hosts stack: the destructor restores previous_ only if this host is still the active one.
    previous_ = s_active;
    s_active = this;

    FilterRecord& r = record_;
    r.abortProc = Impl::TestAbort;
    r.progressProc = Impl::Progress;
    // Image and whole sizes are stored as {v, h}, that is height first, each saturated to 16 bits.
    r.imageSize = {Clamp16(spec_.height), Clamp16(spec_.width)};
    r.planes = static_cast<int16_t>(Planes());
    r.filterRect = ToRect16(ToVRect(spec_.filterRect));
    r.background = {0xffff, 0xffff, 0xffff};
    r.foreground = {0x1234, 0x8000, 0xff00};
    r.maxSpace = 100 * 1024 * 1024;
    // 0x10000 is a rate of 1.0 in 16.16 fixed point: full size, no downsampling.
    r.inputRate = r.maskRate = 0x10000;
    // The leading numbers of each procs block are its version and routine count, in the layout of
    // the record types.
    handleProcs_ = {1, 6, Impl::NewHandle, Impl::DisposeHandle, Impl::GetHandleSize, Impl::SetHandleSize,
                    Impl::LockHandle, Impl::UnlockHandle};
    propertyProcs_ = {1, 2, Impl::GetProperty, Impl::SetProperty};
    bufferProcs_ = {2, 5, Impl::AllocateBuffer, Impl::LockBuffer, Impl::UnlockBuffer, Impl::FreeBuffer, Impl::BufferSpace};
    r.handleProcs = &handleProcs_;
    r.propertyProcs = &propertyProcs_;
    r.bufferProcs = &bufferProcs_;
    r.advanceState = Impl::Advance;
    r.colorServices = Impl::ColorServices;
    r.displayPixels = Impl::DisplayPixels;
    switch (spec_.mode) {
    case ColorMode::Gray: r.imageMode = spec_.depth == 8 ? kHostModeGrayScale : spec_.depth == 16 ? kHostModeGray16 : kHostModeGray32; break;
    case ColorMode::RGB: r.imageMode = spec_.depth == 8 ? kHostModeRGBColor : spec_.depth == 16 ? kHostModeRGB48 : kHostModeRGB96; break;
    // CMYK has no 32-bit mode here, so depths 16 and 32 both give CMYK64.
    case ColorMode::CMYK: r.imageMode = spec_.depth == 8 ? kHostModeCMYKColor : kHostModeCMYK64; break;
    }
    r.filterCase = static_cast<int16_t>(spec_.filterCase);
    // A flat image has its colour planes outside any layer; a layer has them as layer planes.
    const bool layered = spec_.filterCase >= 4;
    r.inLayerPlanes = r.outLayerPlanes = static_cast<int16_t>(layered ? ColorPlanes() : 0);
    r.inNonLayerPlanes = r.outNonLayerPlanes = static_cast<int16_t>(layered ? 0 : ColorPlanes());
    r.inTransparencyMask = HasTransparency() ? 1 : 0;
    // Transparency is writable only in cases 4 and 5. ServeOutput uses this field to decide
    // whether the plane after the colour planes can be requested.
    r.outTransparencyMask = (spec_.filterCase == 4 || spec_.filterCase == 5) ? 1 : 0;
    r.wholeSize = {Clamp16(spec_.wholeSize.y), Clamp16(spec_.wholeSize.x)};
    descriptorParameters_ = {1, kPlayDisplay, 0, nullptr};
    r.descriptorParameters = &descriptorParameters_;
    basic_ = {Impl::Acquire, Impl::Release, Impl::IsEqual, Impl::AllocateBlock, Impl::FreeBlock};
    r.sSPBasic = &basic_;
    r.depth = spec_.depth;
    // With bigDocument, the 32-bit copies of the sizes are filled. AdvanceState uses the 32-bit
    // request rectangles once the plug-in sets PluginUsing32BitCoordinates.
    if (spec_.bigDocument) {
        big_.imageSize32 = {spec_.height, spec_.width};
        big_.filterRect32 = ToVRect(spec_.filterRect);
        big_.wholeSize32 = {spec_.wholeSize.y, spec_.wholeSize.x};
        r.bigDocumentData = &big_;
    }
}

// Frees every handle still tracked, including played descriptors and parameter blocks. Handles the
// plug-in already disposed are no longer in the set.
FakeHost::~FakeHost()
{
    for (HostHandle h : handles_)
        delete h;
    if (s_active == this)
        s_active = previous_;
}

// Colour planes only. The transparency plane, when present, follows them in each pixel.
int FakeHost::ColorPlanes() const
{
    switch (spec_.mode) {
    case ColorMode::Gray: return 1;
    case ColorMode::RGB: return 3;
    case ColorMode::CMYK: return 4;
    }
    // Not reached for the three listed modes.
    return 3;
}

// Samples are interleaved: pixel (x,y) starts at (y·width+x)·Planes(), and the plane is added
// before scaling by the sample size. 16-bit samples are uint16 and 32-bit samples are float.
double FakeHost::Sample(int x, int y, int plane) const
{
    const size_t at = ((static_cast<size_t>(y) * spec_.width + x) * Planes() + plane) * BytesPerSample();
    switch (spec_.depth) {
    case 8: return pixels_[at];
    case 16: {
        uint16_t v;
        std::memcpy(&v, &pixels_[at], 2);
        return v;
    }
    default: {
        float v;
        std::memcpy(&v, &pixels_[at], 4);
        return v;
    }
    }
}

// 8-bit values are clamped to 0..255 and 16-bit values to 0..32768, the host's 16-bit range. Float
// samples are stored unclamped. Casting truncates rather than rounds.
void FakeHost::SetSample(int x, int y, int plane, double value)
{
    const size_t at = ((static_cast<size_t>(y) * spec_.width + x) * Planes() + plane) * BytesPerSample();
    switch (spec_.depth) {
    case 8: pixels_[at] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)); break;
    case 16: {
        const uint16_t v = static_cast<uint16_t>(std::clamp(value, 0.0, 32768.0));
        std::memcpy(&pixels_[at], &v, 2);
        break;
    }
    default: {
        const float v = static_cast<float>(value);
        std::memcpy(&pixels_[at], &v, 4);
        break;
    }
    }
}

// A deterministic test pattern on 0..255, scaled to the depth. For example, x=1, y=1, plane 0
// gives 20, which is 2570 at 16 bits (floor of 20·32768/255) and about 0.078 as a float.
void FakeHost::FillPattern()
{
    const double full = spec_.depth == 8 ? 255.0 : spec_.depth == 16 ? 32768.0 : 1.0;
    for (int y = 0; y < spec_.height; ++y)
        for (int x = 0; x < spec_.width; ++x)
            for (int p = 0; p < Planes(); ++p) {
                const int v = (x * 7 + y * 13 + p * 61) % 256;
                const double value = spec_.depth == 8 ? v : spec_.depth == 16 ? std::floor(v * full / 255.0) : v / 255.0;
                SetSample(x, y, p, value);
            }
}

namespace {

// A sample from one range to another with the system's rounding: 8 → 16 bits (v × 32768 + 128)
// / 255, 16 → 8 bits (v × 255 + 16384) >> 15, to float v / full.
double Rescale(double v, double from, double to)
{
    if (from == to)
        return v;
    if (to == 1.0)
        return v / from;
    const int i = static_cast<int>(v);
    if (to == 32768.0)
        return (i * 32768 + 128) / 255;
    return (i * 255 + 16384) >> 15;
}

int ColourServicesSpaceOf(ColorMode mode)
{
    switch (mode) {
    case ColorMode::Gray: return kColorServicesGray;
    case ColorMode::CMYK: return kColorServicesCMYK;
    default: return kColorServicesRGB;
    }
}

} // namespace

// Accepts only data exactly the size of the document's sample array; any other size is refused and
// nothing changes.
bool FakeHost::SetRawPixels(const std::vector<uint8_t>& pixels)
{
    if (pixels.size() != pixels_.size())
        return false;
    pixels_ = pixels;
    return true;
}

// Loads an 8- or 16-bit RGB picture of the document's size. RGB documents are rescaled per sample.
// Grey and CMYK documents go through the 8-bit host conversion, so they lose precision beyond 8
// bits.
void FakeHost::SetPixels(const TWImageBuffer& rgb)
{
    if (rgb.Rect().Width() != spec_.width || rgb.Rect().Height() != spec_.height || rgb.SamplesPerPixel() != 3 ||
        (rgb.BytesPerSample() != 1 && rgb.BytesPerSample() != 2))
        throw std::invalid_argument("an RGB picture of the layer's size is needed");
    const int space = ColourServicesSpaceOf(spec_.mode);
    const double full = spec_.depth == 8 ? 255.0 : spec_.depth == 16 ? 32768.0 : 1.0;
    const double sourceFull = rgb.BytesPerSample() == 1 ? 255.0 : 32768.0;
    for (int y = 0; y < spec_.height; ++y)
        for (int x = 0; x < spec_.width; ++x) {
            const unsigned char* p = rgb.PixelAddress(rgb.Rect().left + x, rgb.Rect().top + y);
            double v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = rgb.BytesPerSample() == 1 ? p[c] : reinterpret_cast<const uint16_t*>(p)[c];
            if (space == kColorServicesRGB) {
                for (int c = 0; c < 3; ++c)
                    SetSample(x, y, c, Rescale(v[c], sourceFull, full));
            } else {
                // Other modes go through the host's 8-bit conversions.
                int16_t in[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
                for (int c = 0; c < 3; ++c)
                    in[c] = static_cast<int16_t>(std::lround(v[c] * 255.0 / sourceFull));
                HostConvert(kColorServicesRGB, in, space, out);
                for (int c = 0; c < ColorPlanes(); ++c)
                    SetSample(x, y, c, spec_.depth == 32 ? out[c] / 255.0 : std::floor(out[c] * full / 255.0 + 0.5));
            }
            // A transparency plane is set to fully opaque, so the loaded picture covers the whole
            // layer.
            if (HasTransparency())
                SetSample(x, y, ColorPlanes(), full);
        }
}

TWImageBuffer FakeHost::RgbPicture() const
{
    TWImageBuffer picture(IntRect(0, 0, spec_.width, spec_.height), 1, 3);
    const int space = ColourServicesSpaceOf(spec_.mode);
    const double full = spec_.depth == 8 ? 255.0 : spec_.depth == 16 ? 32768.0 : 1.0;
    for (int y = 0; y < spec_.height; ++y)
        for (int x = 0; x < spec_.width; ++x) {
            int16_t in[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
            for (int c = 0; c < ColorPlanes(); ++c)
                in[c] = static_cast<int16_t>(std::clamp(std::floor(Sample(x, y, c) * 255.0 / full + 0.5), 0.0, 255.0));
            HostConvert(space, in, kColorServicesRGB, out);
            unsigned char* p = picture.PixelAddress(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<unsigned char>(std::clamp<int>(out[c], 0, 255));
        }
    return picture;
}

// Needs one byte per document pixel. It also sets haveMask, which ServeMask requires before it
// serves anything.
void FakeHost::SetSelectionMask(std::vector<uint8_t> layerMask)
{
    if (layerMask.size() != static_cast<size_t>(spec_.width) * spec_.height)
        throw std::invalid_argument("the mask needs one sample per layer pixel");
    selection_ = std::move(layerMask);
    record_.haveMask = 1;
}

// Each later advanceState pops one result. A non-zero result is returned in place of serving; zero
// is used up and serving goes ahead.
void FakeHost::ScriptAdvanceStateResults(std::vector<HostErr> results)
{
    advanceResults_.assign(results.begin(), results.end());
}

void FakeHost::RefuseSuite(const std::string& name) { refusedSuites_.insert(name); }

void FakeHost::RefuseColorConversion(int from, int to, HostErr result) { refusedConversions_[{from, to}] = result; }

// Scripting a colour also cancels any earlier scripted cancel.
void FakeHost::ScriptPickedColor(int space, const int16_t components[4])
{
    pickedColor_ = std::make_pair(space, std::vector<int16_t>(components, components + 4));
    pickerCancels_ = false;
}

// Counts logged calls that start with prefix; rfind at position 0 tests for a prefix only.
size_t FakeHost::CountCalls(const std::string& prefix) const
{
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// Counts are process-wide, not per host, because the descriptor and string sets are shared.
int FakeHost::LiveDescriptors() const { return static_cast<int>(s_descriptors.size()); }
int FakeHost::LiveZStrings() const { return static_cast<int>(s_zstrings.size()); }

// Total of outstanding acquisitions across all suites; 0 means every acquire was released.
int FakeHost::SuitesHeld() const
{
    int n = 0;
    for (const auto& [name, count] : heldSuites_)
        n += count;
    return n;
}

std::optional<intptr_t> FakeHost::PropertySet(uint32_t key) const
{
    const auto it = propertiesSet_.find(key);
    return it == propertiesSet_.end() ? std::nullopt : std::optional<intptr_t>(it->second);
}

bool FakeHost::RegistryHas(const std::string& key) const { return registry_.count(key) != 0; }

// ---- advanceState ----------------------------------------------------------------------------

void FakeHost::CommitOutput()
{
    // Nothing is pending before the first output request, or after a commit.
    if (!pendingOutput_)
        return;
    // The pending record is cleared before copying, so a second commit does nothing.
    const PendingOutput out = *pendingOutput_;
    pendingOutput_.reset();
    const int bps = BytesPerSample();
    // n is the number of planes the plug-in was given per pixel, from outLoPlane to outHiPlane.
    const int n = out.hi - out.lo + 1;
    // With every plane the rows are contiguous on both sides: one copy a row.
    const bool wholePixels = n == Planes();
    for (int y = out.rect.top; y < out.rect.bottom; ++y) {
        const uint8_t* srcRow = outBuffer_.data() + static_cast<size_t>(y - out.rect.top) * out.rowBytes;
        uint8_t* dstRow = pixels_.data() + ((static_cast<size_t>(y) * spec_.width + out.rect.left) * Planes() + out.lo) * bps;
        if (wholePixels) {
            std::memcpy(dstRow, srcRow, static_cast<size_t>(out.rect.right - out.rect.left) * n * bps);
            continue;
        }
        for (int x = out.rect.left; x < out.rect.right; ++x)
            std::memcpy(dstRow + static_cast<size_t>(x - out.rect.left) * Planes() * bps,
                        srcRow + static_cast<size_t>(x - out.rect.left) * n * bps, static_cast<size_t>(n) * bps);
    }
}

// Commits the previous output, clears the data pointers, applies any scripted result and then
// serves the three requests. A plug-in must finish with a buffer before its next advanceState,
// because the buffers are replaced.
HostErr FakeHost::AdvanceState()
{
    calls_.push_back("advanceState");
    CommitOutput();
    FilterRecord& r = record_;
    r.inData = r.outData = nullptr;
    r.maskData = nullptr;
    if (!advanceResults_.empty()) {
        const HostErr scripted = advanceResults_.front();
        advanceResults_.pop_front();
        if (scripted != 0)
            return scripted;
    }
    // Requests come from the 32-bit rectangles only when the plug-in has opted in; otherwise they
    // come from the 16-bit fields.
    const bool use32 = r.bigDocumentData && r.bigDocumentData->PluginUsing32BitCoordinates;
    const VRect in = use32 ? big_.inRect32 : ToVRect(r.inRect);
    const VRect out = use32 ? big_.outRect32 : ToVRect(r.outRect);
    const VRect mask = use32 ? big_.maskRect32 : ToVRect(r.maskRect);
    // Counts only non-empty output requests. When the count reaches failOutputAt_, the scripted
    // result is returned and nothing is served in that call.
    if (!Empty(out) && ++outputRequests_ == failOutputAt_)
        return failOutputResult_;
    ServeInput(in);
    ServeOutput(out);
    ServeMask(mask);
    return kHostNoErr;
}

// Serves the input planes inLoPlane..inHiPlane of the requested rectangle. The rectangle is
// measured in downsampled pixels and clipped to the document size divided by the rate, rounded up;
// for example, width 101 at rate 2 gives 51.
void FakeHost::ServeInput(const VRect& request)
{
    FilterRecord& r = record_;
    const int rate = RateOf(r.inputRate);
    const int lo = std::max<int>(0, r.inLoPlane), hi = std::min<int>(Planes() - 1, r.inHiPlane);
    const VRect rect = Clip(request, (spec_.width + rate - 1) / rate, (spec_.height + rate - 1) / rate);
    // An empty request leaves inRect as the plug-in set it; a non-empty one is replaced by its
    // clipped form.
    if (!Empty(request)) {
        r.inRect = ToRect16(rect);
        big_.inRect32 = rect;
    }
    // Serving nothing leaves inData null, as AdvanceState cleared it.
    if (Empty(rect) || hi < lo)
        return;
    const int bps = BytesPerSample();
    const int n = hi - lo + 1;
    // Rows are padded to a multiple of 4 bytes. For example, 5 pixels × 3 planes × 1 byte = 15
    // bytes, padded to 16.
    const int rowBytes = ((rect.right - rect.left) * n * bps + 3) & ~3;
    inBuffer_.assign(static_cast<size_t>(rowBytes) * (rect.bottom - rect.top), 0);
    if (rate == 1 && n == Planes()) {
        // Every plane at full size: the rows are contiguous on both sides.
        for (int y = rect.top; y < rect.bottom; ++y)
            std::memcpy(inBuffer_.data() + static_cast<size_t>(y - rect.top) * rowBytes,
                        pixels_.data() + (static_cast<size_t>(y) * spec_.width + rect.left) * Planes() * bps,
                        static_cast<size_t>(rect.right - rect.left) * n * bps);
        r.inData = inBuffer_.data();
        r.inRowBytes = rowBytes;
        return;
    }
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            // Downsampling picks the sample at (x·rate, y·rate), clamped to the last row or
            // column, rather than averaging.
            const int sx = std::min(x * rate, spec_.width - 1), sy = std::min(y * rate, spec_.height - 1);
            const uint8_t* src = pixels_.data() + ((static_cast<size_t>(sy) * spec_.width + sx) * Planes() + lo) * bps;
            uint8_t* dst = inBuffer_.data() + static_cast<size_t>(y - rect.top) * rowBytes +
                           static_cast<size_t>(x - rect.left) * n * bps;
            std::memcpy(dst, src, static_cast<size_t>(n) * bps);
        }
    r.inData = inBuffer_.data();
    r.inRowBytes = rowBytes;
}

// Serves the output planes, prefilled with the current samples so that pixels the plug-in leaves
// untouched keep their values. It records what to write back at the next commit.
void FakeHost::ServeOutput(const VRect& request)
{
    FilterRecord& r = record_;
    // Locked transparency (filter cases 6 and 7) is not among the writable planes.
    const int writable = ColorPlanes() + (r.outTransparencyMask ? 1 : 0);
    const int lo = std::max<int>(0, r.outLoPlane), hi = std::min<int>(writable - 1, r.outHiPlane);
    const VRect rect = Clip(request, spec_.width, spec_.height);
    if (!Empty(request)) {
        r.outRect = ToRect16(rect);
        big_.outRect32 = rect;
    }
    if (Empty(rect) || hi < lo)
        return;
    const int bps = BytesPerSample();
    const int n = hi - lo + 1;
    const int rowBytes = ((rect.right - rect.left) * n * bps + 3) & ~3;
    outBuffer_.assign(static_cast<size_t>(rowBytes) * (rect.bottom - rect.top), 0);
    // This bulk path runs only when every plane of the pixel is requested; any subset goes through
    // the per-pixel loop.
    if (n == Planes()) {
        for (int y = rect.top; y < rect.bottom; ++y)
            std::memcpy(outBuffer_.data() + static_cast<size_t>(y - rect.top) * rowBytes,
                        pixels_.data() + (static_cast<size_t>(y) * spec_.width + rect.left) * Planes() * bps,
                        static_cast<size_t>(rect.right - rect.left) * n * bps);
        r.outData = outBuffer_.data();
        r.outRowBytes = rowBytes;
        pendingOutput_ = PendingOutput{rect, lo, hi, rowBytes};
        return;
    }
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const uint8_t* src = pixels_.data() + ((static_cast<size_t>(y) * spec_.width + x) * Planes() + lo) * bps;
            uint8_t* dst = outBuffer_.data() + static_cast<size_t>(y - rect.top) * rowBytes +
                           static_cast<size_t>(x - rect.left) * n * bps;
            std::memcpy(dst, src, static_cast<size_t>(n) * bps);
        }
    r.outData = outBuffer_.data();
    r.outRowBytes = rowBytes;
    pendingOutput_ = PendingOutput{rect, lo, hi, rowBytes};
}

// Serves one byte per pixel from the selection, downsampled by maskRate like the input. Nothing is
// served without a request, haveMask and a selection.
void FakeHost::ServeMask(const VRect& request)
{
    FilterRecord& r = record_;
    if (Empty(request) || !r.haveMask || selection_.empty())
        return;
    const int rate = RateOf(r.maskRate);
    const VRect rect = Clip(request, (spec_.width + rate - 1) / rate, (spec_.height + rate - 1) / rate);
    r.maskRect = ToRect16(rect);
    big_.maskRect32 = rect;
    if (Empty(rect))
        return;
    // Mask rows are padded to a multiple of 4 bytes, like the image buffers.
    const int rowBytes = ((rect.right - rect.left) + 3) & ~3;
    maskBuffer_.assign(static_cast<size_t>(rowBytes) * (rect.bottom - rect.top), 0);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const int sx = std::min(x * rate, spec_.width - 1), sy = std::min(y * rate, spec_.height - 1);
            maskBuffer_[static_cast<size_t>(y - rect.top) * rowBytes + (x - rect.left)] =
                selection_[static_cast<size_t>(sy) * spec_.width + sx];
        }
    r.maskData = maskBuffer_.data();
    r.maskRowBytes = rowBytes;
}

} // namespace lumi::fakehost

namespace lumi::fakehost {

// Helpers building one entry of a HostDescriptor, the plain form tests use for descriptors.
DescriptorEntry IntegerEntry(uint32_t key, int32_t value)
{
    DescriptorEntry e;
    e.key = key;
    e.type = typeInteger;
    e.integer = value;
    return e;
}
DescriptorEntry FloatEntry(uint32_t key, double value)
{
    DescriptorEntry e;
    e.key = key;
    e.type = typeFloat;
    e.number = value;
    return e;
}
DescriptorEntry BooleanEntry(uint32_t key, bool value)
{
    DescriptorEntry e;
    e.key = key;
    e.type = typeBoolean;
    e.boolean = value;
    return e;
}
DescriptorEntry TextEntry(uint32_t key, const std::u16string& value)
{
    DescriptorEntry e;
    e.key = key;
    e.type = typeText;
    e.text = value;
    return e;
}
// Returns the first entry with the key, or null when there is none.
const DescriptorEntry* FindEntry(const HostDescriptor& descriptor, uint32_t key)
{
    for (const auto& e : descriptor)
        if (e.key == key)
            return &e;
    return nullptr;
}

namespace {

// Goes through Put, so when a HostDescriptor repeats a key, the last value wins at the first
// position.
PIActionDescriptorOpaque ToOpaque(const HostDescriptor& descriptor)
{
    PIActionDescriptorOpaque d;
    for (const auto& e : descriptor) {
        PIActionDescriptorOpaque::Entry& entry = d.Put(e.key, e.type);
        entry.integer = e.integer;
        entry.number = e.number;
        entry.boolean = e.boolean;
        entry.text = e.text;
    }
    return d;
}

HostDescriptor FromOpaque(const PIActionDescriptorOpaque& d)
{
    HostDescriptor descriptor;
    for (const auto& entry : d.entries) {
        DescriptorEntry e;
        e.key = entry.key;
        e.type = entry.type;
        e.integer = entry.integer;
        e.number = entry.number;
        e.boolean = entry.boolean;
        e.text = entry.text;
        descriptor.push_back(e);
    }
    return descriptor;
}

// Turns stored bytes into a plain descriptor. The temporary opaque object is removed from the live
// set at once, so decoding never changes LiveDescriptors. Malformed bytes give nullopt.
std::optional<HostDescriptor> Decode(const std::vector<uint8_t>& bytes)
{
    try {
        std::unique_ptr<PIActionDescriptorOpaque> d(Deserialise(bytes));
        s_descriptors.erase(d.get());
        return FromOpaque(*d);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Replaces the descriptor handed to the plug-in in descriptorParameters. The old handle is deleted
// only if the host still tracks it, in case the plug-in already disposed it. nullopt leaves no
// descriptor.
void FakeHost::SetPlayedDescriptor(const std::optional<HostDescriptor>& descriptor)
{
    if (descriptorParameters_.descriptor && handles_.count(descriptorParameters_.descriptor)) {
        handles_.erase(descriptorParameters_.descriptor);
        delete descriptorParameters_.descriptor;
    }
    descriptorParameters_.descriptor = nullptr;
    if (!descriptor)
        return;
    auto* handle = new HostHandleOpaque;
    handle->bytes = Serialise(ToOpaque(*descriptor));
    handles_.insert(handle);
    descriptorParameters_.descriptor = handle;
}

// Decodes whatever host handle the plug-in left in descriptorParameters. A null or untracked
// handle, or bytes that do not decode, give nullopt.
std::optional<HostDescriptor> FakeHost::ResultDescriptor() const
{
    const HostHandle handle = descriptorParameters_.descriptor;
    if (!handle || !handles_.count(handle))
        return std::nullopt;
    return Decode(handle->bytes);
}

// Works like SetPlayedDescriptor but with raw bytes in record_.parameters.
void FakeHost::SetParameterBlock(const std::optional<std::vector<uint8_t>>& bytes)
{
    if (record_.parameters && handles_.count(record_.parameters)) {
        handles_.erase(record_.parameters);
        delete record_.parameters;
    }
    record_.parameters = nullptr;
    if (!bytes)
        return;
    auto* handle = new HostHandleOpaque;
    handle->bytes = *bytes;
    handles_.insert(handle);
    record_.parameters = handle;
}

std::optional<std::vector<uint8_t>> FakeHost::ParameterBlock() const
{
    const HostHandle handle = record_.parameters;
    if (!handle || !handles_.count(handle))
        return std::nullopt;
    return handle->bytes;
}

// Stores a descriptor in the byte form the registry callbacks read, so a plug-in's RegistryGet
// sees it.
void FakeHost::RegistryPut(const std::string& key, const HostDescriptor& descriptor)
{
    registry_[key] = Serialise(ToOpaque(descriptor));
}

std::optional<HostDescriptor> FakeHost::RegistryEntry(const std::string& key) const
{
    const auto it = registry_.find(key);
    if (it == registry_.end())
        return std::nullopt;
    return Decode(it->second);
}

// Writes back any pending output and clears all request rectangles and data pointers. The next
// advanceState then starts with no leftover request.
void FakeHost::ResetRequests()
{
    CommitOutput();
    FilterRecord& r = record_;
    r.inRect = r.outRect = r.maskRect = HostRect16{0, 0, 0, 0};
    big_.inRect32 = big_.outRect32 = big_.maskRect32 = VRect{0, 0, 0, 0};
    r.inData = r.outData = nullptr;
    r.maskData = nullptr;
}

} // namespace lumi::fakehost
