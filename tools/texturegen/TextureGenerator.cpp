#include "TextureGenerator.h"

#include "filter/params/FilterParametersMap.h"
#include "filter/params/ParameterKeys.h"
#include "filter/TextureLayers.h"
#include "filter/presets/XMLSettingWriter.h"
#include "imaging/PseudoRandomSequence.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace texturegen {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

double SmoothStep(double edge0, double edge1, double x)
{
    const double t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

int ToByte(double v)
{
    return static_cast<int>(std::floor(Clamp01(v) * 255.0 + 0.5));
}

// Fractal value noise: random values on square lattices of halving cell sizes, blended with a
// smooth step and summed with halving amplitudes. Values lie roughly in -1 .. 1.
class ValueNoise
{
public:
    ValueNoise(int width, int height, double cell, int octaves, int seed)
    {
        PseudoRandomSequence random(seed);
        double amplitude = 1.0;
        double total = 0.0;
        for (int o = 0; o < octaves && cell >= 1.0; ++o) {
            Octave octave;
            octave.cell = cell;
            octave.amplitude = amplitude;
            octave.columns = static_cast<int>(width / cell) + 3;
            octave.rows = static_cast<int>(height / cell) + 3;
            octave.values.resize(static_cast<size_t>(octave.columns) * octave.rows);
            for (float& v : octave.values)
                v = static_cast<float>(random.Random_Double(-1.0, 1.0));
            total += amplitude;
            m_octaves.push_back(std::move(octave));
            cell *= 0.5;
            amplitude *= 0.5;
        }
        m_norm = total > 0.0 ? 1.0 / total : 1.0;
    }

    double At(double x, double y) const
    {
        double sum = 0.0;
        for (const Octave& o : m_octaves) {
            const double gx = x / o.cell;
            const double gy = y / o.cell;
            const int ix = std::clamp(static_cast<int>(std::floor(gx)), 0, o.columns - 2);
            const int iy = std::clamp(static_cast<int>(std::floor(gy)), 0, o.rows - 2);
            const double fx = SmoothStep(0.0, 1.0, gx - ix);
            const double fy = SmoothStep(0.0, 1.0, gy - iy);
            const float* row0 = &o.values[static_cast<size_t>(iy) * o.columns];
            const float* row1 = row0 + o.columns;
            const double top = row0[ix] + (row0[ix + 1] - row0[ix]) * fx;
            const double bottom = row1[ix] + (row1[ix + 1] - row1[ix]) * fx;
            sum += (top + (bottom - top) * fy) * o.amplitude;
        }
        return sum * m_norm;
    }

private:
    struct Octave
    {
        double cell = 1.0;
        double amplitude = 1.0;
        int columns = 0;
        int rows = 0;
        std::vector<float> values;
    };
    std::vector<Octave> m_octaves;
    double m_norm = 1.0;
};

// Signed distance from a point to the border of a rounded rectangle (negative inside).
double RoundedBoxDistance(double x, double y, double left, double top, double right, double bottom, double radius)
{
    const double cx = (left + right) * 0.5;
    const double cy = (top + bottom) * 0.5;
    const double hx = (right - left) * 0.5 - radius;
    const double hy = (bottom - top) * 0.5 - radius;
    const double qx = std::fabs(x - cx) - hx;
    const double qy = std::fabs(y - cy) - hy;
    const double ox = std::max(qx, 0.0);
    const double oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

QImage Solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage BlankMask(int width, int height)
{
    QImage mask(width, height, QImage::Format_Grayscale8);
    mask.fill(0);
    return mask;
}

// A premultiplied ARGB32 picture as straight alpha (Format_ARGB32): each colour sample
// becomes round(c * 255 / a), at most 255; a fully transparent pixel becomes transparent black.
QImage StraightAlpha(const QImage& premultiplied)
{
    QImage straight(premultiplied.width(), premultiplied.height(), QImage::Format_ARGB32);
    for (int y = 0; y < premultiplied.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(straight.scanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x) {
            const int a = qAlpha(src[x]);
            if (a == 0) {
                dst[x] = 0;
                continue;
            }
            auto unmultiply = [a](int c) { return std::min(255, (c * 255 + a / 2) / a); };
            dst[x] = qRgba(unmultiply(qRed(src[x])), unmultiply(qGreen(src[x])), unmultiply(qBlue(src[x])), a);
        }
    }
    return straight;
}

// Area average of a picture onto width x height pixels: every source pixel adds to each target
// pixel it overlaps with the overlapped area as its weight. Samples come back premultiplied,
// as red, green, blue and alpha in 0..1 (alpha 1 for pictures without alpha; a Grayscale8 mask
// gives its level in all three colour samples). The arithmetic is the program's own, so that
// thumbnails do not depend on which scaling routine the toolkit picks for the processor.
struct AreaWeight
{
    int source;
    double weight;
};

std::vector<std::vector<AreaWeight>> AreaWeights(int from, int to)
{
    std::vector<std::vector<AreaWeight>> weights(static_cast<size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int t = 0; t < to; ++t) {
        const double begin = t * scale;
        const double end = (t + 1) * scale;
        for (int s = static_cast<int>(std::floor(begin)); s < end && s < from; ++s) {
            const double overlap = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
            if (overlap > 0.0)
                weights[static_cast<size_t>(t)].push_back({s, overlap / scale});
        }
    }
    return weights;
}

std::vector<std::array<double, 4>> AreaAverage(const QImage& picture, int width, int height)
{
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const bool alpha = picture.format() == QImage::Format_ARGB32;
    const auto columns = AreaWeights(picture.width(), width);
    const auto rows = AreaWeights(picture.height(), height);
    std::vector<std::array<double, 4>> out(static_cast<size_t>(width) * height, {0.0, 0.0, 0.0, 0.0});
    std::vector<std::array<double, 4>> line(static_cast<size_t>(width));
    for (int ty = 0; ty < height; ++ty) {
        for (const AreaWeight& row : rows[static_cast<size_t>(ty)]) {
            const uchar* bytes = picture.constScanLine(row.source);
            const QRgb* pixels = reinterpret_cast<const QRgb*>(bytes);
            for (int tx = 0; tx < width; ++tx) {
                std::array<double, 4> sum{0.0, 0.0, 0.0, 0.0};
                for (const AreaWeight& column : columns[static_cast<size_t>(tx)]) {
                    double r, g, b, a = 1.0;
                    if (grey) {
                        r = g = b = bytes[column.source] / 255.0;
                    } else {
                        const QRgb c = pixels[column.source];
                        if (alpha)
                            a = qAlpha(c) / 255.0;
                        r = qRed(c) / 255.0 * a;
                        g = qGreen(c) / 255.0 * a;
                        b = qBlue(c) / 255.0 * a;
                    }
                    sum[0] += r * column.weight;
                    sum[1] += g * column.weight;
                    sum[2] += b * column.weight;
                    sum[3] += a * column.weight;
                }
                line[static_cast<size_t>(tx)] = sum;
            }
            for (int tx = 0; tx < width; ++tx)
                for (int c = 0; c < 4; ++c)
                    out[static_cast<size_t>(ty) * width + tx][static_cast<size_t>(c)] +=
                        line[static_cast<size_t>(tx)][static_cast<size_t>(c)] * row.weight;
        }
    }
    return out;
}

// ---- Borders ----------------------------------------------------------------------------

struct FrameShape
{
    double inset;       // distance of the opening from the picture edge, in pixels
    double radius;      // corner radius of the opening
    double roughness;   // amplitude of the edge displacement, in pixels
    double cell;        // largest lump of the displacement, in pixels
    double softness;    // width of the anti-aliased edge, in pixels
    int seed;
};

// Frame coverage (1 on the frame, 0 in the opening) of an opening with a displaced edge.
QImage FrameMask(const FrameShape& shape)
{
    const int w = kLongSide;
    const int h = kShortSide;
    const ValueNoise edge(w, h, shape.cell, 6, shape.seed);
    QImage mask = BlankMask(w, h);
    for (int y = 0; y < h; ++y) {
        uchar* line = mask.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double d = RoundedBoxDistance(x + 0.5, y + 0.5, shape.inset, shape.inset, w - shape.inset,
                                                h - shape.inset, shape.radius);
            // Far from the edge the noise cannot change the answer: skip it.
            if (d < -shape.roughness * 1.6 - shape.softness) {
                line[x] = 0;
                continue;
            }
            if (d > shape.roughness * 1.6 + shape.softness) {
                line[x] = 255;
                continue;
            }
            const double displaced = d + shape.roughness * edge.At(x, y);
            line[x] = static_cast<uchar>(ToByte(SmoothStep(-shape.softness, shape.softness, displaced)));
        }
    }
    return mask;
}

// Specks of frame colour that spill into the opening near its edge, and worn spots in the frame.
// The specks are drawn on an opaque grey copy of the mask and copied back channel by channel:
// opaque pixels pass through the toolkit's blending without a premultiplication round trip.
void Spatter(QImage& mask, const FrameShape& shape, int count, int seed)
{
    QImage canvas(mask.width(), mask.height(), QImage::Format_RGB32);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* m = mask.constScanLine(y);
        QRgb* c = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            c[x] = qRgb(m[x], m[x], m[x]);
    }
    PseudoRandomSequence random(seed);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const double w = mask.width();
    const double h = mask.height();
    for (int i = 0; i < count; ++i) {
        const int side = random.Random(4);
        const double along = random.Random_Double();
        const double depth = shape.inset + random.Random_Double(-0.6, 2.2) * shape.roughness;
        double x = 0.0;
        double y = 0.0;
        switch (side) {
        case 0: x = along * w; y = depth; break;
        case 1: x = along * w; y = h - depth; break;
        case 2: x = depth; y = along * h; break;
        default: x = w - depth; y = along * h; break;
        }
        const double r = std::pow(random.Random_Double(), 3.0) * 9.0 + 0.8;
        const bool hole = random.Probability(0.25);
        const int level = hole ? 0 : 160 + random.Random(96);
        painter.setBrush(QColor(level, level, level));
        painter.drawEllipse(QPointF(x, y), r, r * random.Random_Double(0.5, 1.0));
    }
    painter.end();
    for (int y = 0; y < mask.height(); ++y) {
        const QRgb* c = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        uchar* m = mask.scanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            m[x] = static_cast<uchar>(qRed(c[x]));
    }
}

