#include "imageio/ImageIO.h"

#include "imageio/AtomicFileWriter.h"
#include "imageio/IccProfile.h"
#include "imageio/JpegCodec.h"
#include "imageio/TiffCodec.h"
#include "imaging/qt/SettingsKeys.h"
#include "imaging/BackgroundPrefault.h"
#include "imaging/FinishedRows.h"
#include "imaging/Parallel.h"
#include "imaging/qt/Console.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <cmath>
#include <cstring>
#include <vector>

using namespace imageio;

// ---- ImageIOException ------------------------------------------------------------------------

ImageIOException::ImageIOException(const QString& text) : message(text), type(GeneralError) {}

ImageIOException::ImageIOException(ImageIOExceptionType code, const QString& argument) : type(code)
{
    switch (code) {
    case UnsupportedImageFormat:
        message = QCoreApplication::translate("QObject", "Unsupported image format.");
        break;
    case ErrorReadingImage:
        message = QCoreApplication::translate("QObject", "Error reading image. Another process may be working on the image.");
        break;
    case ImageIOError:
        message = QCoreApplication::translate("QObject", "Image IO Error.");
        break;
    case ImageMayBeCorrupt:
        message = QCoreApplication::translate("QObject", "The image may be corrupt.");
        break;
    case OnlyRGBSupported:
        message = QCoreApplication::translate("QObject", "Only 3 channel RGB images are supported.");
        break;
    case UnsupportedBitDepth:
        message = QCoreApplication::translate("QObject", "Unsupported bit depth.");
        break;
    case CompressionNotSupported:
        message = QCoreApplication::translate(
            "QObject", "Image Compression not supported on this version of Windows. Please update WIC library");
        break;
    case UnableToWrite:
        message = QCoreApplication::translate(
                      "QObject", "Unable to write image. Please make sure it is not open in another application. %1")
                      .arg(argument);
        break;
    default:
        message = QCoreApplication::translate("QObject", "General ImageIO error.");
        break;
    }
}

// ---- helpers ---------------------------------------------------------------------------------

namespace {

enum class FileKind { Jpeg, Tiff, Other };

// Text after the last dot of the file name, in lower case.
FileKind KindOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return FileKind::Jpeg;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return FileKind::Tiff;
    return FileKind::Other;
}

const char kCompanyName[] = "Tesselwick";
const char kFullProductName[] = "Lumivane 5";

// 'SSrr' is a number from outside: only a finite, positive value that the EXIF rational can hold
// counts.
std::optional<double> UsableResolution(std::optional<double> ppi)
{
    if (ppi && std::isfinite(*ppi) && *ppi > 0 && *ppi * 10000.0 < 4294967295.0)
        return ppi;
    return std::nullopt;
}

// "%1/%2" with %1 = value × 10000 without decimals and %2 = 10000 (300 gives "3000000/10000").
std::string ResolutionText(double ppi)
{
    return QStringLiteral("%1/10000").arg(ppi * 10000.0, 0, 'f', 0).toStdString();
}

// XMP properties that state the pixel size describe the written image, not the source.
void UpdateXmpDimensions(XmpMetadata& metadata, int width, int height)
{
    const struct {
        const char* schema;
        const char* name;
        int value;
    } sizes[] = {{NS_EXIF, "PixelXDimension", width},
                 {NS_EXIF, "PixelYDimension", height},
                 {NS_TIFF, "ImageWidth", width},
                 {NS_TIFF, "ImageLength", height}};
    for (const auto& s : sizes)
        if (metadata.Has(s.schema, s.name))
            metadata.SetInt(s.schema, s.name, s.value);
}

} // namespace

// ---- ImageIO ---------------------------------------------------------------------------------

ImageIO::ImageIO() : m_toolkit(XmpToolkit::Acquire()) {}

// The toolkit is terminated once, at process exit, by its own holder: an object going away only
// lets go of its reference.
ImageIO::~ImageIO() = default;

QString ImageIO::CreatorTool()
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kCompanyName), QLatin1String(kFullProductName));
}

