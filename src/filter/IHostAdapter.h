#pragma once
// The interface between everything that works on an image (the filter object, the render driver,
// the live preview, the editor window, the batch renderer, the save and upload dialogs, the colour
// controls) and the place the image comes from and goes back to. Two implementations:
// StandaloneHostAdapter (image files; launch modes 1 Standalone and 2 External) and
// RemoteHostAdapter (the plug-in host; launch mode 3). Exactly one adapter exists per process; it
// is created before the filter object and reached through it (pGenFilter).
//
// Conventions:
//  - Image identifiers are ints assigned from 0 upward, never reused within a run; every list of
//    images is in ascending identifier order; -1 means no current image.
//  - Rectangles are document pixels; without a current image the answer is (0, 0, 0, 0).
//  - Samples are 1 byte (0..255) or 2 bytes (0..32768); a buffer says by its own rectangle which
//    pixels it wants.
//  - Colours are four int16 components with a ColorSpace (0 RGB, 1 HSB, 2 CMYK, 3 Lab, 4 Gray);
//    RGB and CMYK components are 0..255, CMYK 255 meaning no ink.
//  - Results are TWResult codes (0 success, 1 cancelled, -1 failure, -108 out of memory).
//
// The six operations the parameter model uses are pure. Every other operation has a neutral
// default (the answer of an adapter without any image, or the stand-alone adapter's fixed answer
// where the interface fixes one) so that small fakes in tests need only what they exercise; both
// real adapters override them all.
//
// Thread rule: the adapter lives on the GUI thread and is called there only. ConvertColor is also
// called from render worker threads (through TWColor's conversion hook) and must be safe to call
// concurrently. The render driver captures what its tasks need (GetCurrentFile,
// OutputOnNewLayerAvailable) before a render starts, so no task calls the adapter. Signals are
// emitted and delivered on the GUI thread; connections are made by the signature texts of the
// signals and slots below, which are part of the interface.

