/*
 * Defines each protocol message as a struct layered on msgBase through msgOf, which stamps the
 * selector in its constructor. Messages of the same shape (selector only, selector and an int, a
 * buffer name) are templates instantiated per selector. Field comments give byte offsets. The
 * assertions at the end turn any change of size or offset into a compile error, so an edited field
 * must be matched by its assertion and rebuilt into both programs.
 */
#pragma once
// The message set of the plug-in protocol: selectors 0 to 37, each message a plain structure
// that starts with its int32 selector, laid out with natural alignment in native byte order and
// sent in one 768-byte slot. Both programs are built from this header, and the static_asserts
// pin every size and offset of the wire format.
//
// Rectangles travel as left, right, top, bottom (right and bottom exclusive). char[32] fields
// hold the zero-terminated name of a named shared buffer; the two UTF-16 texts (the document
// name at 11, the new layer's name at 71) sit at odd offsets and are therefore byte arrays.
// u8 fields are flags (0 or 1) or small codes. A receiver reads only the fields listed for its
// message; MessageChecks.h checks names and pixel layouts before anything uses them.

#include <cstddef>
#include <cstdint>

// Every message derives from it, so the selector is at offset 0 of each, which the 4-byte size of
// the selector-only messages pins.
struct msgBase
{
    // The values are explicit because they are wire numbers. No enumerator has the value 26, so
    // the values jump from kQuit to kDetaching.
    enum enSelector : int32_t {
        kPing = 0,
        kPingResponse = 1,
        kSendEnvironment = 2,
        kSendOneImage = 3,
        kUpdateOneImage = 4,
        kOnOK = 5,
        kOnCancel = 6,
        kShowUI = 7,
        kHideUI = 8,
        kBringToFront = 9,
        kSetParameters = 10,
        kSetParametersResponse = 11,
        kGetParameters = 12,
        kGetParametersResponse = 13,
        kGetParametersSize = 14,
        kGetParametersSizeResponse = 15,
        kReadScaledInputPixels = 16,
        kReadScaledInputPixelsResponse = 17,
        kReadScaledMaskPixels = 18,
        kReadScaledMaskPixelsResponse = 19,
        kWriteOutputPixels = 20,
        kWriteOutputPixelsResponse = 21,
        kApplyingInNewLayer = 22,
        kRenderAll = 23,
        kFinishedRenderingImage = 24,
        kQuit = 25,
        kDetaching = 27,
        kGetNewLayerParameters = 28,
        kGetNewLayerParametersResponse = 29,
        kColorPick = 30,
        kConvertColor = 31,
        kConverByteImageColorSpace = 32,
        kConverByteImageColorSpaceResponse = 33,
        kColorCorrect = 34,
        kColorCorrectResponse = 35,
        kProgressAndAbort = 36,
        kRequestRefused = 37,
    };
    int32_t selector;
};

// The largest message and the slot every message travels in.
inline constexpr size_t kMaxMessageBytes = 576;
// msgSendOneImage is the 576-byte largest message, and a slot of 768 holds it. A queue built with
// a smaller message size refuses longer sends, since timed_send rejects a length over it.
inline constexpr size_t kMessageSlotBytes = 768;
// Matches every char[32] field. CheckedBufferName and PutBufferName bound themselves by it, so a
// name has at most 31 characters.
inline constexpr size_t kBufferNameBytes = 32;

// The start of every message: its selector, set on construction and named by kSelector (the
// selector a reply is checked against). A message adds its fields after it.
template <int32_t Selector>
struct msgOf : msgBase
{
    static constexpr int32_t kSelector = Selector;
    // The user-provided constructor makes every message a non-aggregate: fields are set after
    // construction, not through a braced list.
    msgOf() { selector = Selector; }
};

// Messages that carry nothing but their selector.
template <int32_t Selector>
using msgSelectorOnly = msgOf<Selector>;
using msgPing = msgSelectorOnly<msgBase::kPing>;
using msgPingResponse = msgSelectorOnly<msgBase::kPingResponse>;
using msgOnOK = msgSelectorOnly<msgBase::kOnOK>;
using msgOnCancel = msgSelectorOnly<msgBase::kOnCancel>;
using msgShowUI = msgSelectorOnly<msgBase::kShowUI>;
using msgHideUI = msgSelectorOnly<msgBase::kHideUI>;
using msgBringToFront = msgSelectorOnly<msgBase::kBringToFront>;
using msgRenderAll = msgSelectorOnly<msgBase::kRenderAll>;
using msgQuit = msgSelectorOnly<msgBase::kQuit>;
using msgGetNewLayerParameters = msgSelectorOnly<msgBase::kGetNewLayerParameters>;
using msgGetParametersSize = msgSelectorOnly<msgBase::kGetParametersSize>;

