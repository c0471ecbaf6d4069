// The pixel side of RemoteHostAdapter: the cached whole image and mask read from the plug-in,
// the reads served from them, output tiles, and colour work done by the plug-in's host.
#include "pluginlink/RemoteHostAdapter.h"

#include "imaging/BackgroundPrefault.h"
#include "imaging/FinishedRows.h"
#include "imaging/Masking.h"
#include "imaging/RegionScaler.h"
#include "pluginlink/ipc/LinkTrace.h"
#include "pluginlink/ipc/MessageChecks.h"
#include "pluginlink/ipc/SharedAccessGuard.h"
#include "imaging/ImageResize.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QTimer>


#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

// A function-local static, so the lock is built on first use and shared by every adapter in the
// process. It guards the conversion cache below, including across ConvertColor's remote call.
QMutex& ConversionCacheLock()
{
    static QMutex lock;
    return lock;
}

// A process-wide map from a key (source space, four components, target space) to the four
// converted components, stored as comma-separated text. It is only touched while
// ConversionCacheLock is held.
QMap<QString, QString>& ConversionCache()
{
    static QMap<QString, QString> cache;
    return cache;
}

// Writes the rect in left, right, top, bottom order, the order of the request messages' rect
// fields. For example, a rect with left 2, top 5, right 10 and bottom 9 becomes {2, 10, 5, 9}.
void PutRect(int32_t (&lrtb)[4], const IntRect& rect)
{
    lrtb[0] = rect.left;
    lrtb[1] = rect.right;
    lrtb[2] = rect.top;
    lrtb[3] = rect.bottom;
}

// Bytes of one packed row (rounded up to 4) and of all rows, in 64 bits.
int64_t PackedRowBytes(const IntRect& rect, int bytesPerSample, int samplesPerPixel)
{
    // Computed in 64 bits so that width times bytes times samples cannot overflow int. For
    // example, width 3 with 1 byte and 3 samples gives 9 bytes, which rounds up to 12.
    const int64_t row = int64_t(rect.Width()) * bytesPerSample * samplesPerPixel;
    return (row + 3) / 4 * 4;
}

int64_t PackedBytes(const IntRect& rect, int bytesPerSample, int samplesPerPixel)
{
    // An empty rect yields 0, so callers never multiply a row size by a zero or negative height.
    return rect.IsEmpty() ? 0 : PackedRowBytes(rect, bytesPerSample, samplesPerPixel) * rect.Height();
}

// Packs the source's rows one after another, packedRow bytes apart, whatever the source's own row
// stride is. Row y lands at offset (y - top) * packedRow. packedRow must be at least width times
// pixel bytes, which PackedRowBytes guarantees.
void CopyRowsToPacked(const TWImageBuffer& source, unsigned char* packed, int64_t packedRow)
{
    const IntRect& rect = source.Rect();
    const size_t rowBytes = static_cast<size_t>(rect.Width()) * source.PixelBytes();
    for (int y = rect.top; y < rect.bottom; ++y)
        std::memcpy(packed + (y - rect.top) * packedRow, source.RowAddress(y), rowBytes);
}

// The inverse of CopyRowsToPacked: unpacks rows spaced packedRow apart into the target's own rows
// over its whole rect.
void CopyRowsFromPacked(const unsigned char* packed, int64_t packedRow, const TWImageBuffer& target)
{
    const IntRect& rect = target.Rect();
    const size_t rowBytes = static_cast<size_t>(rect.Width()) * target.PixelBytes();
    for (int y = rect.top; y < rect.bottom; ++y)
        std::memcpy(target.RowAddress(y), packed + (y - rect.top) * packedRow, rowBytes);
}

// A host result code as a TWResult.
TWResult FromHostResult(int32_t code)
{
    // Only the listed host codes map to specific results. Any other code, including unknown ones,
    // becomes TWResult_Failure.
    switch (code) {
    case 0: return TWResult_Success;
    case 1: return TWResult_Aborted;
    case -1: return TWResult_Failure;
    case -108: return TWResult_OutOfMemory;
    case -128: return TWResult_Aborted;
    case -12100: return TWResult_OutOfMemory;
    default: return TWResult_Failure;
    }
}

} // namespace

int RemoteHostAdapter::ColorConversionCacheSize()
{
    // Read under the shared lock, because render workers may be converting colours at the same
    // moment.
    QMutexLocker lock(&ConversionCacheLock());
    return static_cast<int>(ConversionCache().size());
}

void RemoteHostAdapter::ClearColorConversionCache()
{
    // After clearing, the next ConvertColor call for any key goes to the plug-in again.
    QMutexLocker lock(&ConversionCacheLock());
    ConversionCache().clear();
}

// --- the whole image ------------------------------------------------------------------------------

// The layer being read on the transfer thread: the image it fills, the rows of it already read
// (from the top), and the outcome once the thread has ended.
struct RemoteHostAdapter::ImageTransfer
{
    // The layer-sized buffer the thread writes into. It is shared so that views handed out by
    // InputPixelsInPlace can keep it alive after the transfer object is gone.
    std::shared_ptr<TWImageBuffer> image;
    // Counts the rows finished from the top. The thread publishes into it, WaitFor blocks readers
    // until enough rows exist, and Cancel wakes them when the thread ends.
    std::shared_ptr<FinishedRows> rows = std::make_shared<FinishedRows>();
    // Polled by TransferInputRows before each band, so a stop takes effect only at a band
    // boundary.
    std::atomic<bool> stop{false};
    // Written only by the transfer thread and read by others only after joining it, so no lock is
    // needed.
    TransferOutcome outcome;
    std::thread thread;

