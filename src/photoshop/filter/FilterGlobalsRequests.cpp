// The run object's answers to the application's pixel, mask and colour requests.
//
// Every request names a shared buffer the application made and describes a tile in it. Before
// any memory is touched, the request is checked: the buffer's name is the expected word
// followed by the run's base name (and an optional counter), a plain file name; the rectangle
// has a positive size without overflow; samples are 1 or 2 bytes, 1 to 5 per pixel; the row
// stride holds a row and is a multiple of 4; the rows fit the buffer's payload; and the layout
// is one the copy can use. A request that fails any of these is answered -1 (17, 19, 21, 33)
// with nothing written; a colour correction (35) is answered 0 with both buffers untouched, as
// on a host that cannot correct.
//
// The application may shrink a buffer's file while a request is served: every copy to or from a
// buffer checks the file first and runs guarded (SharedAccessGuard.h), and a copy that fails
// answers the request -1 (a correction stays untouched). The host never gets a pointer into a
// shared buffer: what it reads is copied out first.
#include "photoshop/filter/FilterGlobals.h"

#include "imaging/Image.h"
#include "imaging/Masking.h"
#include "photoshop/filter/PluginGlobals.h"
#include "photoshop/filter/TWPhotoshopUtil.h"
#include "platform/hostapi/PluginServices.h"
#include "pluginlink/ipc/MessageChecks.h"
#include "pluginlink/ipc/SharedAccessGuard.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kRefused = -1;
constexpr int kMaxSamplingRate = 1 << 14;

template <class Message>
const Message& As(const msgBase* message)
{
    return *reinterpret_cast<const Message*>(message);
}

IntRect RectFromWire(const int32_t* field) { return IntRect(field[0], field[2], field[1], field[3]); }

// The layout a request gives, checked against the payload of its buffer; the project's limits
// are narrower than the transport's: 1 or 2 bytes a sample, 1 to 5 samples a pixel.
bool LayoutFits(int32_t left, int32_t right, int32_t top, int32_t bottom, int32_t rowBytes, int32_t bytesPerSample,
                int32_t samplesPerPixel, int64_t payload)
{
    if (bytesPerSample != 1 && bytesPerSample != 2)
        return false;
    if (samplesPerPixel < 1 || samplesPerPixel > 5)
        return false;
    WirePixelLayout layout;
    layout.left = left;
    layout.right = right;
    layout.top = top;
    layout.bottom = bottom;
    layout.rowBytes = rowBytes;
    layout.bytesPerSample = bytesPerSample;
    layout.samplesPerPixel = samplesPerPixel;
    return !PixelLayoutProblem(layout, payload);
}

// A view of the tile at the start of the holder's payload.
TWImageBuffer TileView(const IPCMemoryBuffer& holder, const IntRect& rect, int32_t rowBytes, int32_t bytesPerSample,
                       int32_t samplesPerPixel)
{
    return TWImageBuffer(holder.GetAddress(), rowBytes, rect, bytesPerSample, samplesPerPixel);
}

// A view of the host's input or output data as it now stands.
bool HostView(TWImageBuffer& view, void* data, int32_t rowBytes, const IntRect& rect, int samples)
{
    if (!data || rect.IsEmpty() || samples < 1)
        return false;
    view = TWImageBuffer(data, rowBytes, rect, TWPhotoshopUtil::BytesPerChannel(), samples);
    return true;
}

template <class Reply>
Reply WithValue(int32_t value)
{
    Reply reply;
    reply.value = value;
    return reply;
}

} // namespace

bool FilterGlobals::CheckedName(const char* nameField, const char* word, std::string& name) const
{
    const std::string prefix = std::string(word) + baseName();
    const auto checked = CheckedBufferName(nameField, prefix);
    if (!checked)
        return false;
    // After the word and base name only the holder's counter may follow.
    if (checked->find_first_not_of("0123456789", prefix.size()) != std::string::npos)
        return false;
    name = *checked;
    return true;
}

bool FilterGlobals::Reopen(IPCMemoryBuffer& holder, const char* nameField, const char* word, bool reopen)
{
    std::string name;
    if (!CheckedName(nameField, word, name))
        return false;
    if (reopen || holder.fileName() != name || !holder.GetAddress()) {
        try {
            holder.openExisting(name);
        } catch (const InterProcessException& error) {
            TW_WriteToConsoleIPC(error.what());
            return false;
        }
    }
    return true;
}