// Messages of a selector and one int32.
template <int32_t Selector>
struct msgSelectorAndInt : msgOf<Selector>
{
    // At offset 4, which makes every message of this shape 8 bytes.
    int32_t value = 0;
};
using msgSetParametersResponse = msgSelectorAndInt<msgBase::kSetParametersResponse>;     // reserved, 0
using msgGetParametersResponse = msgSelectorAndInt<msgBase::kGetParametersResponse>;     // result
using msgGetParametersSizeResponse = msgSelectorAndInt<msgBase::kGetParametersSizeResponse>; // length
using msgReadScaledInputPixelsResponse = msgSelectorAndInt<msgBase::kReadScaledInputPixelsResponse>; // host result
using msgWriteOutputPixelsResponse = msgSelectorAndInt<msgBase::kWriteOutputPixelsResponse>; // host result
using msgDetaching = msgSelectorAndInt<msgBase::kDetaching>;                             // seconds
using msgConverByteImageColorSpaceResponse = msgSelectorAndInt<msgBase::kConverByteImageColorSpaceResponse>;
using msgColorCorrectResponse = msgSelectorAndInt<msgBase::kColorCorrectResponse>;

// Fourteen u8 flags fill offsets 4 to 17, the two int16 arrays take 18 to 33, and int32 alignment
// pads the total to 36.
struct msgSendEnvironment : msgOf<msgBase::kSendEnvironment>
{
    uint8_t standAlone = 0;            // 4
    // Default values go out as written here when a sender leaves them alone.
    uint8_t reserved5 = 1;             // 5
    uint8_t reserved6 = 1;             // 6
    uint8_t reserved7 = 0;             // 7
    uint8_t outputOnNewLayer = 0;      // 8
    uint8_t reserved9 = 0;             // 9
    uint8_t imagesMayBeRemoved = 0;    // 10
    uint8_t reserved11 = 1;            // 11
    uint8_t autoSelecting = 0;         // 12
    uint8_t uniformlyMaxMask = 0;      // 13
    uint8_t hostProvidedParameters = 0; // 14
    uint8_t inSmartLayer = 0;          // 15
    uint8_t playedBackInAction = 0;    // 16
    uint8_t reserved17 = 1;            // 17
    int16_t background[4] = {};        // 18
    int16_t foreground[4] = {};        // 26
};

// documentName ends at 522, so layerArea is aligned up to 524. The three u8 fields end at 575, and
// padding makes 576, the size kMaxMessageBytes gives.
struct msgSendOneImage : msgOf<msgBase::kSendOneImage>
{
    int32_t imageId = 0;               // 4
    // ImageModeProblem takes this, colorSpace and channels.
    uint8_t bytesPerChannel = 0;       // 8
    uint8_t maskCopyExists = 0;        // 9
    uint8_t selectionExists = 0;       // 10
    // 512 bytes are 256 UTF-16 units.
    uint8_t documentName[512] = {};    // 11, UTF-16 native order, zero-filled
    // The three rectangles are what ImageRectangleProblem checks as "layer", "document" and
    // "selection".
    int32_t layerArea[4] = {};         // 524, left right top bottom
    int32_t documentArea[4] = {};      // 540
    int32_t selectionBox[4] = {};      // 556
    uint8_t colorSpace = 0;            // 572
    uint8_t channels = 0;              // 573
    uint8_t hasOpacity = 0;            // 574
};

// Parameters handed over in a named shared buffer, in both directions.
template <int32_t Selector>
struct msgParametersBuffer : msgOf<Selector>
{
    // A receiver goes through CheckedBufferName before the name is used.
    char bufferName[32] = {};          // 4
};
using msgSetParameters = msgParametersBuffer<msgBase::kSetParameters>;
using msgGetParameters = msgParametersBuffer<msgBase::kGetParameters>;