#include "filter/params/FilterParametersMap.h"
#include "imaging/ColorSpace.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"
#include "imaging/Vector2.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class IHostAdapter : public QObject
{
    Q_OBJECT
public:
    // One image of the stand-alone adapter's list, kept in a map from identifier to record.
    struct ImageInQueue
    {
        QString filePath;               // as added, with "/" as the only separator
        FilterParametersMap parameters; // last stored for this image; empty when it was added
        int randomSeed = 0;             // drawn once when the image was added
    };

    explicit IHostAdapter(QObject* parent = nullptr) : QObject(parent) {}
    ~IHostAdapter() override = default;

    // --- Geometry and pixels of the current image (used only while a current image exists) ---

    // Bytes per sample of the current image, 1 or 2; 0 without one.
    virtual int GetBytesPerChannel() { return 0; }
    virtual IntRect GetDocumentArea() { return IntRect(); }
    // The name shown for the current document; empty without one.
    virtual QString GetDocumentName() { return QString(); }
    // The rectangle of the layer being filtered (the host's active layer).
    virtual IntRect GetLayerArea() = 0;
    virtual IntRect GetSelectionBoundingBox() { return IntRect(); }
    // A selection mask limits the filter.
    virtual bool MaskExists() { return false; }
    // Fills the one-sample mask buffer (1 or 2 bytes per sample) with the selection mask over
    // area; -1 when the mask cannot be read at that sample width.
    virtual TWResult ReadMaskPixels(const IntRect& area, TWImageBuffer& mask)
    {
        (void)area;
        (void)mask;
        return TWResult_Failure;
    }
    // Fills buffer over its own rectangle with the current image's pixels. The buffer's sample
    // width equals the image's, or is 1 byte for a 2-byte image (converted); any other
    // combination gives -1.
    virtual TWResult ReadInputPixels(TWImageBuffer& buffer)
    {
        (void)buffer;
        return TWResult_Failure;
    }
    // The adapter's own memory over area where it holds the whole image at full size, (0, 0,
    // size), with the given sample size and samples per pixel: ReadScaledInputPixels at that size
    // would copy exactly these pixels, so a final render may read them there instead (waiting
    // here for their rows when the image is still arriving). The memory stays valid until the
    // render's end (onFinishedRendering). Nothing by default, or when the pixels will not come.
    virtual std::optional<TWImageBuffer> InputPixelsInPlace(const IntRect& area, const Vector2<int>& size,
                                                            int bytesPerSample, int samplesPerPixel)
    {
        (void)area;
        (void)size;
        (void)bytesPerSample;
        (void)samplesPerPixel;
        return std::nullopt;
    }
    // Fills buffer (its rectangle within (0, 0, size)) with the whole document resampled to size;
    // a size equal to the layer area's is ReadInputPixels(buffer). -1 for an unsupported width.
    virtual TWResult ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>& size)
    {
        (void)buffer;
        (void)size;
        return TWResult_Failure;
    }
    // The 8-bit form for the live preview, the navigator and thumbnails: with fromPyramid and the
    // reduced copies set up, the source is the reduced copy that suits size. An image with an
    // empty rectangle is left alone and gives 0.
    virtual TWResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, bool fromPyramid)
    {
        (void)size;
        (void)fromPyramid;
        return image.IsEmpty() ? TWResult_Success : TWResult_Failure;
    }
    // A read of the 8-bit form above that may run on any thread, for the live preview: it fills
    // the image it is given (its rectangle within (0, 0, size)) with the same pixels
    // ReadScaledInputPixels(image, size, fromPyramid) gives now. The adapter captures here, on the
    // GUI thread, what the read needs; the read touches nothing else of the adapter, and several
    // may run at once on distinct images. Empty when this adapter reads on the GUI thread only.
    using ScaledInputReader = std::function<TWResult(Image<unsigned char>& image)>;
    virtual ScaledInputReader ScaledInputReaderFor(const Vector2<int>& size, bool fromPyramid)
    {
        (void)size;
        (void)fromPyramid;
        return {};
    }
    // Fills mask with the selection mask resampled to size.
    virtual TWResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>& mask, const Vector2<int>& size)
    {
        (void)mask;
        (void)size;
        return TWResult_Success;
    }
    // The selection mask of the whole document at full resolution; empty when there is none.
    virtual std::shared_ptr<TWImageBuffer> GetWholeMask() { return nullptr; }
    // Delivers one rendered tile of the output in document coordinates. Remote: a non-zero result
    // tells the renderer that the host wants to stop.
    virtual TWResult WriteOutputPixels(const TWImageBuffer& tile)
    {
        (void)tile;
        return TWResult_Failure;
    }
    // Channel layout of buffer, or of the current image when the pointer is empty.
    virtual PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer> buffer)
    {
        (void)buffer;
        return PixelOrganization();
    }

    // --- Colour services ---

    // Converts one colour of four signed 16-bit components between colour spaces and writes all
    // four result components.
    virtual void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) = 0;
    // Converts an 8-bit image into the colour space of target.
    virtual TWResult ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                                const PixelOrganization& target)
    {
        (void)image;
        (void)target;
        return TWResult_Success;
    }
    // The host's foreground colour (stand-alone: RGB 170, 170, 170).
    virtual void GetForegroundColor(ColorSpace& space, short* colour) { FixedRGB(space, colour, 170); }
    // The host's background colour (stand-alone: RGB 85, 85, 85).
    virtual void GetBackgroundColor(ColorSpace& space, short* colour) { FixedRGB(space, colour, 85); }

    // --- Host facts (the remote adapter answers false until the plug-in sent its environment) ---

    // The result can go to a new layer.
    virtual bool OutputOnNewLayerAvailable() { return false; }
    // The host runs the filter with automatic selection.
    virtual bool AutoSelecting() { return false; }
    // The mask is fully selected everywhere.
    virtual bool UniformlyMaxMask() { return true; }

    // --- Display colour ---

    // Converts an 8-bit image from the document's colour space to the screen's. With display, the
    // result goes there as 4 bytes per pixel (blue, green, red, 255), rows of width * 4 bytes
    // without gaps, and image is unchanged; without it the converted samples are written back
    // into image. origin is the image's position (remote only; negative coordinates count as 0).
    virtual void ColorCorrect(Image<unsigned char>* image, QPoint origin, unsigned char* display)
    {
        (void)image;
        (void)origin;
        (void)display;
    }

    // ColorCorrect(image, origin, display) as a function that may run on any thread (the
    // preview's display conversion on the pool), captured now on the GUI thread; several may run at
    // once on distinct images. Empty when this adapter corrects on the GUI thread only.
    using DisplayCorrector = std::function<void(Image<unsigned char>* image, unsigned char* display)>;
    virtual DisplayCorrector DisplayCorrectorFor(QPoint origin)
    {
        (void)origin;
        return {};
    }

    // --- Image list and per-image state ---

    // More than one image in the list.
    virtual bool MultipleFiles() { return false; }
    virtual int NumberOfFiles() { return 0; }
    // The identifier of the current image (-1 for none).
    virtual int GetCurrentFile() = 0;
    // Makes image id current and loads what the pixel operations need; true when an image became
    // current (id, or the first loadable image that remains); false when id is not in the list or
    // no image could be loaded. interactive: the image is shown (reduced copies built, failures
    // shown to the user at once).
    virtual bool SetCurrentImage(int id, bool interactive)
    {
        (void)id;
        (void)interactive;
        return false;
    }
    // Stores a copy of parameters as image id's parameters; an identifier not in the list is
    // ignored.
    virtual void SetParametersMap(int id, const FilterParametersMap& parameters)
    {
        (void)id;
        (void)parameters;
    }
    // A copy of the parameters stored for an image.
    virtual FilterParametersMap GetParametersMap(int imageId) const = 0;
    // The file name kept for an image (stand-alone: the full path; remote: the document name);
    // empty for an identifier the adapter does not hold.
    virtual QString GetFileName(int index) = 0;
    // Image id has an opacity channel.
    virtual bool HasOpacity(int id)
    {
        (void)id;
        return false;
    }
    // Image id's random seed; 0 for an identifier not in the list.
    virtual int GetRandomSeed(int id)
    {
        (void)id;
        return 0;
    }

    // --- Launch and host ---

    virtual bool isStandAlone() { return true; }
    // 1 Standalone, 2 External, 3 Plugin.
    virtual int launchMode() { return 1; }
    // Short name and version of the host application ("PS 12.0.4"); may be empty.
    virtual QString HostVersion() { return QString(); }
    // The host supplied the parameters (a scripted run).
    virtual bool HostProvidedParameters() { return false; }
    // The filter runs on a smart object.
    virtual bool inSmartLayer() { return false; }
    // The run is played back from a recorded action.
    virtual bool playedBackInAction() { return false; }
    // Prepares an output of size pixels.
    virtual void SetOutputSize(const Vector2<int>& size) { (void)size; }
    // The document has a selection.
    virtual bool SelectionExists() { return false; }
    // Reads image id in full without making it current and sets organization to its layout; an
    // empty pointer on failure or for an identifier not in the list.
    virtual std::shared_ptr<TWImageBuffer> ReadImageFromDisk(int id, PixelOrganization& organization)
    {
        (void)id;
        (void)organization;
        return nullptr;
    }
    // The identifiers of all images, ascending.
    virtual QList<int> GetAllIDs() = 0;
    // Removes the listed images that are in the list and emits FilesRemoved with exactly those,
    // in the order of ids, when there is at least one.
    virtual void removeFiles(QList<int>& ids) { (void)ids; }
    // Adds image files to the list and emits FilesAdded with the new identifiers (also when the
    // list of new ones is empty).
    virtual void addFiles(QStringList files) { (void)files; }
    // The host will put the result on a new layer.
    virtual bool ApplyingInNewLayer() { return false; }
    // The run's usage report is sent when the application quits.
    virtual bool shouldReportSession() { return true; }
    // A final render's full-size reads are served band by band from the top while the image
    // still arrives: the render then goes by full-width bands from the top where it can, so that
    // it starts on the first rows. A constant of the adapter (any thread may ask).
    virtual bool InputArrivesFromTop() const { return false; }

signals:
    // The plug-in asked the application to quit.
    void exitApplication();
    // Render the listed images (stand-alone: to disk, launch mode 2; remote: for the host).
    void RenderFiles(QList<int> ids);
    // The plug-in's image was read and the window is to open.
    void showUI();
    // The plug-in asks to hide the window.
    void hideUI();
    // The reduced copies of the current image are complete.
    void ImagePyramidDone();
    void FilesAdded(QList<int> ids);
    void FilesRemoved(QList<int> ids);

public slots:
    // The user accepted the editor window.
    virtual void onOK() {}
    // The user cancelled the editor window.
    virtual void onCancel() {}
    // The final render for the host ended with result.
    virtual void onFinishedRendering(int ImageID, int result)
    {
        (void)ImageID;
        (void)result;
    }

private:
    static void FixedRGB(ColorSpace& space, short* colour, short value)
    {
        space = ColorSpaceRGB;
        colour[0] = colour[1] = colour[2] = value;
        colour[3] = 0;
    }
};