TexturePicture GrungeFrame()
{
    const FrameShape shape{150.0, 18.0, 42.0, 260.0, 1.2, 1101};
    QImage mask = FrameMask(shape);
    Spatter(mask, shape, 2600, 1102);
    return {Solid(kLongSide, kShortSide, qRgb(8, 8, 8)), mask};
}

TexturePicture RaggedFrame()
{
    // A wide black frame torn in large, ragged bites, with heavy spatter on both sides of the edge.
    const FrameShape shape{230.0, 10.0, 70.0, 420.0, 1.4, 1111};
    QImage mask = FrameMask(shape);
    Spatter(mask, shape, 3400, 1112);
    return {Solid(kLongSide, kShortSide, qRgb(4, 4, 4)), mask};
}

TexturePicture HeavyGrungeFrame()
{
    // A dark grey frame with a coarse, blotchy inner edge, as brushed on with a dry brush.
    const FrameShape shape{180.0, 30.0, 55.0, 150.0, 1.6, 1121};
    QImage mask = FrameMask(shape);
    Spatter(mask, shape, 4200, 1122);
    return {Solid(kLongSide, kShortSide, qRgb(20, 19, 18)), mask};
}

TexturePicture WornFilmFrame()
{
    // The narrow black edge of a film frame with a fine, slightly wavy border and few specks.
    const FrameShape shape{110.0, 24.0, 14.0, 320.0, 1.0, 1131};
    QImage mask = FrameMask(shape);
    Spatter(mask, shape, 700, 1132);
    return {Solid(kLongSide, kShortSide, qRgb(0, 0, 0)), mask};
}

