/*
 * Carries out the pixel reads, writes and progress calls of one render's configuration. With a
 * host adapter each call forwards to it; without one, pixels move between the in-memory buffers.
 * On that path, 16-bit input can be narrowed to 8-bit, input of another size is resampled with a
 * tent filter, and input rows still being published are waited for. The in-place accessors return
 * views into a buffer's own memory instead of copies, but only where the layout matches and the
 * input and output buffers do not overlap.
 */
#include "render/ProcessConfiguration.h"

#include "filter/IHostAdapter.h"
#include "imaging/FinishedRows.h"
#include "imaging/Image.h"
#include "imaging/Masking.h"
#include "imaging/RegionScaler.h"
#include "render/ProgressAbortDelegate.h"
#include "render/StripCopies.h"

#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace TWProcess {

namespace {

bool Failed(TWResult result) { return result != TWResult_Success; }

// A layout that treats every sample of a buffer's pixels alike, for copies and resampling that
// move the samples without interpreting them (the render's own organisation may describe fewer
// samples than a buffer holds).
PixelOrganization AllSamples(const TWImageBuffer& buffer)
{
    return PixelOrganization(PixelOrganization::kColorSpaceAny, buffer.SamplesPerPixel(), false);
}

// Copies src into dst over the overlap of both rectangles, converting 16-bit samples
// to 8-bit when dst is 8-bit. -1 for any other combination of sample sizes or channel counts.
TWResult CopyOverlap(TWImageBuffer& dst, const TWImageBuffer& src)
{
    // Channel counts must match before any sample size is considered; no path adds or drops
    // channels.
    if (dst.SamplesPerPixel() != src.SamplesPerPixel())
        return TWResult_Failure;
    // Equal sample sizes of 1 or 2 bytes need no conversion, so the overlap is copied raw, strip
    // by strip.
    if (dst.BytesPerSample() == src.BytesPerSample() && (dst.BytesPerSample() == 1 || dst.BytesPerSample() == 2)) {
        ForEachStrip(dst.Rect().Intersection(src.Rect()), [&](const IntRect& strip) { dst.CopyFrom(strip, src); });
        return TWResult_Success;
    }
    // A 16-bit source into an 8-bit destination is narrowed by CopyRegionToByte. Both buffers are
    // wrapped with the all-samples layout, so every channel is narrowed alike.
    if (dst.BytesPerSample() == 1 && src.BytesPerSample() == 2) {
        const Image<unsigned short> source(AllSamples(src), src);
        Image<unsigned char> target(AllSamples(dst), dst);
        TWImageUtils::CopyRegionToByte(source, target);
        return TWResult_Success;
    }
    return TWResult_Failure;
}

// Whether the bytes of two buffers overlap.
bool SharesMemory(const TWImageBuffer& a, const TWImageBuffer& b)
{
    // A buffer with no memory or no bytes cannot overlap anything.
    if (!a.Data() || !b.Data() || a.SizeInBytes() <= 0 || b.SizeInBytes() <= 0)
        return false;
    const auto start = [](const TWImageBuffer& buffer) { return reinterpret_cast<uintptr_t>(buffer.Data()); };
    const auto end = [&](const TWImageBuffer& buffer) { return start(buffer) + uintptr_t(buffer.SizeInBytes()); };
    // The byte ranges are half-open. For example, a at 100..200 and b at 200..300 gives 100 < 300
    // but 200 < 200 is false, so the buffers do not overlap.
    return start(a) < end(b) && start(b) < end(a);
}

} // namespace

void CopyMask(TWImageBuffer& destination, const IntRect& area, const TWImageBuffer& source)
{
    const IntRect wanted = area.Intersection(destination.Rect());
    // When the source cannot supply the whole clipped area, every row of it is zeroed first. The
    // destination pixels outside the source then read 0 instead of keeping old contents.
    if (!wanted.EnclosedBy(source.Rect()))
        for (int y = wanted.top; y < wanted.bottom; ++y)
            std::memset(destination.PixelAddress(wanted.left, y), 0,
                        size_t(wanted.Width()) * size_t(destination.PixelBytes()));
    // This copy uses the unclipped area; the zeroing above covered only its part inside the
    // destination.
    destination.CopyFrom(area, source);
}

