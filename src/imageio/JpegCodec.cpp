#include "imageio/JpegCodec.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace imageio {

namespace {

constexpr int kMaxMarkerPayload = 65533;
constexpr char kExifSignature[] = "Exif\0\0";          // 6 bytes
constexpr char kPhotoshopSignature[] = "Photoshop 3.0"; // followed by a zero byte: 14 bytes
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/"; // followed by a zero byte: 29 bytes

// libjpeg reports fatal errors through error_exit, which must not return: we jump back to the
// setjmp of the step that made the call. Only plain C data lives in the frames that the jump
// leaves, and each step function below declares no object with a destructor.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];
    int corruptDataWarnings;
};

void OnErrorExit(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

bool IsCorruptDataWarning(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

void OnEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    cinfo->err->num_warnings++;
    if (IsCorruptDataWarning(cinfo->err->msg_code) && e->corruptDataWarnings++ == 0) {
        // The read ends at the first sign of corrupt data: the image is refused anyway, and a
        // short file that declares a huge image would otherwise have every row decoded (and its
        // memory touched) before the refusal. Every reading step runs under a setjmp.
        (*cinfo->err->format_message)(cinfo, e->warning);
        std::memcpy(e->message, e->warning, sizeof e->message);
        longjmp(e->jump, 1);
    }
}

void OnOutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& e)
{
    std::memset(&e, 0, sizeof e);
    jpeg_std_error(&e.pub);
    e.pub.error_exit = OnErrorExit;
    e.pub.emit_message = OnEmitMessage;
    e.pub.output_message = OnOutputMessage;
}

// ---- reading steps (setjmp-guarded) ---------------------------------------------------------

bool StartReading(jpeg_decompress_struct* c, ErrorManager* e, FILE* f)
{
    if (setjmp(e->jump))
        return false;
    jpeg_create_decompress(c);
    jpeg_stdio_src(c, f);
    jpeg_save_markers(c, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(c, JPEG_APP0 + 2, 0xffff);
    jpeg_save_markers(c, JPEG_APP0 + 13, 0xffff);
    jpeg_save_markers(c, JPEG_COM, 0xffff);
    jpeg_read_header(c, TRUE);
    return true;
}

bool ReadIccProfile(jpeg_decompress_struct* c, ErrorManager* e, JOCTET** data, unsigned int* length)
{
    if (setjmp(e->jump))
        return false;
    if (!jpeg_read_icc_profile(c, data, length)) {
        *data = nullptr;
        *length = 0;
    }
    return true;
}

// Decodes every row; after each group, `rowsDone` learns how many rows are final and may stop
// the decode (false). False on a libjpeg error, a stop, or output that is not three samples.
bool DecodeRows(jpeg_decompress_struct* c, ErrorManager* e, unsigned char* base, std::ptrdiff_t stride,
                const std::function<bool(int)>* rowsDone)
{
    if (setjmp(e->jump))
        return false;
    c->out_color_space = JCS_RGB;
    jpeg_start_decompress(c);
    if (c->output_components != 3)
        return false;
    JSAMPROW rows[16];
    while (c->output_scanline < c->output_height) {
        const JDIMENSION want = std::min<JDIMENSION>(
            {JDIMENSION(std::max(c->rec_outbuf_height, 1)), JDIMENSION(16), c->output_height - c->output_scanline});
        for (JDIMENSION i = 0; i < want; ++i)
            rows[i] = base + std::ptrdiff_t(c->output_scanline + i) * stride;
        jpeg_read_scanlines(c, rows, want);
        if (rowsDone && !(*rowsDone)(int(c->output_scanline)))
            return false;
    }
    jpeg_finish_decompress(c);
    return true;
}

void CollectMarkers(jpeg_decompress_struct& c, SourceDescription& source)
{
    ImageProperties& p = source.properties;
    for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
        const char* data = reinterpret_cast<const char*>(m->data);
        const unsigned int length = m->data_length;
        if (m->marker == JPEG_COM) {
            p.comments.append(QByteArray(data, qsizetype(length)));
        }
    }
    // The JFIF density; ImageIO puts the EXIF resolution in its place when the file has one.
    if (c.saw_JFIF_marker && (c.density_unit == 1 || c.density_unit == 2) && c.X_density > 0 &&
        c.Y_density > 0)
        p.resolution = Resolution{double(c.X_density), double(c.Y_density), c.density_unit == 1 ? 2 : 3};
}