TexturePicture FiledCarrierFrame()
{
    // A negative carrier filed out wide: straight sides, small rounded corners, fine nicks.
    const FrameShape shape{95.0, 36.0, 9.0, 60.0, 0.9, 1201};
    QImage mask = FrameMask(shape);
    Spatter(mask, shape, 900, 1202);
    return {Solid(kLongSide, kShortSide, qRgb(0, 0, 0)), mask};
}

TexturePicture RoundedSlideFrame()
{
    // A mount with a soft, strongly rounded opening.
    const FrameShape shape{190.0, 140.0, 3.0, 40.0, 6.0, 1301};
    QImage mask = FrameMask(shape);
    return {Solid(kLongSide, kShortSide, qRgb(12, 12, 12)), mask};
}

TexturePicture DeckleEdgePrint()
{
    // A print with a white margin and a torn (deckled) outer edge lying on a dark table.
    const int w = kLongSide;
    const int h = kShortSide;
    const FrameShape opening{210.0, 4.0, 2.0, 40.0, 0.9, 1401};
    QImage mask = FrameMask(opening);
    const ValueNoise deckle(w, h, 36.0, 5, 1402);
    const ValueNoise fibres(w, h, 9.0, 3, 1403);
    QImage rgb(w, h, QImage::Format_RGB32);
    const double paperInset = 60.0;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double d = RoundedBoxDistance(x + 0.5, y + 0.5, paperInset, paperInset, w - paperInset,
                                                h - paperInset, 6.0);
            double paper = 1.0;
            if (d > -50.0)
                paper = 1.0 - SmoothStep(-1.0, 1.0, d + 30.0 * deckle.At(x, y) + 6.0 * fibres.At(x, y));
            // Paper white, slightly warm, with the torn fibres a little darker at the very edge.
            const double edgeShade = paper < 1.0 ? 0.9 + 0.1 * paper : 1.0;
            const double r = 0.16 + (0.95 * edgeShade - 0.16) * paper;
            const double g = 0.16 + (0.94 * edgeShade - 0.16) * paper;
            const double b = 0.17 + (0.91 * edgeShade - 0.17) * paper;
            line[x] = qRgb(ToByte(r), ToByte(g), ToByte(b));
        }
    }
    return {rgb, mask};
}

