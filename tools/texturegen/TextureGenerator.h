#pragma once
// Draws the factory texture catalogue: borders with rough edges, light leaks, and dust and
// scratches, at print resolution, with a thumbnail and the texture's preset file each.
//
// Every picture comes from the system's own pseudo-random sequence with a fixed seed per
// texture and from plain float arithmetic, so a run reproduces the same pixels and (with the
// same Qt image plug-ins) the same files byte for byte on one machine. Marks drawn with the
// toolkit's antialiased painter pass through blending routines that the toolkit picks by
// processor; they are drawn into opaque or premultiplied images only (no straight-alpha round
// trip), and the factory data check compares pictures within a stated tolerance (data/README.md).
//
// File forms (one base name B per texture, all in one folder):
//   B_rgb.jpg (+ B_alpha.jpg, greyscale mask) or B_rgba.png, B_thumb.png (100 x 100), B.f1s.

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace texturegen {

// The long side of every texture; the short side is two thirds of it (a 3:2 frame).
inline constexpr int kLongSide = 3600;
inline constexpr int kShortSide = 2400;
inline constexpr int kThumbSize = 100;

enum class Kind { Border, LightLeak, DustScratch };

// "Border", "LightLeak" or "DustScratch": the 'TxMO' text of the kind.
QString KindText(Kind kind);

struct TexturePicture
{
    QImage rgb;    // Format_RGB32, or Format_ARGB32 when the texture is stored as "_rgba.png"
    QImage alpha;  // Format_Grayscale8 mask stored as "_alpha.jpg"; null when there is none
};

struct TextureSpec
{
    QString baseName;     // B
    Kind kind;
    QString name;         // display name (en-us)
    QString category;     // chooser category (en-us)
    QString description;  // one sentence (en-us)
    bool pngForm;         // stored as B_rgba.png instead of B_rgb.jpg (+ B_alpha.jpg)
    int blendMode;        // layer fields written into the texture's preset
    int orientationMode;
    float opacity;
    std::function<TexturePicture()> draw;
};

// The whole catalogue, in the order it is written.
QList<TextureSpec> Catalogue();

// Writes every file of one texture into folder; false (with a line on stderr) on a failure.
bool WriteTexture(const TextureSpec& spec, const QString& folder);

// The JPEG quality of the stored textures.
inline constexpr int kJpegQuality = 88;

}  // namespace texturegen