float ImageIO::JpegQualityFromSettings()
{
    const QVariant stored = QSettings().value(QLatin1String(JPEG_COMPRESSION_LEVEL), JPEG_COMPRESSION_LEVEL_DEFAULT);
    bool ok = false;
    int level = stored.toInt(&ok);
    if (!ok)
        level = 80;
    return float(std::clamp(level, 0, 100)) * 0.01f;
}

int ImageIO::JpegQualityForFraction(float quality)
{
    if (!std::isfinite(quality))
        quality = 0.8f;
    quality = std::clamp(quality, 0.0f, 1.0f);
    const float lossy = quality * quality;
    return std::clamp(int(std::lround(double(lossy) * 100.0)), 1, 100);
}

namespace {

// The user's message for a codec failure of reading `path`; the detail goes to the console.
ImageIOException ReadFailure(const QString& path, const CodecFailure& failure)
{
    TW_WriteToConsole(QStringLiteral("Reading %1: %2").arg(path, QString::fromStdString(failure.detail)));
    switch (failure.kind) {
    case CodecFailure::CannotOpen:
        return ImageIOException(ImageIO::tr("Error reading image properties."));
    case CodecFailure::UnsupportedFormat:
        return ImageIOException(ImageIOException::UnsupportedImageFormat, QString());
    case CodecFailure::UnsupportedDepth:
        return ImageIOException(ImageIO::tr("Unsupported bit depth: %1 bits per pixel").arg(failure.bits));
    default:
        return ImageIOException(ImageIO::tr("Error loading image."));
    }
}

// How many decoded rows go by between two counts published to the readers of the rows.
constexpr int kRowsPerPublish = 64;

} // namespace

// The rows of a JPEG decoded on a thread of their own into an image that is already handed out:
// the count of final rows is published as they come, the whole height only once the decode has
// ended without error; a failure cancels the count. Destroying it stops the decode and joins.
struct ImageIO::Decoding {
    Decoding(std::unique_ptr<JpegDecoder> decoder, std::shared_ptr<TWImageBuffer> image, QString path)
        : m_path(std::move(path)), m_decoder(std::move(decoder)), m_image(std::move(image))
    {
        // A thread of its own rather than the shared pool (Parallel.h): the decode outlives the read
        // that starts it (the image is handed out while its rows still come), and a render that
        // waits for rows on every pool thread must never find the decode queued behind it.
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            Run(); // no thread to be had: decoded here, before the read returns
        }
    }
    ~Decoding()
    {
        m_stop.store(true, std::memory_order_relaxed);
        Join();
    }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // After Join: the failure of the decode, as the user's message.
    std::optional<ImageIOException> Failure() const
    {
        if (!m_failure)
            return std::nullopt;
        return ReadFailure(m_path, *m_failure);
    }
    std::shared_ptr<const FinishedRows> Rows() const { return m_rows; }

private:
    void Run()
    {
        const int height = m_image->Rect().Height();
        try {
            int published = 0;
            {
                // Ends (joined) before the decoder's work is over.
                const BackgroundPrefault prefault(m_image->Data(), size_t(m_image->SizeInBytes()));
                m_decoder->Decode(RowTarget{m_image->Data(), m_image->RowBytes()}, [&](int rows) {
                    // The last row counts only once the decoder has read the file to its end.
                    if (rows - published >= kRowsPerPublish && rows < height)
                        m_rows->Publish(published = rows);
                    return !m_stop.load(std::memory_order_relaxed);
                });
            }
            m_rows->Publish(height);
        } catch (const CodecFailure& failure) {
            m_failure = failure;
        } catch (const std::bad_alloc&) {
            m_failure = CodecFailure(CodecFailure::CannotDecode, "out of memory");
        } catch (...) {
            m_failure = CodecFailure(CodecFailure::CannotDecode, "decoding failed");
        }
        if (m_failure)
            m_rows->Cancel();
        m_decoder.reset(); // the file is closed as soon as it is read
    }

    const QString m_path;
    std::unique_ptr<JpegDecoder> m_decoder;
    const std::shared_ptr<TWImageBuffer> m_image;
    const std::shared_ptr<FinishedRows> m_rows = std::make_shared<FinishedRows>();
    std::atomic<bool> m_stop{false};
    std::optional<CodecFailure> m_failure; // written by the decode, read after Join
    std::thread m_thread;
};