// Orange-brown base of a colour negative, shaded by a slow density wave and a little mottle.
QRgb FilmBase(double wave, double mottle, double darken)
{
    const double k = (1.0 + 0.05 * wave + 0.015 * mottle) * darken;
    return qRgb(ToByte(0.56 * k), ToByte(0.29 * k), ToByte(0.12 * k));
}

TexturePicture ColorFilmFrame5()
{
    // The edge of a 35 mm colour negative: orange film base round the frame, with a row of
    // perforations (clear film, so the scanner light shines through) along the top and bottom.
    const int w = kLongSide;
    const int h = kShortSide;
    const double sideInset = 120.0;
    const double railInset = 330.0;
    const double holeWidth = 118.0;
    const double holeHeight = 168.0;
    const double holeRadius = 24.0;
    const double pitch = 252.0;
    const double holeCentreY = railInset * 0.5;
    // The row starts at a fraction of a pitch so the film does not look cut at a hole.
    const double firstHole = std::fmod(w * 0.5, pitch) - pitch;

    // The opening: slightly uneven, as the gate of a camera leaves it, with softly rounded corners.
    const double openingSoftness = 1.6;
    const ValueNoise gate(w, h, 50.0, 4, 1501);
    const ValueNoise wave(w, h, 900.0, 3, 1502);
    const ValueNoise mottle(w, h, 6.0, 2, 1503);
    QImage rgb(w, h, QImage::Format_RGB32);
    QImage mask = BlankMask(w, h);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        uchar* m = mask.scanLine(y);
        const double py = y + 0.5;
        const double holeY = py < h * 0.5 ? holeCentreY : h - holeCentreY;
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5;
            double d = RoundedBoxDistance(px, py, sideInset, railInset, w - sideInset, h - railInset, 28.0);
            if (d > -8.0 && d < 8.0)
                d += 2.5 * gate.At(x, y);
            const double cover = SmoothStep(-openingSoftness, openingSoftness, d);
            m[x] = static_cast<uchar>(ToByte(cover));

            // Density builds up a little towards the picture edge (the frame line).
            const double frameLine = d > 0.0 ? 1.0 - 0.22 * std::exp(-d / 14.0) : 0.78;
            QRgb colour = FilmBase(wave.At(x, y), mottle.At(x, y), frameLine);

            // The nearest perforation of the rail on this half.
            const double k = std::floor((px - firstHole) / pitch);
            const double cx = firstHole + (k + 0.5) * pitch;
            const double hole = RoundedBoxDistance(px, py, cx - holeWidth * 0.5, holeY - holeHeight * 0.5,
                                                   cx + holeWidth * 0.5, holeY + holeHeight * 0.5, holeRadius);
            if (hole < 2.0) {
                const double open = 1.0 - SmoothStep(-1.2, 1.2, hole);
                // Clear film: near white, a touch warm, with a soft dark rim where the cut edge scatters.
                const double rim = 1.0 - 0.35 * std::exp(-std::fabs(hole) / 4.0);
                const double lit[3] = {0.97 * rim, 0.95 * rim, 0.90 * rim};
                const double film[3] = {qRed(colour) / 255.0, qGreen(colour) / 255.0, qBlue(colour) / 255.0};
                colour = qRgb(ToByte(film[0] + (lit[0] - film[0]) * open), ToByte(film[1] + (lit[1] - film[1]) * open),
                              ToByte(film[2] + (lit[2] - film[2]) * open));
            }
            line[x] = colour;
        }
    }
    return {rgb, mask};
}

TexturePicture ColorFilmFrame2()
{
    // A clean carrier edge: a thin band of orange film base round a rounded opening, then the
    // black of the carrier, whose own opening is rounded more strongly.
    const int w = kLongSide;
    const int h = kShortSide;
    const double openingInset = 96.0;
    const double carrierInset = 52.0;
    const ValueNoise wave(w, h, 900.0, 3, 1601);
    const ValueNoise mottle(w, h, 6.0, 2, 1602);
    QImage rgb(w, h, QImage::Format_RGB32);
    QImage mask = BlankMask(w, h);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        uchar* m = mask.scanLine(y);
        const double py = y + 0.5;
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5;
            const double d = RoundedBoxDistance(px, py, openingInset, openingInset, w - openingInset, h - openingInset,
                                                40.0);
            m[x] = static_cast<uchar>(ToByte(SmoothStep(-1.0, 1.0, d)));
            const double carrier = RoundedBoxDistance(px, py, carrierInset, carrierInset, w - carrierInset,
                                                      h - carrierInset, 110.0);
            const double black = SmoothStep(-1.0, 1.0, carrier);
            const QRgb film = FilmBase(wave.At(x, y), mottle.At(x, y), d > 0.0 ? 1.0 - 0.18 * std::exp(-d / 8.0) : 0.82);
            const double edge = 0.035;
            line[x] = qRgb(ToByte(qRed(film) / 255.0 + (edge - qRed(film) / 255.0) * black),
                           ToByte(qGreen(film) / 255.0 + (edge - qGreen(film) / 255.0) * black),
                           ToByte(qBlue(film) / 255.0 + (edge - qBlue(film) / 255.0) * black));
        }
    }
    return {rgb, mask};
}