// Two u8 fields at 24 and 25 are followed by two padding bytes, so rowBytes lands on 28.
// bufferName fills 43 to 74, padded to 76.
struct msgReadScaledInputPixels : msgOf<msgBase::kReadScaledInputPixels>
{
    int32_t rect[4] = {};              // 4
    // A default-built request asks for sampling rate 1.
    int32_t samplingRate = 1;          // 20
    uint8_t deliverAs8Bit = 0;         // 24
    uint8_t reopen = 0;                // 25
    // Together with rect, these have the shape of WirePixelLayout, which PixelLayoutProblem checks
    // against a buffer's size.
    int32_t rowBytes = 0;              // 28
    int32_t bytesPerSample = 0;        // 32
    int32_t samplesPerPixel = 0;       // 36
    uint8_t colorSpace8 = 0;           // 40
    uint8_t channels8 = 0;             // 41
    uint8_t hasOpacity8 = 0;           // 42
    char bufferName[32] = {};          // 43
};

// Three u8 fields at 20 to 22 and one padding byte put rowBytes at 24. unused fills 36 to 43, so
// bufferName starts at 44 and the total is 76.
struct msgReadScaledMaskPixels : msgOf<msgBase::kReadScaledMaskPixels>
{
    int32_t rect[4] = {};              // 4
    uint8_t noMaskWanted = 0;          // 20
    uint8_t reserved = 0;              // 21
    uint8_t reopen = 0;                // 22
    int32_t rowBytes = 0;              // 24
    int32_t bytesPerSample = 0;        // 28
    int32_t samplesPerPixel = 0;       // 32
    uint8_t unused[8] = {};            // 36
    char bufferName[32] = {};          // 44
};

// result at 4 and one flag at 8, padded to 12.
struct msgReadScaledMaskPixelsResponse : msgOf<msgBase::kReadScaledMaskPixelsResponse>
{
    int32_t result = 0;                // 4
    uint8_t maskDelivered = 0;         // 8
};

// bufferName follows hasOpacity directly at 41 and reopen follows it at 73, padded to 76.
struct msgWriteOutputPixels : msgOf<msgBase::kWriteOutputPixels>
{
    int32_t rect[4] = {};              // 4
    int32_t rowBytes = 0;              // 20
    int32_t bytesPerSample = 0;        // 24
    int32_t samplesPerPixel = 0;       // 28
    // An int32 here, where the other messages carry colour space and channels as u8.
    int32_t colorSpace = 0;            // 32
    int32_t channels = 0;              // 36
    uint8_t hasOpacity = 0;            // 40
    char bufferName[32] = {};          // 41
    uint8_t reopen = 0;                // 73
};

// One flag byte after the selector, padded to 8.
struct msgApplyingInNewLayer : msgOf<msgBase::kApplyingInNewLayer>
{
    uint8_t applying = 0;              // 4
};

struct msgFinishedRenderingImage : msgOf<msgBase::kFinishedRenderingImage>
{
    int32_t imageId = 0;               // 4
    int32_t result = 0;                // 8
};

// Two names fill 4 to 67 and three flags fill 68 to 70. layerName takes 71 to 200, padded to 204.
struct msgGetNewLayerParametersResponse : msgOf<msgBase::kGetNewLayerParametersResponse>
{
    char filterName[32] = {};          // 4
    char filterIdentifier[32] = {};    // 36
    uint8_t supportIsNot2 = 0;         // 68
    uint8_t supportIs3 = 0;            // 69
    uint8_t supportIs4 = 0;            // 70
    // 130 bytes are 65 UTF-16 units.
    uint8_t layerName[130] = {};       // 71, UTF-16 native order, at most 64 units + zero
};

// 30: the colour pick request of the plug-in's handler and its reply.
struct msgColorPick : msgOf<msgBase::kColorPick>
{
    uint8_t colorSpace = 0;            // 4
    // One padding byte after colorSpace puts the int16 array at 6.
    int16_t color[4] = {};             // 6
};
// The reply carries the request's selector, kColorPick, so one kSelector serves both. Two padding
// bytes after color put result at 16, for 20 bytes.
struct msgColorPickResponse : msgOf<msgBase::kColorPick>
{
    uint8_t colorSpace = 0;            // 4
    int16_t color[4] = {};             // 6
    int32_t result = 0;                // 16: 0 picked, 1 cancelled or failed
};

struct msgConvertColor : msgOf<msgBase::kConvertColor> // request and reply
{
    uint8_t sourceSpace = 0;           // 4
    int16_t components[4] = {};        // 6
    // Fills bytes 14 and 15, so result sits at 16. destinationSpace at 20 is padded to 24.
    int16_t unused = 0;                // 14
    int32_t result = 0;                // 16
    uint8_t destinationSpace = 0;      // 20
};

