// The static texture reader of ImageIO: 8-bit images of the texture overlays, read through QImage.

#include "imageio/ImageIO.h"
#include "imageio/JpegCodec.h"
#include "imaging/Image.h"

#include <QImage>

#include <new>

namespace {

// Grey value of a palette colour: (11 R + 16 G + 5 B) / 32, truncating.
inline unsigned char PaletteGrey(QRgb c)
{
    return static_cast<unsigned char>((11 * qRed(c) + 16 * qGreen(c) + 5 * qBlue(c)) / 32);
}

bool IsGreyPaletteWithoutAlpha(const QImage& image)
{
    if (image.format() != QImage::Format_Indexed8 || image.hasAlphaChannel())
        return false;
    for (QRgb c : image.colorTable())
        if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
            return false;
    return true;
}

// 16 bits to 8 with rounding: round(v * 255 / 65535).
inline int SixteenToEight(int v)
{
    return (v * 255 + 32767) / 65535;
}

// The toolkit's format conversions are chosen by processor at run time; the 16-bit forms the
// reader hands over are narrowed here with the rounding above, the same on every machine.
QImage NarrowSixteenBit(const QImage& source)
{
    const int width = source.width();
    const int height = source.height();
    if (source.format() == QImage::Format_Grayscale16) {
        QImage grey(width, height, QImage::Format_Grayscale8);
        if (grey.isNull())
            return grey;
        for (int y = 0; y < height; ++y) {
            const auto* s = reinterpret_cast<const quint16*>(source.constScanLine(y));
            uchar* d = grey.scanLine(y);
            for (int x = 0; x < width; ++x)
                d[x] = static_cast<uchar>(SixteenToEight(s[x]));
        }
        return grey;
    }
    // Format_RGBX64 or Format_RGBA64 (straight alpha, as PNG stores it).
    const bool alpha = source.format() == QImage::Format_RGBA64;
    QImage narrow(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (narrow.isNull())
        return narrow;
    for (int y = 0; y < height; ++y) {
        const auto* s = reinterpret_cast<const QRgba64*>(source.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(narrow.scanLine(y));
        for (int x = 0; x < width; ++x)
            d[x] = qRgba(SixteenToEight(s[x].red()), SixteenToEight(s[x].green()), SixteenToEight(s[x].blue()),
                         alpha ? SixteenToEight(s[x].alpha()) : 255);
    }
    return narrow;
}

// A colour JPEG read with the JPEG codec: libjpeg's default decoding, as the toolkit's reader
// does it, so the same samples, without the toolkit's 32-bit intermediate image, which costs
// many times the decoding itself on the large texture files. As ReadByteImage's QImage path, an
// image whose every pixel is neutral is read as grey (QImage::isGrayscale). Null for whatever
// the codec does not take (grey or CMYK files, damaged data, no memory): the caller reads those
// through QImage as before.
std::shared_ptr<Image<unsigned char>> ReadColourJpeg(const QString& path)
{
    try {
        imageio::SourceDescription source;
        imageio::JpegDecoder decoder(path, source);
        const imageio::DecodedLayout layout = decoder.Layout();
        if (layout.bytesPerSample != 1 || layout.width <= 0 || layout.height <= 0)
            return nullptr;
        const IntRect rect(0, 0, layout.width, layout.height);
        auto rgb = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), rect);
        if (rgb->PixelStep() != 3)
            return nullptr;
        decoder.Decode(imageio::RowTarget{rgb->RowAddress(0), std::ptrdiff_t(rgb->Buffer().RowBytes())}, nullptr);

        const size_t rowSamples = size_t(layout.width) * 3;
        for (int y = 0; y < layout.height; ++y) {
            const unsigned char* p = rgb->RowAddress(y);
            unsigned difference = 0; // a row at a time, without a branch per pixel
            for (size_t i = 0; i < rowSamples; i += 3)
                difference |= unsigned(p[i] ^ p[i + 1]) | unsigned(p[i + 1] ^ p[i + 2]);
            if (difference != 0)
                return rgb;
        }
        auto grey = std::make_shared<Image<unsigned char>>(
            PixelOrganization(PixelOrganization::kColorSpaceGray, 1, false), rect);
        const int step = grey->PixelStep();
        for (int y = 0; y < layout.height; ++y) {
            const unsigned char* p = rgb->RowAddress(y);
            unsigned char* d = grey->RowAddress(y);
            for (int x = 0; x < layout.width; ++x)
                d[size_t(x) * size_t(step)] = p[size_t(x) * 3];
        }
        return grey;
    } catch (const imageio::CodecFailure&) {
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

bool IsJpegName(const QString& path)
{
    return path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

} // namespace

bool ImageIO::IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

int ImageIO::ReadTextureImage(std::shared_ptr<Image<unsigned char>>& image, const QString& folder, const QString& name)
{
    if (!IsPlainFileName(name))
        return -1;
    return ReadByteImage(image, folder + QLatin1Char('/') + name);
}

int ImageIO::ReadByteImage(std::shared_ptr<Image<unsigned char>>& image, const QString& path)
{
    if (IsJpegName(path)) {
        if (std::shared_ptr<Image<unsigned char>> decoded = ReadColourJpeg(path)) {
            image = std::move(decoded);
            return 0;
        }
    }
    QImage source;
    if (!source.load(path) || source.sizeInBytes() == 0)
        return -1;

    // The toolkit hands grey JPEGs over as Grayscale8 and 16-bit files as 64-bit or Grayscale16
    // formats: those are converted, never refused. A palette that is not a grey table without
    // alpha is read as 32-bit colour.
    switch (source.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        break;
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        source = NarrowSixteenBit(source);
        break;
    case QImage::Format_Indexed8:
        if (IsGreyPaletteWithoutAlpha(source))
            break;
        [[fallthrough]];
    default:
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        break;
    }
    if (source.isNull())
        return -1;

    // QImage calls a palette grey only when it is the identity ramp; any grey table counts here.
    const bool grey = source.format() == QImage::Format_Indexed8 || source.isGrayscale();
    const bool alpha = source.hasAlphaChannel();
    const PixelOrganization organization(grey ? PixelOrganization::kColorSpaceGray : PixelOrganization::kColorSpaceRGB,
                                         grey ? 1 : 3, alpha);
    const int width = source.width();
    const int height = source.height();
    auto target = std::make_shared<Image<unsigned char>>(organization, IntRect(0, 0, width, height));
    image = target;

    const int step = target->PixelStep();
    for (int y = 0; y < height; ++y) {
        unsigned char* d = target->RowAddress(y);
        const uchar* line = source.constScanLine(y);
        switch (source.format()) {
        case QImage::Format_Grayscale8:
            for (int x = 0; x < width; ++x)
                d[size_t(x) * size_t(step)] = line[x];
            break;
        case QImage::Format_Indexed8: {
            const QList<QRgb> table = source.colorTable();
            for (int x = 0; x < width; ++x)
                d[size_t(x) * size_t(step)] = line[x] < table.size() ? PaletteGrey(table[line[x]]) : 0;
            break;
        }
        default: { // RGB32 / ARGB32
            const auto* p = reinterpret_cast<const QRgb*>(line);
            for (int x = 0; x < width; ++x, d += step) {
                const QRgb c = p[x];
                if (grey) {
                    d[0] = static_cast<unsigned char>(qRed(c));
                    if (alpha)
                        d[1] = static_cast<unsigned char>(qAlpha(c));
                } else {
                    d[0] = static_cast<unsigned char>(qRed(c));
                    d[1] = static_cast<unsigned char>(qGreen(c));
                    d[2] = static_cast<unsigned char>(qBlue(c));
                    if (alpha)
                        d[3] = static_cast<unsigned char>(qAlpha(c));
                }
            }
            break;
        }
        }
    }
    return 0;
}