// ---- 16: an input tile -------------------------------------------------------------------------

void FilterGlobals::ProcessReadScaledInputPixels(msgBase* message)
{
    const auto& request = As<msgReadScaledInputPixels>(message);
    auto answer = [this](int32_t result,
                         const char* why = "Refused an input tile request that does not fit its buffer.") {
        if (result == kRefused)
            TW_WriteToConsoleIPC(why);
        const auto reply = WithValue<msgReadScaledInputPixelsResponse>(result);
        sendResponse(&reply, sizeof reply);
    };
    if (!Reopen(inPixelsBuffer, request.bufferName, "In", request.reopen != 0))
        return answer(kRefused);
    const int32_t r[4] = {request.rect[0], request.rect[1], request.rect[2], request.rect[3]};
    const int documentBytes = TWPhotoshopUtil::BytesPerChannel();
    const int channels = TWPhotoshopUtil::InputChannels();
    const bool to8Bits = request.deliverAs8Bit != 0 && documentBytes == 2;
    if (!LayoutFits(r[0], r[1], r[2], r[3], request.rowBytes, request.bytesPerSample, request.samplesPerPixel,
                    inPixelsBuffer.GetSize()) ||
        request.samplingRate < 1 || request.samplingRate > kMaxSamplingRate ||
        request.bytesPerSample != (to8Bits ? 1 : documentBytes) || request.samplesPerPixel != channels)
        return answer(kRefused);
    const IntRect rect = RectFromWire(r);
    // The tile's pages mapped at once rather than a fault each in the copy below.
    inPixelsBuffer.Prefault(int64_t(request.rowBytes) * rect.Height());

    FilterRecord* record = gFilterRecord;
    TWPhotoshopUtil::ClearImageRequests();
    record->inLoPlane = 0;
    record->inHiPlane = static_cast<int16_t>(channels - 1);
    record->inputRate = request.samplingRate << 16;
    TWPhotoshopUtil::SetInRect(rect);
    int32_t result = TWPhotoshopUtil::SafeAdvanceState();
    if (result == 0) {
        bool copied = true;
        TWImageBuffer source;
        if (HostView(source, record->inData, record->inRowBytes, TWPhotoshopUtil::GetInRect(), channels)) {
            TWImageBuffer destination =
                TileView(inPixelsBuffer, rect, request.rowBytes, request.bytesPerSample, request.samplesPerPixel);
            if (to8Bits) {
                const Image<unsigned short> wide(TWPhotoshopUtil::InputOrganization(), source);
                PixelOrganization organization(request.colorSpace8, request.channels8, request.hasOpacity8 != 0);
                if (organization.samplesPerPixel != request.samplesPerPixel)
                    organization = TWPhotoshopUtil::InputOrganization();
                Image<unsigned char> narrow(organization, destination);
                copied = inPixelsBuffer.Intact() &&
                         RunGuardedSharedAccess([&] { TWImageUtils::CopyRegionToByte<unsigned short>(wide, narrow); });
            } else {
                copied = inPixelsBuffer.Intact() &&
                         RunGuardedSharedAccess([&] { destination.CopyFrom(source.Rect(), source); });
            }
        }
        TWPhotoshopUtil::ClearImageRequests();
        result = TWPhotoshopUtil::SafeAdvanceState();
        if (!copied)
            return answer(kRefused, "The application's input buffer shrank while a tile was written into it.");
    } else {
        TWPhotoshopUtil::ClearImageRequests();
    }
    answer(result);
}

// ---- 18: a mask tile ---------------------------------------------------------------------------