void ImageIO::ReadImage(const QString& path)
{
    Read(path, false);
}

void ImageIO::BeginReadImage(const QString& path)
{
    Read(path, true);
}

void ImageIO::Read(const QString& path, bool follow)
{
    const FileKind kind = KindOf(path);
    if (kind == FileKind::Other)
        throw ImageIOException(ImageIOException::UnsupportedImageFormat, QString());
    m_fileName = QFileInfo(path).fileName();
    // An earlier image still being decoded is finished first: a failed read keeps it.
    SettleDecoding();

    SourceDescription source;
    std::shared_ptr<TWImageBuffer> image;
    // A JPEG's rows are decoded on a thread while its metadata is read here.
    std::unique_ptr<Decoding> decoding;
    try {
        if (kind == FileKind::Jpeg) {
            auto decoder = std::make_unique<JpegDecoder>(path, source);
            const DecodedLayout layout = decoder->Layout();
            image = std::make_shared<TWImageBuffer>(IntRect(0, 0, layout.width, layout.height), layout.bytesPerSample, 3);
            decoding = std::make_unique<Decoding>(std::move(decoder), image, path);
        } else {
            std::optional<BackgroundPrefault> prefault; // ends (joined) before the buffer can be released
            const AllocateTarget allocate = [&image, &prefault](const DecodedLayout& layout) {
                prefault.reset();
                image = std::make_shared<TWImageBuffer>(IntRect(0, 0, layout.width, layout.height),
                                                        layout.bytesPerSample, 3);
                if (!layout.filledInBands) // threads filling bands each fault their own pages
                    prefault.emplace(image->Data(), size_t(image->SizeInBytes()));
                return RowTarget{image->Data(), image->RowBytes()};
            };
            ReadTiff(path, source, allocate);
        }
    } catch (const CodecFailure& failure) {
        throw ReadFailure(path, failure);
    }

    // The file's profile is its colour space when it describes RGB; any other profile cannot
    // belong to these pixels and is not carried.
    QByteArray profile = source.iccProfile;
    int intent = 0;
    if (!profile.isEmpty()) {
        const IccDescription d = DescribeIccProfile(profile);
        if (d.valid && d.rgb) {
            intent = d.renderingIntent;
        } else {
            TW_WriteToConsole(QStringLiteral("Ignoring the embedded colour profile of %1: not an RGB profile").arg(path));
            profile.clear();
        }
    }

    // EXIF (maker notes, GPS) and IPTC through exiv2. Metadata that cannot be read costs a console
    // line, never the picture.
    ImageProperties& p = source.properties;
    if (p.exif.Read(path)) {
        p.hasExif = p.exif.HasExif();
        if (!p.orientation)
            p.orientation = p.exif.Orientation();
        // The EXIF resolution counts over a JPEG's JFIF density.
        if (const auto r = p.exif.Resolution(); r && kind == FileKind::Jpeg)
            p.resolution = Resolution{r->x, r->y, r->unit};
    }

    // The XMP, and the orientation it records, into the object only once the read has succeeded.
    imageio::XmpMetadata metadata = m_metadata;
    const int orientationBefore = m_orientation;
    ReadMetadata(path, metadata);
    int orientation = m_orientation;
    m_orientation = orientationBefore;
    // The file's own orientation tag is what every viewer honours; the XMP value counts when the
    // file has none.
    if (p.orientation)
        orientation = *p.orientation;

    // A turn needs every row.
    const bool turned = orientation == 3 || orientation == 6 || orientation == 8;
    if (decoding && (!follow || turned)) {
        decoding->Join();
        if (std::optional<ImageIOException> failure = decoding->Failure())
            throw *failure;
        decoding.reset();
    }

    m_inputImage = std::move(image);
    m_decoding = std::move(decoding);
    m_decodeFailure.reset();
    m_properties = std::make_unique<ImageProperties>(std::move(source.properties));
    m_iccProfile = profile;
    m_hasColourSpace = true;
    m_renderingIntent = intent;
    m_metadata = metadata;
    m_orientation = orientation;
    if (m_inputImage->BytesPerSample() == 2)
        Translate<unsigned short>(m_inputImage, m_orientation);
    else
        Translate<unsigned char>(m_inputImage, m_orientation);
}

