#pragma once
// What the image code needs to know of an embedded ICC profile, asked of lcms2.

#include <QByteArray>
#include <QString>

namespace imageio {

struct IccDescription {
    bool valid = false;         // lcms2 could parse it
    bool rgb = false;           // its data colour space is RGB (three components)
    int renderingIntent = 0;    // the header's intent: 0 perceptual, 1 relative, 2 saturation, 3 absolute
    QString description;        // the profile's description text, English if present
};

IccDescription DescribeIccProfile(const QByteArray& profile);

} // namespace imageio