int FilterGlobals::ReadMaskPixels(const msgReadScaledMaskPixels& request)
{
    if (!Reopen(maskPixelsBuffer, request.bufferName, "MaskBuffer", request.reopen != 0))
        return kRefused;
    if (!LayoutFits(request.rect[0], request.rect[1], request.rect[2], request.rect[3], request.rowBytes,
                    request.bytesPerSample, request.samplesPerPixel, maskPixelsBuffer.GetSize()) ||
        request.samplesPerPixel != 1)
        return kRefused;
    const IntRect rect = RectFromWire(request.rect);
    TWImageBuffer destination = TileView(maskPixelsBuffer, rect, request.rowBytes, request.bytesPerSample, 1);
    const int documentBytes = maskBuffer->BytesPerSample();
    if (request.bytesPerSample == documentBytes) {
        const bool copied = maskPixelsBuffer.Intact() &&
                            RunGuardedSharedAccess([&] { destination.CopyFrom(rect, *maskBuffer); });
        return copied ? 0 : kRefused;
    }
    if (request.bytesPerSample == 1 && documentBytes == 2) {
        const PixelOrganization single(PixelOrganization::kColorSpaceAny, 1, false);
        const Image<unsigned short> wide(single, *maskBuffer);
        Image<unsigned char> narrow(single, destination);
        const bool copied = maskPixelsBuffer.Intact() && RunGuardedSharedAccess([&] {
                                TWImageUtils::CopyRegionToByte<unsigned short>(wide, narrow);
                            });
        return copied ? 0 : kRefused;
    }
    // A 16-bit tile of an 8-bit mask (or a float mask) is nothing the application asks for.
    return kRefused;
}

void FilterGlobals::ProcessReadScaledMaskPixels(msgBase* message)
{
    const auto& request = As<msgReadScaledMaskPixels>(message);
    msgReadScaledMaskPixelsResponse reply;
    reply.result = 0;
    reply.maskDelivered = 0;
    if (request.noMaskWanted == 0 && maskBuffer) {
        reply.result = ReadMaskPixels(request);
        reply.maskDelivered = reply.result == 0 ? 1 : 0;
    }
    sendResponse(&reply, sizeof reply);
}

// ---- 20: an output tile ------------------------------------------------------------------------

namespace {

// Copies the colour samples of each tile pixel into the host pixel at the host's colour
// positions, leaving the host's transparency sample as it is.
template <typename T>
void CopyColourSamples(const TWImageBuffer& hostView, const PixelOrganization& hostOrganization,
                       const TWImageBuffer& tile, const IntRect& rect)
{
    const IntRect area = rect.Intersection(hostView.Rect()).Intersection(tile.Rect());
    if (area.IsEmpty())
        return;
    const int channels = hostOrganization.colorChannels;
    const int first = hostOrganization.hasOpacity && hostOrganization.opacityLast == 0 ? 1 : 0;
    for (int y = area.top; y < area.bottom; ++y) {
        const T* from = reinterpret_cast<const T*>(tile.PixelAddress(area.left, y));
        T* to = reinterpret_cast<T*>(hostView.PixelAddress(area.left, y));
        for (int x = area.left; x < area.right; ++x) {
            for (int c = 0; c < channels; ++c)
                to[first + c] = from[first + c];
            from += tile.SamplesPerPixel();
            to += hostView.SamplesPerPixel();
        }
    }
}

} // namespace

