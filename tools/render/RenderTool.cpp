/*
 * Turns command-line text into filter parameters and runs images through the product filter's
 * processing driver. ApplyAssignment reads a KEY=VALUE pair using the type registered for the key.
 * Render picks the 8- or 16-bit path, converts the QImage to RGBA8888 or RGBA64, copies it into a
 * TWImageBuffer with ToBuffer, passes it to RenderBuffer and converts the output back with
 * FromBuffer. Buffers with 2-byte samples hold 0..32768, not 0..65535, so both conversions
 * rescale.
 */
#include "RenderTool.h"

#include "filter/GeneralFilter.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "imaging/TWImageBuffer.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/TWProcess.h"

#include <cmath>
#include <cstring>

namespace RenderTool {

namespace {

// A key is exactly four printable ASCII characters (0x21..0x7E), so a space, a tab or a non-ASCII
// character rejects it.
bool IsKeyText(const QString& text)
{
    if (text.size() != 4)
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

// Callers check IsKeyText first, so toLatin1 gives four bytes; the added zero ends the C string
// that MakeKey reads.
int KeyFromText(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char code[5] = {bytes[0], bytes[1], bytes[2], bytes[3], 0};
    return MakeKey(code);
}

// Any other format, including 8-bit grayscale, goes through the 1-byte path.
bool Is16Bit(QImage::Format format)
{
    return format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64 ||
           format == QImage::Format_RGBA64_Premultiplied || format == QImage::Format_Grayscale16;
}

}  // namespace

// Every check runs before SetParameter, so a rejected assignment leaves the parameters unchanged.
// The split is at the first '=', so "a=b=c" gives key "a" and value "b=c".
QString ApplyAssignment(FilterParameters& parameters, const QString& assignment)
{
    const int equals = assignment.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QStringLiteral("\"%1\" is not a KEY=VALUE assignment").arg(assignment);
    const QString keyText = assignment.left(equals);
    const QString value = assignment.mid(equals + 1);
    if (!IsKeyText(keyText))
        return QStringLiteral("\"%1\" is not a four-character parameter key").arg(keyText);
    const int key = KeyFromText(keyText);
    const QMetaType::Type type = ParameterTypeRegistry::single.GetTypeForKey(key);

    bool ok = false;
    switch (type) {
    // Example: "FiMO=l4bw" fails toInt, but l4bw is four printable characters starting with a
    // letter, so the key code of l4bw is stored.
    case QMetaType::Int: {
        int number = value.trimmed().toInt(&ok);
        // A four-character code starts with a letter ('l4bw', 'fiF2'); "12.5" is a bad number.
        if (!ok && IsKeyText(value) && value.front().isLetter()) {
            number = KeyFromText(value);
            ok = true;
        }
        if (!ok)
            return QStringLiteral("%1 takes a whole number or a four-character code, not \"%2\"").arg(keyText, value);
        parameters.SetParameter(key, number);
        return QString();
    }
    case QMetaType::Double: {
        const double number = value.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return QStringLiteral("%1 takes a finite number, not \"%2\"").arg(keyText, value);
        parameters.SetParameter(key, number);
        return QString();
    }
    case QMetaType::Bool: {
        const QString v = value.trimmed().toLower();
        if (v == QLatin1String("true") || v == QLatin1String("1"))
            parameters.SetParameter(key, true);
        else if (v == QLatin1String("false") || v == QLatin1String("0"))
            parameters.SetParameter(key, false);
        else
            return QStringLiteral("%1 takes true or false, not \"%2\"").arg(keyText, value);
        return QString();
    }
    // Text values are stored untrimmed, so "BWcc=0 40 -10" keeps its inner spaces.
    case QMetaType::QString:
        parameters.SetParameter(key, value);
        return QString();
    // The key passed IsKeyText but has no registered type.
    case QMetaType::UnknownType:
        return QStringLiteral("%1 is not a parameter of this filter").arg(keyText);
    default:
        return QStringLiteral("%1 cannot be set from the command line").arg(keyText);
    }
}

namespace {

// QImage (8-bit RGB(A) or 16-bit RGBA64) to a buffer of T samples, 16-bit scaled to 0..32768.
template <typename T>
std::shared_ptr<TWImageBuffer> ToBuffer(const QImage& image, bool alpha)
{
    // The source always has four samples per pixel (RGBA). Without alpha, the fourth sample is
    // skipped in the loop below.
    const int samples = alpha ? 4 : 3;
    const IntRect rect(0, 0, image.width(), image.height());
    auto buffer = std::make_shared<TWImageBuffer>(rect, int(sizeof(T)), samples);
    for (int y = 0; y < image.height(); ++y) {
        T* out = reinterpret_cast<T*>(buffer->PixelAddress(0, y));
        if constexpr (sizeof(T) == 1) {
            const uchar* in = image.constScanLine(y);  // RGBA8888
            for (int x = 0; x < image.width(); ++x, in += 4, out += samples)
                for (int c = 0; c < samples; ++c)
                    out[c] = in[c];
        } else {
            const quint16* in = reinterpret_cast<const quint16*>(image.constScanLine(y));  // RGBA64
            for (int x = 0; x < image.width(); ++x, in += 4, out += samples)
                for (int c = 0; c < samples; ++c)
                    out[c] = static_cast<T>((static_cast<quint32>(in[c]) * 32768u + 32767u) / 65535u);
        }
    }
    return buffer;
}

template <typename T>
QImage FromBuffer(const TWImageBuffer& buffer, bool alpha)
{
    const IntRect& r = buffer.Rect();
    const int samples = buffer.SamplesPerPixel();
    QImage image(r.Width(), r.Height(), sizeof(T) == 1 ? (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
                                                       : (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64));
    for (int y = 0; y < r.Height(); ++y) {
        // Rows are addressed from the rect's left and top, because a buffer's rect need not start
        // at 0,0.
        const T* in = reinterpret_cast<const T*>(buffer.PixelAddress(r.left, r.top + y));
        if constexpr (sizeof(T) == 1) {
            uchar* out = image.scanLine(y);
            // An 8-bit row is copied whole, because the buffer's 3 or 4 bytes per pixel match
            // RGB888 or RGBA8888.
            std::memcpy(out, in, static_cast<size_t>(r.Width()) * samples);
        } else {
            quint16* out = reinterpret_cast<quint16*>(image.scanLine(y));
            for (int x = 0; x < r.Width(); ++x, in += samples, out += 4) {
                for (int c = 0; c < samples; ++c)
                    out[c] = static_cast<quint16>((std::min<quint32>(in[c], 32768u) * 65535u + 16384u) / 32768u);
                // RGBX64 still has a fourth channel, which is set to opaque.
                if (!alpha)
                    out[3] = 65535;
            }
        }
    }
    return image;
}

template <typename T>
int RenderAs(const QImage& source, const FilterParameters& parameters, int taskCount, QImage& result)
{
    // Alpha is read from the source before conversion, because both target formats always have an
    // alpha channel.
    const bool alpha = source.hasAlphaChannel();
    const QImage converted =
        source.convertToFormat(sizeof(T) == 1 ? QImage::Format_RGBA8888 : QImage::Format_RGBA64);
    std::shared_ptr<TWImageBuffer> output;
    const int code = RenderBuffer(ToBuffer<T>(converted, alpha), parameters, taskCount, output);
    // On a nonzero code, result is left as the caller passed it.
    if (code == 0)
        result = FromBuffer<T>(*output, alpha);
    return code;
}

}  // namespace

int RenderBuffer(const std::shared_ptr<TWImageBuffer>& input, const FilterParameters& parameters, int taskCount,
                 std::shared_ptr<TWImageBuffer>& output)
{
    const int bytes = input->BytesPerSample();
    const int samples = input->SamplesPerPixel();
    // Any other layout returns -1 before an output buffer is made.
    if ((bytes != 1 && bytes != 2) || (samples != 3 && samples != 4))
        return -1;
    output = std::make_shared<TWImageBuffer>(input->Rect(), bytes, samples);
    // Pipelines are registered on every call, before the filter is created.
    RegisterLumivaneRenderPipelines();
    std::shared_ptr<Filter> filter = GeneralFilter::CreateFilter(0);
    const IntRect area = input->Rect();
    TWProcess::ProcessConfiguration config(
        {.filter = filter,
         .parameters = parameters,
         .standAlone = true,
         .organization = PixelOrganization(PixelOrganization::kColorSpaceRGB, 3, samples == 4),
         .layerArea = area,
         .selectionArea = area,
         .documentArea = area,
         .randomSeed = parameters.GetParameter<int>(Keys::RndS),
         .inputBuffer = input,
         .outputBuffer = output});
    config.SetTaskCount(taskCount);
    return TWProcess::ProcessImage(config);
}

std::shared_ptr<TWImageBuffer> BufferFromQImage(const QImage& image, bool force16)
{
    const bool alpha = image.hasAlphaChannel();
    // Either force16 or a 16-bit source format selects 2-byte samples. Otherwise the image is read
    // as 8-bit RGBA.
    if (force16 || Is16Bit(image.format()))
        return ToBuffer<unsigned short>(image.convertToFormat(QImage::Format_RGBA64), alpha);
    return ToBuffer<unsigned char>(image.convertToFormat(QImage::Format_RGBA8888), alpha);
}

QImage QImageFromBuffer(const TWImageBuffer& buffer)
{
    // A 3-sample buffer comes back as RGB888 or RGBX64, without opacity.
    const bool alpha = buffer.SamplesPerPixel() == 4;
    return buffer.BytesPerSample() == 2 ? FromBuffer<unsigned short>(buffer, alpha)
                                        : FromBuffer<unsigned char>(buffer, alpha);
}

int Render(const QImage& image, const FilterParameters& parameters, bool force16, int taskCount, QImage& result)
{
    if (force16 || Is16Bit(image.format()))
        return RenderAs<unsigned short>(image, parameters, taskCount, result);
    return RenderAs<unsigned char>(image, parameters, taskCount, result);
}

}  // namespace RenderTool