void ImageIO::SettleDecoding() const
{
    if (!m_decoding)
        return;
    m_decoding->Join();
    m_decodeFailure = m_decoding->Failure();
    if (m_decodeFailure)
        m_inputImage.reset();
    m_decoding.reset();
}

void ImageIO::FinishReading()
{
    SettleDecoding();
    if (m_decodeFailure)
        throw *m_decodeFailure;
}

ImageIO::ImageBeingRead ImageIO::InputImageAsDecoded() const
{
    return ImageBeingRead{m_inputImage, m_decoding ? m_decoding->Rows() : nullptr};
}

const std::shared_ptr<TWImageBuffer>& ImageIO::InputImage() const
{
    SettleDecoding();
    return m_inputImage;
}

std::shared_ptr<TWImageBuffer>& ImageIO::GetoutputTWImageBuffer(const IntRect& rect)
{
    if (!m_inputImage)
        return m_outputImage;
    if (!rect.IsEmpty() || !m_outputImage) {
        m_outputImage = std::make_shared<TWImageBuffer>(rect.IsEmpty() ? m_inputImage->Rect() : rect,
                                                        m_inputImage->BytesPerSample(),
                                                        m_inputImage->SamplesPerPixel());
    }
    return m_outputImage;
}

void ImageIO::WriteImage(const QString& sourcePath, const QString& outputPath, std::optional<double> resolutionPpi,
                         std::shared_ptr<TWImageBuffer> buffer, float quality,
                         std::shared_ptr<const FinishedRows> finishedRows)
{
    Q_UNUSED(sourcePath);
    const std::shared_ptr<TWImageBuffer> image = buffer ? std::move(buffer) : m_outputImage;
    const FileKind kind = KindOf(outputPath);
    if (kind == FileKind::Other)
        throw ImageIOException(ImageIOException::UnsupportedImageFormat, QString());
    if (!image || image->Rect().IsEmpty() || image->SamplesPerPixel() < 3 ||
        (image->BytesPerSample() != 1 && image->BytesPerSample() != 2)) {
        throw ImageIOException(ImageIOException::UnableToWrite, tr("There is no RGB image of 8 or 16 bits to write."));
    }
    WriteImageFile(outputPath, kind == FileKind::Jpeg, *image, UsableResolution(resolutionPpi), quality,
                   finishedRows.get());
}

namespace {

// How much of a file is written between two starts of its write-back: small enough that the
// sync before the rename waits for only a few milliseconds of writing.
constexpr size_t kWritebackBytes = size_t(8) << 20;

// Classic TIFF writes set the carried plain text tags themselves unless a test asks for the
// exiv2 rewrite instead.
std::atomic<bool> g_tiffTextTagsThroughExiv2{false};

// Rows of `image` as the file takes them: three samples, 8 bits, or 16 bits in the file's range.
// Rows that need converting go through `scratch` (width × 3 × outBytesPerSample bytes); the image
// is only read. With `finished`, each row waits until it is final (null when it never will be).
RowSource FileRows(const TWImageBuffer& image, int outBytesPerSample, std::vector<unsigned char>& scratch,
                   const FinishedRows* finished)
{
    const int width = image.Rect().Width();
    const int top = image.Rect().top;
    const int samples = image.SamplesPerPixel();
    const bool wide = image.BytesPerSample() == 2;
    scratch.assign(size_t(width) * 3 * size_t(outBytesPerSample), 0);
    return [&image, &scratch, width, top, samples, wide, outBytesPerSample,
            finished](int y) -> const unsigned char* {
        if (finished && !finished->WaitFor(y + 1))
            return nullptr;
        const unsigned char* row = image.RowAddress(top + y);
        if (!wide) {
            if (samples == 3)
                return row;
            for (int x = 0; x < width; ++x)
                std::memcpy(&scratch[size_t(x) * 3], row + size_t(x) * size_t(samples), 3);
            return scratch.data();
        }
        const auto* s = reinterpret_cast<const uint16_t*>(row);
        if (samples == 3) { // one run of samples: vector code
            const size_t count = size_t(width) * 3;
            if (outBytesPerSample == 1) {
                for (size_t i = 0; i < count; ++i)
                    scratch[i] = SystemToByte(s[i]);
            } else {
                auto* d = reinterpret_cast<uint16_t*>(scratch.data());
                for (size_t i = 0; i < count; ++i)
                    d[i] = SystemToFile16(s[i]);
            }
            return scratch.data();
        }
        if (outBytesPerSample == 1) {
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    scratch[size_t(x) * 3 + size_t(c)] = SystemToByte(s[size_t(x) * size_t(samples) + size_t(c)]);
        } else {
            auto* d = reinterpret_cast<uint16_t*>(scratch.data());
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    d[size_t(x) * 3 + size_t(c)] = SystemToFile16(s[size_t(x) * size_t(samples) + size_t(c)]);
        }
        return scratch.data();
    };
}

} // namespace