// ---- Light leaks ------------------------------------------------------------------------

struct Glow
{
    double x, y;          // centre, in fractions of the frame
    double rx, ry;        // radii, in fractions of the long side
    double angle;         // turn of the ellipse, radians
    double r, g, b;       // colour (linear light, may exceed 1 before the tone map)
};

// Soft elliptical glows added in light, shaped by a noise field, then rolled off so that bright
// areas saturate towards white gently (1 - exp(-x)).
QImage LightLeak(const std::vector<Glow>& glows, double wobble, int seed)
{
    const int w = kLongSide;
    const int h = kShortSide;
    const ValueNoise shape(w, h, 700.0, 5, seed);
    QImage rgb(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double n = shape.At(x, y);
            double r = 0.0;
            double g = 0.0;
            double b = 0.0;
            for (const Glow& glow : glows) {
                const double dx = (x + 0.5) / kLongSide - glow.x * w / kLongSide;
                const double dy = (y + 0.5) / kLongSide - glow.y * h / kLongSide;
                const double c = std::cos(glow.angle);
                const double s = std::sin(glow.angle);
                const double u = (dx * c + dy * s) / glow.rx;
                const double v = (-dx * s + dy * c) / glow.ry;
                const double q = (u * u + v * v) * (1.0 + wobble * n);
                if (q > 12.0)
                    continue;
                const double e = std::exp(-q);
                r += glow.r * e;
                g += glow.g * e;
                b += glow.b * e;
            }
            line[x] = qRgb(ToByte(1.0 - std::exp(-r)), ToByte(1.0 - std::exp(-g)), ToByte(1.0 - std::exp(-b)));
        }
    }
    return rgb;
}

TexturePicture CornerBlob()
{
    return {LightLeak({{0.0, 0.0, 0.30, 0.22, 0.5, 2.6, 0.9, 0.25},
                       {0.06, 0.18, 0.18, 0.10, 1.1, 1.4, 0.35, 0.08},
                       {0.16, 0.02, 0.14, 0.08, 0.2, 1.0, 0.55, 0.12},
                       {0.0, 0.0, 0.09, 0.09, 0.0, 1.8, 1.5, 0.9}},
                      0.9, 2101),
            QImage()};
}

TexturePicture EdgeStreak()
{
    return {LightLeak({{1.0, 0.45, 0.05, 0.60, 0.02, 2.2, 1.0, 0.2},
                       {0.97, 0.30, 0.09, 0.30, -0.05, 1.2, 0.3, 0.1},
                       {1.0, 0.75, 0.07, 0.35, 0.04, 1.6, 0.9, 0.35},
                       {1.0, 0.50, 0.025, 0.8, 0.0, 1.5, 1.4, 0.9}},
                      0.7, 2201),
            QImage()};
}

TexturePicture RedFlare()
{
    return {LightLeak({{0.0, 1.0, 0.55, 0.12, -0.35, 2.4, 0.25, 0.3},
                       {0.25, 0.92, 0.25, 0.07, -0.3, 1.6, 0.5, 0.1},
                       {0.0, 0.82, 0.20, 0.05, -0.4, 1.2, 0.15, 0.5}},
                      1.0, 2301),
            QImage()};
}

TexturePicture GoldenHaze()
{
    return {LightLeak({{0.5, -0.1, 0.75, 0.22, 0.0, 1.1, 0.75, 0.3},
                       {0.3, 0.0, 0.30, 0.12, 0.25, 0.9, 0.5, 0.15},
                       {0.75, 0.02, 0.25, 0.10, -0.2, 0.9, 0.65, 0.25}},
                      0.6, 2401),
            QImage()};
}

// ---- Dust and scratches -----------------------------------------------------------------

struct DustMix
{
    int specks;        // round particles
    int fibres;        // short curled threads
    int hairs;         // long thin curves
    int scratches;     // long near-vertical lines
    double brightest;  // the strongest mark, 0..1
};