// ---- writing step (setjmp-guarded) ----------------------------------------------------------

struct WriteJob {
    int width;
    int height;
    const RowSource* rows;
    const JpegWriteOptions* options;
};

bool Compress(jpeg_compress_struct* c, ErrorManager* e, FILE* f, const WriteJob* job)
{
    if (setjmp(e->jump))
        return false;
    jpeg_create_compress(c);
    jpeg_stdio_dest(c, f);
    c->image_width = JDIMENSION(job->width);
    c->image_height = JDIMENSION(job->height);
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, std::clamp(job->options->quality, 1, 100), TRUE);
    if (const auto& d = job->options->density; d && (d->unit == 2 || d->unit == 3)) {
        c->density_unit = d->unit == 2 ? 1 : 2;
        c->X_density = UINT16(std::clamp(std::lround(d->x), 1L, 65535L));
        c->Y_density = UINT16(std::clamp(std::lround(d->y), 1L, 65535L));
    }
    jpeg_start_compress(c, TRUE);

    const JpegWriteOptions& o = *job->options;
    if (!o.exifBlock.isEmpty() && o.exifBlock.size() <= kMaxJpegExifBlock) {
        // The marker payload is assembled with libjpeg's own marker writer, byte by byte, so no
        // allocation happens here.
        jpeg_write_m_header(c, JPEG_APP0 + 1, unsigned(6 + o.exifBlock.size()));
        for (int i = 0; i < 6; ++i)
            jpeg_write_m_byte(c, kExifSignature[i]);
        for (char b : o.exifBlock)
            jpeg_write_m_byte(c, static_cast<unsigned char>(b));
    }
    if (!o.xmpPacket.isEmpty() && o.xmpPacket.size() <= kMaxJpegXmpPacket) {
        jpeg_write_m_header(c, JPEG_APP0 + 1, unsigned(29 + o.xmpPacket.size()));
        for (int i = 0; i < 29; ++i)
            jpeg_write_m_byte(c, kXmpSignature[i]); // includes the terminating zero
        for (char b : o.xmpPacket)
            jpeg_write_m_byte(c, static_cast<unsigned char>(b));
    }
    if (!o.iccProfile.isEmpty())
        jpeg_write_icc_profile(c, reinterpret_cast<const JOCTET*>(o.iccProfile.constData()),
                               unsigned(o.iccProfile.size()));
    if (!o.photoshopResources.isEmpty()) {
        const QByteArray& resources = o.photoshopResources;
        if (resources.size() + 14 <= kMaxMarkerPayload) {
            jpeg_write_m_header(c, JPEG_APP0 + 13, unsigned(14 + resources.size()));
            for (int i = 0; i < 14; ++i)
                jpeg_write_m_byte(c, kPhotoshopSignature[i]); // includes the terminating zero
            for (char b : resources)
                jpeg_write_m_byte(c, static_cast<unsigned char>(b));
        }
    }
    for (const QByteArray& comment : o.comments)
        if (!comment.isEmpty() && comment.size() <= kMaxMarkerPayload)
            jpeg_write_marker(c, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.constData()),
                              unsigned(comment.size()));

    while (c->next_scanline < c->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>((*job->rows)(int(c->next_scanline)));
        if (!row) {
            std::snprintf(e->message, sizeof e->message, "%s", kRowsDidNotCome);
            return false;
        }
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return true;
}

} // namespace

struct JpegDecoder::State {
    ErrorManager errors;
    jpeg_decompress_struct c;
    FILE* f = nullptr;
    bool created = false;

    ~State()
    {
        if (created)
            jpeg_destroy_decompress(&c);
        if (f)
            std::fclose(f);
    }
};

