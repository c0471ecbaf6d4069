/*
 * Turns fields of a received message into values a handler may use, or says why it may not. Buffer
 * names are read and written within their fixed 32-byte field. A pixel layout is checked against
 * the size of the buffer it describes, and an announced image's mode and rectangles are checked.
 * The checks that report return an English reason, or nothing when the input passes.
 */
#include "pluginlink/ipc/MessageChecks.h"

#include "pluginlink/ipc/Messages.h"

#include <cstring>

std::optional<std::string> CheckedBufferName(const char* field, const std::string& expectedPrefix)
{
    // memchr is bounded by the field size, so a field with no terminator is refused without
    // reading past its 32 bytes.
    const void* end = std::memchr(field, 0, kBufferNameBytes);
    if (!end)
        return std::nullopt;
    const std::string name(field, static_cast<const char*>(end) - field);
    // compare with a name shorter than the prefix compares the shorter text and fails. An empty
    // prefix lets any non-empty name through.
    if (name.empty() || name.compare(0, expectedPrefix.size(), expectedPrefix) != 0)
        return std::nullopt;
    // The character set leaves no slash, dot or other separator, so a name cannot step outside the
    // directory it is joined to.
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return std::nullopt;
    }
    return name;
}

bool PutBufferName(char* field, const std::string& name)
{
    // The field is cleared first, so a refused name leaves zeros rather than an earlier name. A
    // 31-character name fits; a 32-character name does not.
    std::memset(field, 0, kBufferNameBytes);
    if (name.size() >= kBufferNameBytes)
        return false;
    std::memcpy(field, name.data(), name.size());
    return true;
}

std::optional<std::string> PixelLayoutProblem(const WirePixelLayout& layout, int64_t payloadBytes)
{
    constexpr int64_t kMaxSide = int64_t(1) << 30;
    const int64_t width = int64_t(layout.right) - layout.left;
    const int64_t height = int64_t(layout.bottom) - layout.top;
    if (width <= 0 || height <= 0)
        return "empty rectangle";
    if (width > kMaxSide || height > kMaxSide)
        return "rectangle too large";
    if (layout.bytesPerSample != 1 && layout.bytesPerSample != 2 && layout.bytesPerSample != 4)
        return "unusable sample size";
    if (layout.samplesPerPixel < 1 || layout.samplesPerPixel > 16)
        return "unusable samples per pixel";
    // For example, a width of 100 with 2-byte samples and 4 samples a pixel packs to 800 bytes:
    // rowBytes 800 passes, while 802 fails the multiple-of-4 test.
    const int64_t packedRow = width * layout.bytesPerSample * layout.samplesPerPixel;
    if (layout.rowBytes < packedRow || layout.rowBytes % 4 != 0)
        return "row stride does not hold a row";
    // Height is at most 2^30 and rowBytes below 2^31, so the 64-bit product cannot overflow.
    if (height * int64_t(layout.rowBytes) > payloadBytes)
        return "rows do not fit the buffer";
    return std::nullopt;
}

std::optional<std::string> ImageModeProblem(uint8_t colorSpace, uint8_t channels, uint8_t bytesPerChannel)
{
    // The checks run in order, and the first one that fails is the reason reported.
    if (colorSpace != 0)
        return "colour space " + std::to_string(colorSpace) + " is not RGB";
    if (channels != 3)
        return std::to_string(channels) + " colour channels instead of 3";
    if (bytesPerChannel != 1 && bytesPerChannel != 2)
        return std::to_string(8 * int(bytesPerChannel)) + " bits per channel instead of 8 or 16";
    return std::nullopt;
}

std::optional<std::string> ImageRectangleProblem(const std::string& what, int32_t left, int32_t top, int32_t right,
                                                 int32_t bottom)
{
    constexpr int64_t kMaxSide = int64_t(1) << 30;
    const std::string rectangle = "the " + what + "'s rectangle (" + std::to_string(left) + ", " + std::to_string(top) +
                                  ")-(" + std::to_string(right) + ", " + std::to_string(bottom) + ")";
    // Only a strict inversion fails, so equal edges (an empty rectangle) pass.
    if (right < left || bottom < top)
        return rectangle + " is inverted";
    if (int64_t(right) - left > kMaxSide || int64_t(bottom) - top > kMaxSide)
        return rectangle + " has a side over 2^30 pixels";
    return std::nullopt;
}