    // Stops and joins before the members are destroyed, so the thread, which holds a raw pointer
    // to this object, never outlives the image and row counter it uses.
    ~ImageTransfer()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

std::vector<IntRect> RemoteHostAdapter::TransferPieces(const IntRect& rect, int64_t rowBytes)
{
    std::vector<IntRect> pieces;
    if (rect.IsEmpty())
        return pieces;
    const int64_t byBytes = rowBytes > 0 ? kTransferPieceBytes / rowBytes : TransferTileSize;
    const int rows = static_cast<int>(std::clamp<int64_t>(byBytes, 1, TransferTileSize));
    // Only the last band can be shorter. For example, rows 0 to 100 at 40 rows per band give the
    // bands [0,40), [40,80) and [80,100).
    for (int top = rect.top; top < rect.bottom; top += std::min(rows, rect.bottom - top))
        pieces.emplace_back(rect.left, top, rect.right, top + std::min(rows, rect.bottom - top));
    return pieces;
}

TWResult RemoteHostAdapter::GetWholeImage()
{
    // A cached image wins. A running transfer is joined and its outcome taken. Otherwise the layer
    // is read synchronously, here on the caller's thread.
    if (m_wholeImage)
        return TWResult_Success;
    if (m_transfer)
        return FinishWholeImageRead();
    // A failed read is not retried for the same image: every reader gets the failure (a read
    // served from a half-filled image would render garbage as a success).
    if (m_imageReadFailed)
        return TWResult_Failure;
    // Only 1 or 2 bytes per channel, with at least one sample per pixel, can be read. Anything
    // else marks the read as failed for good.
    const int bytesPerChannel = GetBytesPerChannel();
    const PixelOrganization organization = GetInputOrganization(nullptr);
    if ((bytesPerChannel != 1 && bytesPerChannel != 2) || organization.samplesPerPixel < 1) {
        m_imageReadFailed = true;
        return TWResult_Failure;
    }
    std::shared_ptr<TWImageBuffer> image;
    try {
        image = std::make_shared<TWImageBuffer>(GetLayerArea(), bytesPerChannel, organization.samplesPerPixel);
    } catch (const std::bad_alloc&) {
        m_imageReadFailed = true;
        return TWResult_OutOfMemory;
    }
    // Reads the full layer at sampling rate 1, band by band, without a progress counter or stop
    // flag.
    const TWResult result = ReadInputPixelsAdvanceState(*image, 1);
    if (result != TWResult_Success) {
        m_imageReadFailed = true;
        return result;
    }
    // Stored only after a complete success, so m_wholeImage never holds a half-filled image.
    m_wholeImage = image;
    return TWResult_Success;
}

void RemoteHostAdapter::StartWholeImageRead()
{
    // Returns without starting when the image is cached, a transfer already runs, an earlier read
    // failed, or there is no current record.
    if (m_wholeImage || m_transfer || m_imageReadFailed || !currentRecord())
        return;
    const int bytesPerChannel = GetBytesPerChannel();
    const PixelOrganization organization = GetInputOrganization(nullptr);
    if ((bytesPerChannel != 1 && bytesPerChannel != 2) || organization.samplesPerPixel < 1)
        return; // the reader's own GetWholeImage reports it
    auto transfer = std::make_shared<ImageTransfer>();
    try {
        transfer->image =
            std::make_shared<TWImageBuffer>(GetLayerArea(), bytesPerChannel, organization.samplesPerPixel);
        // The thread gets a raw pointer. This is valid because every path that drops the transfer
        // (the destructor, FinishWholeImageRead, AbandonWholeImageRead) joins the thread first.
        ImageTransfer* t = transfer.get();
        t->thread = std::thread([this, t] {
            // A scoped object covering the image's bytes, kept alive until the thread's body ends.
            const BackgroundPrefault prefault(t->image->Data(), static_cast<size_t>(t->image->SizeInBytes()));
            try {
                t->outcome = TransferInputRows(*t->image, 1, t->rows.get(), &t->stop);
            } catch (...) {
                // An exception escaping a std::thread's function calls std::terminate, so every
                // exception becomes a failure outcome here.
                t->outcome.result = TWResult_Failure; // nothing may leave the thread
            }
            // Runs after success too, once the last band is published, so waiting readers always
            // return.
            t->rows->Cancel(); // wakes readers waiting for rows that will not come
        });
    } catch (const std::exception&) {
        // std::thread reports failure as std::system_error and allocation failure as
        // std::bad_alloc. m_transfer stays empty, so GetWholeImage later reads synchronously.
        return; // no memory or no thread: the reader reads as without a transfer
    }
    // Published only once the thread exists, so a non-null m_transfer always has a joinable thread
    // until it is joined.
    m_transfer = std::move(transfer);
}

TWResult RemoteHostAdapter::FinishWholeImageRead()
{
    if (!m_transfer)
        return TWResult_Success;
    // Moved out before joining. While the join and HostCancelledRead run, m_transfer is already
    // empty, so ReadInputPixels no longer treats the image as arriving.
    const std::shared_ptr<ImageTransfer> transfer = std::move(m_transfer);
    m_transfer.reset();
    if (transfer->thread.joinable())
        transfer->thread.join();
    // Copied after the join, which makes the thread's writes to the outcome visible here.
    const TransferOutcome outcome = transfer->outcome;
    if (outcome.hostCancelled)
        HostCancelledRead();
    if (outcome.result != TWResult_Success) {
        // Failure is sticky, as in the synchronous path, so later readers get it without another
        // read.
        m_imageReadFailed = true;
        return outcome.result;
    }
    // Only a fully successful transfer becomes the cached image.
    m_wholeImage = transfer->image;
    return TWResult_Success;
}

void RemoteHostAdapter::AbandonWholeImageRead()
{
    // Discards the transfer without caching its image or marking failure. The next GetWholeImage
    // therefore starts a fresh synchronous read.
    if (!m_transfer)
        return;
    const std::shared_ptr<ImageTransfer> transfer = std::move(m_transfer);
    m_transfer.reset();
    // Set before joining, so the thread ends after the band in flight instead of reading the rest
    // of the layer.
    transfer->stop = true;
    if (transfer->thread.joinable())
        transfer->thread.join();
    if (transfer->outcome.hostCancelled)
        HostCancelledRead();
}

void RemoteHostAdapter::HostCancelledRead()
{
    // The flag is set at once. requestCancel is queued to the adapter's own thread instead of
    // being called here, because this may run on the transfer thread inside a read.
    m_imageReadCancelled = true;
    QMetaObject::invokeMethod(this, &RemoteHostAdapter::requestCancel, Qt::QueuedConnection);
}

TWResult RemoteHostAdapter::ReadInputPixelsAdvanceState(TWImageBuffer& buffer, int rate)
{
    // The synchronous path: no row counter to publish to and no stop flag to poll.
    const TransferOutcome outcome = TransferInputRows(buffer, rate, nullptr, nullptr);
    if (outcome.hostCancelled)
        HostCancelledRead();
    return outcome.result;
}

RemoteHostAdapter::TransferOutcome RemoteHostAdapter::TransferInputRows(TWImageBuffer& buffer, int rate,
                                                                        FinishedRows* rows,
                                                                        const std::atomic<bool>* stop)
{
    TransferOutcome outcome;
    // An empty buffer returns the default outcome before any band or shared buffer is made.
    if (buffer.Rect().IsEmpty())
        return outcome;
    const std::vector<IntRect> pieces = TransferPieces(buffer.Rect(), buffer.RowBytes());
    // The first band is the tallest, since only the last can be shorter. A shared buffer sized for
    // it therefore holds every band.
    const int64_t payload = int64_t(pieces.front().Height()) * buffer.RowBytes();
    // Preset to failure, so every early return below reports failure unless it sets another
    // result.
    outcome.result = TWResult_Failure;
    // The shared buffer's size is an int32, so a larger band cannot be transferred.
    if (payload > INT32_MAX)
        return outcome;
    std::unique_ptr<IPCMemoryBuffer> transfer;
    try {
        transfer = std::make_unique<IPCMemoryBuffer>("In", m_baseName, static_cast<int32_t>(payload), true);
    } catch (const std::exception&) {
        return outcome;
    }
    // Every band fills it from the start: its pages are allocated here at once, not a fault at
    // a time in the plug-in's copy and then in ours.
    transfer->Prefault(payload);
    bool first = true;
    for (const IntRect& piece : pieces) {
        // Checked only between bands; a band whose request is already out still completes.
        if (stop && stop->load()) {
            outcome.result = TWResult_Aborted;
            return outcome;
        }
        msgReadScaledInputPixels request;
        PutRect(request.rect, piece);
        request.samplingRate = rate;
        // Set only on the first band's request.
        request.reopen = first ? 1 : 0;
        request.rowBytes = buffer.RowBytes();
        request.bytesPerSample = buffer.BytesPerSample();
        request.samplesPerPixel = buffer.SamplesPerPixel();
        PutBufferName(request.bufferName, transfer->fileName());
        first = false;
        int32_t result = 0;
        try {
            // A reply value of 0 is success, -128 is treated as a host cancel, and anything else
            // fails the read.
            result = callRemoteFunction<msgReadScaledInputPixels, msgReadScaledInputPixelsResponse>(
                         request, m_timings.replyPeriodMs, true)
                         ->value;
        } catch (const std::runtime_error&) {
            return outcome;
        }
        if (result == -128) {
            // Reported as aborted and passed to HostCancelledRead by the caller, whether that is
            // the synchronous path or FinishWholeImageRead.
            outcome.hostCancelled = true;
            outcome.result = TWResult_Aborted;
            return outcome;
        }
        if (result != 0)
            return outcome;
        // The plug-in may have shrunk the file: a band that cannot be read fails the read.
        const TWImageBuffer tile(transfer->GetAddress(), buffer.RowBytes(), piece, buffer.BytesPerSample(),
                                 buffer.SamplesPerPixel());
        // A shared buffer that is no longer intact, or a guarded copy that returns false, fails
        // the whole read.
        if (!transfer->Intact() || !RunGuardedSharedAccess([&] { buffer.CopyFrom(piece, tile); }))
            return outcome;
        // Publishes the count of rows done from the image's top. For example, with the image's top
        // at 0, a band ending at row 80 lets readers needing up to 80 rows proceed.
        if (rows)
            rows->Publish(piece.bottom - buffer.Rect().top);
        LinkTrace("band %d %d", piece.top, piece.bottom);
    }
    outcome.result = TWResult_Success;
    return outcome;
}

TWResult RemoteHostAdapter::GetWholeImage8Bits()
{
    // The 8-bit form is derived once and cached. A 1-byte image is shared, not converted.
    if (m_image8)
        return TWResult_Success;
    const TWResult read = GetWholeImage();
    if (read != TWResult_Success)
        return read;
    if (m_wholeImage->BytesPerSample() == 1) {
        m_image8 = m_wholeImage;
    } else if (m_wholeImage->BytesPerSample() == 2) {
        try {
            // A 2-byte image is converted down into a new buffer with the same rect and samples,
            // using the input organization for both views.
            auto image8 = std::make_shared<TWImageBuffer>(m_wholeImage->Rect(), 1, m_wholeImage->SamplesPerPixel());
            const PixelOrganization organization = GetInputOrganization(nullptr);
            const Image<unsigned short> source(organization, *m_wholeImage);
            Image<unsigned char> target(organization, *image8);
            TWImageUtils::CopyRegionToByte<unsigned short>(source, target);
            m_image8 = image8;
        } catch (const std::bad_alloc&) {
            return TWResult_OutOfMemory;
        }
    }
    // Fails when the whole image has a sample size other than 1 or 2, since then no 8-bit form was
    // made.
    return m_image8 ? TWResult_Success : TWResult_Failure;
}

TWResult RemoteHostAdapter::ReadInputPixels(TWImageBuffer& buffer)
{
    // When the caller passes the cached image itself, it is read again from the plug-in into that
    // buffer instead of being copied onto itself.
    if (m_wholeImage && &buffer == m_wholeImage.get())
        return ReadInputPixelsAdvanceState(buffer, 1);
    if (m_transfer && &buffer != m_transfer->image.get()) {
        // The layer is still arriving: a read of its own sample size takes its rows as soon as
        // they are there; a failed transfer is taken below with every other reader.
        const TWImageBuffer& arriving = *m_transfer->image;
        // Only a read with the arriving image's sample size and sample count can be served from
        // the partial image. Other reads wait for the full image below.
        if (buffer.BytesPerSample() == arriving.BytesPerSample() &&
            buffer.SamplesPerPixel() == arriving.SamplesPerPixel()) {
            // Rows needed are the buffer's bottom minus the image's top, clamped to the image
            // height. For example, with the image's top at 0 and height 1000, a buffer ending at
            // row 250 waits for 250 rows.
            const int64_t needed = int64_t(buffer.Rect().bottom) - arriving.Rect().top;
            const int rows = static_cast<int>(std::clamp<int64_t>(needed, 0, arriving.Rect().Height()));
            // WaitFor returns false when the transfer ended without those rows. GetWholeImage
            // below then joins the thread and reports the outcome.
            if (m_transfer->rows->WaitFor(rows)) {
                buffer.CopyFrom(buffer.Rect(), arriving);
                return TWResult_Success;
            }
        }
    }
    const TWResult read = GetWholeImage();
    if (read != TWResult_Success)
        return TWResult_Failure;
    // Sample counts must match. Among differing sample sizes, only a 2-byte image read into a
    // 1-byte buffer is handled, through the 8-bit copy.
    if (buffer.SamplesPerPixel() != m_wholeImage->SamplesPerPixel())
        return TWResult_Failure;
    if (buffer.BytesPerSample() == m_wholeImage->BytesPerSample()) {
        buffer.CopyFrom(buffer.Rect(), *m_wholeImage);
        return TWResult_Success;
    }
    if (buffer.BytesPerSample() == 1 && m_wholeImage->BytesPerSample() == 2) {
        if (GetWholeImage8Bits() != TWResult_Success || !m_image8)
            return TWResult_Failure;
        buffer.CopyFrom(buffer.Rect(), *m_image8);
        return TWResult_Success;
    }
    return TWResult_Failure;
}

std::optional<TWImageBuffer> RemoteHostAdapter::InputPixelsInPlace(const IntRect& area, const Vector2<int>& size,
                                                                   int bytesPerSample, int samplesPerPixel)
{
    // Exactly the pixels ReadScaledInputPixels copies at the layer's own size: the image at the
    // same coordinates, with no conversion.
    const IntRect whole(0, 0, size.x, size.y);
    // Prefers the arriving image while a transfer runs, so a view can be handed out before the
    // whole layer is read.
    const std::shared_ptr<TWImageBuffer> image = m_transfer ? m_transfer->image : m_wholeImage;
    // A view is given only when the layer starts at 0,0 with exactly the requested size, the area
    // lies inside it, and the pixel format is identical. In every other case the caller must copy.
    if (!image || GetLayerArea() != whole || image->Rect() != whole || !area.EnclosedBy(whole) ||
        image->BytesPerSample() != bytesPerSample || image->SamplesPerPixel() != samplesPerPixel)
        return std::nullopt;
    // Since the image's top is 0, waiting for area.bottom rows covers the whole area.
    if (m_transfer && !m_transfer->rows->WaitFor(area.bottom))
        return std::nullopt; // the copying read reports the failed transfer
    // Each image handed out is recorded once, and the shared_ptr kept in the list holds it while
    // views into it exist.
    if (std::find(m_imagesReadInPlace.begin(), m_imagesReadInPlace.end(), image) == m_imagesReadInPlace.end())
        m_imagesReadInPlace.push_back(image);
    return TWImageBuffer(*image, area);
}

TWResult RemoteHostAdapter::ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>& size)
{
    const IntRect layer = GetLayerArea();
    // The layer's own size is an unscaled read, which can use the transfer in progress.
    if (size.x == layer.Width() && size.y == layer.Height())
        return ReadInputPixels(buffer);
    if (GetWholeImage() != TWResult_Success)
        return TWResult_Failure;
    std::shared_ptr<TWImageBuffer> source;
    // Uses the whole image when sample sizes match, or the 8-bit copy for a 1-byte buffer. A
    // 2-byte buffer over a 1-byte image leaves source null, and the read fails.
    if (buffer.BytesPerSample() == m_wholeImage->BytesPerSample()) {
        source = m_wholeImage;
    } else if (buffer.BytesPerSample() == 1) {
        if (GetWholeImage8Bits() != TWResult_Success)
            return TWResult_Failure;
        source = m_image8;
    }
    if (!source || buffer.SamplesPerPixel() != source->SamplesPerPixel())
        return TWResult_Failure;
    // Scales from the layer rect to the frame (0, 0, size) with the tent filter, split over the
    // ideal thread count.
    return ImageResize::ScaleImage_Threaded(buffer, *source, buffer.BytesPerSample(), GetInputOrganization(nullptr),
                                            layer, IntRect(0, 0, size.x, size.y), TWImageUtils::Tent,
                                            QThread::idealThreadCount());
}

