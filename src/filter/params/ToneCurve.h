#pragma once
// Value model of the tone curve: per channel (0 composite RGB, 1 red, 2 green, 3 blue) a set of
// control points, a natural cubic spline through them and four adjustments (midtone, contrast,
// shadow, highlight, each -1..1, 0 = none) that bend the spline's result.
//
// FlattenedToneCurve is the fixed-size copy (at most 25 points a channel) whose per-channel text
// is the stored form of 'CErg', 'CEre', 'CEgr', 'CEbl':
//     "<prefix> <count> <midtone> <contrast> <shadow> <highlight>[ <in> <out>]..."
// with prefixes "RGBCurve:", "RedCurve:", "GreenCurve:", "BlueCurve:" and floats written with
// 6 significant digits, trailing zeros dropped ("RGBCurve: 2 0 0 0 0 0 0 1 1" is the identity).
//
// Thread rule: a ToneCurve is a plain value without locks. Sampling rebuilds the spline lazily
// (it mutates the segments), so one curve must not be sampled from several threads at once
// unless InitCurves() ran first; the render engine gives each setup its own copy.

#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class TWColor;

// Process-wide channel prefixes of the curve texts, indexed by channel.
extern const char* const curve_data_prefix[4];

struct ToneCurveControlPoint
{
    ToneCurveControlPoint() = default;
    explicit ToneCurveControlPoint(float out) : output(out) {}
    float output = 0.0f;  // 0..1 in a valid curve; the input is the key of the point
};

struct FlattenedToneCurve
{
    static constexpr int MaxPoints = 25;
    static constexpr int Channels = 4;

    struct FlattenedToneCurveControlPoint
    {
        float input;
        float output;
    };

    FlattenedToneCurveControlPoint points[Channels][MaxPoints] = {};
    std::int32_t count[Channels] = {};
    float midtone[Channels] = {};
    float contrast[Channels] = {};
    float shadow[Channels] = {};
    float highlight[Channels] = {};

    // Clamps every point of every channel to 0..1; a count above 25 becomes 25, and a channel
    // with fewer than two points becomes the identity (0, 0), (1, 1).
    void Sanitize();
    static void SanitizeCurve(FlattenedToneCurveControlPoint* points, std::int32_t& count);

    // Text of one channel (0..3); an empty string for another channel number.
    QString GetCurveDataAsText(int channel) const;
    // Reads a channel text. A text whose first word is not this channel's prefix changes
    // nothing. The count is kept at most 25 (a negative count is kept and means no points);
    // missing point pieces leave those points unchanged; an unreadable or non-finite number
    // reads as 0. Neither clamps nor repairs: Sanitize does.
    void SetCurveDataFromText(int channel, const QString& text);
};

class ToneCurve
{
public:
    enum enChannel { RGBChannel = 0, RedChannel = 1, GreenChannel = 2, BlueChannel = 3, AllChannels = -1 };
    static constexpr int Channels = 4;

    // One spline segment over [x0, x1]: a + b*x + c*x^2 + d*x^3 in the absolute input x.
    struct Cubic
    {
        float x0, x1, a, b, c, d;
    };

    ToneCurve();
    // Copies points, selection and adjustments; the spline is rebuilt on the next sample.
    ToneCurve(const ToneCurve& other);
    ToneCurve& operator=(const ToneCurve& other);

    // Editing. Channel arguments outside 0..3 (and -1 where allowed) are ignored.
    void Reset(int channel);  // -1 for all four: points (0, 0) and (1, 1), no adjustment
    // Inserts the point or replaces the output at exactly this input; a non-finite input is
    // ignored (it could not be ordered).
    void AddControlPoint(int channel, float input, const ToneCurveControlPoint& point);
    // Removes the point at exactly this input and returns its output. With keepTwo and at most
    // two points nothing is removed. An input without a point removes nothing and returns 0.
    float RemoveControlPoint(int channel, float input, bool keepTwo);
    float GetLeftControlPoint(int channel, float input) const;
    int SelectControlPoint(int channel, float input);  // 0 done, -1 no point there
    bool ControlPointIsSelected(int channel, float input) const;
    float GetSelectedInput(int channel) const;  // -1 when none

