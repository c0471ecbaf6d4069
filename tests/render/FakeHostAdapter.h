/*
 * Serves every IHostAdapter query from shared buffers: source answers the input reads and the
 * document and layer areas, mask answers the mask reads, and each tile passed to WriteOutputPixels
 * is copied into output at the tile's own rectangle. Almost every call first runs Touch, which
 * compares the calling thread with the one captured at construction and raises
 * calledFromOtherThread on a mismatch. The public vectors log the rectangles of mask reads, scaled
 * input reads and written tiles, for the test to inspect once the run is over. Whether a mask was
 * given decides MaskExists, SelectionExists and UniformlyMaxMask together.
 */
#pragma once
// A host adapter over one in-memory image with a selection mask, for the driver's adapter path.
// Records every pixel call and whether any call came from a thread other than the one that
// created it (the render tasks must never call the adapter).

#include "filter/IHostAdapter.h"
#include "imaging/TWImageBuffer.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace toy {

class FakeHostAdapter : public IHostAdapter
{
public:
    // The constructing thread becomes the owner that Touch checks against, so build the adapter on
    // the thread whose calls count as expected. The area and pixel calls dereference source and
    // output without checks; mask may be null, which means no mask and no selection.
    FakeHostAdapter(std::shared_ptr<TWImageBuffer> source, std::shared_ptr<TWImageBuffer> output,
                    const IntRect& selection, std::shared_ptr<TWImageBuffer> mask)
        : m_owner(QThread::currentThread()),
          m_source(std::move(source)),
          m_output(std::move(output)),
          m_selection(selection),
          m_mask(std::move(mask))
    {
    }

    // What the test reads back.
    std::vector<IntRect> maskReads;
    // Only ReadScaledInputPixels appends here, and the plain ReadInputPixels it delegates to does
    // not, so each scaled read is logged once.
    std::vector<IntRect> inputReads;
    std::vector<IntRect> tilesWritten;
    // Atomic because Touch sets it from whichever thread makes the call; nothing clears it, so one
    // stray call stays visible.
    std::atomic<bool> calledFromOtherThread{false};
    // Returned by GetCurrentFile and GetAllIDs, and the only id SetCurrentImage accepts.
    int currentFile = 7;
    bool newLayerAvailable = true;
    // Zero reports the source's own sample size; any other value is reported instead, e.g. 2 for
    // an 8-bit source.
    int bytesPerChannelOverride = 0;