TWResult RemoteHostAdapter::ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, bool usePyramid)
{
    if (image.IsEmpty())
        return TWResult_Success;
    TWImageBuffer target(image.Buffer());
    const IntRect frame(0, 0, size.x, size.y);
    std::shared_ptr<Image<unsigned char>> level;
    // The pyramid gives a level for the frame when it has one. A null result falls back to scaling
    // the whole image.
    if (usePyramid && m_pyramid.LevelCount() > 0)
        level = m_pyramid.getImage(frame);
    if (!level)
        return ReadScaledInputPixels(target, size);
    // Pyramid levels are 8-bit, hence 1 byte per sample.
    return ImageResize::ScaleImage_Threaded(target, level->Buffer(), 1, level->Organization(), level->Rect(), frame,
                                            TWImageUtils::Tent, QThread::idealThreadCount());
}

// --- the mask -------------------------------------------------------------------------------------

TWResult RemoteHostAdapter::ReadWholeMask()
{
    // The mask is read once and cached. There is no sticky failure, so a failed read is tried
    // again on the next call.
    if (m_wholeMask)
        return TWResult_Success;
    const int bytesPerChannel = GetBytesPerChannel();
    if (bytesPerChannel != 1 && bytesPerChannel != 2)
        return TWResult_Failure;
    // The mask covers only the selection's bounding box. An empty box is cached as an empty mask
    // and counts as success.
    const IntRect box = GetSelectionBoundingBox();
    std::shared_ptr<TWImageBuffer> mask;
    try {
        mask = std::make_shared<TWImageBuffer>(box, bytesPerChannel, 1);
    } catch (const std::bad_alloc&) {
        return TWResult_OutOfMemory;
    }
    if (box.IsEmpty()) {
        m_wholeMask = mask;
        return TWResult_Success;
    }
    // Bands from TransferPieces are at most TransferTileSize rows, so this buffer fits every band.
    const int64_t payload = int64_t(TransferTileSize) * mask->RowBytes();
    if (payload > INT32_MAX)
        return TWResult_Failure;
    // Every failure (a transport failure, a refused tile) leaves no mask at all: a half-read
    // mask would filter the wrong pixels.
    try {
        IPCMemoryBuffer transfer("MaskBuffer", m_baseName, static_cast<int32_t>(payload), true);
        bool first = true;
        for (const IntRect& square : TransferPieces(box, mask->RowBytes())) {
            msgReadScaledMaskPixels request;
            PutRect(request.rect, square);
            // As with the image transfer, only the first band's request sets reopen.
            request.reopen = first ? 1 : 0;
            request.rowBytes = mask->RowBytes();
            request.bytesPerSample = mask->BytesPerSample();
            request.samplesPerPixel = 1;
            PutBufferName(request.bufferName, transfer.fileName());
            first = false;
            const auto reply = callRemoteFunction<msgReadScaledMaskPixels, msgReadScaledMaskPixelsResponse>(
                request, m_timings.replyPeriodMs, true);
            if (reply->result != 0)
                return TWResult_Failure;
            if (!reply->maskDelivered) {
                // No mask: fully selected everywhere, squares already copied included.
                if (bytesPerChannel == 1) {
                    for (int y = box.top; y < box.bottom; ++y)
                        std::memset(mask->RowAddress(y), 255, static_cast<size_t>(box.Width()));
                } else {
                    const uint16_t full = 32768;
                    for (int y = box.top; y < box.bottom; ++y) {
                        auto* row = reinterpret_cast<uint16_t*>(mask->RowAddress(y));
                        std::fill(row, row + box.Width(), full);
                    }
                }
                break;
            }
            const TWImageBuffer tile(transfer.GetAddress(), mask->RowBytes(), square, mask->BytesPerSample(), 1);
            // A buffer no longer intact, or a failed guarded copy, returns before m_wholeMask is
            // set.
            if (!transfer.Intact() || !RunGuardedSharedAccess([&] { mask->CopyFrom(square, tile); }))
                return TWResult_Failure;
        }
    } catch (const std::exception&) {
        return TWResult_Failure;
    }
    m_wholeMask = mask;
    return TWResult_Success;
}