void ImageIO::SetTiffTextTagsThroughExiv2(bool exiv2)
{
    g_tiffTextTagsThroughExiv2.store(exiv2);
}

std::optional<Resolution> ImageIO::ResolutionForWrite(std::optional<double> ppi) const
{
    if (ppi)
        return Resolution{*ppi, *ppi, 2};
    if (m_properties)
        return m_properties->resolution;
    return std::nullopt;
}

ExifWriteEdits ImageIO::ExifEditsForWrite(int width, int height, const std::optional<Resolution>& resolution,
                                          bool resolutionFromParameters) const
{
    ExifWriteEdits edits;
    edits.orientation = m_orientation;
    edits.width = width;
    edits.height = height;
    if (resolution) {
        edits.hasResolution = true;
        edits.xResolution = resolution->x;
        edits.yResolution = resolution->y;
        edits.resolutionUnit = resolution->unit;
        edits.resolutionInTenThousandths = resolutionFromParameters;
    }
    edits.software = CreatorTool();
    return edits;
}

// The XMP goes in with the pixels: reopening the file with the toolkit's handlers would make it
// rewrite the native EXIF and TIFF tags from the XMP (blanking the seconds of dates and copying
// invalid values such as a resolution unit of 0). Only a packet too large for one JPEG marker is
// left to the toolkit, which splits it (`needsToolkit`).
ImageIO::XmpForWrite ImageIO::PrepareXmpForWrite(bool jpeg, int width, int height, std::optional<double> ppi)
{
    UpdateXmpDimensions(m_metadata, width, height);
    EditMetadataForWrite(m_metadata, ppi);
    XmpForWrite xmp;
    xmp.packet = QByteArray::fromStdString(m_metadata.SerializePacket(false, 2048));
    if (xmp.packet.isEmpty() && m_metadata.Valid())
        TW_WriteToConsole(QStringLiteral("ERROR: %1 for metadata").arg(XmpToolkit::LastErrorText()));
    if (jpeg && xmp.packet.size() > kMaxJpegXmpPacket) {
        xmp.packet = QByteArray::fromStdString(m_metadata.SerializePacket(true, 0));
        if (xmp.packet.size() > kMaxJpegXmpPacket) {
            xmp.packet.clear();
            xmp.needsToolkit = true;
        }
    }
    return xmp;
}

void ImageIO::WriteJpegPixels(int fd, const TWImageBuffer& image, const RowSource& rows, float quality,
                              const XmpForWrite& xmp, const QByteArray& exifBlock, const QByteArray& iptc,
                              const std::optional<Resolution>& resolution) const
{
    JpegWriteOptions options;
    options.quality = JpegQualityForFraction(quality);
    options.exifBlock = exifBlock;
    options.xmpPacket = xmp.packet;
    options.iccProfile = m_iccProfile;
    options.photoshopResources = BuildPhotoshopResources(iptc);
    if (m_properties)
        options.comments = m_properties->comments;
    options.density = resolution;
    WriteJpeg(fd, image.Rect().Width(), image.Rect().Height(), rows, options);
}