    int GetBytesPerChannel() override
    {
        Touch();
        return bytesPerChannelOverride ? bytesPerChannelOverride : m_source->BytesPerSample();
    }
    IntRect GetDocumentArea() override { Touch(); return m_source->Rect(); }
    QString GetDocumentName() override { Touch(); return QStringLiteral("fake"); }
    IntRect GetLayerArea() override { Touch(); return m_source->Rect(); }
    IntRect GetSelectionBoundingBox() override { Touch(); return m_selection; }
    bool MaskExists() override { Touch(); return m_mask != nullptr; }
    TWResult ReadMaskPixels(const IntRect& area, TWImageBuffer& mask) override
    {
        Touch();
        // The area is logged before the checks, so failed reads appear too; a read fails when
        // there is no mask or when the destination's sample size differs from the mask's.
        maskReads.push_back(area);
        if (!m_mask || mask.BytesPerSample() != m_mask->BytesPerSample())
            return TWResult_Failure;
        mask.CopyFrom(area, *m_mask);
        return TWResult_Success;
    }
    TWResult ReadInputPixels(TWImageBuffer& buffer) override
    {
        Touch();
        // The buffer's own rectangle decides which part of the source is copied.
        buffer.CopyFrom(buffer.Rect(), *m_source);
        return TWResult_Success;
    }
    TWResult ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>& size) override
    {
        Touch();
        // Logged before the size check; only a size equal to the source's, e.g. 1700 by 1450 for a
        // 1700 by 1450 source, gets pixels.
        inputReads.push_back(buffer.Rect());
        if (size.x != m_source->Rect().Width() || size.y != m_source->Rect().Height())
            return TWResult_Failure; // the fake serves full-size renders only
        return ReadInputPixels(buffer);
    }
    TWResult ReadScaledInputPixels(Image<unsigned char>&, const Vector2<int>&, bool) override { Touch(); return TWResult_Failure; }
    TWResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>&, const Vector2<int>&) override { Touch(); return TWResult_Success; }
    std::shared_ptr<TWImageBuffer> GetWholeMask() override { Touch(); return m_mask; }
    TWResult WriteOutputPixels(const TWImageBuffer& tile) override
    {
        Touch();
        tilesWritten.push_back(tile.Rect());
        m_output->CopyFrom(tile.Rect(), tile);
        return TWResult_Success;
    }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer>) override { Touch(); return PixelOrganization::RGB(); }

    // Skips Touch and ignores both colour spaces: the first four values pass through unchanged.
    void ConvertColor(ColorSpace, const short* in, ColorSpace, short* out) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    TWResult ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>&, const PixelOrganization&) override { Touch(); return TWResult_Success; }
    // Foreground and background are greys of 170 and 85 on each colour channel, in RGB with the
    // fourth value 0.
    void GetForegroundColor(ColorSpace& space, short* colour) override { Touch(); space = ColorSpaceRGB; colour[0] = colour[1] = colour[2] = 170; colour[3] = 0; }
    void GetBackgroundColor(ColorSpace& space, short* colour) override { Touch(); space = ColorSpaceRGB; colour[0] = colour[1] = colour[2] = 85; colour[3] = 0; }

    bool OutputOnNewLayerAvailable() override { Touch(); return newLayerAvailable; }
    bool AutoSelecting() override { Touch(); return false; }
    bool UniformlyMaxMask() override { Touch(); return m_mask == nullptr; }
    void ColorCorrect(Image<unsigned char>*, QPoint, unsigned char*) override { Touch(); }

    bool MultipleFiles() override { Touch(); return false; }
    int NumberOfFiles() override { Touch(); return 1; }
    int GetCurrentFile() override { Touch(); return currentFile; }
    bool SetCurrentImage(int id, bool) override { Touch(); return id == currentFile; }
    void SetParametersMap(int, const FilterParametersMap&) override { Touch(); }
    // Being const, it cannot run the non-const Touch, so its calls are never checked for their
    // thread.
    FilterParametersMap GetParametersMap(int) const override { return FilterParametersMap(); }
    QString GetFileName(int) override { Touch(); return QStringLiteral("fake"); }
    bool HasOpacity(int) override { Touch(); return false; }
    int GetRandomSeed(int) override { Touch(); return 0; }

    bool isStandAlone() override { Touch(); return false; }
    int launchMode() override { Touch(); return 3; }
    QString HostVersion() override { Touch(); return QString(); }
    bool HostProvidedParameters() override { Touch(); return false; }
    bool inSmartLayer() override { Touch(); return false; }
    bool playedBackInAction() override { Touch(); return false; }
    void SetOutputSize(const Vector2<int>&) override { Touch(); }
    bool SelectionExists() override { Touch(); return m_mask != nullptr; }
    std::shared_ptr<TWImageBuffer> ReadImageFromDisk(int, PixelOrganization&) override { Touch(); return nullptr; }
    QList<int> GetAllIDs() override { Touch(); return {currentFile}; }
    void removeFiles(QList<int>&) override { Touch(); }
    void addFiles(QStringList) override { Touch(); }
    bool ApplyingInNewLayer() override { Touch(); return false; }
    bool shouldReportSession() override { Touch(); return false; }

public slots:
    void onOK() override {}
    void onCancel() override {}
    void onFinishedRendering(int, int) override {}

private:
    void Touch()
    {
        if (QThread::currentThread() != m_owner)
            calledFromOtherThread = true;
    }

    QThread* m_owner;
    std::shared_ptr<TWImageBuffer> m_source;
    std::shared_ptr<TWImageBuffer> m_output;
    IntRect m_selection;
    std::shared_ptr<TWImageBuffer> m_mask;
};

} // namespace toy
