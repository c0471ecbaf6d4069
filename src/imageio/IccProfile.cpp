/*
 * Asks lcms2 whether a profile parses, and for its colour space, header intent and English
 * description; bytes that are too short or do not parse give a default, invalid IccDescription.
 */
#include "imageio/IccProfile.h"

#include <lcms2.h>

#include <vector>

namespace imageio {

IccDescription DescribeIccProfile(const QByteArray& profile)
{
    IccDescription d;
    if (profile.size() < 128)
        return d;
    cmsHPROFILE h = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    if (!h)
        return d;
    d.valid = true;
    d.rgb = cmsGetColorSpace(h) == cmsSigRgbData;
    d.renderingIntent = int(cmsGetHeaderRenderingIntent(h));
    // A null buffer makes lcms2 return only the size needed, in bytes.
    const cmsUInt32Number n = cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", nullptr, 0);
    if (n > 0) {
        std::vector<wchar_t> text(n / sizeof(wchar_t) + 1, L'\0');
        cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", text.data(), n);
        d.description = QString::fromWCharArray(text.data());
    }
    cmsCloseProfile(h);
    return d;
}

} // namespace imageio