ImageIO::TiffMetadataLeft ImageIO::WriteTiffPixels(int fd, const QString& outputPath, const TWImageBuffer& image,
                                                   const RowSource& rows, int outBytesPerSample, const XmpForWrite& xmp,
                                                   const ExifMetadata& carried, const std::optional<Resolution>& resolution,
                                                   bool resolutionFromParameters) const
{
    TiffWriteOptions options;
    options.bytesPerSample = outBytesPerSample;
    if (m_properties && m_properties->format == QLatin1String("tiff")) {
        options.compression = m_properties->tiffCompression;
        options.predictor = m_properties->tiffPredictor;
    }
    options.orientation = m_orientation;
    options.iccProfile = m_iccProfile;
    // What TIFF readers assume when nothing is said.
    options.resolution = resolution ? *resolution : Resolution{72, 72, 2};
    options.resolutionInTenThousandths = resolutionFromParameters;
    options.xmpPacket = xmp.packet;
    options.software = CreatorTool().toUtf8();
    // Plain text tags go in with the pixels: exiv2 would otherwise rewrite the whole finished
    // file (in memory) only to add them.
    std::optional<std::vector<std::pair<uint16_t, QByteArray>>> textTags;
    if (!g_tiffTextTagsThroughExiv2.load())
        textTags = carried.PlainTiffTextTags();
    if (textTags)
        options.textTags = *textTags;

    TiffMetadataLeft left;
    if (WriteTiff(fd, outputPath, image.Rect().Width(), image.Rect().Height(), rows, options))
        left.exif = !textTags && carried.HasMoreThanTiffWriterTags();
    else
        left.xmp = true; // BigTIFF: the toolkit adds the XMP; exiv2 cannot add EXIF to it
    return left;
}

void ImageIO::WriteImageFile(const QString& outputPath, bool jpeg, const TWImageBuffer& image,
                             std::optional<double> ppi, float quality, const FinishedRows* finishedRows)
{
    const auto fail = [](const QString& why) { return ImageIOException(ImageIOException::UnableToWrite, why); };

    const int width = image.Rect().Width();
    const int height = image.Rect().Height();
    const std::optional<Resolution> resolution = ResolutionForWrite(ppi);

    AtomicFileWriter file(outputPath);
    QString error;
    if (!file.Open(&error))
        throw fail(error);

    const int outBytesPerSample = jpeg || image.BytesPerSample() != 2 ? 1 : 2;
    std::vector<unsigned char> scratch;
    const RowSource fileRows = FileRows(image, outBytesPerSample, scratch, finishedRows);
    // The kernel starts putting what was written so far on the disk every so often, so that the
    // sync before the rename finds little left to do.
    const size_t fileRowBytes = size_t(width) * 3 * size_t(outBytesPerSample);
    const int rowsPerWriteback = int(std::max<size_t>(1, kWritebackBytes / std::max<size_t>(fileRowBytes, 1)));
    const RowSource rows = [&fileRows, &file, rowsPerWriteback](int y) {
        if (y > 0 && y % rowsPerWriteback == 0)
            file.StartWriteback();
        return fileRows(y);
    };

    const ExifWriteEdits edits = ExifEditsForWrite(width, height, resolution, ppi.has_value());
    static const ExifMetadata kNoSourceMetadata;
    const ExifMetadata& carried = m_properties ? m_properties->exif : kNoSourceMetadata;
    const XmpForWrite xmp = PrepareXmpForWrite(jpeg, width, height, ppi);
    const QByteArray iptc = carried.IptcRecords();
    const QByteArray exifBlock = jpeg ? carried.EncodeJpegExif(edits, kMaxJpegExifBlock) : QByteArray();

    TiffMetadataLeft left;
    left.xmp = xmp.needsToolkit;
    try {
        if (jpeg) {
            WriteJpegPixels(file.Descriptor(), image, rows, quality, xmp, exifBlock, iptc, resolution);
        } else {
            const TiffMetadataLeft tiff = WriteTiffPixels(file.Descriptor(), outputPath, image, rows, outBytesPerSample,
                                                          xmp, carried, resolution, ppi.has_value());
            left.exif = tiff.exif;
            left.xmp = left.xmp || tiff.xmp;
        }
    } catch (const CodecFailure& failure) {
        throw fail(QString::fromStdString(failure.detail));
    }

    // exiv2 and the XMP toolkit reopen the file by its path: it needs a name before the
    // descriptor closes.
    const bool reopened = left.xmp || left.exif;
    const QString temporaryPath = reopened ? file.NamedTemporaryPath(&error) : QString();
    if (reopened && temporaryPath.isEmpty())
        throw fail(error);
    if (!file.CloseTemporary(&error))
        throw fail(error);
    // exiv2 puts the EXIF and IPTC into the finished TIFF (it keeps the file's layout, profile and
    // XMP packet); the XMP toolkit's handler, where it is needed, comes after it.
    if (left.exif && !carried.WriteIntoTiff(temporaryPath, edits))
        throw fail(QStringLiteral("cannot add the EXIF and IPTC"));

    if (jpeg && m_properties)
        m_properties->lossyQuality = float(JpegQualityForFraction(quality)) / 100.0f;
    if (left.xmp) {
        WriteMetadata(temporaryPath, m_metadata, ppi);
        // The toolkit's handler writes EXIF of its own from the XMP (and splits what does not fit
        // one marker): the EXIF from exiv2 goes in last, in its place.
        if (jpeg && !ReplaceJpegExif(temporaryPath, exifBlock))
            throw fail(QStringLiteral("cannot put the EXIF back after the XMP"));
    }

    if (!file.Commit(&error))
        throw fail(error);
}