void FilterGlobals::ProcessWriteOutputPixels(msgBase* message)
{
    const auto& request = As<msgWriteOutputPixels>(message);
    auto acknowledge = [this](int32_t result,
                              const char* why = "Refused an output tile that does not fit its buffer or the layer.") {
        if (result == kRefused)
            TW_WriteToConsoleIPC(why);
        sendMessage(WithValue<msgWriteOutputPixelsResponse>(result));
    };
    const int outputs = TWPhotoshopUtil::OutputChannels();
    const int documentBytes = TWPhotoshopUtil::BytesPerChannel();
    if (!Reopen(outPixelsBuffer, request.bufferName, "OutData", request.reopen != 0))
        return acknowledge(kRefused);
    // The tile has every output plane, or the colour planes alone of a layer with transparency.
    const PixelOrganization organization = TWPhotoshopUtil::InputOrganization();
    const bool coloursOnly = request.samplesPerPixel == outputs - 1 && organization.hasOpacity &&
                             organization.colorChannels == request.samplesPerPixel;
    if (!LayoutFits(request.rect[0], request.rect[1], request.rect[2], request.rect[3], request.rowBytes,
                    request.bytesPerSample, request.samplesPerPixel, outPixelsBuffer.GetSize()) ||
        request.bytesPerSample != documentBytes || (request.samplesPerPixel != outputs && !coloursOnly))
        return acknowledge(kRefused); // a tile of another layout would write nothing
    const IntRect rect = RectFromWire(request.rect);
    const TWImageBuffer tile =
        TileView(outPixelsBuffer, rect, request.rowBytes, request.bytesPerSample, request.samplesPerPixel);
    outPixelsBuffer.Prefault(int64_t(request.rowBytes) * rect.Height());

    FilterRecord* record = gFilterRecord;
    TWPhotoshopUtil::ClearImageRequests();
    record->outLoPlane = 0;
    record->outHiPlane = static_cast<int16_t>(outputs - 1);
    TWPhotoshopUtil::SetOutRect(rect);
    int32_t result = TWPhotoshopUtil::SafeAdvanceState();
    if (result != 0) {
        TWPhotoshopUtil::ClearImageRequests();
        return acknowledge(result);
    }
    TWImageBuffer destination;
    bool copied = true;
    if (HostView(destination, record->outData, record->outRowBytes, TWPhotoshopUtil::GetOutRect(), outputs)) {
        copied = outPixelsBuffer.Intact() && RunGuardedSharedAccess([&] {
                     if (request.samplesPerPixel == outputs) {
                         destination.CopyFrom(rect, tile);
                     } else {
                         if (documentBytes == 1)
                             CopyColourSamples<unsigned char>(destination, organization, tile, rect);
                         else
                             CopyColourSamples<unsigned short>(destination, organization, tile, rect);
                     }
                 });
    }
    TWPhotoshopUtil::ClearImageRequests();
    result = TWPhotoshopUtil::SafeAdvanceState();
    if (!copied)
        return acknowledge(kRefused, "The application's output buffer shrank while a tile was read from it.");
    acknowledge(result);
}

// ---- 30, 31, 32: colours -----------------------------------------------------------------------

void FilterGlobals::ProcessPickColor(msgBase* message)
{
    const auto& request = As<msgColorPick>(message);
    msgColorPickResponse reply;
    reply.result = 1;
    ColorServicesInfo info{};
    info.infoSize = sizeof info;
    info.selector = kColorServicesChooseColor;
    info.sourceSpace = static_cast<int16_t>(TWPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(request.colorSpace));
    info.resultSpace = -1;
    std::copy(request.color, request.color + 4, info.colorComponents);
    HideWindow();
    LumiPlugin_BringHostToFront();
    int result = TWPhotoshopUtil::SafeColorServices(&info);
    ShowWindow();
    if (result == 0) {
        const int16_t chosen = info.resultSpace;
        if (chosen == 1 || chosen == 3 || chosen == 5 || chosen == 6) { // HSB, Lab, HSL, XYZ
            ColorServicesInfo convert{};
            convert.infoSize = sizeof convert;
            convert.selector = kColorServicesConvertColor;
            convert.sourceSpace = chosen;
            convert.resultSpace = kColorServicesRGB;
            std::copy(info.colorComponents, info.colorComponents + 4, convert.colorComponents);
            result = TWPhotoshopUtil::SafeColorServices(&convert);
            info = convert;
        }
    }
    if (result == 0) {
        reply.colorSpace = static_cast<uint8_t>(TWPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(info.resultSpace));
        std::copy(info.colorComponents, info.colorComponents + 4, reply.color);
        reply.result = 0;
    }
    sendResponse(&reply, sizeof reply);
}

void FilterGlobals::ProcessConvertColor(msgBase* message)
{
    auto reply = As<msgConvertColor>(message);
    const int16_t from = static_cast<int16_t>(TWPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(reply.sourceSpace));
    const int16_t to = static_cast<int16_t>(TWPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(reply.destinationSpace));
    int16_t out[4] = {};
    TWPhotoshopUtil::Convert_Color(from, reply.components, to, out);
    std::copy(out, out + 4, reply.components);
    reply.result = 0;
    sendResponse(&reply, sizeof reply);
}