std::shared_ptr<TWImageBuffer> RemoteHostAdapter::GetWholeMask()
{
    // The read's result is dropped: the caller gets the cached mask, or null when none has been
    // read.
    ReadWholeMask();
    return m_wholeMask;
}

TWResult RemoteHostAdapter::ReadMaskPixels(const IntRect& area, TWImageBuffer& buffer)
{
    if (ReadWholeMask() != TWResult_Success || !m_wholeMask)
        return TWResult_Failure;
    if (buffer.SamplesPerPixel() != 1)
        return TWResult_Failure;
    // Equal pixel sizes are copied directly over the area.
    if (buffer.PixelBytes() == m_wholeMask->PixelBytes()) {
        buffer.CopyFrom(area, *m_wholeMask);
        return TWResult_Success;
    }
    // A 16-bit mask read into an 8-bit buffer is converted through the byte-copy helper into the
    // buffer.
    if (m_wholeMask->BytesPerSample() == 2 && buffer.BytesPerSample() == 1) {
        const Image<unsigned short> source(PixelOrganization::SingleChannel(), *m_wholeMask);
        Image<unsigned char> target(PixelOrganization::SingleChannel(), buffer);
        TWImageUtils::CopyRegionToByte<unsigned short>(source, target);
        return TWResult_Success;
    }
    return TWResult_Failure;
}

