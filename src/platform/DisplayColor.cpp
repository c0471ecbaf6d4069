/*
 * Reads the screen's ICC profile from the X11 root window and wraps lcms2 transforms between two
 * RGB profiles. DisplayIccProfile opens its own display connection and swaps in a do-nothing error
 * handler around the property read. It restores the previous handler before closing the
 * connection. RgbTransform::Create opens both profiles, using the built-in sRGB profile for empty,
 * unreadable or non-RGB data, builds the 8-bit transform and then closes the profiles. The object
 * owns only the transform handle, which its destructor deletes.
 */
#include "platform/DisplayColor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <lcms2.h>

#include <QtGlobal>

namespace lumi::platform {

namespace {

// Xlib's default error handler ends the process; a failed property read must not.
int ignoreXError(Display*, XErrorEvent*)
{
    // Swallows the error, so a failed read leaves the property call without data.
    return 0;
}

cmsHPROFILE openRgbProfile(const QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        cmsHPROFILE p = cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size()));
        // Only an RGB profile is kept. A grey or CMYK profile is closed and replaced by sRGB,
        // because the transform is built for 3-byte RGB on both sides.
        if (p && cmsGetColorSpace(p) == cmsSigRgbData)
            return p;
        if (p)
            cmsCloseProfile(p);
    }
    return cmsCreate_sRGBProfile();
}

} // namespace

QByteArray DisplayIccProfile()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    // The previous handler goes back before the display closes, so other X code in the process
    // keeps its own handler.
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    QByteArray profile;
    // With only_if_exists set to True no atom is created, so None means no client has ever named a
    // profile on this server.
    const Atom atom = XInternAtom(display, "_ICC_PROFILE", True);
    if (atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The property is a CARDINAL array of 8-bit items; 64 MiB (in 32-bit units) bounds it.
        if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 16L * 1024 * 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success
            && data && format == 8 && count > 0) {
            // With format 8, count is the number of bytes returned.
            profile = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        }
        if (data)
            XFree(data);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return profile;
}

RgbTransform::RgbTransform(void* handle)
    : m_handle(handle)
{
}

RgbTransform::~RgbTransform()
{
    if (m_handle)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_handle));
}

std::unique_ptr<RgbTransform> RgbTransform::Create(const QByteArray& sourceProfile,
                                                   const QByteArray& destinationProfile)
{
    cmsHPROFILE source = openRgbProfile(sourceProfile);
    cmsHPROFILE destination = openRgbProfile(destinationProfile);
    cmsHTRANSFORM transform = nullptr;
    if (source && destination)
        transform = cmsCreateTransform(source, TYPE_RGB_8, destination, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOCACHE);
    // lcms2 lets profiles be closed once the transform is built, because the transform does not
    // need them afterwards.
    if (source)
        cmsCloseProfile(source);
    if (destination)
        cmsCloseProfile(destination);
    if (!transform)
        return nullptr;
    return std::unique_ptr<RgbTransform>(new RgbTransform(transform));
}

void RgbTransform::Apply(const std::uint8_t* in, std::uint8_t* out, int count) const
{
    // A zero or negative count does nothing. Otherwise in and out must each hold 3 * count bytes.
    if (count > 0)
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_handle), in, out, static_cast<cmsUInt32Number>(count));
}

} // namespace lumi::platform