void FilterGlobals::ProcessConverByteImageColorSpace(msgBase* message)
{
    const auto& request = As<msgConverByteImageColorSpace>(message);
    auto answer = [this](int32_t result) {
        const auto reply = WithValue<msgConverByteImageColorSpaceResponse>(result);
        sendResponse(&reply, sizeof reply);
    };
    std::string name;
    if (!CheckedName(request.bufferName, "imagecnvcolor", name))
        return answer(kRefused);
    IPCMemoryBuffer holder(true);
    try {
        holder.openExisting(name);
    } catch (const InterProcessException& error) {
        TW_WriteToConsoleIPC(error.what());
        return answer(kRefused);
    }
    const PixelOrganization source(request.sourceSpace, request.sourceChannels, request.sourceOpacity != 0);
    const PixelOrganization target(request.targetSpace, request.targetChannels, request.targetOpacity != 0);
    if (!LayoutFits(request.rect[0], request.rect[1], request.rect[2], request.rect[3], request.rowBytes,
                    request.bytesPerSample, request.samplesPerPixel, holder.GetSize()) ||
        request.bytesPerSample != 1 || source.samplesPerPixel != request.samplesPerPixel ||
        target.samplesPerPixel < 1 || target.samplesPerPixel > 5)
        return answer(kRefused);
    const IntRect rect = RectFromWire(request.rect);
    // Converted in private memory: the conversion calls the host, which must not read a buffer
    // the application could shrink meanwhile.
    const TWImageBuffer view = TileView(holder, rect, request.rowBytes, 1, request.samplesPerPixel);
    TWImageBuffer pixels(rect, 1, request.samplesPerPixel);
    if (!holder.Intact() || !RunGuardedSharedAccess([&] { pixels.CopyFrom(rect, view); }))
        return answer(kRefused);
    ImagePtr<unsigned char> image = std::make_shared<Image<unsigned char>>(source, pixels);
    const TWResult result = TWPhotoshopUtil::ConvertByteImageColorSpace(image, target);
    if (result == 0 && image) {
        // The converted rows go back to the buffer's start, packed at the converted image's own
        // row length; they must fit the payload too.
        const TWImageBuffer& converted = image->Buffer();
        const int64_t rowLength = (int64_t(rect.Width()) * converted.SamplesPerPixel() + 3) & ~int64_t(3);
        if (rowLength * rect.Height() > holder.GetSize() || converted.Data() == nullptr)
            return answer(kRefused);
        auto* out = static_cast<unsigned char*>(holder.GetAddress());
        const size_t rowBytes = static_cast<size_t>(rect.Width()) * static_cast<size_t>(converted.SamplesPerPixel());
        const bool written = holder.Intact() && RunGuardedSharedAccess([&] {
                                 for (int y = 0; y < rect.Height(); ++y)
                                     std::memcpy(out + y * rowLength, converted.RowAddress(rect.top + y), rowBytes);
                             });
        if (!written)
            return answer(kRefused);
    }
    answer(result);
}

// ---- 34: display correction --------------------------------------------------------------------

void FilterGlobals::ProcessColorCorrect(msgBase* message)
{
    const auto& request = As<msgColorCorrect>(message);
    if (hostIsPhotoshop12)
        ProcessColorCorrectCocoa(request);
    const auto reply = WithValue<msgColorCorrectResponse>(0);
    sendResponse(&reply, sizeof reply);
}


