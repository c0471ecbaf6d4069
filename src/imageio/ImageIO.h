#pragma once
// ImageIO: the one reader and writer of photograph files (RGB JPEG and TIFF, 8 or 16 bits per
// channel) of the stand-alone host, and the static reader of texture images.
//
// Reading turns the pixels upright and keeps what a later write of the same object carries over:
// the file's properties (EXIF, GPS, IPTC, resolution, descriptive tags), its ICC profile and
// rendering intent, and its XMP metadata. Writing goes through a temporary file in the target
// folder that replaces the target only after everything was written without error.
//
// Threads: no locks. One object is used by one thread at a time; several objects may exist at
// once (the XMP Toolkit's process-wide initialisation is shared and reference-counted).

#include "imageio/CodecCommon.h"
#include "imageio/XmpMetadata.h"
#include "imaging/IntRect.h"
#include "imaging/TWImageBuffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

template <typename T>
class Image;
class FinishedRows;

// Failure of reading or writing an image file. `message` is the text to show the user; `what()`
// is std::exception's own, so callers read `message`.
class ImageIOException : public std::exception {
public:
    enum ImageIOExceptionType {
        UnsupportedImageFormat = 0,
        ErrorReadingImage = 1,
        ImageIOError = 2,
        ImageMayBeCorrupt = 3,
        OnlyRGBSupported = 4,
        UnsupportedBitDepth = 5,
        CompressionNotSupported = 6,
        UnableToWrite = 7,
        GeneralError = 8,
    };

    // A message raised directly (already translated); `type` is then GeneralError.
    explicit ImageIOException(const QString& text);
    // The message of the code's table entry (context "QObject"); the argument fills %1 of code 7
    // and is ignored otherwise.
    ImageIOException(ImageIOExceptionType code, const QString& argument);

    QString message;
    ImageIOExceptionType type = GeneralError;
};

class ImageIO : public QObject {
    Q_OBJECT

public:
    ImageIO();
    ~ImageIO() override;

    // Reads a JPEG ("jpg", "jpeg") or TIFF ("tif", "tiff") file, extension compared in lower case
    // and checked before the file is touched. On success the input image holds the whole picture at
    // (0, 0), three samples per pixel, 1 byte (0..255) or 2 bytes (0..32768) per sample, turned
    // upright for orientations 3, 6 and 8. Throws ImageIOException; running out of memory
    // propagates as std::bad_alloc. A failed read changes only the file name.
    void ReadImage(const QString& path);

    // ReadImage that returns while the rows of a JPEG are still being decoded on a thread of the
    // object's own (its metadata is read meanwhile; a TIFF, and a JPEG that must be turned, are
    // read whole). It throws what ReadImage throws for the file's header; the input image then
    // has its final layout, and InputImageAsDecoded says which rows are final. FinishReading
    // waits for the rest; InputImage waits too. A decode that fails leaves the object without an
    // input image.
    void BeginReadImage(const QString& path);
    // Waits for the decode that BeginReadImage left running; throws the ImageIOException that
    // ReadImage would have thrown when it failed (on every call, until the next read). Nothing
    // to wait for after ReadImage.
    void FinishReading();
    struct ImageBeingRead {
        std::shared_ptr<TWImageBuffer> image;
        // How many rows from the top are final; cancelled when the decode failed. Null when every
        // row is final.
        std::shared_ptr<const FinishedRows> rows;
    };
    // The input image as it stands, without waiting for its decode.
    ImageBeingRead InputImageAsDecoded() const;