JpegDecoder::JpegDecoder(const QString& path, SourceDescription& source) : m(std::make_unique<State>())
{
    source = SourceDescription{};
    source.properties.format = QStringLiteral("jpeg");

    const int fd = OpenRegularFileForReading(path);
    m->f = fdopen(fd, "rb");
    if (!m->f) {
        const int error = errno;
        ::close(fd);
        throw CodecFailure(CodecFailure::CannotOpen, std::strerror(error));
    }

    InstallErrorManager(m->errors);
    std::memset(&m->c, 0, sizeof m->c);
    m->c.err = &m->errors.pub;
    m->created = true; // jpeg_destroy_decompress takes a zeroed or partly created object

    jpeg_decompress_struct& c = m->c;
    if (!StartReading(&c, &m->errors, m->f))
        throw CodecFailure(CodecFailure::CannotOpen, m->errors.message);
    if (c.num_components != 3 || (c.jpeg_color_space != JCS_YCbCr && c.jpeg_color_space != JCS_RGB))
        throw CodecFailure(CodecFailure::UnsupportedFormat, "not a three-component RGB JPEG");
    if (!DimensionsAcceptable(c.image_width, c.image_height))
        throw CodecFailure(CodecFailure::TooLarge, "image dimensions out of range");
    if (!DecodedSizeFits(c.image_width, c.image_height, 1))
        throw CodecFailure(CodecFailure::TooLarge, DecodedSizeText(c.image_width, c.image_height, 1));

    CollectMarkers(c, source);
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (ReadIccProfile(&c, &m->errors, &icc, &iccLength) && icc) {
        source.iccProfile = QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccLength));
        std::free(icc);
    }
}

JpegDecoder::~JpegDecoder() = default;

DecodedLayout JpegDecoder::Layout() const
{
    return DecodedLayout{int(m->c.image_width), int(m->c.image_height), 1};
}

void JpegDecoder::Decode(const RowTarget& target, const std::function<bool(int rows)>& rowsDone)
{
    // A stopped decode leaves no libjpeg message: it fails as "decoding failed".
    if (!DecodeRows(&m->c, &m->errors, target.base, target.stride, rowsDone ? &rowsDone : nullptr) ||
        m->errors.corruptDataWarnings > 0)
        throw CodecFailure(CodecFailure::CannotDecode, m->errors.message[0] ? m->errors.message : "decoding failed");
}

void WriteJpeg(int fd, int width, int height, const RowSource& rows, const JpegWriteOptions& options)
{
    const int copy = dup(fd);
    FILE* f = copy >= 0 ? fdopen(copy, "wb") : nullptr;
    if (!f) {
        if (copy >= 0)
            close(copy);
        throw CodecFailure(CodecFailure::WriteFailed, std::strerror(errno));
    }

    ErrorManager errors;
    InstallErrorManager(errors);
    jpeg_compress_struct c;
    std::memset(&c, 0, sizeof c);
    c.err = &errors.pub;
    const WriteJob job{width, height, &rows, &options};
    const bool encoded = Compress(&c, &errors, f, &job);
    jpeg_destroy_compress(&c);

    // libjpeg's stdio destination checks fwrite but its final flush only through ferror; check
    // the flush and the close of our duplicate ourselves.
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const int flushErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!encoded)
        throw CodecFailure(CodecFailure::WriteFailed, errors.message);
    if (!flushed || !closed)
        throw CodecFailure(CodecFailure::WriteFailed, std::strerror(flushed ? errno : flushErrno));
}

bool ReplaceJpegExif(const QString& path, const QByteArray& exifBlock)
{
    if (exifBlock.size() > kMaxJpegExifBlock)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray data = file.readAll();
    const auto* d = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;

    // Walk the marker segments up to the first one without a length (SOS and after): the
    // entropy-coded data and what follows are copied as they are.
    QByteArray head;
    QByteArray rest;
    qsizetype insertAt = -1;
    qsizetype i = 2;
    while (true) {
        if (i + 4 > n || d[i] != 0xFF)
            return false;
        const unsigned char marker = d[i + 1];
        if (marker == 0xDA || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            rest = data.mid(i);
            break;
        }
        const qsizetype length = qsizetype(d[i + 2]) << 8 | d[i + 3];
        if (length < 2 || i + 2 + length > n)
            return false;
        const bool exif = marker == 0xE1 && length >= 8 && std::memcmp(d + i + 4, kExifSignature, 6) == 0;
        if (insertAt < 0 && marker != 0xE0)
            insertAt = head.size();
        if (!exif)
            head.append(data.constData() + i, length + 2);
        i += 2 + length;
    }
    if (insertAt < 0)
        insertAt = head.size();

    QByteArray segment;
    if (!exifBlock.isEmpty()) {
        const int length = 2 + 6 + int(exifBlock.size());
        segment.append(char(0xFF)).append(char(0xE1)).append(char(length >> 8)).append(char(length & 0xff));
        segment.append(kExifSignature, 6).append(exifBlock);
    }
    const QByteArray rewritten = data.left(2) + head.left(insertAt) + segment + head.mid(insertAt) + rest;
    return file.seek(0) && file.write(rewritten) == rewritten.size() && file.resize(rewritten.size()) && file.flush();
}

} // namespace imageio