void FilterGlobals::ProcessColorCorrectCocoa(const msgColorCorrect& request)
{
    // The application names its two correction buffers "CCOutBuffer" (the tile) and
    // "CCInBuffer" (the result); either word is accepted for either field.
    auto reopen = [this](IPCMemoryBuffer& holder, const char* field, bool again) {
        std::string name;
        if (!CheckedName(field, "CCOutBuffer", name) && !CheckedName(field, "CCInBuffer", name))
            return false;
        if (again || holder.fileName() != name || !holder.GetAddress()) {
            try {
                holder.openExisting(name);
            } catch (const InterProcessException& error) {
                TW_WriteToConsoleIPC(error.what());
                return false;
            }
        }
        return true;
    };
    const bool inPlace = request.inPlace != 0;
    if (!reopen(colorCorrectInBuffer, request.sourceName, request.reopenSource != 0))
        return;
    if (!inPlace && !reopen(colorCorrectOutBuffer, request.destinationName, request.reopenDestination != 0))
        return;
    const PixelOrganization organization(request.colorSpace, request.channels, request.hasOpacity != 0);
    if (!LayoutFits(request.left, request.right, request.top, request.bottom, request.rowBytes, request.bytesPerSample,
                    request.samplesPerPixel, colorCorrectInBuffer.GetSize()) ||
        request.bytesPerSample != 1 || organization.samplesPerPixel != request.samplesPerPixel)
        return;
    const IntRect rect(request.left, request.top, request.right, request.bottom);
    const int width = rect.Width(), height = rect.Height();
    const int64_t bitmapBytes = int64_t(width) * height * 4;
    if (inPlace) {
        // Red, green, blue per pixel at the request's stride: within the input's rows already
        // (a stride holds at least samples-per-pixel bytes; three are needed).
        if (request.samplesPerPixel < 3)
            return;
    } else if (bitmapBytes > colorCorrectOutBuffer.GetSize()) {
        return;
    }
    FilterRecord* record = gFilterRecord;
    if (!record || !record->displayPixels)
        return;

    if (!displayContext || displayRect[2] != width || displayRect[3] != height) {
        displayContext = false;
        displayMemory = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(bitmapBytes));
        displayRect[0] = displayRect[1] = 0;
        displayRect[2] = width;
        displayRect[3] = height;
        displayContext = true;
        ++displayBitmapsMade;
    }
    unsigned int profileSize = 0;
    const unsigned char* profile = LumiPlugin_DisplayIccProfile(&profileSize);
    DisplayBitmapContext bitmap{displayMemory->data(), width, height, width * 4, profile, profileSize};

    PSPixelMap map{};
    map.version = 0;
    map.bounds = {rect.top, rect.left, rect.bottom, rect.right};
    map.imageMode = TWPhotoshopUtil::PixelOrgSpaceToImageMode(request.colorSpace);
    map.rowBytes = request.rowBytes;
    map.colBytes = organization.samplesPerPixel;
    map.planeBytes = 1;
    // The host reads a private copy of the tile.
    std::vector<unsigned char> tile(static_cast<size_t>(int64_t(request.rowBytes) * height));
    const auto* shared = static_cast<const unsigned char*>(colorCorrectInBuffer.GetAddress());
    if (!colorCorrectInBuffer.Intact() ||
        !RunGuardedSharedAccess([&] { std::memcpy(tile.data(), shared, tile.size()); }))
        return;
    map.baseAddr = tile.data();
    const VRect source = {rect.top, rect.left, rect.bottom, rect.right};
    DisplayPlatformContext platform{&bitmap, source};
    if (record->displayPixels(&map, &source, 0, 0, &platform) != kHostNoErr || displayMemory->empty())
        return;

    const unsigned char* bits = displayMemory->data();
    if (inPlace) {
        auto* input = static_cast<unsigned char*>(colorCorrectInBuffer.GetAddress());
        if (!colorCorrectInBuffer.Intact())
            return;
        (void)RunGuardedSharedAccess([&] {
            for (int y = 0; y < height; ++y) {
                const unsigned char* from = bits + int64_t(height - 1 - y) * width * 4;
                unsigned char* to = input + int64_t(y) * request.rowBytes;
                for (int x = 0; x < width; ++x) {
                    to[x * 3 + 0] = from[x * 4 + 1];
                    to[x * 3 + 1] = from[x * 4 + 2];
                    to[x * 3 + 2] = from[x * 4 + 3];
                }
            }
        });
        return;
    }
    auto* output = static_cast<unsigned char*>(colorCorrectOutBuffer.GetAddress());
    if (!colorCorrectOutBuffer.Intact())
        return;
    (void)RunGuardedSharedAccess([&] {
        for (int y = 0; y < height; ++y) {
            const unsigned char* from = bits + int64_t(height - 1 - y) * width * 4;
            const unsigned char* in = tile.data() + int64_t(y) * request.rowBytes;
            unsigned char* to = output + int64_t(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                to[x * 4 + 0] = from[x * 4 + 3];
                to[x * 4 + 1] = from[x * 4 + 2];
                to[x * 4 + 2] = from[x * 4 + 1];
                to[x * 4 + 3] = organization.hasOpacity
                                    ? in[x * organization.samplesPerPixel + organization.colorChannels]
                                    : 255;
            }
        }
    });
}