    // Writes `buffer` (or the output image when `buffer` is null) as JPEG or TIFF by the output
    // path's extension, with the source's properties, profile and XMP from the preceding ReadImage.
    // `resolutionPpi` is the 'SSrr' parameter of the rendered image when its parameters hold one
    // (pixels per inch). `quality` is the "JPEG Compression Level" setting × 0.01 (see
    // JpegQualityFromSettings); the JPEG is encoded at quality² (level 80 gives 0.64). The caller's
    // buffer is only read: writing the same buffer twice gives identical files. `sourcePath` is not
    // consulted. Throws ImageIOException: code 0 for an unknown extension (nothing is written),
    // code 7 when the file cannot be written (the target is then untouched).
    // With `finishedRows`, the buffer is still being rendered: each row is encoded once it is
    // final, and the write fails (code 7, target untouched) when the rows are cancelled first.
    // The file is the same as a write of the finished buffer.
    void WriteImage(const QString& sourcePath, const QString& outputPath, std::optional<double> resolutionPpi,
                    std::shared_ptr<TWImageBuffer> buffer, float quality,
                    std::shared_ptr<const FinishedRows> finishedRows = nullptr);

    // The output image: a non-empty rectangle replaces it by a new (uncleared) buffer over that
    // rectangle with the input image's layout; an empty one creates it over the input image's
    // rectangle only when none exists. Without a successful read there is no layout to follow and
    // the (empty) pointer is returned unchanged.
    std::shared_ptr<TWImageBuffer>& GetoutputTWImageBuffer(const IntRect& rect);

    // The whole input image: waits for a decode that BeginReadImage left running; null when that
    // failed (see FinishReading).
    const std::shared_ptr<TWImageBuffer>& InputImage() const;
    // Name of the last file read, without its folder.
    const QString& FileName() const { return m_fileName; }
    // Orientation code 1..8 of the input image's pixels as they stand (1 after a turn).
    int Orientation() const { return m_orientation; }
    const imageio::XmpMetadata& Metadata() const { return m_metadata; }
    // Null before the first successful read.
    const imageio::ImageProperties* Properties() const { return m_properties.get(); }
    // The source's ICC profile; empty for device RGB (no profile in the file).
    const QByteArray& ColourProfile() const { return m_iccProfile; }
    bool HasColourSpace() const { return m_hasColourSpace; }
    // The rendering intent of the source's profile (0 perceptual when it names none).
    int RenderingIntent() const { return m_renderingIntent; }

    // Reads the file's XMP into `metadata` and the orientation it records into this object (1 when
    // none); sets "CreatorTool". False when the toolkit could not open or read the file (a console
    // line says why). Never throws.
    bool ReadMetadata(const QString& path, imageio::XmpMetadata& metadata);
    // Puts `metadata` into an existing file through the toolkit's file handlers, with
    // "CreatorTool", this object's orientation and, with a resolution, "XResolution",
    // "YResolution" and "ResolutionUnit". False when the toolkit failed (a console line says why);
    // true also when the file could not be opened for update. Never throws. WriteImage makes the
    // same edits but embeds the packet while writing the file (see there).
    bool WriteMetadata(const QString& path, imageio::XmpMetadata& metadata, std::optional<double> resolutionPpi);

    // Turns a three-sample image upright: orientation 3 a half turn, 6 a quarter turn clockwise,
    // 8 a quarter turn anticlockwise; the new buffer (origin 0, 0) replaces the image and the
    // orientation becomes 1. Other orientations leave both unchanged.
    template <typename T>
    static void Translate(std::shared_ptr<TWImageBuffer>& image, int& orientation);

    // Texture reader: loads a PNG or JPEG into an 8-bit image at (0, 0): grey files (grey JPEGs
    // included) as one grey sample, others as RGB, with an opacity sample last when the file has
    // alpha. Colour JPEGs are decoded by the JPEG codec (the samples QImage gives), everything else
    // and whatever the codec refuses through QImage. 0 on success, -1 on failure.
    static int ReadByteImage(std::shared_ptr<Image<unsigned char>>& image, const QString& path);
    // A texture name taken from a preset or a host parameter is a plain file name: empty names,
    // "." and "..", and names holding "/", "\\" or NUL are refused.
    static bool IsPlainFileName(const QString& name);
    // ReadByteImage of folder + "/" + name for a plain name; -1 without reading otherwise.
    static int ReadTextureImage(std::shared_ptr<Image<unsigned char>>& image, const QString& folder,
                                const QString& name);

