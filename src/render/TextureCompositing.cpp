// Texture layers: reading the texture files of the layer sets and compositing them over the
// float working image of a tile. See TextureCompositing.h for the rules.
//
// Coordinates. The compositing works relative to the frame's upper-left corner (frame pixel
// (0, 0)). "Placement" coordinates are those of the texture laid over the frame before it is
// turned: equal to frame coordinates without a turn; with a turn, frame pixel (x, y) lies at
// placement point (y, W − 1 − x) for a frame W pixels wide, and the placement frame is H × W.
// The sampled texture S covers the tile in placement coordinates, shifted by half the growth of
// the zoomed placement rectangle R, so the zoom is about the frame's centre. The region scaler
// computes every pixel of S from its absolute position, so tiles of one frame join seamlessly.

#include "render/TextureCompositing.h"

#include "imageio/ImageIO.h"
#include "imaging/NumericUtils.h"
#include "imaging/RegionScaler.h"
#include "imaging/UnitInterval.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace TextureCompositing {

namespace {

constexpr float kMinZoom = 0.01f;
constexpr float kMaxZoom = 100.0f;
constexpr int kStandInSide = 100;

bool EndsWithIgnoringCase(const QString& text, const char* suffix)
{
    return text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// The transparent stand-in of a layer whose file could not be read; null when even that
// cannot be had.
std::shared_ptr<Image<unsigned char>> TransparentStandIn()
{
    try {
        auto image = std::make_shared<Image<unsigned char>>(PixelOrganization::RGBA(),
                                                            IntRect(0, 0, kStandInSide, kStandInSide));
        image->Fill(0, image->Rect());
        return image;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void FailRead(SingleLayer& layer)
{
    layer.SetImage(TransparentStandIn());
    layer.MarkImageStale();
    layer.enabled = false;
}

// The mask of a "_rgb.jpg" texture: the file name with every "_rgb.jpg" removed (case
// sensitive) and "_alpha.jpg" appended, in the same folder. Only the name is edited, never the
// folder part of the path.
QString MaskPathFor(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    QString name = path.mid(slash + 1);
    name.remove(QStringLiteral("_rgb.jpg"), Qt::CaseSensitive);
    return folder + name + QStringLiteral("_alpha.jpg");
}

// A JPEG texture with its optional "_alpha.jpg" mask. Null on failure.
std::shared_ptr<Image<unsigned char>> ReadJpegTexture(const QString& path)
{
    std::shared_ptr<Image<unsigned char>> color;
    if (ImageIO::ReadByteImage(color, path) != 0 || !color)
        return nullptr;
    const QString maskPath = MaskPathFor(path);
    if (!QFileInfo::exists(maskPath))
        return color;
    std::shared_ptr<Image<unsigned char>> mask;
    if (ImageIO::ReadByteImage(mask, maskPath) != 0 || !mask)
        return nullptr;

    // The colour samples of the colour image followed by the mask's first sample as opacity,
    // over the pixels both images have.
    const IntRect area = color->Rect().Intersection(mask->Rect());
    const PixelOrganization& co = color->Organization();
    auto combined = std::make_shared<Image<unsigned char>>(
        PixelOrganization(co.colorSpace, co.colorChannels, true), area);
    const int channels = co.colorChannels;
    const int colorFirst = co.ColorIndex();
    const int opacity = combined->Organization().OpacityIndex();
    const bool packedRgb = channels == 3 && colorFirst == 0 && color->PixelStep() == 3 && mask->PixelStep() == 1 &&
                           combined->PixelStep() == 4 && opacity == 3;
    for (int y = area.top; y < area.bottom; ++y) {
        const unsigned char* c = color->PixelAddress(area.left, y);
        const unsigned char* m = mask->PixelAddress(area.left, y);
        unsigned char* d = combined->PixelAddress(area.left, y);
        if (packedRgb) {
            // The usual layout, in a loop the compiler vectorises.
            const int width = area.Width();
            for (int x = 0; x < width; ++x) {
                d[4 * x] = c[3 * x];
                d[4 * x + 1] = c[3 * x + 1];
                d[4 * x + 2] = c[3 * x + 2];
                d[4 * x + 3] = m[x];
            }
            continue;
        }
        for (int x = area.left; x < area.right;
             ++x, c += color->PixelStep(), m += mask->PixelStep(), d += combined->PixelStep()) {
            for (int k = 0; k < channels; ++k)
                d[k] = c[colorFirst + k];
            d[opacity] = m[0];
        }
    }
    return combined;
}

// ---- compositing ------------------------------------------------------------------------------

template <int Mode>
inline float Blend(float a, float v)
{
    if constexpr (Mode == 0)
        return a;
    else if constexpr (Mode == 1)
        return a * v;
    else if constexpr (Mode == 2)
        return 1.0f - (1.0f - a) * (1.0f - v);
    else if constexpr (Mode == 3)
        return v <= 0.5f ? 2.0f * a * v : 1.0f - 2.0f * (1.0f - a) * (1.0f - v);
    else if constexpr (Mode == 4)
        return std::max(a, v);
    else if constexpr (Mode == 5)
        return v * (1.0f - (1.0f - a) * (1.0f - v)) + (1.0f - v) * v * a;
    else if constexpr (Mode == 6)
        return 1.0f - a * (1.0f - v);
    else if constexpr (Mode == 7)
        return (1.0f - a) * v;
    else
        return 1.0f - a;
}

// Where the sampled texture lies over the tile, and which of its pixels carry texture.
struct Overlay
{
    const Image<unsigned char>* texture; // S, after the protection and the channel matching
    bool turned;
    bool limited;      // a zoom below 1: only pixels inside `covered` carry texture
    IntRect covered;   // in S coordinates
};

template <int Mode>
void BlendOverlay(const Overlay& o, Image<float>& image, float strength)
{
    const Image<unsigned char>& s = *o.texture;
    const IntRect& t = image.Rect();
    const IntRect& sr = s.Rect();
    const int channels = image.ColorChannels();
    const int first = image.Organization().ColorIndex();
    const int textureChannels = s.ColorChannels();
    const int textureFirst = s.Organization().ColorIndex();
    const bool textureOpacity = s.HasOpacity();
    const int textureOpacityIndex = s.Organization().OpacityIndex();
    int map[Pixel<float>::kMaxSamples];
    for (int c = 0; c < channels && c < Pixel<float>::kMaxSamples; ++c)
        map[c] = textureFirst + std::min(c, textureChannels - 1);
    const int blended = std::min(channels, static_cast<int>(Pixel<float>::kMaxSamples));
    constexpr float kInv255 = 1.0f / 255.0f;

    for (int y = t.top; y < t.bottom; ++y) {
        float* v = image.PixelAddress(t.left, y) + first;
        // S pixel of the tile's first pixel in this row, and the step to the next one.
        int su, sv;
        ptrdiff_t step;
        if (!o.turned) {
            su = sr.left + 0;
            sv = sr.top + (y - t.top);
            step = s.PixelStep();
        } else {
            su = sr.left + (y - t.top);
            sv = sr.top + (t.right - 1 - t.left);
            step = -static_cast<ptrdiff_t>(s.RowStep());
        }
        const unsigned char* a = s.PixelAddress(su, sv);
        for (int x = t.left; x < t.right; ++x, v += image.PixelStep(), a += step) {
            if (o.limited) {
                const int u = o.turned ? su : su + (x - t.left);
                const int w = o.turned ? sv - (x - t.left) : sv;
                if (!o.covered.Contains(Vector2<int>(u, w)))
                    continue;
            }
            const float weight = textureOpacity ? strength * (static_cast<float>(a[textureOpacityIndex]) / 255.0f)
                                                : strength;
            for (int c = 0; c < blended; ++c) {
                const float tex = static_cast<float>(a[map[c]]) * kInv255;
                v[c] = v[c] + weight * (Blend<Mode>(tex, v[c]) - v[c]);
            }
        }
    }
}

void BlendOverlay(int mode, const Overlay& o, Image<float>& image, float strength)
{
    switch (mode) {
    case 0: BlendOverlay<0>(o, image, strength); break;
    case 1: BlendOverlay<1>(o, image, strength); break;
    case 2: BlendOverlay<2>(o, image, strength); break;
    case 3: BlendOverlay<3>(o, image, strength); break;
    case 4: BlendOverlay<4>(o, image, strength); break;
    case 5: BlendOverlay<5>(o, image, strength); break;
    case 6: BlendOverlay<6>(o, image, strength); break;
    case 7: BlendOverlay<7>(o, image, strength); break;
    case 8: BlendOverlay<8>(o, image, strength); break;
    default: break;  // unknown modes leave the image unchanged
    }
}

// S with an opacity sample after its colour samples (255 where S had none).
std::unique_ptr<Image<unsigned char>> WithOpacity(const Image<unsigned char>& s)
{
    const PixelOrganization& so = s.Organization();
    auto out = std::make_unique<Image<unsigned char>>(PixelOrganization(so.colorSpace, so.colorChannels, true),
                                                      s.Rect());
    out->Fill(255, out->Rect());
    out->CopyFrom(s, s.Rect());
    return out;
}

// S matched to the image's channel count: an RGB texture on a one-channel image becomes its
// Rec. 709 luma, a grey texture on an RGB image is copied into all three; opacity is copied.
// Null when S can be used as it is.
std::unique_ptr<Image<unsigned char>> MatchChannels(const Image<unsigned char>& s, int imageChannels)
{
    const int channels = s.ColorChannels();
    if (channels == imageChannels || !((channels >= 3 && imageChannels == 1) || (channels == 1 && imageChannels >= 3)))
        return nullptr;
    const PixelOrganization& so = s.Organization();
    const bool toGrey = imageChannels == 1;
    const PixelOrganization organization(toGrey ? PixelOrganization::kColorSpaceGray : PixelOrganization::kColorSpaceRGB,
                                         toGrey ? 1 : 3, so.hasOpacity);
    auto out = std::make_unique<Image<unsigned char>>(organization, s.Rect());
    const IntRect& r = s.Rect();
    const int sFirst = so.ColorIndex();
    const int sOpacity = so.OpacityIndex();
    const int dOpacity = organization.OpacityIndex();
    for (int y = r.top; y < r.bottom; ++y) {
        const unsigned char* p = s.PixelAddress(r.left, y);
        unsigned char* d = out->PixelAddress(r.left, y);
        for (int x = r.left; x < r.right; ++x, p += s.PixelStep(), d += out->PixelStep()) {
            if (toGrey) {
                const double red = p[sFirst], green = p[sFirst + 1], blue = p[sFirst + 2];
                d[0] = static_cast<unsigned char>(std::floor(0.0722 * blue + (0.2126 * red + 0.7152 * green) + 0.5));
            } else {
                d[0] = d[1] = d[2] = p[sFirst];
            }
            if (so.hasOpacity)
                d[dOpacity] = p[sOpacity];
        }
    }
    return out;
}

// Where a plain texture name lies in the catalogue: in the texture folder itself, or in one of
// its kind sub-folders, whichever holds the file first; the folder itself when none does (the
// read then fails there). folder ends with "/".
QString CataloguePath(const QString& folder, const QString& name)
{
    const QString direct = folder + name;
    if (QFileInfo::exists(direct))
        return direct;
    for (const char* kind : {"Border", "LightLeak", "DustScratch"}) {
        const QString inKind = folder + QLatin1String(kind) + QLatin1Char('/') + name;
        if (QFileInfo::exists(inKind))
            return inKind;
    }
    return direct;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------------

namespace {

// The textures read last, shared by every filter object: the preset thumbnails render look after
// look over the same few texture files, each with a filter object of its own, and decoding a
// texture costs more than the rest of a thumbnail. A file is decoded again when its size or
// modification time (or its mask's) is no longer the one it had when read. A texture image is never written
// after it is read, so one image serves every layer that names the file.
class RecentTextures
{
public:
    static RecentTextures& Instance()
    {
        static RecentTextures textures;
        return textures;
    }

    // What identifies the file's contents: size and time of the file and, for a JPEG, of its mask.
    static QString StampOf(const QString& path)
    {
        QString stamp;
        for (const QString& name : {path, MaskPathFor(path)}) {
            const QFileInfo file(name);
            stamp += QString::number(file.exists() ? file.size() : -1) + QLatin1Char('@')
                     + QString::number(file.exists() ? file.lastModified().toMSecsSinceEpoch() : 0)
                     + QLatin1Char(';');
        }
        return stamp;
    }

    std::shared_ptr<Image<unsigned char>> Find(const QString& path, const QString& stamp)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->path != path)
                continue;
            if (it->stamp != stamp) {
                m_bytes -= it->bytes;
                m_entries.erase(it);
                return nullptr;
            }
            m_entries.splice(m_entries.begin(), m_entries, it); // the most recent first
            return m_entries.front().image;
        }
        return nullptr;
    }

    void Keep(const QString& path, const QString& stamp, const std::shared_ptr<Image<unsigned char>>& image)
    {
        const size_t bytes = static_cast<size_t>(image->Buffer().RowBytes()) * static_cast<size_t>(image->Height());
        if (bytes > kMaxBytes)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->path == path) {
                m_bytes -= it->bytes;
                m_entries.erase(it);
                break;
            }
        m_entries.push_front(Entry{path, stamp, bytes, image});
        m_bytes += bytes;
        while (m_bytes > kMaxBytes && !m_entries.empty()) {
            m_bytes -= m_entries.back().bytes;
            m_entries.pop_back();
        }
    }

private:
    static constexpr size_t kMaxBytes = size_t{256} << 20;

    struct Entry
    {
        QString path;
        QString stamp;
        size_t bytes = 0;
        std::shared_ptr<Image<unsigned char>> image;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries;
    size_t m_bytes = 0;
};

}  // namespace

bool ReadImage(SingleLayer& layer, const QString& path)
{
    if (layer.IsImageCurrent())
        return true;
    try {
        const QString stamp = RecentTextures::StampOf(path);
        std::shared_ptr<Image<unsigned char>> image = RecentTextures::Instance().Find(path, stamp);
        if (!image) {
            if (EndsWithIgnoringCase(path, ".png")) {
                if (ImageIO::ReadByteImage(image, path) != 0)
                    image.reset();
            } else if (EndsWithIgnoringCase(path, ".jpg")) {
                image = ReadJpegTexture(path);
            }
            if (image && !image->IsEmpty())
                RecentTextures::Instance().Keep(path, stamp, image);
        }
        if (image && !image->IsEmpty()) {
            layer.SetImage(std::move(image));
            return true;
        }
    } catch (const std::bad_alloc&) {
        // Falls through to the stand-in: a texture too large for memory disables its layer.
    }
    FailRead(layer);
    return false;
}

void ReadImages(MultipleLayers& layers)
{
    QString folder = layers.GetTextureFolder();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    for (int i = 0; i < layers.GetLayerCount(); ++i) {
        const std::shared_ptr<SingleLayer> layer = layers.GetLayer(i);
        if (!layer || !layer->enabled || layer->IsImageCurrent())
            continue;
        // Names come from presets and hosts: only a plain name inside the catalogue is read,
        // and nothing is looked up at the file-system root when the catalogue is unknown.
        if (folder.isEmpty() || !layer->HasSafeFilename()) {
            FailRead(*layer);
            continue;
        }
        ReadImage(*layer, CataloguePath(folder, layer->GetFilename()));
    }
}

// ---- compositing ------------------------------------------------------------------------------

int EffectiveBlendMode(int blendMode, bool invertBrightness)
{
    if (!invertBrightness)
        return blendMode;
    switch (blendMode) {
    case 1: return 6;
    case 2: return 7;
    case 3: return 3;
    case 4: return 7;
    case 5: return 5;
    case 6: return 1;
    case 7: return 2;
    case 8: return 0;
    default: return 8;
    }
}

bool TextureIsTurned(const IntRect& frame, int textureWidth, int textureHeight, int orientationMode)
{
    if (orientationMode == 1)
        return false;
    const bool frameLandscape = frame.Width() > frame.Height();
    const bool framePortrait = frame.Width() < frame.Height();
    const bool textureLandscape = textureWidth > textureHeight;
    const bool texturePortrait = textureWidth < textureHeight;
    return (frameLandscape && texturePortrait) || (framePortrait && textureLandscape);
}

namespace {

// A texture placed over one tile: the sampled texture S over the tile in placement coordinates,
// and what the protection and the blend need to know of the placement.
struct Placement
{
    std::unique_ptr<Image<unsigned char>> sampled; // S
    bool turned = false;
    bool limited = false;     // a zoom below 1 that leaves part of the tile without texture
    IntRect zoomed;           // R: the placement frame, mirrored and zoomed
    IntRect covered;          // R normalised, in S coordinates
    Vector2<float> centre;    // the protection centre carried through turn and flips
    float zoom = 1.0f;
};

// Turns, mirrors and zooms the texture onto the frame and samples it over the tile (the image's
// rectangle), positions relative to the frame's upper-left corner.
Placement PlaceTexture(const SingleLayer& layer, const Image<unsigned char>& x, const IntRect& frame,
                       const IntRect& imageRect, const Vector2<float>& centre)
{
    Placement placed;
    const int frameWidth = frame.Width();
    const int frameHeight = frame.Height();
    const bool turned = TextureIsTurned(frame, x.Width(), x.Height(), layer.orientationMode);
    placed.turned = turned;

    // Placement frame and tile (frame-relative), flips on placement axes, carried centre.
    IntRect tile = imageRect;
    tile.Offset(Vector2<int>(-frame.left, -frame.top));
    const IntRect placement = turned ? IntRect(0, 0, frameHeight, frameWidth) : IntRect(0, 0, frameWidth, frameHeight);
    const IntRect placedTile =
        turned ? IntRect(tile.top, frameWidth - tile.right, tile.bottom, frameWidth - tile.left) : tile;
    const bool tiled = layer.tiled;
    // A tiled texture is neither zoomed nor mirrored, so its protection centre is not mirrored.
    const bool flipH = !tiled && layer.flipHorizontally;
    const bool flipV = !tiled && layer.flipVertically;
    const bool flipPlacementX = turned ? flipV : flipH;
    const bool flipPlacementY = turned ? flipH : flipV;
    Vector2<float>& c = placed.centre;
    if (!turned) {
        c.x = flipH ? 1.0f - centre.x : centre.x;
        c.y = flipV ? 1.0f - centre.y : centre.y;
    } else {
        c.x = centre.y;
        c.y = 1.0f - centre.x;
        if (flipH)
            c.y = centre.x;
        if (flipV)
            c.x = 1.0f - c.x;
    }
    float zoom = layer.zoom;
    if (tiled || !(zoom > 0.0f) || !std::isfinite(zoom))
        zoom = 1.0f;
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    placed.zoom = zoom;

    // The sampled texture S over the tile in placement coordinates.
    IntRect zoomed = placement;  // R
    int dx = 0;
    int dy = 0;
    if (!tiled) {
        IntRect mirrored = placement;
        if (flipPlacementX)
            std::swap(mirrored.left, mirrored.right);
        if (flipPlacementY)
            std::swap(mirrored.top, mirrored.bottom);
        zoomed = mirrored.ScaledWithRounding(zoom);
        dx = (std::abs(zoomed.Width()) - std::abs(placement.Width())) / 2;
        dy = (std::abs(zoomed.Height()) - std::abs(placement.Height())) / 2;
    }
    placed.zoomed = zoomed;
    placed.sampled =
        std::make_unique<Image<unsigned char>>(x.Organization(), placedTile.OffsetEx(Vector2<int>(dx, dy)));
    Image<unsigned char>& sampled = *placed.sampled;
    const IntRect sr = sampled.Rect();
    if (tiled) {
        const int xw = x.Width();
        const int xh = x.Height();
        const int samples = x.SamplesPerPixel();
        for (int v = sr.top; v < sr.bottom; ++v) {
            const int ty = x.Rect().top + Positive_iMod(v - x.Rect().top, xh);
            unsigned char* d = sampled.PixelAddress(sr.left, v);
            for (int u = sr.left; u < sr.right; ++u, d += sampled.PixelStep()) {
                const unsigned char* s = x.PixelAddress(x.Rect().left + Positive_iMod(u - x.Rect().left, xw), ty);
                std::copy(s, s + samples, d);
            }
        }
    } else {
        TWImageUtils::ScaleImage(sampled, x, x.Rect(), zoomed, TWImageUtils::WindowedSinc);
    }
    placed.covered = zoomed;
    placed.covered.Normalize();
    placed.limited = !tiled && zoom < 1.0f && !sr.EnclosedBy(placed.covered);
    return placed;
}

// Fades the sampled texture's opacity towards the carried centre (an opacity sample is added
// when the texture has none). Negative and not-a-number protections protect nothing.
void ProtectCentre(Placement& placed, float protection)
{
    float p = protection;
    if (!(p > 0.0f))
        p = 0.0f;
    if (p == 0.0f)
        return;
    if (!placed.sampled->HasOpacity())
        placed.sampled = WithOpacity(*placed.sampled);
    Image<unsigned char>& sampled = *placed.sampled;
    const IntRect sr = sampled.Rect();
    const IntRect& zoomed = placed.zoomed;
    const Vector2<float>& c = placed.centre;
    const float zoom = placed.zoom;
    const int side = std::max(1, std::min(std::abs(zoomed.Width()), std::abs(zoomed.Height())));
    const float spanX = static_cast<float>(zoomed.right - zoomed.left);
    const float spanY = static_cast<float>(zoomed.bottom - zoomed.top);
    const int cx = zoomed.left + static_cast<int>(std::floor(((c.x - 0.5f) / zoom + 0.5f) * spanX + 0.5f));
    const int cy = zoomed.top + static_cast<int>(std::floor(((c.y - 0.5f) / zoom + 0.5f) * spanY + 0.5f));
    const float e = ((-0.5f * p) + 1.5f) * zoom / (static_cast<float>(side) * 0.5f);
    const float band = 1.25f * p + 0.25f;
    const float inner = 1.0f - band;
    const float outer = band + 1.0f;
    const double twiceP = 2.0 * static_cast<double>(p);
    const int opacityIndex = sampled.Organization().OpacityIndex();
    for (int v = sr.top; v < sr.bottom; ++v) {
        unsigned char* d = sampled.PixelAddress(sr.left, v);
        const float fy = static_cast<float>(v - cy) * e;
        for (int u = sr.left; u < sr.right; ++u, d += sampled.PixelStep()) {
            const float fx = static_cast<float>(u - cx) * e;
            const float r = std::sqrt(fx * fx + fy * fy);
            float fade;
            if (r < inner) {
                fade = 0.0f;
            } else if (r > outer) {
                fade = 1.0f;
            } else {
                const float t = (r - inner) / (outer - inner);
                fade = std::clamp(SmoothStep01(t), 0.0f, 1.0f);
            }
            const float factor = std::max(0.0f, 1.0f - static_cast<float>(static_cast<double>(1.0f - fade) * twiceP));
            d[opacityIndex] = static_cast<unsigned char>(static_cast<int>(static_cast<float>(d[opacityIndex]) * factor));
        }
    }
}

}  // namespace

void Composite(const MultipleLayers& layers, const IntRect& frame, Image<float>& image, float opacity,
               float protection, const Vector2<float>& centre, ProgressUpdateSink* progress)
{
    const int n = layers.GetLayerCount();
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<SingleLayer> layer = layers.GetLayer(i);
        if (!layer || !layer->enabled)
            continue;
        ProgressRange part(progress, static_cast<double>(i) / n, static_cast<double>(i + 1) / n);
        Composite(*layer, frame, image, opacity, protection, centre, &part);
    }
}

void Composite(const SingleLayer& layer, const IntRect& frame, Image<float>& image, float opacity, float protection,
               const Vector2<float>& centre, ProgressUpdateSink* progress)
{
    ProgressRange range(progress, 0.0, 1.0);
    // A stale image (a name changed since the last read) is not this layer's texture.
    const std::shared_ptr<Image<unsigned char>> texture = layer.GetImage();
    if (!texture || texture->IsEmpty() || !layer.IsImageCurrent() || frame.IsEmpty() || image.IsEmpty())
        return;
    range.Update(0.0);

    Placement placed = PlaceTexture(layer, *texture, frame, image.Rect(), centre);
    ProtectCentre(placed, protection);
    range.Update(0.3);

    // Channels of the image's colour space.
    if (std::unique_ptr<Image<unsigned char>> matched = MatchChannels(*placed.sampled, image.ColorChannels()))
        placed.sampled = std::move(matched);
    range.Update(0.6);

    const Overlay overlay{placed.sampled.get(), placed.turned, placed.limited, placed.covered};
    BlendOverlay(EffectiveBlendMode(layer.blendMode, layer.invertBrightness), overlay, image, opacity * layer.opacity);
    range.Update(1.0);
}

void Composite(const MultipleLayers& layers, const IntRect& frame, ProgressRange& range, Image<float>& image,
               float opacity, float protection, const Vector2<float>& centre, const IntRect&, int, float)
{
    Composite(layers, frame, image, opacity, protection, centre, &range);
}

void Composite(const SingleLayer& layer, const IntRect& frame, Image<float>& image, float opacity, float protection,
               const Vector2<float>& centre, const IntRect&, int, float, ProgressRange& range)
{
    Composite(layer, frame, image, opacity, protection, centre, &range);
}

}  // namespace TextureCompositing
