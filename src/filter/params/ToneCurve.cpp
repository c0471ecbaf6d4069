/*
 * Keeps per-channel control points in maps keyed by input, builds a natural cubic spline through
 * them, and bends the spline's output with contrast, shadow, midtone and highlight adjustments.
 * Edits to points mark the spline stale through m_segmentsValid, and the next SampleRaw rebuilds
 * every channel's segments. The midtone, shadow and highlight coefficients are recomputed whenever
 * an amount is set, copied or unflattened. Flatten copies points and amounts into the fixed-size
 * FlattenedToneCurve, whose per-channel text is written and read here, and Unflatten rebuilds the
 * maps from it.
 */
#include "filter/params/ToneCurve.h"

#include "filter/params/DynamicEquationSystem.h"
#include "imaging/UnitInterval.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

// Indexed by channel. SetCurveDataFromText compares the first piece of a text against this entry
// and ignores the text when they differ.
const char* const curve_data_prefix[4] = {"RGBCurve:", "RedCurve:", "GreenCurve:", "BlueCurve:"};

namespace {

// Clamp that also maps NaN to the lower end, so a degenerate spline or adjustment can never
// hand a NaN to a lookup table.
inline float Clamp(float v, float lo, float hi)
{
    // Written as a negated >= because every comparison with NaN is false, so NaN takes this
    // branch.
    if (!(v >= lo))
        return lo;
    if (v > hi)
        return hi;
    return v;
}

// Floats of the curve texts: printf's %g with 6 significant digits.
inline QString CurveNumber(float v) { return QString::number(static_cast<double>(v), 'g', 6); }

// A float piece of a curve text; an unreadable or non-finite number reads as 0.
inline float ReadFloat(const QString& piece)
{
    bool ok = false;
    const float v = piece.toFloat(&ok);
    return (ok && std::isfinite(v)) ? v : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FlattenedToneCurve

void FlattenedToneCurve::SanitizeCurve(FlattenedToneCurveControlPoint* pts, std::int32_t& n)
{
    // Zero and negative counts also fall into the identity case; the array always holds at least
    // two points, so writing pts[1] stays in bounds.
    if (n > MaxPoints)
        n = MaxPoints;
    if (n <= 1) {
        pts[0] = {0.0f, 0.0f};
        pts[1] = {1.0f, 1.0f};
        n = 2;
        return;
    }
    // Only coordinates are clamped. Descending or duplicate inputs are left as they are.
    for (int j = 0; j < n; ++j) {
        pts[j].input = Clamp01(pts[j].input);
        pts[j].output = Clamp01(pts[j].output);
    }
}

void FlattenedToneCurve::Sanitize()
{
    for (int c = 0; c < Channels; ++c)
        SanitizeCurve(points[c], count[c]);
}

QString FlattenedToneCurve::GetCurveDataAsText(int channel) const
{
    if (channel < 0 || channel >= Channels)
        return QString();
    // The struct is plain data: never write more points than the array holds.
    const int n = std::clamp<int>(count[channel], 0, MaxPoints);
    // Fields sit at fixed positions for SetCurveDataFromText: piece 0 is the prefix, 1 the count,
    // 2..5 midtone, contrast, shadow and highlight, then input/output pairs.
    QString text = QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(QString::fromLatin1(curve_data_prefix[channel]), QString::number(n),
                            CurveNumber(midtone[channel]), CurveNumber(contrast[channel]),
                            CurveNumber(shadow[channel]), CurveNumber(highlight[channel]));
    for (int j = 0; j < n; ++j)
        text += QStringLiteral(" %1 %2").arg(CurveNumber(points[channel][j].input),
                                             CurveNumber(points[channel][j].output));
    return text;
}

void FlattenedToneCurve::SetCurveDataFromText(int channel, const QString& text)
{
    if (channel < 0 || channel >= Channels)
        return;
    // Skipping empty parts keeps doubled spaces from creating empty pieces that would shift every
    // later field.
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces[0] != QLatin1String(curve_data_prefix[channel]))
        return;

    // The right prefix with fewer than six pieces: what is there is read, the rest stays.
    if (pieces.size() > 1) {
        bool ok = false;
        // An unreadable count becomes 0. Capping at MaxPoints keeps the point loop inside
        // points[channel], and a negative count makes that loop do nothing.
        const int n = pieces[1].toInt(&ok);
        count[channel] = ok ? std::min(n, MaxPoints) : 0;
    }
    if (pieces.size() > 2)
        midtone[channel] = ReadFloat(pieces[2]);
    if (pieces.size() > 3)
        contrast[channel] = ReadFloat(pieces[3]);
    if (pieces.size() > 4)
        shadow[channel] = ReadFloat(pieces[4]);
    if (pieces.size() > 5)
        highlight[channel] = ReadFloat(pieces[5]);

    // Point j sits at pieces 6+2j and 7+2j. For example, a count of 3 with only 10 pieces fills
    // points 0 and 1 and leaves point 2 as it was.
    for (int j = 0; j < count[channel]; ++j) {
        const qsizetype in = 6 + 2 * j;
        if (in + 1 < pieces.size()) {
            points[channel][j].input = ReadFloat(pieces[in]);
            points[channel][j].output = ReadFloat(pieces[in + 1]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// ToneCurve: construction and editing

ToneCurve::ToneCurve()
{
    // A fresh curve has no points, so it samples as x clamped to 0..1 until Reset adds the
    // endpoints; the coefficient members start as identity through their initializers.
    for (int c = 0; c < Channels; ++c) {
        m_selected[c] = -1.0f;
        m_midtone[c] = m_contrast[c] = m_shadow[c] = m_highlight[c] = 0.0f;
    }
}

ToneCurve::ToneCurve(const ToneCurve& other)
{
    *this = other;
}

ToneCurve& ToneCurve::operator=(const ToneCurve& other)
{
    if (this == &other)
        return *this;
    for (int c = 0; c < Channels; ++c) {
        // Coefficients are rebuilt from the copied amounts rather than copied. Segments are
        // cleared and the flag is reset, so the copy builds its own spline on first sample.
        m_points[c] = other.m_points[c];
        m_selected[c] = other.m_selected[c];
        m_midtone[c] = other.m_midtone[c];
        m_contrast[c] = other.m_contrast[c];
        m_shadow[c] = other.m_shadow[c];
        m_highlight[c] = other.m_highlight[c];
        RecomputeCoefficients(c);
        m_segments[c].clear();
    }
    m_segmentsValid = false;
    return *this;
}

void ToneCurve::ClearChannel(int c)
{
    // Leaves m_segmentsValid alone; Reset clears it after every channel is done.
    m_points[c].clear();
    m_segments[c].clear();
    m_selected[c] = -1.0f;
    m_midtone[c] = m_contrast[c] = m_shadow[c] = m_highlight[c] = 0.0f;
    m_midtoneCoefficients[c] = AdjustmentCoefficients();
    m_highlightCoefficients[c] = AdjustmentCoefficients();
    m_shadowCoefficients[c] = AdjustmentCoefficients();
}

void ToneCurve::Reset(int channel)
{
    if (channel != AllChannels && !ValidChannel(channel))
        return;
    const int first = channel == AllChannels ? 0 : channel;
    const int last = channel == AllChannels ? Channels - 1 : channel;
    for (int c = first; c <= last; ++c) {
        ClearChannel(c);
        m_points[c].emplace(0.0f, ToneCurveControlPoint(0.0f));
        m_points[c].emplace(1.0f, ToneCurveControlPoint(1.0f));
    }
    m_segmentsValid = false;
}

void ToneCurve::AddControlPoint(int channel, float input, const ToneCurveControlPoint& point)
{
    if (!ValidChannel(channel) || !std::isfinite(input))
        return;
    // Inputs compare exactly as floats: 0.5 and 0.50001 become two points, while a second 0.5
    // replaces the first point's output.
    m_points[channel][input] = point;
    m_segmentsValid = false;
}

float ToneCurve::RemoveControlPoint(int channel, float input, bool keepTwo)
{
    if (!ValidChannel(channel))
        return 0.0f;
    auto& pts = m_points[channel];
    const auto it = pts.find(input);
    if (it == pts.end())
        return 0.0f;
    const float output = it->second.output;
    // In this case the output is still returned although nothing was removed, so the return value
    // alone does not show whether the point went.
    if (keepTwo && pts.size() <= 2)
        return output;
    pts.erase(it);
    m_segmentsValid = false;
    // Dropping the selection keeps m_selected from naming an input that no longer has a point.
    if (m_selected[channel] == input)
        m_selected[channel] = -1.0f;
    return output;
}

float ToneCurve::GetLeftControlPoint(int channel, float input) const
{
    if (!ValidChannel(channel))
        return 0.0f;
    const auto& pts = m_points[channel];
    const auto it = pts.find(input);
    // Returns the previous point's input, not its output. With points at 0, 0.4 and 1, asking at 1
    // gives 0.4; asking at 0 or at an input without a point gives 0.
    if (it == pts.end() || it == pts.begin())
        return 0.0f;
    return std::prev(it)->first;
}

int ToneCurve::SelectControlPoint(int channel, float input)
{
    if (!ValidChannel(channel))
        return -1;
    // The key match is checked first, so -1 deselects only when no point sits at -1.
    if (m_points[channel].count(input)) {
        m_selected[channel] = input;
        return 0;
    }
    if (input == -1.0f) {
        m_selected[channel] = -1.0f;
        return 0;
    }
    return -1;
}

bool ToneCurve::ControlPointIsSelected(int channel, float input) const
{
    return ValidChannel(channel) && m_selected[channel] == input;
}

float ToneCurve::GetSelectedInput(int channel) const
{
    return ValidChannel(channel) ? m_selected[channel] : -1.0f;
}

float ToneCurve::GetMidtone(int channel) const { return ValidChannel(channel) ? m_midtone[channel] : 0.0f; }
float ToneCurve::GetContrast(int channel) const { return ValidChannel(channel) ? m_contrast[channel] : 0.0f; }
float ToneCurve::GetShadow(int channel) const { return ValidChannel(channel) ? m_shadow[channel] : 0.0f; }
float ToneCurve::GetHighlight(int channel) const { return ValidChannel(channel) ? m_highlight[channel] : 0.0f; }

void ToneCurve::SetMidtone(int channel, float amount)
{
    if (!ValidChannel(channel))
        return;
    m_midtone[channel] = amount;
    m_midtoneCoefficients[channel] = ComputeCoefficients(Adjustment::Midtone, amount);
}

void ToneCurve::SetContrast(int channel, float amount)
{
    // Contrast has no coefficients: Sample applies the amount directly through
    // ApplyContrastTranform.
    if (ValidChannel(channel))
        m_contrast[channel] = amount;
}

void ToneCurve::SetShadow(int channel, float amount)
{
    if (!ValidChannel(channel))
        return;
    m_shadow[channel] = amount;
    m_shadowCoefficients[channel] = ComputeCoefficients(Adjustment::Shadow, amount);
}

void ToneCurve::SetHighlight(int channel, float amount)
{
    if (!ValidChannel(channel))
        return;
    m_highlight[channel] = amount;
    m_highlightCoefficients[channel] = ComputeCoefficients(Adjustment::Highlight, amount);
}

std::vector<std::pair<float, ToneCurveControlPoint>> ToneCurve::GetControlPoints(int channel) const
{
    if (!ValidChannel(channel))
        return {};
    return {m_points[channel].begin(), m_points[channel].end()};
}

int ToneCurve::GetControlPointCount(int channel) const
{
    return ValidChannel(channel) ? static_cast<int>(m_points[channel].size()) : 0;
}

// ---------------------------------------------------------------------------------------------
// Adjustments

ToneCurve::AdjustmentCoefficients ToneCurve::ComputeCoefficients(Adjustment kind, float v)
{
    float a;
    switch (kind) {
    case Adjustment::Midtone:
        a = 0.3f * v;
        break;
    case Adjustment::Shadow:
        // Shadow scales positive amounts by 0.14 and negative ones by 0.3; highlight does the
        // reverse.
        a = v > 0.0f ? 0.14f * v : 0.3f * v;
        break;
    case Adjustment::Highlight:
    default:
        a = v > 0.0f ? 0.3f * v : 0.14f * v;
        break;
    }
    AdjustmentCoefficients result;
    const float hi = a + 0.5f;
    const float lo = 0.5f - a;
    // The difference hi - lo equals 2a, so an amount of 0 leaves the default identity
    // coefficients.
    if (!(std::fabs(hi - lo) >= 1e-5))  // also takes a NaN amount as the identity
        return result;
    // R(t) = k2 / (1 - t - k) + k passes through (0, 0), (1, 1) and (0.5 - a, 0.5 + a).
    result.identity = false;
    // Example: midtone amount 1 gives a = 0.3, lo = 0.2, hi = 0.8, k ≈ 1.0667 and k2 ≈ 0.0711;
    // then R(0.2) ≈ 0.0711 / -0.2667 + 1.0667 ≈ 0.8.
    result.k = (1.0f - lo) * hi / (hi - lo);
    result.k2 = (result.k - 1.0f) * result.k;
    return result;
}

float ToneCurve::ApplyCoefficients(const AdjustmentCoefficients& co, float t)
{
    // The default k = k2 = 1 of identity coefficients is not the identity here: t = 0.5 gives -1,
    // which clamps to 0. Sample therefore calls the midtone transform only for non-identity
    // coefficients, and the shadow and highlight transforms test identity themselves.
    return Clamp01(co.k2 / (1.0f - t - co.k) + co.k);
}

void ToneCurve::RecomputeCoefficients(int c)
{
    m_midtoneCoefficients[c] = ComputeCoefficients(Adjustment::Midtone, m_midtone[c]);
    m_shadowCoefficients[c] = ComputeCoefficients(Adjustment::Shadow, m_shadow[c]);
    m_highlightCoefficients[c] = ComputeCoefficients(Adjustment::Highlight, m_highlight[c]);
}

float ToneCurve::ApplyContrastTranform(float c, float y) const
{
    float e;
    if (c > 0.0f) {
        // Positive amounts blend toward an S-curve, negative ones toward its inverse. Example: c =
        // 0.5 and y = 0.25 give e = 0.125 and a result of 0.1875.
        e = y < 0.5f ? 2.0f * y * y : 1.0f - 2.0f * (y - 1.0f) * (y - 1.0f);
    } else {
        c = -c;
        e = y < 0.5f ? std::sqrt(0.5f * y) : 1.0f - std::sqrt((1.0f - y) * 0.5f);
    }
    return (e - y) * c + y;
}

float ToneCurve::ApplyShadowTransform(int channel, float y, float /*amount: folded into the coefficients*/) const
{
    // d maps 0..0.5 onto 0..1, and 0.5*g maps back. The smoothstep weight w rises from 0 at black
    // to 1 at 0.5, so (1 - w) gives full effect at black and none at mid-grey. Example: shadow 1
    // at y = 0.25 gives w = 0.5, g ≈ 0.76 and a result ≈ 0.315.
    const float d = 2.0f * y;
    const AdjustmentCoefficients& co = m_shadowCoefficients[channel];
    const float g = co.identity ? d : ApplyCoefficients(co, d);
    const float w = y < 0.0f ? 0.0f : (y > 0.5f ? 1.0f : (3.0f - 2.0f * d) * d * d);
    return Clamp01((0.5f * g - y) * (1.0f - w) + y);
}

float ToneCurve::ApplyMidtoneTransform(int channel, float y) const
{
    return ApplyCoefficients(m_midtoneCoefficients[channel], y);
}

float ToneCurve::ApplyHighlightTranform(int channel, float y, float /*amount*/) const
{
    // Mirror of the shadow transform over 0.5..1. The weight w rises toward white, so the effect
    // is full at 1 and none at 0.5.
    const float d = 2.0f * (y - 0.5f);
    const AdjustmentCoefficients& co = m_highlightCoefficients[channel];
    const float g = co.identity ? d : ApplyCoefficients(co, d);
    const float w = y < 0.5f ? 0.0f : (y > 1.0f ? 1.0f : (3.0f - 2.0f * d) * d * d);
    return Clamp01((0.5f * g + 0.5f - y) * w + y);
}

// ---------------------------------------------------------------------------------------------
// Spline and sampling

bool ToneCurve::CurveFromControlPoints(const std::vector<std::pair<float, ToneCurveControlPoint>>& points,
                                       std::vector<Cubic>& out)
{
    const std::size_t n = points.size();
    if (n < 2)
        return false;
    const std::size_t m = n - 1;
    // The system has 4 unknowns per segment and as many rows: 2 values per segment, 2 continuity
    // rows per inner knot and 2 end conditions. For 3 points that is 4 + 2 + 2 = 8.
    DynamicEquationSystem<float> system(4 * m);
    auto x = [&](std::size_t i) { return points[i].first; };
    auto y = [&](std::size_t i) { return points[i].second.output; };
    std::size_t row = 0;
    // S_j(x) = a + b x + c x^2 + d x^3 in columns 4j .. 4j+3.
    auto value = [&](std::size_t seg, float at, float target) {
        const std::size_t col = 4 * seg;
        system.Coefficient(row, col) = 1.0f;
        system.Coefficient(row, col + 1) = at;
        system.Coefficient(row, col + 2) = at * at;
        system.Coefficient(row, col + 3) = at * at * at;
        system.RightHandSide(row) = target;
        ++row;
    };
    auto secondDerivativeZero = [&](std::size_t seg, float at) {
        const std::size_t col = 4 * seg;
        system.Coefficient(row, col + 2) = 2.0f;
        system.Coefficient(row, col + 3) = 6.0f * at;
        system.RightHandSide(row) = 0.0f;
        ++row;
    };

    value(0, x(0), y(0));
    value(0, x(1), y(1));
    secondDerivativeZero(0, x(0));
    for (std::size_t j = 1; j < m; ++j) {
        const float xj = x(j);
        value(j, xj, y(j));
        value(j, x(j + 1), y(j + 1));
        const std::size_t prev = 4 * (j - 1);
        const std::size_t cur = 4 * j;
        // First derivatives equal at x_j.
        system.Coefficient(row, prev + 1) = -1.0f;
        system.Coefficient(row, prev + 2) = -2.0f * xj;
        system.Coefficient(row, prev + 3) = -3.0f * xj * xj;
        system.Coefficient(row, cur + 1) = 1.0f;
        system.Coefficient(row, cur + 2) = 2.0f * xj;
        system.Coefficient(row, cur + 3) = 3.0f * xj * xj;
        system.RightHandSide(row) = 0.0f;
        ++row;
        // Second derivatives equal at x_j.
        system.Coefficient(row, prev + 2) = -2.0f;
        system.Coefficient(row, prev + 3) = -6.0f * xj;
        system.Coefficient(row, cur + 2) = 2.0f;
        system.Coefficient(row, cur + 3) = 6.0f * xj;
        system.RightHandSide(row) = 0.0f;
        ++row;
    }
    secondDerivativeZero(m - 1, x(n - 1));

    const bool solved = system.Solve_Base();
    for (std::size_t j = 0; j < m; ++j)
        out.push_back(Cubic{x(j), x(j + 1), system.Solution(4 * j), system.Solution(4 * j + 1),
                            system.Solution(4 * j + 2), system.Solution(4 * j + 3)});
    return solved;
}

void ToneCurve::InitCurve(int channel)
{
    if (!ValidChannel(channel))
        return;
    m_segments[channel].clear();
    // The points come from a map, so their inputs are strictly ascending, as the spline needs.
    const auto pts = GetControlPoints(channel);
    // The solve result is ignored: an unsolved system still leaves segments in place.
    if (pts.size() >= 2)
        CurveFromControlPoints(pts, m_segments[channel]);
    // A single flag covers all four channels.
    m_segmentsValid = true;
}

void ToneCurve::InitCurves()
{
    for (int c = 0; c < Channels; ++c)
        InitCurve(c);
}

float ToneCurve::SampleRaw(int channel, float x)
{
    if (!ValidChannel(channel))
        return Clamp01(x);
    if (!m_segmentsValid)
        InitCurves();
    const auto& pts = m_points[channel];
    if (pts.empty())
        return Clamp01(x);
    if (x <= pts.begin()->first)
        return pts.begin()->second.output;
    if (x >= pts.rbegin()->first)
        return pts.rbegin()->second.output;
    // An x equal to an inner knot matches the earlier segment.
    for (const Cubic& s : m_segments[channel]) {
        if (s.x0 <= x && x <= s.x1) {
            const float v = ((s.d * x + s.c) * x + s.b) * x + s.a;
            return Clamp01(v);
        }
    }
    // Reached when no segment covers x. For example, a NaN x fails every comparison above and ends
    // here as 0.
    return 0.0f;
}

float ToneCurve::Sample(int channel, float x)
{
    float y = SampleRaw(channel, x);
    if (!ValidChannel(channel))
        return y;
    const float c = m_contrast[channel];
    if (c != 0.0f) {
        y = ApplyContrastTranform(c, y);
        // An amount outside -1..1 can push the blend past 0..1. The negated test also sends NaN to
        // 0.
        if (!(y >= 0.0f))
            y = 0.0f;
        else if (y > 1.0f)
            y = 1.0f;
    }
    // Each step sees the previous step's output, so a value that midtone lifts above 0.5 then
    // receives highlight.
    if (m_shadow[channel] != 0.0f && y < 0.5f)
        y = ApplyShadowTransform(channel, y, m_shadow[channel]);
    if (m_midtone[channel] != 0.0f && !m_midtoneCoefficients[channel].identity)
        y = ApplyMidtoneTransform(channel, y);
    if (m_highlight[channel] != 0.0f && y > 0.5f)
        y = ApplyHighlightTranform(channel, y, m_highlight[channel]);
    return y;
}

// ---------------------------------------------------------------------------------------------
// Queries

bool ToneCurve::DefaultCurve(int channel) const
{
    if (!ValidChannel(channel))
        return false;
    const auto& pts = m_points[channel];
    // A point count other than two, or endpoints other than (0, 0) and (1, 1), counts as changed.
    // With exactly the identity endpoints, the adjustments decide.
    if (pts.size() != 2)
        return true;
    const auto& first = *pts.begin();
    const auto& last = *pts.rbegin();
    if (first.first != 0.0f || first.second.output != 0.0f || last.first != 1.0f || last.second.output != 1.0f)
        return true;
    return HasSecondCurve(channel);
}

bool ToneCurve::HasSecondCurve(int channel) const
{
    if (!ValidChannel(channel))
        return false;
    return m_midtone[channel] != 0.0f || m_contrast[channel] != 0.0f || m_shadow[channel] != 0.0f ||
           m_highlight[channel] != 0.0f;
}

bool ToneCurve::CanAffectInput() const
{
    for (int c = 0; c < Channels; ++c)
        if (DefaultCurve(c))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Flattening

void ToneCurve::FlattenChannel(int channel, FlattenedToneCurve::FlattenedToneCurveControlPoint* out,
                               std::int32_t& count) const
{
    if (!ValidChannel(channel))
        return;
    // At most 25 points, and count never ends above the array size.
    for (const auto& [input, point] : m_points[channel]) {
        // count is not reset here; Flatten zeroes it first, so a caller passing a non-zero count
        // appends after the points already there.
        if (count >= FlattenedToneCurve::MaxPoints)
            break;
        out[count] = {input, point.output};
        ++count;
    }
}

FlattenedToneCurve ToneCurve::Flatten() const
{
    FlattenedToneCurve flat;
    for (int c = 0; c < Channels; ++c) {
        flat.count[c] = 0;
        FlattenChannel(c, flat.points[c], flat.count[c]);
        flat.midtone[c] = m_midtone[c];
        flat.contrast[c] = m_contrast[c];
        flat.shadow[c] = m_shadow[c];
        flat.highlight[c] = m_highlight[c];
    }
    // Runs after copying, so the flattened form can differ from this curve: a channel with fewer
    // than two points becomes the identity, and points are clamped to 0..1.
    for (int c = 0; c < Channels; ++c)
        FlattenedToneCurve::SanitizeCurve(flat.points[c], flat.count[c]);
    return flat;
}

void ToneCurve::UnflattenChannel(int channel, const FlattenedToneCurve::FlattenedToneCurveControlPoint* points,
                                 const std::int32_t& count)
{
    if (!ValidChannel(channel))
        return;
    // Points are rebuilt through AddControlPoint. Non-finite inputs are dropped, a repeated input
    // keeps the last output, and a negative count leaves the channel without points.
    m_points[channel].clear();
    m_segments[channel].clear();
    m_segmentsValid = false;
    const int n = std::min<int>(count, FlattenedToneCurve::MaxPoints);
    for (int j = 0; j < n; ++j)
        AddControlPoint(channel, points[j].input, ToneCurveControlPoint(points[j].output));
}

void ToneCurve::Unflatten(const FlattenedToneCurve& flat, int channel)
{
    if (channel != AllChannels && !ValidChannel(channel))
        return;
    const int first = channel == AllChannels ? 0 : channel;
    const int last = channel == AllChannels ? Channels - 1 : channel;
    for (int c = first; c <= last; ++c) {
        UnflattenChannel(c, flat.points[c], flat.count[c]);
        m_midtone[c] = flat.midtone[c];
        m_contrast[c] = flat.contrast[c];
        m_shadow[c] = flat.shadow[c];
        m_highlight[c] = flat.highlight[c];
        RecomputeCoefficients(c);
    }
}