TWResult RemoteHostAdapter::ReadScaledMaskPixels(SingleChannelImage<unsigned char>& image, const Vector2<int>& size)
{
    if (image.IsEmpty())
        return TWResult_Success;
    // Zeroed before reading, so any failure leaves the image fully unselected.
    image.Fill(0, image.Rect());
    if (ReadWholeMask() != TWResult_Success || !m_wholeMask)
        return TWResult_Failure;
    if (image.Rect().Width() == 0 || image.Rect().Height() == 0)
        return TWResult_Success;
    std::shared_ptr<TWImageBuffer> mask8 = m_wholeMask;
    // A 16-bit mask is converted into a fresh 8-bit buffer on every call; the result is not
    // cached.
    if (m_wholeMask->BytesPerSample() == 2) {
        mask8 = std::make_shared<TWImageBuffer>(m_wholeMask->Rect(), 1, 1);
        const Image<unsigned short> source(PixelOrganization::SingleChannel(), *m_wholeMask);
        Image<unsigned char> target(PixelOrganization::SingleChannel(), *mask8);
        TWImageUtils::CopyRegionToByte<unsigned short>(source, target);
    }
    if (mask8->Rect().IsEmpty())
        return TWResult_Success;
    TWImageBuffer scaled(image.Rect(), 1, 1);
    // Scales from the layer's coordinates to the frame (0, 0, size). The source mask holds only
    // the bounding box.
    TWImageUtils::ScaleImage(scaled, PixelOrganization::SingleChannel(), *mask8, PixelOrganization::SingleChannel(),
                             GetLayerArea(), IntRect(0, 0, size.x, size.y), TWImageUtils::Tent);
    TWImageBuffer target(image.Buffer());
    target.CopyFrom(target.Rect(), scaled);
    return TWResult_Success;
}