    // The "JPEG Compression Level" setting (root group; int, default 80, clamped to 0..100) × 0.01
    // in single precision: the quality fraction WriteImage takes.
    static float JpegQualityFromSettings();
    // The libjpeg quality (1..100) WriteImage uses for a quality fraction: quality², in hundredths,
    // to the nearest integer (0.8 gives 64).
    static int JpegQualityForFraction(float quality);
    // "Tesselwick Lumivane 5": company name, a blank and the full product name.
    static QString CreatorTool();

    // With true, classic TIFF writes leave the source's plain text tags (ImageDescription, Make …)
    // to exiv2's rewrite of the finished file instead of setting them while writing; the tags
    // come out the same. For tests that compare the two ways; process-wide.
    static void SetTiffTextTagsThroughExiv2(bool exiv2);

private:
    struct Decoding;
    void Read(const QString& path, bool follow);
    // Joins a decode left running and takes its outcome.
    void SettleDecoding() const;

    // The steps of WriteImageFile.
    struct XmpForWrite {
        QByteArray packet;         // embedded while writing; empty when none or left to the toolkit
        bool needsToolkit = false; // the toolkit's file handler adds the XMP afterwards
    };
    struct TiffMetadataLeft {
        bool exif = false; // exiv2 still has EXIF or IPTC to put into the finished file
        bool xmp = false;  // the toolkit still has the XMP to put in (BigTIFF)
    };
    std::optional<imageio::Resolution> ResolutionForWrite(std::optional<double> ppi) const;
    imageio::ExifWriteEdits ExifEditsForWrite(int width, int height, const std::optional<imageio::Resolution>& resolution,
                                              bool resolutionFromParameters) const;
    XmpForWrite PrepareXmpForWrite(bool jpeg, int width, int height, std::optional<double> ppi);
    void WriteJpegPixels(int fd, const TWImageBuffer& image, const imageio::RowSource& rows, float quality,
                         const XmpForWrite& xmp, const QByteArray& exifBlock, const QByteArray& iptc,
                         const std::optional<imageio::Resolution>& resolution) const;
    TiffMetadataLeft WriteTiffPixels(int fd, const QString& outputPath, const TWImageBuffer& image,
                                     const imageio::RowSource& rows, int outBytesPerSample, const XmpForWrite& xmp,
                                     const imageio::ExifMetadata& carried,
                                     const std::optional<imageio::Resolution>& resolution,
                                     bool resolutionFromParameters) const;
    void EditMetadataForWrite(imageio::XmpMetadata& metadata, std::optional<double> resolutionPpi) const;
    void WriteImageFile(const QString& outputPath, bool jpeg, const TWImageBuffer& image, std::optional<double> ppi,
                        float quality, const FinishedRows* finishedRows);

    std::shared_ptr<imageio::XmpToolkit> m_toolkit;
    mutable std::shared_ptr<TWImageBuffer> m_inputImage; // dropped when its decode fails
    mutable std::unique_ptr<Decoding> m_decoding;        // a decode still running (BeginReadImage)
    mutable std::optional<ImageIOException> m_decodeFailure;
    std::shared_ptr<TWImageBuffer> m_outputImage;
    QString m_fileName;
    int m_orientation = 1;
    imageio::XmpMetadata m_metadata;
    std::unique_ptr<imageio::ImageProperties> m_properties;
    QByteArray m_iccProfile;
    bool m_hasColourSpace = false;
    int m_renderingIntent = 0;
};

extern template void ImageIO::Translate<unsigned char>(std::shared_ptr<TWImageBuffer>&, int&);
extern template void ImageIO::Translate<unsigned short>(std::shared_ptr<TWImageBuffer>&, int&);
