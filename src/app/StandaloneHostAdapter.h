#pragma once
// The host adapter of a run over image files on disk: launch mode 1 (started by the user) and
// launch mode 2 (started by Lightroom or Aperture as their external editor).
//
// It keeps the list of images of the run (identifiers 0, 1, 2 ... in the order the files were
// added, never reused), one parameter map and one random seed per image, loads the current image
// (its pixels, an 8-bit copy and the image pyramid for the live preview), serves pixel and scaled
// reads, takes rendered output tiles into the current file's output image, and provides the
// colour services a host would (colour conversion, the display conversion of preview pixels).
//
// Threads: everything runs on the GUI thread. ConvertColor keeps no state and may also be called
// from render workers. Scaled reads block while the threaded scaler runs on the global pool.

#include "filter/IHostAdapter.h"
#include "platform/ProcessFacts.h"
#include "imaging/qt/ImagePyramid.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>

class ImageIO;

namespace lumi::platform {
class RgbTransform;
}

class StandaloneHostAdapter : public IHostAdapter {
    Q_OBJECT
public:
    // What the adapter needs of its surroundings; empty members take the real ones (the
    // process-wide process facts, a warning QMessageBox (a console line without a GUI
    // application), QCoreApplication::quit).
    struct Environment {
        std::shared_ptr<lumi::platform::IProcessFacts> processFacts;
        std::function<void(const QString& title, const QString& text)> showWarning;
        std::function<void()> quitApplication;
    };

    StandaloneHostAdapter();
    explicit StandaloneHostAdapter(Environment environment);
    // Waits for a running pyramid build, then releases everything.
    ~StandaloneHostAdapter() override;

    // --- geometry and pixels of the current image ---
    int GetBytesPerChannel() override;
    IntRect GetDocumentArea() override;
    QString GetDocumentName() override;
    IntRect GetLayerArea() override;
    IntRect GetSelectionBoundingBox() override;
    bool MaskExists() override { return false; }
    TWResult ReadMaskPixels(const IntRect& area, TWImageBuffer& mask) override;
    TWResult ReadInputPixels(TWImageBuffer& buffer) override;
    TWResult ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>& size) override;
    TWResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, bool fromPyramid) override;
    TWResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>& mask, const Vector2<int>& size) override;
    // With the reduced copies set up: a resampling of the level that suits size, captured now
    // (levels are never changed once built). Empty otherwise: reads then go through the GUI thread.
    ScaledInputReader ScaledInputReaderFor(const Vector2<int>& size, bool fromPyramid) override;
    std::shared_ptr<TWImageBuffer> GetWholeMask() override;
    TWResult WriteOutputPixels(const TWImageBuffer& tile) override;
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer> buffer) override;

    // --- colour services ---
    // Same space: copied. RGB to Gray: (R + G + B + 1) / 3 in all four. CMYK (255 = no ink) to
    // RGB: through TWColorUtil::CMYKtoRGB, 255 as the fourth. Every other pair through the
    // built-in conversion of TWColor, so that all four outputs are always written.
    void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) override;
    TWResult ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                        const PixelOrganization& target) override;
    void GetForegroundColor(ColorSpace& space, short* colour) override;
    void GetBackgroundColor(ColorSpace& space, short* colour) override;
    // From the current file's colour profile (sRGB when it has none) to the display's (the X11
    // root window's _ICC_PROFILE, else sRGB), through lcms2. origin is not used.
    void ColorCorrect(Image<unsigned char>* image, QPoint origin, unsigned char* display) override;
    DisplayCorrector DisplayCorrectorFor(QPoint origin) override;

    // --- host facts ---
    bool OutputOnNewLayerAvailable() override { return false; }
    bool AutoSelecting() override { return false; }
    bool UniformlyMaxMask() override { return true; }
    bool SelectionExists() override { return false; }
    bool isStandAlone() override { return true; }
    bool HostProvidedParameters() override { return false; }
    bool inSmartLayer() override { return false; }
    bool playedBackInAction() override { return false; }
    bool ApplyingInNewLayer() override { return false; }
    bool shouldReportSession() override { return true; }
    int launchMode() override { return m_launchMode; }
    QString HostVersion() override { return m_hostVersion; }
    void SetOutputSize(const Vector2<int>& size) override;

    // --- image list and per-image state ---
    bool MultipleFiles() override { return m_images.size() > 1; }
    int NumberOfFiles() override { return static_cast<int>(m_images.size()); }
    int GetCurrentFile() override { return m_currentId; }
    bool SetCurrentImage(int id, bool interactive) override;
    void SetParametersMap(int id, const FilterParametersMap& parameters) override;
    FilterParametersMap GetParametersMap(int id) const override;
    QString GetFileName(int id) override;
    bool HasOpacity(int) override { return false; }
    int GetRandomSeed(int id) override;
    std::shared_ptr<TWImageBuffer> ReadImageFromDisk(int id, PixelOrganization& organization) override;
    QList<int> GetAllIDs() override { return m_images.keys(); }
    void removeFiles(QList<int>& ids) override;
    void addFiles(QStringList files) override;

    // The current image at 8 bits per sample: a view of the input image when it has 1 byte per
    // sample (keeping it alive), a converted copy when it has 2; target unchanged otherwise.
    void GetSourceByteImageUnscaled(std::shared_ptr<Image<unsigned char>>& target);

    // The reduced copies of the current image (for tests and the editor window's queries).
    const ImagePyramid& Pyramid() const { return m_pyramid; }
    // The reader of the current file (its pixels, colour profile and output image); empty before
    // the first successful SetCurrentImage.
    std::shared_ptr<ImageIO> CurrentImageFile() const { return m_currentFile; }

public slots:
    // Starts building the image pyramid from the 8-bit source image, without a mask.
    virtual void BuildImagePyramid();
    // Stops a running pyramid build (waiting for it without user input) and clears the pyramid.
    virtual void DestroyImagePyramid();
    // Emits ImagePyramidDone().
    void PyramidCompleted();
    // Launch mode 2: RenderFiles with every identifier; launch mode 1: nothing (the editor window
    // saves).
    void onOK() override;
    void onCancel() override {}
    void onFinishedRendering(int, int) override {}

private:
    void initLaunchMode();
    void showWarning(const QString& text);
    // The current image once every row of it is decoded (a window-less SetCurrentImage returns
    // before); null when it could not be decoded. m_currentInput alone serves its layout.
    std::shared_ptr<TWImageBuffer> DecodedInput();
    const lumi::platform::RgbTransform* displayTransform();

    ImagePyramid m_pyramid;
    std::shared_ptr<TWImageBuffer> m_currentInput;
    std::shared_ptr<Image<unsigned char>> m_sourceByteImage;
    std::shared_ptr<ImageIO> m_currentFile;
    QMap<int, IHostAdapter::ImageInQueue> m_images;
    int m_currentId = -1;
    int m_nextId = 0;
    std::shared_ptr<TWImageBuffer> m_wholeMask;
    int m_launchMode = 1;
    QString m_hostVersion;
    // SetCurrentImage calls under way (a removal may start a nested one) and the failures they
    // have gathered for the one message the outermost shows.
    int m_loadDepth = 0;
    QStringList m_loadFailures;

    Environment m_environment;
    // Display conversion: built for the current file's profile, rebuilt when it changes.
    bool m_displayProfileRead = false;
    QByteArray m_displayProfile;
    QByteArray m_transformSourceProfile;
    std::shared_ptr<lumi::platform::RgbTransform> m_displayTransform;
};
