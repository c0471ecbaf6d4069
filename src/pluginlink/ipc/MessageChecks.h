#pragma once
// Checks of what a peer's message says before a handler acts on it. A peer (or anything that
// wrote into its queue) may send any 768 bytes; these keep such bytes from becoming paths,
// reads or writes outside a buffer.

#include <cstdint>
#include <optional>
#include <string>

// The buffer name in a char[32] field: NUL-terminated within the 32 bytes, only [A-Za-z0-9_],
// beginning with expectedPrefix (may be empty). Nothing when it is not such a name.
std::optional<std::string> CheckedBufferName(const char* field, const std::string& expectedPrefix);

// Copies name into a char[32] field, zero-padded. False (field cleared) when the name does not
// fit with its terminating zero.
bool PutBufferName(char* field, const std::string& name);

// A pixel layout that a message gives for a shared buffer.
struct WirePixelLayout
{
    int32_t left = 0, right = 0, top = 0, bottom = 0; // right and bottom exclusive
    int32_t rowBytes = 0;
    int32_t bytesPerSample = 0;
    int32_t samplesPerPixel = 0;
};

// Why the layout does not fit a payload of payloadBytes, or nothing when it does: a non-empty
// rectangle of at most 2^30 pixels a side, sample size 1, 2 or 4, 1 to 16 samples per pixel, a
// row stride at least the packed row and a multiple of 4, and rows × stride within the payload
// (all in 64 bits).
std::optional<std::string> PixelLayoutProblem(const WirePixelLayout& layout, int64_t payloadBytes);

// Why an image that message 3 or 4 announces is not one the application renders, or nothing
// when it is: colour space 0 (RGB) with 3 colour channels, 1 or 2 bytes a channel, with or
// without a transparency plane. Grey, duotone, CMYK, Lab and multichannel documents (any
// other space or channel count) are refused, as are 32-bit documents.
std::optional<std::string> ImageModeProblem(uint8_t colorSpace, uint8_t channels, uint8_t bytesPerChannel);

// Why a rectangle that message 3 or 4 gives for the image (what: "layer", "document",
// "selection") is not one an image can have, or nothing when it is: right before left or bottom
// above top, or a side over 2^30 pixels (in 64 bits). An empty rectangle passes.
std::optional<std::string> ImageRectangleProblem(const std::string& what, int32_t left, int32_t top, int32_t right,
                                                 int32_t bottom);