// --- the pyramid ----------------------------------------------------------------------------------

void RemoteHostAdapter::BuildImagePyramid()
{
    // Cleared first, so a missing 8-bit copy or any failure below leaves no pyramid.
    m_pyramid.clear();
    if (!m_image8)
        return;
    try {
        // Level 0 is a view of the 8-bit copy; dropping the copy clears the pyramid first.
        auto image = std::make_shared<Image<unsigned char>>(GetInputOrganization(nullptr), *m_image8);
        std::shared_ptr<SingleChannelImage<unsigned char>> mask;
        // With a selection, the mask over its bounding box is read into 8 bits and given to the
        // pyramid. A failed read leaves the pyramid empty.
        if (MaskExists()) {
            const IntRect box = GetSelectionBoundingBox();
            mask = std::make_shared<SingleChannelImage<unsigned char>>(box);
            TWImageBuffer view(mask->Buffer());
            if (ReadMaskPixels(box, view) != TWResult_Success) {
                m_pyramid.clear();
                return;
            }
        }
        // An empty pyramid makes ReadScaledInputPixels fall back to the whole image.
        if (m_pyramid.initialize(image, mask) != TWResult_Success)
            m_pyramid.clear();
    } catch (...) {
        m_pyramid.clear();
    }
}

void RemoteHostAdapter::DestroyImagePyramid()
{
    m_pyramid.clear();
}

// --- output ---------------------------------------------------------------------------------------

TWResult RemoteHostAdapter::WriteOutputPixels(const TWImageBuffer& buffer)
{
    // Once aborted, tiles are dropped and reported as success, so the render loop is not turned
    // into a failure.
    if (m_abort)
        return TWResult_Success;
    const int64_t entered = LinkTraceOn() ? LinkTraceNowUs() : 0;
    LinkTrace("write enter %d %d", buffer.Rect().top, buffer.Rect().bottom);
    try {
        // Handles messages already waiting, with a zero wait, before the tile is written.
        processIncomingRequest(0);
    } catch (const std::exception&) {
        return TWResult_Failure;
    }
    // Only one tile is in flight at a time. The previous tile's acknowledgement must arrive before
    // m_outBuffer is overwritten, while the plug-in may still read it.
    if (AwaitOutputAcknowledgement() != TWResult_Success)
        return TWResult_Failure;
    if (m_abort) // the acknowledgement of the previous tile asked to stop
        return TWResult_Success;
    if (buffer.Rect().IsEmpty())
        return TWResult_Success;

    // For example, width 5 with 1 byte and 3 samples gives 15 bytes, padded to 16; ten rows then
    // pack into 160 bytes.
    const int64_t packedRow = PackedRowBytes(buffer.Rect(), buffer.BytesPerSample(), buffer.SamplesPerPixel());
    const int64_t packed = packedRow * buffer.Rect().Height();
    if (packed > INT32_MAX)
        return TWResult_Failure;
    try {
        // The returned flag, whether the shared file was resized, is sent as reopen.
        const bool reopen = m_outBuffer->ResizeIfNeeded(static_cast<int32_t>(packed));
        m_outBuffer->Prefault(packed); // a grown file's pages at once (nothing to do later)
        auto* packedRows = static_cast<unsigned char*>(m_outBuffer->GetAddress());
        if (!m_outBuffer->Intact() ||
            !RunGuardedSharedAccess([&] { CopyRowsToPacked(buffer, packedRows, packedRow); }))
            return TWResult_Failure;
        const PixelOrganization organization = GetInputOrganization(nullptr);
        msgWriteOutputPixels message;
        PutRect(message.rect, buffer.Rect());
        message.rowBytes = static_cast<int32_t>(packedRow);
        message.bytesPerSample = buffer.BytesPerSample();
        message.samplesPerPixel = buffer.SamplesPerPixel();
        message.colorSpace = organization.colorSpace;
        message.channels = organization.colorChannels;
        message.hasOpacity = organization.hasOpacity ? 1 : 0;
        PutBufferName(message.bufferName, m_outBuffer->fileName());
        message.reopen = reopen ? 1 : 0;
        // Set before sending. AwaitOutputAcknowledgement, before the next tile or in FinishOutput,
        // waits for it to go false.
        m_writePending = true;
        sendMessage(message);
        if (LinkTraceOn())
            LinkTrace("write %d %d after %lld us", buffer.Rect().top, buffer.Rect().bottom,
                      static_cast<long long>(LinkTraceNowUs() - entered));
    } catch (const std::exception&) {
        return TWResult_Failure;
    }
    return TWResult_Success;
}