// Six u8 fields fill 36 to 41, the name fills 42 to 73, and padding makes 76.
struct msgConverByteImageColorSpace : msgOf<msgBase::kConverByteImageColorSpace>
{
    int32_t rect[4] = {};              // 4
    int32_t rowBytes = 0;              // 20
    int32_t bytesPerSample = 0;        // 24
    int32_t samplesPerPixel = 0;       // 28
    int32_t unused = 0;                // 32
    uint8_t sourceSpace = 0;           // 36
    uint8_t sourceChannels = 0;        // 37
    uint8_t sourceOpacity = 0;         // 38
    uint8_t targetSpace = 0;           // 39
    uint8_t targetChannels = 0;        // 40
    uint8_t targetOpacity = 0;         // 41
    char bufferName[32] = {};          // 42
};

// The rectangle is four named ints rather than an array. The two names fill 39 to 70 and 74 to
// 105, with three flags between them, and padding makes 108.
struct msgColorCorrect : msgOf<msgBase::kColorCorrect>
{
    int32_t left = 0;                  // 4
    int32_t right = 0;                 // 8
    int32_t top = 0;                   // 12
    int32_t bottom = 0;                // 16
    int32_t rowBytes = 0;              // 20
    int32_t bytesPerSample = 0;        // 24
    int32_t samplesPerPixel = 0;       // 28
    int32_t bytesPerPixel = 0;         // 32
    uint8_t colorSpace = 0;            // 36
    uint8_t channels = 0;              // 37
    uint8_t hasOpacity = 0;            // 38
    char sourceName[32] = {};          // 39
    uint8_t reopenSource = 0;          // 71
    uint8_t reopenDestination = 0;     // 72
    uint8_t inPlace = 0;               // 73
    char destinationName[32] = {};     // 74
};

struct msgProgressAndAbort : msgOf<msgBase::kProgressAndAbort>
{
    int32_t done = 0;                  // 4: thousandths, or -1 for an abort question
    // The default total of 1000 matches done counted in thousandths.
    int32_t total = 1000;              // 8
    int32_t unused = 0;                // 12
};

// The answer to a request whose selector the receiver has no handler for (value: that
// selector), on the response queue where a reply would go.
using msgRequestRefused = msgSelectorAndInt<msgBase::kRequestRefused>;

