// A preset rendered over a small image: whatever the preset holds, the render ends in bounded
// time and memory, without undefined behaviour, and either succeeds or fails cleanly. The first
// byte picks 8 or 16 bits, the filter mode the preset starts from, and how the rest is read: as
// a preset document, or as values given directly (as a peer or the editor would set them), each
// a key index byte followed by an int (4 bytes), a double (8), a flag (1) or a text (length
// byte and bytes), by the key's registered type.
#include "FuzzSupport.h"

#include "filter/params/ParameterTypeRegistry.h"
#include "filter/XMLSettingReader.h"
#include "imaging/TWImageBuffer.h"
#include "render/TWProcess.h"

#include <algorithm>
#include <cstring>

namespace {

std::shared_ptr<TWImageBuffer> Picture(int bytes)
{
    const IntRect area(0, 0, 40, 28);
    auto buffer = std::make_shared<TWImageBuffer>(area, bytes, 3);
    for (int y = 0; y < area.bottom; ++y)
        for (int x = 0; x < area.right; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = (x * (7 + 3 * c) + y * (13 - 2 * c)) & 0xFF;
                unsigned char* p = buffer->PixelAddress(x, y) + c * bytes;
                if (bytes == 1) {
                    *p = static_cast<unsigned char>(v);
                } else {
                    const unsigned short w = static_cast<unsigned short>(v * 128);
                    std::memcpy(p, &w, sizeof w);
                }
            }
    return buffer;
}

// Reads values given directly; false when the input ends inside a value.
void ReadValues(const uint8_t* data, size_t size, FilterParametersMap& map)
{
    const QList<int> keys = map.keys();
    size_t at = 0;
    while (at < size && !keys.isEmpty()) {
        const int key = keys[data[at++] % keys.size()];
        switch (ParameterTypeRegistry::single.GetTypeForKey(key)) {
        case QMetaType::Int: {
            int32_t v = 0;
            if (size - at < sizeof v)
                return;
            std::memcpy(&v, data + at, sizeof v);
            at += sizeof v;
            map.insert(key, int(v));
            break;
        }
        case QMetaType::Double: {
            double v = 0;
            if (size - at < sizeof v)
                return;
            std::memcpy(&v, data + at, sizeof v);
            at += sizeof v;
            map.insert(key, v);
            break;
        }
        case QMetaType::Bool:
            if (at >= size)
                return;
            map.insert(key, bool(data[at++] & 1));
            break;
        case QMetaType::QString: {
            if (at >= size)
                return;
            const size_t wanted = data[at++];
            const size_t length = std::min(wanted, size - at);
            map.insert(key, fuzz::Text(data + at, length));
            at += length;
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::MakeFilter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int bytes = (data[0] & 1) ? 2 : 1;
    FilterParametersMap map = fuzz::Defaults((data[0] & 2) ? Keys::l4bw : Keys::l4cf);
    if (data[0] & 4)
        ReadValues(data + 1, size - 1, map);
    else if (!XMLSettingReader().ReadSettingsFromXMLString(fuzz::Text(data + 1, size - 1), map))
        return 0;
    const FilterParameters parameters(map);

    const std::shared_ptr<TWImageBuffer> input = Picture(bytes);
    const auto output = std::make_shared<TWImageBuffer>(input->Rect(), bytes, 3);
    const IntRect area = input->Rect();
    const PixelOrganization organization(PixelOrganization::kColorSpaceRGB, 3, false);
    TWProcess::ProcessConfiguration configuration({.filter = fuzz::MakeFilter(),
                                                   .parameters = parameters,
                                                   .standAlone = true,
                                                   .organization = organization,
                                                   .layerArea = area,
                                                   .selectionArea = area,
                                                   .documentArea = area,
                                                   .randomSeed = 7,
                                                   .inputBuffer = input,
                                                   .outputBuffer = output});
    configuration.SetTaskCount(1);
    (void)TWProcess::ProcessImage(configuration);
    return 0;
}
