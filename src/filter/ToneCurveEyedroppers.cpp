// The tone curve's eyedroppers: white, grey and black points picked from the image.
#include "filter/params/ToneCurve.h"

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "imaging/qt/TWColor.h"

#include <algorithm>

namespace {

// A picked component as a curve value: its low eight bits over 255.
inline float ComponentValue(const TWColor& color, int index)
{
    // Masking drops any higher bits, so a component of 128 gives 128/255 ≈ 0.502 and one of 0x1FF
    // gives 1.0.
    return static_cast<float>(color.GetComponent(index) & 0xFF) / 255.0f;
}

// Clamps to [lo, hi] with NaN sent to lo, because NaN fails the v >= lo test; a zero-width
// segment's 0/0 therefore gives lo, while an infinite ratio gives hi.
inline float ClampNaNLow(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

}  // namespace

float ToneCurve::EyedropperGrayValue(const TWColor& color) const
{
    // The host's own grey conversion, as the host shows the image; without a filter object or
    // adapter (tests, tools) the built-in conversion ((r + g + b + 1) / 3 for RGB).
    short out[4] = {0, 0, 0, 0};
    GeneralFilter* general = pGenFilter;
    if (general && general->GetHostAdapter())
        general->GetHostAdapter()->ConvertColor(color.GetColorSpace(), color.GetComponents(), ColorSpaceGray, out);
    else
        TWColor::DefaultConvertColor(color.GetColorSpace(), color.GetComponents(), ColorSpaceGray, out);
    // Only the first grey component is used, masked to eight bits the same way as ComponentValue.
    return static_cast<float>(out[0] & 0xFF) / 255.0f;
}

void ToneCurve::SetWhitePoint(const TWColor& color, bool singleChannel)
{
    // Per channel: drops the selection, keeps only the first entry and adds an output-1 point at
    // the picked input, raised to at least 0.05. A kept entry at or right of that input is moved
    // 0.05 left of it, but not below 0: with a first point at 0.3, a pick of 0.2 gives points at
    // 0.15 and 0.2.
    auto apply = [this](int c, float value) {
        m_selected[c] = -1.0f;
        auto& pts = m_points[c];
        if (pts.size() > 1)
            pts.erase(std::next(pts.begin()), pts.end());
        const float e = std::max(value, 0.05f);
        if (!pts.empty() && pts.begin()->first >= e) {
            const ToneCurveControlPoint moved = pts.begin()->second;
            pts.clear();
            pts[std::max(0.0f, e - 0.05f)] = moved;
        }
        pts[e] = ToneCurveControlPoint(1.0f);
    };
    // A single-channel pick sets the combined channel from the grey value; otherwise red, green
    // and blue each take their own component c - 1.
    if (singleChannel) {
        apply(RGBChannel, EyedropperGrayValue(color));
    } else {
        for (int c = RedChannel; c <= BlueChannel; ++c)
            apply(c, ComponentValue(color, c - 1));
    }
    // The point sets changed, so the curve segments are marked out of date.
    m_segmentsValid = false;
}

void ToneCurve::SetBlackPoint(const TWColor& color, bool singleChannel)
{
    // Mirror of the white point: keeps only the last entry and adds an output-0 point at the pick,
    // lowered to at most 0.95. A kept entry at or left of it moves 0.05 right, but not above 1:
    // with a last point at 0.85, a pick of 0.9 gives points at 0.9 and 0.95.
    auto apply = [this](int c, float value) {
        m_selected[c] = -1.0f;
        auto& pts = m_points[c];
        if (pts.size() > 1)
            pts.erase(pts.begin(), std::prev(pts.end()));
        const float b = std::min(value, 0.95f);
        if (!pts.empty() && pts.rbegin()->first <= b) {
            const ToneCurveControlPoint moved = pts.rbegin()->second;
            pts.clear();
            pts[std::min(1.0f, b + 0.05f)] = moved;
        }
        pts[b] = ToneCurveControlPoint(0.0f);
    };
    if (singleChannel) {
        apply(RGBChannel, EyedropperGrayValue(color));
    } else {
        for (int c = RedChannel; c <= BlueChannel; ++c)
            apply(c, ComponentValue(color, c - 1));
    }
    m_segmentsValid = false;
}

void ToneCurve::SetGrayPoint(const TWColor& color)
{
    // The mean uses the full component values, the per-channel positions their low eight bits.
    const float average = (static_cast<float>(color.GetComponent(0)) + static_cast<float>(color.GetComponent(1)) +
                           static_cast<float>(color.GetComponent(2))) /
                          3.0f / 255.0f;
    // Only red, green and blue change; a channel without points is skipped.
    for (int c = RedChannel; c <= BlueChannel; ++c) {
        m_selected[c] = -1.0f;
        auto& pts = m_points[c];
        if (pts.empty())
            continue;
        // Only the two end points remain, so the grey point is placed on the straight line between
        // them.
        while (pts.size() > 2)
            pts.erase(std::next(pts.begin()));
        const float x0 = pts.begin()->first, y0 = pts.begin()->second.output;
        const float x1 = pts.rbegin()->first, y1 = pts.rbegin()->second.output;
        const float value = ComponentValue(color, c - 1);
        // t is the pick's place between the end inputs. The line's output at t, kept within
        // 0.05..0.95, is the fraction of the span where the new point goes. With ends (0,0) and
        // (1,1) and colour (64,128,192), red gives t ≈ 0.251, an input of 0.251 and an output of
        // 0.502, the mean.
        const float t = ClampNaNLow((value - x0) / (x1 - x0), 0.0f, 1.0f);
        const float input = x0 + (x1 - x0) * ClampNaNLow(y0 + (y1 - y0) * t, 0.05f, 0.95f);
        pts[input] = ToneCurveControlPoint(y0 + (y1 - y0) * average);
    }
    m_segmentsValid = false;
}