// --- the wire format, pinned --------------------------------------------------------------------
#define LUMI_WIRE(type, bytes) static_assert(sizeof(type) == (bytes), #type " size")
// The message fields live in both msgBase and the derived struct, so the structs are not
// standard-layout and GCC warns on offsetof. The push/pop around the assertions turns that warning
// off for this block only.
#define LUMI_AT(type, field, at) static_assert(offsetof(type, field) == (at), #type "." #field " offset")
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
// Sizes include trailing padding, so a u8 added at the end can leave a size unchanged:
// msgApplyingInNewLayer stays 8. Only an offset assertion catches that.
LUMI_WIRE(msgPing, 4);
LUMI_WIRE(msgPingResponse, 4);
LUMI_WIRE(msgSendEnvironment, 36);
LUMI_AT(msgSendEnvironment, standAlone, 4);
LUMI_AT(msgSendEnvironment, outputOnNewLayer, 8);
LUMI_AT(msgSendEnvironment, imagesMayBeRemoved, 10);
LUMI_AT(msgSendEnvironment, autoSelecting, 12);
LUMI_AT(msgSendEnvironment, playedBackInAction, 16);
LUMI_AT(msgSendEnvironment, background, 18);
LUMI_AT(msgSendEnvironment, foreground, 26);
// Equal to kMaxMessageBytes.
LUMI_WIRE(msgSendOneImage, 576);
LUMI_AT(msgSendOneImage, imageId, 4);
LUMI_AT(msgSendOneImage, bytesPerChannel, 8);
LUMI_AT(msgSendOneImage, selectionExists, 10);
LUMI_AT(msgSendOneImage, documentName, 11);
LUMI_AT(msgSendOneImage, layerArea, 524);
LUMI_AT(msgSendOneImage, documentArea, 540);
LUMI_AT(msgSendOneImage, selectionBox, 556);
LUMI_AT(msgSendOneImage, colorSpace, 572);
LUMI_AT(msgSendOneImage, hasOpacity, 574);
LUMI_WIRE(msgOnOK, 4);
// msgSetParameters and msgGetParameters come from one template and share the 36-byte shape.
LUMI_WIRE(msgSetParameters, 36);
LUMI_AT(msgSetParameters, bufferName, 4);
LUMI_WIRE(msgGetParameters, 36);
LUMI_WIRE(msgSetParametersResponse, 8);
LUMI_WIRE(msgGetParametersResponse, 8);
LUMI_WIRE(msgGetParametersSizeResponse, 8);
LUMI_WIRE(msgReadScaledInputPixels, 76);
LUMI_AT(msgReadScaledInputPixels, samplingRate, 20);
LUMI_AT(msgReadScaledInputPixels, deliverAs8Bit, 24);
LUMI_AT(msgReadScaledInputPixels, reopen, 25);
LUMI_AT(msgReadScaledInputPixels, rowBytes, 28);
LUMI_AT(msgReadScaledInputPixels, samplesPerPixel, 36);
LUMI_AT(msgReadScaledInputPixels, colorSpace8, 40);
LUMI_AT(msgReadScaledInputPixels, hasOpacity8, 42);
LUMI_AT(msgReadScaledInputPixels, bufferName, 43);
LUMI_WIRE(msgReadScaledInputPixelsResponse, 8);
LUMI_WIRE(msgReadScaledMaskPixels, 76);
LUMI_AT(msgReadScaledMaskPixels, noMaskWanted, 20);
LUMI_AT(msgReadScaledMaskPixels, reopen, 22);
LUMI_AT(msgReadScaledMaskPixels, rowBytes, 24);
LUMI_AT(msgReadScaledMaskPixels, samplesPerPixel, 32);
LUMI_AT(msgReadScaledMaskPixels, bufferName, 44);
LUMI_WIRE(msgReadScaledMaskPixelsResponse, 12);
LUMI_AT(msgReadScaledMaskPixelsResponse, maskDelivered, 8);
LUMI_WIRE(msgWriteOutputPixels, 76);
LUMI_AT(msgWriteOutputPixels, rowBytes, 20);
LUMI_AT(msgWriteOutputPixels, colorSpace, 32);
LUMI_AT(msgWriteOutputPixels, hasOpacity, 40);
LUMI_AT(msgWriteOutputPixels, bufferName, 41);
LUMI_AT(msgWriteOutputPixels, reopen, 73);
LUMI_WIRE(msgWriteOutputPixelsResponse, 8);
LUMI_WIRE(msgApplyingInNewLayer, 8);
LUMI_WIRE(msgRenderAll, 4);
LUMI_WIRE(msgFinishedRenderingImage, 12);
LUMI_WIRE(msgQuit, 4);
LUMI_WIRE(msgDetaching, 8);
LUMI_WIRE(msgGetNewLayerParameters, 4);
// 204 includes the three bytes of padding after layerName.
LUMI_WIRE(msgGetNewLayerParametersResponse, 204);
LUMI_AT(msgGetNewLayerParametersResponse, filterIdentifier, 36);
LUMI_AT(msgGetNewLayerParametersResponse, supportIsNot2, 68);
LUMI_AT(msgGetNewLayerParametersResponse, supportIs4, 70);
LUMI_AT(msgGetNewLayerParametersResponse, layerName, 71);
LUMI_WIRE(msgColorPick, 16);
LUMI_AT(msgColorPick, color, 6);
LUMI_WIRE(msgColorPickResponse, 20);
LUMI_AT(msgColorPickResponse, result, 16);
LUMI_WIRE(msgConvertColor, 24);
LUMI_AT(msgConvertColor, components, 6);
LUMI_AT(msgConvertColor, result, 16);
LUMI_AT(msgConvertColor, destinationSpace, 20);
LUMI_WIRE(msgConverByteImageColorSpace, 76);
LUMI_AT(msgConverByteImageColorSpace, sourceSpace, 36);
LUMI_AT(msgConverByteImageColorSpace, targetOpacity, 41);
LUMI_AT(msgConverByteImageColorSpace, bufferName, 42);
LUMI_WIRE(msgConverByteImageColorSpaceResponse, 8);
// The largest message after msgSendOneImage.
LUMI_WIRE(msgColorCorrect, 108);
LUMI_AT(msgColorCorrect, bytesPerPixel, 32);
LUMI_AT(msgColorCorrect, colorSpace, 36);
LUMI_AT(msgColorCorrect, sourceName, 39);
LUMI_AT(msgColorCorrect, reopenSource, 71);
LUMI_AT(msgColorCorrect, inPlace, 73);
LUMI_AT(msgColorCorrect, destinationName, 74);
LUMI_WIRE(msgColorCorrectResponse, 8);
LUMI_WIRE(msgProgressAndAbort, 16);
LUMI_AT(msgProgressAndAbort, total, 8);
// The same 8-byte shape as every selector-and-int message.
LUMI_WIRE(msgRequestRefused, 8);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#undef LUMI_WIRE
#undef LUMI_AT