TWResult RemoteHostAdapter::AwaitOutputAcknowledgement()
{
    // Waits at most outputAckLimitMs in total. Each step handles messages for at most
    // min(outputAckWaitMs, kLivenessStepMs), so a dead plug-in is noticed within one step.
    try {
        QElapsedTimer waiting;
        waiting.start();
        while (m_writePending) {
            if (waiting.elapsed() > m_timings.outputAckLimitMs)
                return TWResult_Failure;
            if (!processIncomingRequest(std::min(m_timings.outputAckWaitMs, kLivenessStepMs)) &&
                !isRemoteProcessRunning()) {
                m_abort = true; // the plug-in is gone: no tile can arrive any more
                return TWResult_Failure;
            }
        }
    } catch (const std::exception&) {
        return TWResult_Failure;
    }
    return TWResult_Success;
}

TWResult RemoteHostAdapter::FinishOutput(TWResult rendered)
{
    // A plug-in found gone acknowledges nothing more: its end is not waited for again.
    const TWResult acknowledged = !m_writePending              ? TWResult_Success
                                  : !isRemoteProcessRunning() ? TWResult_Failure
                                                              : AwaitOutputAcknowledgement();
    // A tile the host refused stopped the render (its acknowledgement set the abort flag), so
    // the render's own "aborted" is the refusal's echo: the host's code decides, unless the
    // render failed worse by itself.
    const TWResult refused = m_outputRefusal != 0 ? FromHostResult(m_outputRefusal) : TWResult_Success;
    // For example, a refusal that maps to TWResult_OutOfMemory with a render result of
    // TWResult_Aborted merges OutOfMemory with Success.
    if (refused != TWResult_Success)
        return MergeResults(refused, rendered == TWResult_Aborted ? TWResult_Success : rendered);
    if (rendered != TWResult_Success)
        return rendered;
    // The acknowledgement's result counts only when neither the render nor the host reported a
    // problem.
    return acknowledged;
}

// --- colour ---------------------------------------------------------------------------------------

void RemoteHostAdapter::ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    // The same space on both sides copies the four components without a remote call or cache
    // entry.
    if (from == to) {
        std::copy(in, in + 4, out);
        return;
    }
    const QString components = QStringLiteral("%1,%2,%3,%4").arg(in[0]).arg(in[1]).arg(in[2]).arg(in[3]);
    // The key joins the source number, the components and the target number. For example, spaces 1
    // and 3 with components 10,20,30,40 give "110,20,30,403".
    const QString key = QStringLiteral("%1%2%3").arg(QString::number(from), components, QString::number(to));
    // Held across the remote call, so conversions from all threads go one at a time.
    QMutexLocker lock(&ConversionCacheLock());
    QMap<QString, QString>& cache = ConversionCache();
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd()) {
        const QStringList parts = cached.value().split(QLatin1Char(','));
        // Entries are always written here with four parts, so a hit fills all four outputs.
        if (parts.size() >= 4) {
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<short>(parts[i].toShort());
        }
        return;
    }
    msgConvertColor request;
    request.sourceSpace = static_cast<uint8_t>(from);
    std::copy(in, in + 4, request.components);
    request.destinationSpace = static_cast<uint8_t>(to);
    // A transport failure leaves as an exception: on a render worker it ends that task with -1.
    const auto reply = callRemoteFunction<msgConvertColor, msgConvertColor>(request, m_timings.replyPeriodMs, true);
    std::copy(reply->components, reply->components + 4, out);
    // Past 1000 entries the cache is emptied wholesale, which bounds its size.
    if (cache.size() > 1000)
        cache.clear();
    cache.insert(key, QStringLiteral("%1,%2,%3,%4").arg(out[0]).arg(out[1]).arg(out[2]).arg(out[3]));
}

