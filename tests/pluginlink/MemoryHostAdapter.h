#pragma once
// The reference for renders through the link: a host adapter in the same process that serves
// the test peer's pattern image and mask (PeerImage.h) directly and keeps the output, with the
// server's seed 10075 and the peer's colour conversion. A render through it is the render of the
// same pixels, mask, parameters and seed made without the link.

#include "PeerImage.h"

#include "app/RemoteRenderDelegate.h"
#include "app/Renderer.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/RenderPipelineFactory.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/ProgressAbortDelegate.h"

#include <memory>

#include <cstring>

class MemoryHostAdapter : public IHostAdapter, public ProgressAbortDelegate
{
public:
    MemoryHostAdapter(int width, int height, int depth, bool mask, FilterParametersMap parameters)
        : output(std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), depth / 8, 3))
        , m_area(0, 0, width, height)
        , m_depth(depth)
        , m_mask(mask)
        , m_parameters(std::move(parameters))
    {
        std::memset(output->Data(), 0, static_cast<size_t>(output->SizeInBytes()));
    }

    std::shared_ptr<TWImageBuffer> output;

    int GetBytesPerChannel() override { return m_depth / 8; }
    IntRect GetDocumentArea() override { return m_area; }
    IntRect GetLayerArea() override { return m_area; }
    IntRect GetSelectionBoundingBox() override { return m_area; }
    bool MaskExists() override { return m_mask; }
    TWResult ReadMaskPixels(const IntRect& area, TWImageBuffer& buffer) override
    {
        const IntRect r = area.Intersection(buffer.Rect()).Intersection(m_area);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                put(buffer, x, y, 0, m_mask ? PeerMask(x, y, 0, 0, m_area.right, m_area.bottom, m_depth)
                                            : (m_depth == 8 ? 255 : 32768));
        return TWResult_Success;
    }
    TWResult ReadInputPixels(TWImageBuffer& buffer) override
    {
        const IntRect r = buffer.Rect().Intersection(m_area);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                for (int c = 0; c < 3; ++c)
                    put(buffer, x, y, c, PeerSample(x, y, c, m_depth));
        return TWResult_Success;
    }
    TWResult ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>&) override { return ReadInputPixels(buffer); }
    TWResult WriteOutputPixels(const TWImageBuffer& tile) override
    {
        output->CopyFrom(tile.Rect(), tile);
        return TWResult_Success;
    }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer>) override { return PixelOrganization(0, 3, false, 1, 1); }
    void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = from == to ? in[i] : static_cast<short>(in[i] + to);
    }
    int GetCurrentFile() override { return 1; }
    FilterParametersMap GetParametersMap(int) const override { return m_parameters; }
    QString GetFileName(int) override { return QStringLiteral("peer image"); }
    int GetRandomSeed(int) override { return 10075; }
    bool isStandAlone() override { return false; }
    int launchMode() override { return 3; }
    QList<int> GetAllIDs() override { return {1}; }
    bool UniformlyMaxMask() override { return false; }

    bool CheckAbort() override { return false; }
    void UpdateProgress(double, const QString&) override {}
    void UpdateFileProgress(int, int) override {}

private:
    // A sample of the host's width into a buffer of 1 or 2 bytes (16 to 8 bits as the server's
    // 8-bit copy rounds).
    void put(TWImageBuffer& buffer, int x, int y, int c, uint16_t value) const
    {
        unsigned char* at = buffer.PixelAddress(x, y) + c * buffer.BytesPerSample();
        if (buffer.BytesPerSample() == 2) {
            std::memcpy(at, &value, 2);
        } else {
            *at = m_depth == 8 ? static_cast<unsigned char>(value) : static_cast<unsigned char>((value * 255 + 16384) >> 15);
        }
    }

    IntRect m_area;
    int m_depth;
    bool m_mask;
    FilterParametersMap m_parameters;
};

// Renders the adapter's image once in this process the way the server renders it for the plug-in
// (the film looks' pipelines registered for the call, the previous ones put back); the outcome.
inline TWResult RenderWithoutTheLink(MemoryHostAdapter& memory)
{
    const std::shared_ptr<RenderPipelineFactory> previous = RenderPipelineFactory::Registered();
    RegisterLumivaneRenderPipelines();
    TWResult result = TWResult_Failure;
    {
        GeneralFilter filter(&memory, 0);
        RemoteRenderDelegate delegate(&memory, QString(), QString());
        result = Renderer().RemoteRenderImagesWithDelegate(&delegate, {1});
    }
    RenderPipelineFactory::Register(previous);
    return result;
}