ProcessConfiguration::ProcessConfiguration(ProcessRequest r)
    : hostAdapter(r.hostAdapter),
      delegate(r.delegate),
      filter(std::move(r.filter)),
      scale(r.scale),
      multithreaded(r.multithreaded),
      standAlone(r.standAlone),
      autoSelecting(r.autoSelecting),
      parameters(std::move(r.parameters)),
      organization(r.organization),
      layerArea(r.layerArea),
      selectionArea(r.selectionArea),
      documentArea(r.documentArea),
      scaledLayerArea(r.scaledLayerArea),
      scaledSelectionArea(r.scaledSelectionArea),
      randomSeed(r.randomSeed),
      previewMode(r.previewMode),
      newLayer(r.newLayer),
      inputBuffer(std::move(r.inputBuffer)),
      outputBuffer(std::move(r.outputBuffer)),
      scaledMaskBuffer(std::move(r.scaledMaskBuffer)),
      unscaledMaskBuffer(std::move(r.unscaledMaskBuffer))
{
    if (hostAdapter) {
        imageIndex = hostAdapter->GetCurrentFile();
        outputOnNewLayerAvailable = hostAdapter->OutputOnNewLayerAvailable();
    }
}

int ProcessConfiguration::GetBytesPerChannel() const
{
    if (hostAdapter)
        return hostAdapter->GetBytesPerChannel();
    return inputBuffer ? inputBuffer->BytesPerSample() : 0;
}

bool ProcessConfiguration::MaskExists() const
{
    if (hostAdapter)
        return hostAdapter->MaskExists();
    return scaledMaskBuffer != nullptr;
}

TWResult ProcessConfiguration::ReadInputPixels(TWImageBuffer& destination, const Vector2<int>& size)
{
    if (hostAdapter)
        return hostAdapter->ReadScaledInputPixels(destination, size);
    if (!inputBuffer)
        return TWResult_Failure;

    const TWImageBuffer& input = *inputBuffer;
    // The target always sits at the origin, whatever the input's own rectangle is.
    const IntRect target(0, 0, size.x, size.y);
    // At the input's own size the copy takes the rows down to the destination's bottom (row y of
    // the target is row y of the input); a resampling takes them all.
    const int rowsTaken = input.Rect().Size() == target.Size()
                              ? std::clamp(destination.Rect().bottom, 0, target.Height())
                              : input.Rect().Height();
    if (!WaitForInputRows(rowsTaken))
        return TWResult_Failure;
    // This accepts 8 to 8, 16 to 16 and 16 to 8 bits with equal channel counts. Widening 8-bit
    // input to 16 bits is refused.
    const bool supported = (destination.BytesPerSample() == 1 || destination.BytesPerSample() == 2) &&
                           (input.BytesPerSample() == 1 || input.BytesPerSample() == 2) &&
                           !(destination.BytesPerSample() == 2 && input.BytesPerSample() == 1) &&
                           destination.SamplesPerPixel() == input.SamplesPerPixel();
    if (!supported)
        return TWResult_Failure;

    // The input already is the target rectangle, so the copy needs no offset.
    if (input.Rect() == target)
        return CopyOverlap(destination, input);
    if (input.Rect().Size() == target.Size()) {
        // Same size elsewhere: a move, not a resampling (the scaler copies equal sizes at equal
        // absolute coordinates, which would leave the destination unwritten here).
        const TWImageBuffer moved(input.Data(), input.RowBytes(), target, input.BytesPerSample(),
                                  input.SamplesPerPixel());
        // moved views the input's memory relabelled at the origin without copying it, so
        // CopyOverlap lines the rows up by position.
        return CopyOverlap(destination, moved);
    }

    // The input must be brought to the target size first. An 8-bit destination of a 16-bit input
    // scales the input's 8-bit form.
    std::shared_ptr<TWImageBuffer> source = inputBuffer;
    // The narrowed copy keeps the input's rectangle so the scaler sees the same geometry. The
    // original input buffer stays held by inputBuffer.
    if (destination.BytesPerSample() == 1 && input.BytesPerSample() == 2) {
        source = std::make_shared<TWImageBuffer>(input.Rect(), 1, input.SamplesPerPixel());
        const TWResult converted = CopyOverlap(*source, input);
        if (Failed(converted))
            return converted;
    }
    // The whole source rectangle is scaled into the target and then written over the destination's
    // own rectangle.
    TWImageUtils::ScaleImage(destination, AllSamples(destination), *source, AllSamples(*source), source->Rect(), target,
                             TWImageUtils::Tent);
    return TWResult_Success;
}

bool ProcessConfiguration::WaitForInputRows(int rows) const
{
    // There is nothing to wait for without published input rows, or when zero rows are asked.
    // Otherwise this blocks in WaitFor, and false means the rows will not all come.
    return !inputRows || rows <= 0 || inputRows->WaitFor(rows);
}