// ---- metadata --------------------------------------------------------------------------------

namespace {

// Opens a file with the smart handler, falling back to packet scanning; null when neither works.
XmpFilePtr OpenXmpFile(const QString& path, XmpOpenFileOptions access)
{
    // The toolkit splits relative paths of its own accord (and throws on some, such as a
    // one-character folder name): it always gets the absolute path, byte for byte.
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    XmpFilePtr file = xmp_files_open_new(name.constData(), XmpOpenFileOptions(access | XMP_OPEN_USESMARTHANDLER));
    if (!file)
        file = xmp_files_open_new(name.constData(), XmpOpenFileOptions(access | XMP_OPEN_USEPACKETSCANNING));
    return file;
}

struct XmpFileGuard {
    XmpFilePtr file;
    ~XmpFileGuard()
    {
        if (file)
            xmp_files_free(file);
    }
};

} // namespace

bool ImageIO::ReadMetadata(const QString& path, XmpMetadata& metadata)
{
    m_orientation = 1;
    if (!m_toolkit->Ready() || !metadata.Valid())
        return false;
    XmpFileGuard file{OpenXmpFile(path, XMP_OPEN_READ)};
    if (!file.file) {
        TW_WriteToConsole(QStringLiteral("Unable to open %1 for metadata").arg(path));
        return false;
    }
    metadata.Clear();
    if (!xmp_files_get_xmp(file.file, metadata.Handle()) && xmp_get_error() != 0) {
        TW_WriteToConsole(QStringLiteral("ERROR: %1 for metadata").arg(XmpToolkit::LastErrorText()));
        return false;
    }
    if (auto o = metadata.GetInt(NS_TIFF, "Orientation"); o && *o >= 1 && *o <= 8)
        m_orientation = *o;
    metadata.SetText(NS_XAP, "CreatorTool", CreatorTool().toStdString());
    if (!xmp_files_close(file.file, XMP_CLOSE_NOOPTION)) {
        TW_WriteToConsole(QStringLiteral("ERROR: %1 for metadata").arg(XmpToolkit::LastErrorText()));
        return false;
    }
    return true;
}