void DrawDust(QPainter& painter, const DustMix& mix, QColor colour, int seed)
{
    PseudoRandomSequence random(seed);
    const double w = kLongSide;
    const double h = kShortSide;
    painter.setRenderHint(QPainter::Antialiasing, true);

    auto tone = [&](double least) {
        QColor c = colour;
        c.setAlphaF(static_cast<float>(mix.brightest * random.Random_Double(least, 1.0)));
        return c;
    };

    painter.setPen(Qt::NoPen);
    for (int i = 0; i < mix.specks; ++i) {
        const double x = random.Random_Double(w);
        const double y = random.Random_Double(h);
        // Mostly tiny specks, a few larger blotches.
        const double r = 0.7 + std::pow(random.Random_Double(), 6.0) * 11.0;
        painter.setBrush(tone(0.35));
        painter.drawEllipse(QPointF(x, y), r, r * random.Random_Double(0.55, 1.0));
    }
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < mix.fibres; ++i) {
        QPainterPath path;
        double x = random.Random_Double(w);
        double y = random.Random_Double(h);
        double heading = random.Random_Double(2.0 * kPi);
        path.moveTo(x, y);
        const int segments = 2 + random.Random(4);
        for (int s = 0; s < segments; ++s) {
            const double length = random.Random_Double(10.0, 45.0);
            const double turn = random.Random_Double(-1.3, 1.3);
            const double cx = x + std::cos(heading + turn * 0.5) * length * 0.6;
            const double cy = y + std::sin(heading + turn * 0.5) * length * 0.6;
            heading += turn;
            x += std::cos(heading) * length;
            y += std::sin(heading) * length;
            path.quadTo(cx, cy, x, y);
        }
        painter.setPen(QPen(tone(0.4), random.Random_Double(1.2, 2.8), Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(path);
    }
    for (int i = 0; i < mix.hairs; ++i) {
        QPainterPath path;
        const double x = random.Random_Double(w);
        const double y = random.Random_Double(h);
        const double heading = random.Random_Double(2.0 * kPi);
        const double length = random.Random_Double(150.0, 520.0);
        const double bend = random.Random_Double(-0.9, 0.9);
        path.moveTo(x, y);
        path.cubicTo(x + std::cos(heading) * length * 0.35, y + std::sin(heading) * length * 0.35,
                     x + std::cos(heading + bend) * length * 0.7, y + std::sin(heading + bend) * length * 0.7,
                     x + std::cos(heading + bend * 1.6) * length, y + std::sin(heading + bend * 1.6) * length);
        painter.setPen(QPen(tone(0.45), random.Random_Double(1.0, 2.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(path);
    }
    for (int i = 0; i < mix.scratches; ++i) {
        // Scratches run along the film: near-vertical on a landscape frame, with a slow wander.
        const double x0 = random.Random_Double(w);
        const double y0 = random.Random_Double(-0.2, 0.6) * h;
        const double length = random.Random_Double(0.3, 1.2) * h;
        const double drift = random.Random_Double(-40.0, 40.0);
        QPainterPath path;
        path.moveTo(x0, y0);
        path.cubicTo(x0 + drift * 0.2 + random.Random_Double(-8.0, 8.0), y0 + length * 0.33,
                     x0 + drift * 0.7 + random.Random_Double(-8.0, 8.0), y0 + length * 0.66, x0 + drift,
                     y0 + length);
        QColor c = tone(0.3);
        c.setAlphaF(c.alphaF() * 0.8f);
        painter.setPen(QPen(c, random.Random_Double(0.9, 2.4), Qt::SolidLine, Qt::FlatCap));
        painter.drawPath(path);
    }
}

// White marks on black (composited with screen).
QImage LightDust(const DustMix& mix, int seed)
{
    QImage rgb = Solid(kLongSide, kShortSide, qRgb(0, 0, 0));
    QPainter painter(&rgb);
    DrawDust(painter, mix, QColor(255, 255, 255), seed);
    painter.end();
    return rgb;
}

TexturePicture Dust6()
{
    return {LightDust({2200, 160, 26, 6, 0.95}, 3101), QImage()};
}

TexturePicture FineDust()
{
    return {LightDust({1400, 30, 4, 0, 0.8}, 3201), QImage()};
}

TexturePicture LongScratches()
{
    return {LightDust({250, 10, 0, 34, 0.9}, 3301), QImage()};
}

TexturePicture DarkHairs()
{
    // Dark marks (dirt on a print rather than on the negative): black on transparent.
    // Drawn premultiplied, so that the toolkit blends without converting to and from straight
    // alpha (its conversion routines are chosen by processor and round differently); the
    // straight-alpha picture that is stored comes from StraightAlpha's own rounding.
    QImage premultiplied(kLongSide, kShortSide, QImage::Format_ARGB32_Premultiplied);
    premultiplied.fill(0);
    QPainter painter(&premultiplied);
    DrawDust(painter, {900, 90, 30, 3, 0.9}, QColor(16, 14, 12), 3401);
    painter.end();
    return {StraightAlpha(premultiplied), QImage()};
}

// ---- Files ------------------------------------------------------------------------------

// One channel of a texture blended over a thumbnail background, as the renderer blends it.
double Blend(int mode, double a, double v)
{
    switch (mode) {
    case 1: return a * v;
    case 2: return 1.0 - (1.0 - a) * (1.0 - v);
    default: return a;
    }
}

// The thumbnail shows the texture over a plain landscape (sky, horizon, ground) at the size
// the chooser shows, the frame letterboxed into the square.
QImage Thumbnail(const TextureSpec& spec, const TexturePicture& picture)
{
    const int w = kThumbSize;
    const int h = kThumbSize * kShortSide / kLongSide;
    const int top = (kThumbSize - h) / 2;
    const std::vector<std::array<double, 4>> colour = AreaAverage(picture.rgb, w, h);
    std::vector<std::array<double, 4>> mask;
    if (!picture.alpha.isNull())
        mask = AreaAverage(picture.alpha, w, h);
    QImage thumb(kThumbSize, kThumbSize, QImage::Format_ARGB32);
    thumb.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < h; ++y) {
        QRgb* dst = reinterpret_cast<QRgb*>(thumb.scanLine(top + y));
        const double fy = (y + 0.5) / h;
        for (int x = 0; x < w; ++x) {
            const std::array<double, 4>& src = colour[static_cast<size_t>(y) * w + x];
            double base[3];
            if (fy < 0.55) {
                const double t = fy / 0.55;
                base[0] = 0.55 + 0.25 * t;
                base[1] = 0.68 + 0.17 * t;
                base[2] = 0.85 + 0.05 * t;
            } else {
                const double t = (fy - 0.55) / 0.45;
                base[0] = 0.42 - 0.17 * t;
                base[1] = 0.47 - 0.17 * t;
                base[2] = 0.33 - 0.13 * t;
            }
            double weight = spec.opacity;
            if (!mask.empty())
                weight *= mask[static_cast<size_t>(y) * w + x][0];
            else if (spec.pngForm)
                weight *= src[3];
            // The texture's straight colour; a fully transparent average adds nothing.
            const double opacity = src[3] > 0.0 ? src[3] : 1.0;
            const double texture[3] = {src[0] / opacity, src[1] / opacity, src[2] / opacity};
            int out[3];
            for (int c = 0; c < 3; ++c)
                out[c] = ToByte(base[c] + weight * (Blend(spec.blendMode, texture[c], base[c]) - base[c]));
            dst[x] = qRgba(out[0], out[1], out[2], 255);
        }
    }
    return thumb;
}

bool Save(const QImage& image, const QString& path, const char* format, int quality)
{
    if (image.save(path, format, quality))
        return true;
    std::fprintf(stderr, "lumi-texturegen: cannot write %s\n", qPrintable(path));
    return false;
}

int LayerKey(Kind kind)
{
    switch (kind) {
    case Kind::Border: return Keys::TBLy;
    case Kind::LightLeak: return Keys::TLLy;
    case Kind::DustScratch: return Keys::TDLy;
    }
    return Keys::TBLy;
}

}  // namespace

QString KindText(Kind kind)
{
    switch (kind) {
    case Kind::Border: return QStringLiteral("Border");
    case Kind::LightLeak: return QStringLiteral("LightLeak");
    case Kind::DustScratch: return QStringLiteral("DustScratch");
    }
    return QString();
}

QList<TextureSpec> Catalogue()
{
    const Kind B = Kind::Border;
    const Kind L = Kind::LightLeak;
    const Kind D = Kind::DustScratch;
    return {
        // The three names the parameter table's default layers use come first.
        {"GrungeFrame1", B, "Grunge Frame", "Rough Frames",
         "A black frame with a torn, uneven inner edge and ink spatter.", false, 0, 0, 1.0f, GrungeFrame},
        {"LightLeak_CornerBlob", L, "Corner Glow", "Warm Leaks",
         "Orange light spilling in from the top left corner.", false, 2, 1, 1.0f, CornerBlob},
        {"dust6", D, "Dust and Fibres", "Dust",
         "Light specks, fibres and a few hairs, as on an uncleaned negative.", false, 2, 0, 0.6f, Dust6},
        {"FiledCarrierFrame", B, "Filed Carrier", "Rough Frames",
         "The black edge of a negative carrier filed out wide, with small nicks.", false, 0, 0, 1.0f,
         FiledCarrierFrame},
        {"RoundedSlideFrame", B, "Rounded Mount", "Clean Frames",
         "A dark mount with a soft, rounded opening.", false, 0, 0, 1.0f, RoundedSlideFrame},
        {"DeckleEdgePrint", B, "Deckle Edge Print", "Clean Frames",
         "A white print margin with a torn paper edge on a dark table.", false, 0, 0, 1.0f, DeckleEdgePrint},
        {"LightLeak_EdgeStreak", L, "Edge Streak", "Warm Leaks",
         "A band of orange and yellow light along the right edge.", false, 2, 1, 1.0f, EdgeStreak},
        {"LightLeak_RedFlare", L, "Red Flare", "Red Leaks",
         "A red and magenta flare rising from the bottom left.", false, 2, 1, 1.0f, RedFlare},
        {"LightLeak_GoldenHaze", L, "Golden Haze", "Warm Leaks",
         "A broad, soft golden haze from the top of the frame.", false, 2, 1, 1.0f, GoldenHaze},
        {"dust_Fine", D, "Fine Dust", "Dust", "Sparse fine specks with hardly any fibres.", false, 2, 0, 0.6f,
         FineDust},
        {"scratches_Long", D, "Long Scratches", "Scratches",
         "Long light scratches running down the film, with some dust.", false, 2, 0, 0.7f, LongScratches},
        {"DarkHairs", D, "Dark Hairs", "Dust",
         "Dark specks and hairs, as dirt lying on a print.", true, 0, 0, 0.8f, DarkHairs},
        // Borders that presets of the previous version name under their old file names.
        {"VerezaRured11", B, "Ragged Frame", "Rough Frames",
         "A wide black frame torn in large ragged bites, with heavy spatter.", false, 0, 0, 1.0f, RaggedFrame},
        {"GrungeFrame7", B, "Dry Brush Frame", "Rough Frames",
         "A dark grey frame with a coarse, blotchy edge, as brushed on with a dry brush.", false, 0, 0, 1.0f,
         HeavyGrungeFrame},
        {"GrungeFrame3", B, "Worn Film Edge", "Rough Frames",
         "The narrow black edge of a film frame with a fine, slightly wavy border.", false, 0, 0, 1.0f,
         WornFilmFrame},
        {"ColorFilmFrame5", B, "Colour Negative Edge", "Film Frames",
         "The orange base of a colour negative with its perforations along the top and bottom.", false, 0, 0, 1.0f,
         ColorFilmFrame5},
        {"ColorFilmFrame2", B, "Colour Film Carrier", "Film Frames",
         "A thin band of orange film base in a black carrier with rounded corners.", false, 0, 0, 1.0f,
         ColorFilmFrame2},
    };
}

bool WriteTexture(const TextureSpec& spec, const QString& folder)
{
    const TexturePicture picture = spec.draw();
    const QString base = folder + QLatin1Char('/') + spec.baseName;
    QString imageName;
    if (spec.pngForm) {
        imageName = spec.baseName + QStringLiteral("_rgba.png");
        if (!Save(picture.rgb, folder + QLatin1Char('/') + imageName, "PNG", 0))
            return false;
    } else {
        imageName = spec.baseName + QStringLiteral("_rgb.jpg");
        if (!Save(picture.rgb, folder + QLatin1Char('/') + imageName, "JPG", kJpegQuality))
            return false;
        if (!picture.alpha.isNull() && !Save(picture.alpha, base + QStringLiteral("_alpha.jpg"), "JPG", kJpegQuality))
            return false;
    }
    if (!Save(Thumbnail(spec, picture), base + QStringLiteral("_thumb.png"), "PNG", 0))
        return false;

    SingleLayer layer;
    layer.SetFilename(imageName);
    layer.blendMode = spec.blendMode;
    layer.orientationMode = spec.orientationMode;
    layer.opacity = spec.opacity;
    layer.enabled = true;

    FilterParametersMap preset;
    preset.insert(Keys::SEls, QVariantMap{{QStringLiteral("en-us"), spec.name}});
    preset.insert(Keys::SElc, QVariantMap{{QStringLiteral("en-us"), spec.category}});
    preset.insert(Keys::SEld, QVariantMap{{QStringLiteral("en-us"), spec.description}});
    preset.insert(Keys::TxMO, KindText(spec.kind));
    preset.insert(LayerKey(spec.kind), layer.GetValueAsText());
    if (!XMLSettingWriter().WriteSettingsToFile(base + QStringLiteral(".f1s"), preset, QStringLiteral("Textures"))) {
        std::fprintf(stderr, "lumi-texturegen: cannot write %s.f1s\n", qPrintable(base));
        return false;
    }
    return true;
}

}  // namespace texturegen