TWResult RemoteHostAdapter::ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                                       const PixelOrganization& target)
{
    // On success the image is replaced by a new one without opacity. On failure the caller's image
    // is left as it was.
    if (!image)
        return TWResult_Failure;
    const Image<unsigned char>& source = *image;
    const PixelOrganization& from = source.Organization();
    const PixelOrganization resultOrganization(target.colorSpace, target.colorChannels, false, target.opacityFormat,
                                               target.opacityLast);
    auto result = std::make_shared<Image<unsigned char>>(resultOrganization, source.Rect());
    const IntRect& rect = source.Rect();
    const TWImageBuffer& in = source.Buffer();
    const TWImageBuffer& out = result->Buffer();

    if (target.colorSpace == PixelOrganization::kColorSpaceRGB && from.colorSpace == PixelOrganization::kColorSpaceGray) {
        // first is 1 when opacity leads the pixel. The gray sample fills every output sample; for
        // example, gray with leading opacity {200, 90} becomes {90, 90, 90}.
        const int first = from.hasOpacity && !from.opacityLast ? 1 : 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                std::fill_n(out.PixelAddress(x, y), out.SamplesPerPixel(), in.PixelAddress(x, y)[first]);
        image = result;
        return TWResult_Success;
    }
    if (target.colorSpace == PixelOrganization::kColorSpaceGray && from.colorSpace == PixelOrganization::kColorSpaceRGB) {
        const int first = from.hasOpacity && !from.opacityLast ? 1 : 0;
        for (int y = rect.top; y < rect.bottom; ++y) {
            for (int x = rect.left; x < rect.right; ++x) {
                const unsigned char* p = in.PixelAddress(x, y) + first;
                // Gray is the largest of the three colour samples; for example, {10, 200, 50}
                // gives 200.
                std::fill_n(out.PixelAddress(x, y), out.SamplesPerPixel(), std::max({p[0], p[1], p[2]}));
            }
        }
        image = result;
        return TWResult_Success;
    }

    // Serializes this adapter's conversions through the shared buffer.
    QMutexLocker lock(&m_byteConversionLock);
    const int64_t sourceRow = PackedRowBytes(rect, 1, in.SamplesPerPixel());
    const int64_t resultRow = PackedRowBytes(rect, 1, out.SamplesPerPixel());
    // One buffer holds the packed source and then the result, so it is sized by the larger packed
    // row. For example, width 10 at 1 and 3 samples gives rows of 12 and 32, so 5 rows need 160
    // bytes.
    const int64_t size = std::max(sourceRow, resultRow) * rect.Height();
    if (size > INT32_MAX || rect.IsEmpty())
        return TWResult_Failure;
    IPCMemoryBuffer transfer("imagecnvcolor", m_baseName, static_cast<int32_t>(size), false);
    auto* shared = static_cast<unsigned char*>(transfer.GetAddress());
    if (!RunGuardedSharedAccess([&] { CopyRowsToPacked(in, shared, sourceRow); }))
        return TWResult_Failure;
    msgConverByteImageColorSpace request;
    PutRect(request.rect, rect);
    request.rowBytes = static_cast<int32_t>(sourceRow);
    request.bytesPerSample = 1;
    request.samplesPerPixel = in.SamplesPerPixel();
    request.sourceSpace = static_cast<uint8_t>(from.colorSpace);
    request.sourceChannels = static_cast<uint8_t>(from.colorChannels);
    request.sourceOpacity = from.hasOpacity ? 1 : 0;
    request.targetSpace = static_cast<uint8_t>(target.colorSpace);
    request.targetChannels = static_cast<uint8_t>(target.colorChannels);
    // Matches the result organization built above, which has no opacity.
    request.targetOpacity = 0;
    PutBufferName(request.bufferName, transfer.fileName());
    const auto reply = callRemoteFunction<msgConverByteImageColorSpace, msgConverByteImageColorSpaceResponse>(
        request, m_timings.replyPeriodMs, true);
    const TWResult mapped = FromHostResult(reply->value);
    if (mapped != TWResult_Success)
        return mapped; // the caller's image stays as it was
    // The host writes the result into the same buffer, which is read back at the result's packed
    // row size.
    if (!transfer.Intact() || !RunGuardedSharedAccess([&] { CopyRowsFromPacked(shared, resultRow, out); }))
        return TWResult_Failure;
    image = result;
    return TWResult_Success;
}

void RemoteHostAdapter::ColorCorrect(Image<unsigned char>* image, QPoint at, unsigned char* destination)
{
    // Does nothing without an image or when the plug-in is not serving.
    if (!image || image->IsEmpty() || !m_pluginServing)
        return;
    const TWImageBuffer& pixels = image->Buffer();
    const IntRect& rect = pixels.Rect();
    const int64_t packedRow = PackedRowBytes(rect, pixels.BytesPerSample(), pixels.SamplesPerPixel());
    const int64_t packed = packedRow * rect.Height();
    // The destination has 4 bytes per pixel and no padding; for example, 10 by 2 pixels need 80
    // bytes.
    const int64_t displayBytes = int64_t(rect.Width()) * rect.Height() * 4;
    if (packed > INT32_MAX || displayBytes > INT32_MAX)
        return;
    msgColorCorrect request;
    // Negative offsets are clamped to 0, and the rect keeps the image's size from there.
    request.left = std::max(0, at.x());
    request.top = std::max(0, at.y());
    request.right = request.left + rect.Width();
    request.bottom = request.top + rect.Height();
    request.rowBytes = static_cast<int32_t>(packedRow);
    request.bytesPerSample = pixels.BytesPerSample();
    request.samplesPerPixel = pixels.SamplesPerPixel();
    request.bytesPerPixel = pixels.PixelBytes();
    request.colorSpace = static_cast<uint8_t>(image->Organization().colorSpace);
    request.channels = static_cast<uint8_t>(image->Organization().colorChannels);
    request.hasOpacity = image->Organization().hasOpacity ? 1 : 0;
    request.reopenSource = m_ccOutBuffer->ResizeIfNeeded(static_cast<int32_t>(packed)) ? 1 : 0;
    auto* source = static_cast<unsigned char*>(m_ccOutBuffer->GetAddress());
    if (!m_ccOutBuffer->Intact() || !RunGuardedSharedAccess([&] { CopyRowsToPacked(pixels, source, packedRow); }))
        return;
    PutBufferName(request.sourceName, m_ccOutBuffer->fileName());
    // With a destination, the host writes the display pixels into a second buffer. Otherwise it
    // corrects the packed source in place.
    if (destination) {
        request.reopenDestination = m_ccInBuffer->ResizeIfNeeded(static_cast<int32_t>(displayBytes)) ? 1 : 0;
        PutBufferName(request.destinationName, m_ccInBuffer->fileName());
    } else {
        request.inPlace = 1;
    }
    callRemoteFunction<msgColorCorrect, msgColorCorrectResponse>(request, m_timings.replyPeriodMs, true);
    // A shrunk buffer leaves the pixels as they are, as a host that cannot correct would.
    IPCMemoryBuffer& corrected = destination ? *m_ccInBuffer : *m_ccOutBuffer;
    const auto* result = static_cast<const unsigned char*>(corrected.GetAddress());
    if (!corrected.Intact())
        return;
    (void)RunGuardedSharedAccess([&] {
        if (destination)
            std::memcpy(destination, result, static_cast<size_t>(displayBytes));
        else
            CopyRowsFromPacked(result, packedRow, pixels);
    });
}