bool ProcessConfiguration::WaitForWholeInput() const
{
    // Without an input buffer there are no rows to wait for.
    return !inputBuffer || WaitForInputRows(inputBuffer->Rect().Height());
}

TWResult ProcessConfiguration::WriteOutputPixels(const TWImageBuffer& block)
{
    if (hostAdapter)
        return hostAdapter->WriteOutputPixels(block);
    if (!outputBuffer)
        return TWResult_Failure;
    // Writes never convert, so the block must have exactly the output buffer's layout.
    if (outputBuffer->BytesPerSample() != block.BytesPerSample() || outputBuffer->SamplesPerPixel() != block.SamplesPerPixel())
        return TWResult_Failure;
    TWImageBuffer& output = *outputBuffer;
    // Only the part of the block inside the output buffer is written; the rest is dropped.
    ForEachStrip(block.Rect().Intersection(output.Rect()), [&](const IntRect& strip) { output.CopyFrom(strip, block); });
    return TWResult_Success;
}

std::optional<TWImageBuffer> ProcessConfiguration::InputPixelsInPlace(const IntRect& area, const Vector2<int>& size,
                                                                      int bytesPerSample, int samplesPerPixel) const
{
    // An empty area returns nothing without asking the adapter.
    if (hostAdapter)
        return area.IsEmpty() ? std::nullopt
                              : hostAdapter->InputPixelsInPlace(area, size, bytesPerSample, samplesPerPixel);
    if (!inputBuffer || area.IsEmpty())
        return std::nullopt;
    const TWImageBuffer& input = *inputBuffer;
    // A view is offered only where ReadInputPixels would copy these very pixels unchanged, and
    // where rendering into the output cannot overwrite them.
    if (input.Rect() != IntRect(0, 0, size.x, size.y) || !area.EnclosedBy(input.Rect()) ||
        input.BytesPerSample() != bytesPerSample || input.SamplesPerPixel() != samplesPerPixel ||
        (outputBuffer && SharesMemory(input, *outputBuffer)))
        return std::nullopt;
    // Rows are published from the top, so area.bottom rows must be final before any row of the
    // area is read.
    if (!WaitForInputRows(area.bottom))
        return std::nullopt;
    // The returned buffer views the input's memory over area; it holds no copy.
    return TWImageBuffer(input, area);
}

std::optional<TWImageBuffer> ProcessConfiguration::OutputPixelsInPlace(const IntRect& block, int bytesPerSample,
                                                                       int samplesPerPixel) const
{
    // Writing into the output's own memory is allowed only when the caller reads rows as they are
    // published through finishedRows.
    if (hostAdapter || !finishedRows || !outputBuffer || block.IsEmpty())
        return std::nullopt;
    const TWImageBuffer& output = *outputBuffer;
    if (!block.EnclosedBy(output.Rect()) || output.BytesPerSample() != bytesPerSample ||
        output.SamplesPerPixel() != samplesPerPixel || (inputBuffer && SharesMemory(output, *inputBuffer)))
        return std::nullopt;
    // Unlike InputPixelsInPlace, this waits for nothing: the block is written, not read.
    return TWImageBuffer(output, block);
}

TWResult ProcessConfiguration::ReadUnscaledMaskPixels(const IntRect& area, TWImageBuffer& mask)
{
    if (hostAdapter)
        return hostAdapter->ReadMaskPixels(area, mask);
    if (!unscaledMaskBuffer)
        return TWResult_Failure;
    // The mask layout must match exactly; no conversion is made.
    if (unscaledMaskBuffer->BytesPerSample() != mask.BytesPerSample() ||
        unscaledMaskBuffer->SamplesPerPixel() != mask.SamplesPerPixel())
        return TWResult_Failure;
    // Parts of the area the mask buffer does not cover come out as zero, not as stale data.
    CopyMask(mask, area, *unscaledMaskBuffer);
    return TWResult_Success;
}

void ProcessConfiguration::UpdateProgress(double fraction)
{
    if (delegate)
        delegate->UpdateProgress(fraction, QString());
}

bool ProcessConfiguration::CheckAbort()
{
    return delegate ? delegate->CheckAbort() : false;
}

int ProcessConfiguration::TaskCount() const
{
    // An explicitly set count overrides the multithreaded rule.
    if (taskCount > 0)
        return taskCount;
    // The thread count is clamped to at least one task.
    return multithreaded ? std::max(1, QThread::idealThreadCount()) : 1;
}

} // namespace TWProcess