    // Eyedroppers; the colour's components are 0..255 RGB.
    void SetWhitePoint(const TWColor& color, bool singleChannel);
    void SetGrayPoint(const TWColor& color);
    void SetBlackPoint(const TWColor& color, bool singleChannel);

    // Adjustments (-1..1). Setting one recomputes its coefficients.
    float GetMidtone(int channel) const;
    float GetContrast(int channel) const;
    float GetShadow(int channel) const;
    float GetHighlight(int channel) const;
    void SetMidtone(int channel, float amount);
    void SetContrast(int channel, float amount);
    void SetShadow(int channel, float amount);
    void SetHighlight(int channel, float amount);

    // Points of a channel in ascending input order.
    std::vector<std::pair<float, ToneCurveControlPoint>> GetControlPoints(int channel) const;
    int GetControlPointCount(int channel) const;

    // Spline and sampling.
    void InitCurve(int channel);
    void InitCurves();
    // Appends the segments of the natural cubic spline through the points (at least two,
    // ascending inputs). Returns whether the linear system could be solved; the segments are
    // appended either way.
    static bool CurveFromControlPoints(const std::vector<std::pair<float, ToneCurveControlPoint>>& points,
                                       std::vector<Cubic>& out);
    // The spline at x, 0..1; flat outside the first and last point. A channel without points
    // gives x itself (clamped to 0..1).
    float SampleRaw(int channel, float x);
    // SampleRaw followed by contrast, shadow, midtone and highlight.
    float Sample(int channel, float x);

    float ApplyContrastTranform(float contrast, float value) const;
    float ApplyShadowTransform(int channel, float value, float amount) const;
    float ApplyMidtoneTransform(int channel, float value) const;
    float ApplyHighlightTranform(int channel, float value, float amount) const;

    // Queries.
    bool CanAffectInput() const;        // false exactly when every channel is the identity
    bool HasSecondCurve(int channel) const;  // any adjustment of the channel is non-zero
    bool DefaultCurve(int channel) const;    // true when the channel is NOT the identity

    // Flattening.
    FlattenedToneCurve Flatten() const;
    // Copies at most 25 points in ascending order into out; count ends at the number copied.
    void FlattenChannel(int channel, FlattenedToneCurve::FlattenedToneCurveControlPoint* out,
                        std::int32_t& count) const;
    void Unflatten(const FlattenedToneCurve& flat, int channel);  // -1 for all four
    void UnflattenChannel(int channel, const FlattenedToneCurve::FlattenedToneCurveControlPoint* points,
                          const std::int32_t& count);

private:
    struct AdjustmentCoefficients
    {
        bool identity = true;
        float k2 = 1.0f;
        float k = 1.0f;
    };
    enum class Adjustment { Midtone, Shadow, Highlight };

    static bool ValidChannel(int channel) { return channel >= 0 && channel < Channels; }
    static AdjustmentCoefficients ComputeCoefficients(Adjustment kind, float amount);
    static float ApplyCoefficients(const AdjustmentCoefficients& coefficients, float t);
    void RecomputeCoefficients(int channel);
    void ClearChannel(int channel);
    float EyedropperGrayValue(const TWColor& color) const;

    std::map<float, ToneCurveControlPoint> m_points[Channels];
    float m_selected[Channels];
    float m_midtone[Channels];
    float m_contrast[Channels];
    float m_shadow[Channels];
    float m_highlight[Channels];
    AdjustmentCoefficients m_midtoneCoefficients[Channels];
    AdjustmentCoefficients m_highlightCoefficients[Channels];
    AdjustmentCoefficients m_shadowCoefficients[Channels];
    std::vector<Cubic> m_segments[Channels];
    bool m_segmentsValid = false;
};