void ImageIO::EditMetadataForWrite(XmpMetadata& metadata, std::optional<double> resolutionPpi) const
{
    metadata.SetText(NS_XAP, "CreatorTool", CreatorTool().toStdString());
    metadata.SetInt(NS_TIFF, "Orientation", m_orientation);
    if (const auto ppi = UsableResolution(resolutionPpi)) {
        const std::string text = ResolutionText(*ppi);
        metadata.SetText(NS_TIFF, "XResolution", text);
        metadata.SetText(NS_TIFF, "YResolution", text);
        metadata.SetInt(NS_TIFF, "ResolutionUnit", 2);
    }
}

bool ImageIO::WriteMetadata(const QString& path, XmpMetadata& metadata, std::optional<double> resolutionPpi)
{
    if (!m_toolkit->Ready() || !metadata.Valid())
        return false;
    XmpFileGuard file{OpenXmpFile(path, XMP_OPEN_FORUPDATE)};
    if (!file.file)
        return true; // the image stays as written, without the edits
    EditMetadataForWrite(metadata, resolutionPpi);
    if (xmp_files_can_put_xmp(file.file, metadata.Handle()) && !xmp_files_put_xmp(file.file, metadata.Handle())) {
        TW_WriteToConsole(QStringLiteral("ERROR: %1 for metadata").arg(XmpToolkit::LastErrorText()));
        return false;
    }
    if (!xmp_files_close(file.file, XMP_CLOSE_NOOPTION)) {
        TW_WriteToConsole(QStringLiteral("ERROR: %1 for metadata").arg(XmpToolkit::LastErrorText()));
        return false;
    }
    return true;
}

// ---- orientation -----------------------------------------------------------------------------

template <typename T>
void ImageIO::Translate(std::shared_ptr<TWImageBuffer>& image, int& orientation)
{
    if (!image || (orientation != 3 && orientation != 6 && orientation != 8))
        return;
    const TWImageBuffer& source = *image;
    const int w = source.Rect().Width();
    const int h = source.Rect().Height();
    const bool quarter = orientation != 3;
    auto turned = std::make_shared<TWImageBuffer>(IntRect(0, 0, quarter ? h : w, quarter ? w : h), int(sizeof(T)), 3);
    const int outWidth = turned->Rect().Width();
    const int outHeight = turned->Rect().Height();
    const int sourceStep = source.SamplesPerPixel();
    const int code = orientation;

    // Source pixel of output pixel (x, y):
    //   3: (w − 1 − x, h − 1 − y)   6: (y, h − 1 − x)   8: (w − 1 − y, x)
    // Output rows are walked in 64-pixel tiles so a quarter turn reads source columns from cache.
    constexpr int kTile = 64;
    const auto turnRows = [&](int firstRow, int endRow) {
        for (int ty = firstRow; ty < endRow; ty += kTile) {
            const int rowsEnd = std::min(ty + kTile, endRow);
            for (int tx = 0; tx < outWidth; tx += kTile) {
                const int columnsEnd = std::min(tx + kTile, outWidth);
                for (int y = ty; y < rowsEnd; ++y) {
                    T* d = reinterpret_cast<T*>(turned->RowAddress(y)) + size_t(tx) * 3;
                    for (int x = tx; x < columnsEnd; ++x, d += 3) {
                        int sx;
                        int sy;
                        if (code == 3) {
                            sx = w - 1 - x;
                            sy = h - 1 - y;
                        } else if (code == 6) {
                            sx = y;
                            sy = h - 1 - x;
                        } else {
                            sx = w - 1 - y;
                            sy = x;
                        }
                        const T* s = reinterpret_cast<const T*>(source.RowAddress(source.Rect().top + sy)) +
                                     size_t(sx) * size_t(sourceStep);
                        d[0] = s[0];
                        d[1] = s[1];
                        d[2] = s[2];
                    }
                }
            }
        }
    };
    Parallel::ForEachBand(outHeight, kTile, turnRows);
    image = std::move(turned);
    orientation = 1;
}

template void ImageIO::Translate<unsigned char>(std::shared_ptr<TWImageBuffer>&, int&);
template void ImageIO::Translate<unsigned short>(std::shared_ptr<TWImageBuffer>&, int&);
