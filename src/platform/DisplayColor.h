#pragma once
// Colour management for showing pixels on the screen: the display's ICC profile and an 8-bit RGB
// transform between two profiles (lcms2).

#include <QByteArray>
#include <cstdint>
#include <memory>

namespace lumi::platform {

// The ICC profile that colour managers publish for the screen as the _ICC_PROFILE property of
// the X11 root window of the default screen. Empty when there is no X display (offscreen,
// Wayland without Xwayland) or no profile is set: callers then take the display as sRGB.
QByteArray DisplayIccProfile();

// Transform of packed 8-bit RGB pixels (3 bytes each) from one profile to another, perceptual
// intent. An empty or unreadable profile stands for sRGB; a profile that is not an RGB
// profile (grey, CMYK) counts as unreadable too.
class RgbTransform {
public:
    ~RgbTransform();
    RgbTransform(const RgbTransform&) = delete;
    RgbTransform& operator=(const RgbTransform&) = delete;

    // Null only when lcms2 cannot build a transform even between the fall-back profiles.
    static std::unique_ptr<RgbTransform> Create(const QByteArray& sourceProfile,
                                                const QByteArray& destinationProfile);

    // Converts count pixels from in to out; the two must not overlap. The transform keeps no
    // cache between calls, so one transform may be used by several threads at once.
    void Apply(const std::uint8_t* in, std::uint8_t* out, int count) const;

private:
    explicit RgbTransform(void* handle);
    void* m_handle;
};

} // namespace lumi::platform
