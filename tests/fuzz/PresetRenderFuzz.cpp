// A preset document rendered over a small image: whatever the preset holds, the render ends in
// bounded time and memory, without undefined behaviour, and either succeeds or fails cleanly.
// The first byte picks 8 or 16 bits and the filter mode the preset starts from.
#include "FuzzSupport.h"

#include "filter/XMLSettingReader.h"
#include "imaging/TWImageBuffer.h"
#include "render/TWProcess.h"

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
    if (!XMLSettingReader().ReadSettingsFromXMLString(fuzz::Text(data + 1, size - 1), map))
        return 0;
    const FilterParameters parameters(map);

    const std::shared_ptr<TWImageBuffer> input = Picture(bytes);
    const auto output = std::make_shared<TWImageBuffer>(input->Rect(), bytes, 3);
    const IntRect area = input->Rect();
    const PixelOrganization organization(PixelOrganization::kColorSpaceRGB, 3, false);
    TWProcess::ProcessConfiguration configuration(nullptr, nullptr, fuzz::MakeFilter(), 1.0, true, parameters, true,
                                                  false, false, organization, area, area, area, 7,
                                                  PreviewParameters::FinalRender, input, output, nullptr, nullptr);
    configuration.SetTaskCount(1);
    (void)TWProcess::ProcessImage(configuration);
    return 0;
}
