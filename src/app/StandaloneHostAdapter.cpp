#include "app/StandaloneHostAdapter.h"

#include "platform/HostDetection.h"
#include "imageio/ImageIO.h"
#include "filter/GeneralFilter.h"
#include "filter/ProductInfo.h"
#include "imaging/Masking.h"
#include "imaging/PseudoRandomSequence.h"
#include "imaging/TWColorUtil.h"
#include "imaging/qt/Console.h"
#include "imaging/qt/TWColor.h"
#include "platform/DisplayColor.h"
#include "imaging/ImageResize.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QShortcut>
#include <QThread>
#include <QWindow>

#include <cstring>
#include <vector>

namespace {

void applyDisplayTransform(const lumi::platform::RgbTransform* transform, Image<unsigned char>* image,
                           unsigned char* display);

int scalingTaskCount()
{
    return std::max(1, QThread::idealThreadCount());
}

// A view of a buffer as an image of T with the organisation its sample count implies.
PixelOrganization organizationForSamples(int samplesPerPixel)
{
    return PixelOrganization(PixelOrganization::kColorSpaceRGB, 3, samplesPerPixel == 4);
}

// Keys typed while the user-interface thread was busy finding the fault (reading the file) still
// wait to be delivered when the report box opens; the box would block the window they were typed
// in, and they would be lost. They are taken before the box: input is held back as the box would
// hold it, but an Escape for a window is kept and given to that window once the box has been
// answered, so that the close the user asked for goes on after the box.
class KeysBeforeABox : public QObject
{
public:
    KeysBeforeABox()
    {
        // Timers wait for the box's own loop (a close waiting for a running task tries again on
        // one, and must find the box open).
        QCoreApplication::instance()->installEventFilter(this);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
        QCoreApplication::instance()->removeEventFilter(this);
    }

    // Gives the kept Escape to its window: the window's own Escape shortcut when it has one, else
    // the key itself to its focus widget.
    void Deliver()
    {
        QWidget* window = m_escapeFor.data();
        if (!window || !window->isVisible() || QApplication::activeModalWidget())
            return;
        for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
            if (shortcut->isEnabled() && shortcut->key() == QKeySequence(Qt::Key_Escape)
                && shortcut->parentWidget() && shortcut->parentWidget()->window() == window) {
                emit shortcut->activated();
                return;
            }
        }
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::ShortcutOverride:
            // No shortcut acts now: the key comes as a key press, to be kept or dropped.
            e->accept();
            return true;
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(e);
            if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier) && !m_escapeFor) {
                if (o->isWindowType()) {
                    for (QWidget* top : QApplication::topLevelWidgets())
                        if (top->windowHandle() == o)
                            m_escapeFor = top;
                } else if (o->isWidgetType()) {
                    m_escapeFor = static_cast<QWidget*>(o)->window();
                }
            }
            return true;
        }
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> m_escapeFor;
};

} // namespace

StandaloneHostAdapter::StandaloneHostAdapter()
    : StandaloneHostAdapter(Environment())
{
}

StandaloneHostAdapter::StandaloneHostAdapter(Environment environment)
    : m_environment(std::move(environment))
{
    if (!m_environment.processFacts)
        m_environment.processFacts = lumi::platform::ProcessFacts();
    if (!m_environment.quitApplication)
        m_environment.quitApplication = [] { QCoreApplication::quit(); };
    connect(&m_pyramid, SIGNAL(PyramidCompleted()), this, SLOT(PyramidCompleted()));
    initLaunchMode();
}

StandaloneHostAdapter::~StandaloneHostAdapter()
{
    DestroyImagePyramid();
}

void StandaloneHostAdapter::initLaunchMode()
{
    const HostDetection::LaunchFacts launch = HostDetection::DetectLaunch(*m_environment.processFacts);
    m_launchMode = launch.launchMode;
    m_hostVersion = launch.hostVersion;
}

void StandaloneHostAdapter::showWarning(const QString& text)
{
    const QString title = ProductInfo::Current().GetProductName();
    // A box over a shown window, on its thread: keys typed before the box are taken first.
    std::unique_ptr<KeysBeforeABox> keys;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread() && !QApplication::activeModalWidget()) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && !keys)
                keys = std::make_unique<KeysBeforeABox>();
    }
    if (m_environment.showWarning) {
        m_environment.showWarning(title, text);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
    } else {
        TW_WriteToConsole(title + QStringLiteral(": ") + text);
    }
    if (keys)
        keys->Deliver();
}

// --- image list ---------------------------------------------------------------------------------

void StandaloneHostAdapter::addFiles(QStringList files)
{
    PseudoRandomSequence random; // seeded from the clock, once per call
    // Each file once, by its canonical path, in first-seen order: "a.jpg" and "./a.jpg", a link
    // and its target, or a folder and a file in it would otherwise be rendered twice, the second
    // time over the first result. A path is the bytes it is: "\\" is an ordinary character of a
    // Linux file name, never a separator.
    const auto canonical = [](const QString& path) {
        const QFileInfo info(path);
        const QString resolved = info.canonicalFilePath();
        return resolved.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : resolved;
    };
    QSet<QString> known;
    for (const ImageInQueue& entry : std::as_const(m_images))
        known.insert(canonical(entry.filePath));
    QList<int> added;
    for (const QString& given : files) {
        const QString path = canonical(given);
        if (known.contains(path))
            continue;
        known.insert(path);
        ImageInQueue entry;
        entry.filePath = path;
        entry.parameters.clear(); // no per-locale maps either: "nothing stored yet"
        entry.randomSeed = random.Random(2147483647);
        m_images.insert(m_nextId, entry);
        added.append(m_nextId);
        ++m_nextId;
    }
    emit FilesAdded(added);
}

void StandaloneHostAdapter::removeFiles(QList<int>& ids)
{
    QList<int> removed;
    for (int id : std::as_const(ids)) {
        if (m_images.remove(id) > 0)
            removed.append(id);
    }
    if (!removed.isEmpty())
        emit FilesRemoved(removed);
    if (m_images.isEmpty())
        m_currentId = -1;
}

bool StandaloneHostAdapter::SetCurrentImage(int id, bool interactive)
{
    // Each unreadable file is removed in turn, and the next image that remains is tried, until
    // one loads or the list is empty; the files that could not be read are then reported together,
    // in one message (a folder of damaged files would otherwise ask once per file). A removal may
    // make a listener (the window's strip) ask for the next image at once: such nested calls add
    // their failures to the same list, which the outermost call shows.
    ++m_loadDepth;
    const auto reportFailures = [this] {
        if (--m_loadDepth == 0 && !m_loadFailures.isEmpty()) {
            QStringList failures;
            failures.swap(m_loadFailures);
            showWarning(failures.join(QLatin1Char('\n')));
        }
    };
    while (m_images.contains(id)) {
        const QString path = m_images.value(id).filePath;
        auto reader = std::make_shared<ImageIO>();
        QString failure;
        try {
            // Without a window the rows are decoded while the batch goes on: a file that fails only
            // there fails its render (the batch's delegate reports it).
            if (interactive)
                reader->ReadImage(path);
            else
                reader->BeginReadImage(path);
        } catch (const ImageIOException& e) {
            failure = tr("Unable to load '%1': %2").arg(path, e.message);
        } catch (const std::bad_alloc&) {
            failure = tr("Unable to load '%1': Ran out of memory.").arg(path);
        } catch (...) {
            failure = tr("Unable to load '%1'. Please verify that it is a valid TIFF image.").arg(path);
        }

        if (failure.isEmpty()) {
            m_currentId = id;
            DestroyImagePyramid();
            m_sourceByteImage.reset(); // a view of the previous input image goes with it
            m_currentFile = std::move(reader);
            m_currentInput = m_currentFile->InputImageAsDecoded().image;
            if (interactive) {
                try {
                    GetSourceByteImageUnscaled(m_sourceByteImage);
                    BuildImagePyramid();
                } catch (const std::bad_alloc&) {
                    // Without reduced copies the preview resamples the full image.
                    m_sourceByteImage.reset();
                    TW_WriteToConsole(QStringLiteral("Ran out of memory making the preview copy of '%1'.").arg(path));
                }
            }
            reportFailures();
            return true;
        }

        if (interactive)
            m_loadFailures.append(failure);
        QList<int> failed{id};
        removeFiles(failed);
        if (m_images.isEmpty())
            break;
        id = m_images.firstKey();
    }
    reportFailures();
    if (m_images.isEmpty() && launchMode() != 1)
        m_environment.quitApplication();
    return false;
}

std::shared_ptr<TWImageBuffer> StandaloneHostAdapter::DecodedInput()
{
    if (m_currentInput && m_currentFile && !m_currentFile->InputImage())
        m_currentInput.reset();
    return m_currentInput;
}

void StandaloneHostAdapter::GetSourceByteImageUnscaled(std::shared_ptr<Image<unsigned char>>& target)
{
    const std::shared_ptr<TWImageBuffer> input = DecodedInput();
    if (!input)
        return;
    const PixelOrganization organization = GetInputOrganization(nullptr);
    const IntRect layer = GetLayerArea();
    if (input->BytesPerSample() == 2) {
        auto converted = std::make_shared<Image<unsigned char>>(organization, layer);
        const Image<unsigned short> source(organization, *input);
        TWImageUtils::CopyRegionToByte(source, *converted, layer);
        target = std::move(converted);
    } else if (input->BytesPerSample() == 1) {
        // The view keeps the input image alive, so it stays valid even if the input is replaced.
        target = std::shared_ptr<Image<unsigned char>>(new Image<unsigned char>(organization, *input),
                                                       [keep = input](Image<unsigned char>* view) { delete view; });
    }
}

void StandaloneHostAdapter::BuildImagePyramid()
{
    if (m_sourceByteImage)
        m_pyramid.initialize(m_sourceByteImage, nullptr);
}

void StandaloneHostAdapter::DestroyImagePyramid()
{
    m_pyramid.clear();
}

void StandaloneHostAdapter::PyramidCompleted()
{
    emit ImagePyramidDone();
}

std::shared_ptr<TWImageBuffer> StandaloneHostAdapter::ReadImageFromDisk(int id, PixelOrganization& organization)
{
    if (!m_images.contains(id))
        return nullptr;
    const QString path = GetFileName(id);
    QString failure;
    try {
        ImageIO reader;
        reader.ReadImage(path);
        std::shared_ptr<TWImageBuffer> image = reader.InputImage();
        if (image) {
            organization = organizationForSamples(image->SamplesPerPixel());
            return image;
        }
        failure = tr("Unable to load '%1'").arg(path);
    } catch (const ImageIOException& e) {
        failure = tr("Unable to load '%1': %2").arg(path, e.message);
    } catch (...) {
        failure = tr("Unable to load '%1'").arg(path);
    }
    QList<int> failed{id};
    removeFiles(failed);
    showWarning(failure);
    return nullptr;
}

void StandaloneHostAdapter::SetParametersMap(int id, const FilterParametersMap& parameters)
{
    auto it = m_images.find(id);
    if (it != m_images.end())
        it->parameters = parameters;
}

FilterParametersMap StandaloneHostAdapter::GetParametersMap(int id) const
{
    auto it = m_images.constFind(id);
    if (it != m_images.constEnd())
        return it->parameters;
    if (pGenFilter)
        return pGenFilter->CurrentParameters();
    return FilterParametersMap();
}

QString StandaloneHostAdapter::GetFileName(int id)
{
    auto it = m_images.constFind(id);
    return it != m_images.constEnd() ? it->filePath : QString();
}

int StandaloneHostAdapter::GetRandomSeed(int id)
{
    auto it = m_images.constFind(id);
    return it != m_images.constEnd() ? it->randomSeed : 0;
}

void StandaloneHostAdapter::onOK()
{
    if (launchMode() != 1)
        emit RenderFiles(GetAllIDs());
}

// --- geometry -----------------------------------------------------------------------------------

int StandaloneHostAdapter::GetBytesPerChannel()
{
    return m_currentInput ? m_currentInput->BytesPerSample() : 0;
}

IntRect StandaloneHostAdapter::GetDocumentArea()
{
    if (!m_currentInput)
        return IntRect();
    const IntRect& r = m_currentInput->Rect();
    return IntRect(0, 0, r.Width(), r.Height());
}

QString StandaloneHostAdapter::GetDocumentName()
{
    return m_currentFile ? m_currentFile->FileName() : QString();
}

IntRect StandaloneHostAdapter::GetLayerArea()
{
    return GetDocumentArea();
}

IntRect StandaloneHostAdapter::GetSelectionBoundingBox()
{
    return GetDocumentArea();
}

PixelOrganization StandaloneHostAdapter::GetInputOrganization(std::shared_ptr<TWImageBuffer> buffer)
{
    int samples = 3;
    if (buffer)
        samples = buffer->SamplesPerPixel();
    else if (m_currentInput)
        samples = m_currentInput->SamplesPerPixel();
    return organizationForSamples(samples);
}

// --- pixels -------------------------------------------------------------------------------------

TWResult StandaloneHostAdapter::ReadInputPixels(TWImageBuffer& buffer)
{
    const std::shared_ptr<TWImageBuffer> input = DecodedInput(); // held for the length of the call
    if (!input)
        return TWResult_Failure;
    try {
        if (buffer.BytesPerSample() == input->BytesPerSample()) {
            if (buffer.PixelBytes() == input->PixelBytes()) {
                buffer.CopyFrom(buffer.Rect(), *input);
            } else if (input->BytesPerSample() == 1) {
                Image<unsigned char> destination(organizationForSamples(buffer.SamplesPerPixel()), buffer);
                destination.CopyFrom(Image<unsigned char>(GetInputOrganization(nullptr), *input), buffer.Rect());
            } else {
                Image<unsigned short> destination(organizationForSamples(buffer.SamplesPerPixel()), buffer);
                destination.CopyFrom(Image<unsigned short>(GetInputOrganization(nullptr), *input), buffer.Rect());
            }
            return TWResult_Success;
        }
        if (buffer.BytesPerSample() == 1 && input->BytesPerSample() == 2) {
            const Image<unsigned short> source(GetInputOrganization(nullptr), *input);
            Image<unsigned char> destination(organizationForSamples(buffer.SamplesPerPixel()), buffer);
            TWImageUtils::CopyRegionToByte(source, destination);
            return TWResult_Success;
        }
        return TWResult_Failure;
    } catch (...) {
        return ResultFromCurrentException();
    }
}

TWResult StandaloneHostAdapter::ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>& size)
{
    const IntRect destinationRect(0, 0, size.x, size.y);
    const IntRect layer = GetLayerArea();
    if (size.x == layer.Width() && size.y == layer.Height())
        return ReadInputPixels(buffer);
    const std::shared_ptr<TWImageBuffer> input = DecodedInput();
    if (!input)
        return TWResult_Failure;
    const PixelOrganization organization = GetInputOrganization(nullptr);
    try {
        if (buffer.BytesPerSample() == input->BytesPerSample())
            return ImageResize::ScaleImage_Threaded(buffer, *input, input->BytesPerSample(), organization,
                                                    GetDocumentArea(), destinationRect, TWImageUtils::Tent,
                                                    scalingTaskCount());
        if (buffer.BytesPerSample() == 1 && input->BytesPerSample() == 2) {
            // Converted to 8 bits once, then scaled.
            TWImageBuffer eightBit(input->Rect(), 1, input->SamplesPerPixel());
            Image<unsigned char> converted(organization, eightBit);
            TWImageUtils::CopyRegionToByte(Image<unsigned short>(organization, *input), converted);
            return ImageResize::ScaleImage_Threaded(buffer, eightBit, 1, organization, GetDocumentArea(),
                                                    destinationRect, TWImageUtils::Tent, scalingTaskCount());
        }
        return TWResult_Failure;
    } catch (...) {
        return ResultFromCurrentException();
    }
}

TWResult StandaloneHostAdapter::ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size,
                                                      bool fromPyramid)
{
    if (image.IsEmpty())
        return TWResult_Success;
    TWImageBuffer destination(image.Buffer()); // writes through to image's pixels
    if (!fromPyramid || m_pyramid.LevelCount() == 0)
        return ReadScaledInputPixels(destination, size);
    const IntRect destinationRect(0, 0, size.x, size.y);
    const std::shared_ptr<Image<unsigned char>> level = m_pyramid.getImage(destinationRect);
    if (!level)
        return ReadScaledInputPixels(destination, size);
    return ImageResize::ScaleImage_Threaded(destination, level->Buffer(), 1, GetInputOrganization(nullptr),
                                            level->Rect(), destinationRect, TWImageUtils::Tent, scalingTaskCount());
}

IHostAdapter::ScaledInputReader StandaloneHostAdapter::ScaledInputReaderFor(const Vector2<int>& size, bool fromPyramid)
{
    if (!fromPyramid || m_pyramid.LevelCount() == 0)
        return {};
    const IntRect destinationRect(0, 0, size.x, size.y);
    std::shared_ptr<Image<unsigned char>> level = m_pyramid.getImage(destinationRect);
    if (!level)
        return {};
    const PixelOrganization organization = GetInputOrganization(nullptr);
    // The same resampling as ReadScaledInputPixels through the pyramid, in one piece: the threaded
    // form gives the bytes of one ScaleImage call over the whole destination.
    return [level, organization, destinationRect](Image<unsigned char>& image) -> TWResult {
        if (image.IsEmpty())
            return TWResult_Success;
        const int samples = organization.ComputedSamplesPerPixel();
        const TWImageBuffer& source = level->Buffer();
        if (image.Buffer().BytesPerSample() != 1 || image.Buffer().SamplesPerPixel() < samples
            || source.BytesPerSample() != 1 || source.SamplesPerPixel() < samples)
            return TWResult_Failure;
        return RunAsUnitOfWork([&] {
            Image<unsigned char> destination(organization, image.Buffer());
            const Image<unsigned char> from(organization, source);
            TWImageUtils::ScaleImage(destination, from, level->Rect(), destinationRect, TWImageUtils::Tent);
        });
    };
}

TWResult StandaloneHostAdapter::ReadMaskPixels(const IntRect&, TWImageBuffer& mask)
{
    const int bytes = mask.BytesPerSample();
    if (bytes != 1 && bytes != 2)
        return TWResult_Failure;
    const IntRect& r = mask.Rect();
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char* pixel = mask.RowAddress(y);
        for (int x = r.left; x < r.right; ++x, pixel += mask.PixelBytes()) {
            if (bytes == 1) {
                *pixel = 255;
            } else {
                const unsigned short full = 32768;
                std::memcpy(pixel, &full, sizeof full);
            }
        }
    }
    return TWResult_Success;
}

TWResult StandaloneHostAdapter::ReadScaledMaskPixels(SingleChannelImage<unsigned char>&, const Vector2<int>&)
{
    return TWResult_Success;
}

std::shared_ptr<TWImageBuffer> StandaloneHostAdapter::GetWholeMask()
{
    m_wholeMask.reset();
    return m_wholeMask;
}

TWResult StandaloneHostAdapter::WriteOutputPixels(const TWImageBuffer& tile)
{
    if (!m_currentFile)
        return TWResult_Failure;
    try {
        std::shared_ptr<TWImageBuffer>& output = m_currentFile->GetoutputTWImageBuffer(IntRect());
        if (!output)
            return TWResult_Failure;
        output->CopyFrom(output->Rect(), tile);
        return TWResult_Success;
    } catch (const std::bad_alloc&) {
        return TWResult_OutOfMemory;
    } catch (...) {
        return TWResult_Failure; // a tile of another layout than the output image
    }
}

void StandaloneHostAdapter::SetOutputSize(const Vector2<int>& size)
{
    if (m_currentFile && size.x > 0 && size.y > 0)
        m_currentFile->GetoutputTWImageBuffer(IntRect(0, 0, size.x, size.y));
}

// --- colour -------------------------------------------------------------------------------------

void StandaloneHostAdapter::ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    if (from == to) {
        std::copy(in, in + 4, out);
    } else if (from == ColorSpaceRGB && to == ColorSpaceGray) {
        const short grey = static_cast<short>((in[0] + in[1] + in[2] + 1) / 3);
        out[0] = out[1] = out[2] = out[3] = grey;
    } else if (from == ColorSpaceCMYK && to == ColorSpaceRGB) {
        double cmyk[4];
        for (int i = 0; i < 4; ++i)
            cmyk[i] = (255 - in[i]) / 255.0; // 255 means no ink
        double rgb[3];
        TWColorUtil::CMYKtoRGB(cmyk, rgb);
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<short>(rgb[i] * 255);
        out[3] = 255;
    } else {
        TWColor::DefaultConvertColor(from, in, to, out);
    }
}

TWResult StandaloneHostAdapter::ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>&,
                                                           const PixelOrganization&)
{
    return TWResult_Success;
}

void StandaloneHostAdapter::GetForegroundColor(ColorSpace& space, short* colour)
{
    space = ColorSpaceRGB;
    colour[0] = colour[1] = colour[2] = 170;
}

void StandaloneHostAdapter::GetBackgroundColor(ColorSpace& space, short* colour)
{
    space = ColorSpaceRGB;
    colour[0] = colour[1] = colour[2] = 85;
}

const lumi::platform::RgbTransform* StandaloneHostAdapter::displayTransform()
{
    if (!m_displayProfileRead) {
        m_displayProfile = lumi::platform::DisplayIccProfile();
        m_displayProfileRead = true;
    }
    const QByteArray& fileProfile = m_currentFile->ColourProfile();
    if (!m_displayTransform || fileProfile != m_transformSourceProfile) {
        m_displayTransform = lumi::platform::RgbTransform::Create(fileProfile, m_displayProfile);
        m_transformSourceProfile = fileProfile;
    }
    return m_displayTransform.get();
}

void StandaloneHostAdapter::ColorCorrect(Image<unsigned char>* image, QPoint, unsigned char* display)
{
    if (!m_currentFile || !m_currentFile->HasColourSpace() || !image || image->IsEmpty()
        || image->SamplesPerPixel() < 3)
        return;
    applyDisplayTransform(displayTransform(), image, display);
}

IHostAdapter::DisplayCorrector StandaloneHostAdapter::DisplayCorrectorFor(QPoint)
{
    std::shared_ptr<lumi::platform::RgbTransform> transform;
    if (m_currentFile && m_currentFile->HasColourSpace() && displayTransform())
        transform = m_displayTransform; // shared: a new image's transform does not end this one
    return [transform](Image<unsigned char>* image, unsigned char* display) {
        if (!transform || !image || image->IsEmpty() || image->SamplesPerPixel() < 3)
            return;
        applyDisplayTransform(transform.get(), image, display);
    };
}

namespace {

void applyDisplayTransform(const lumi::platform::RgbTransform* transform, Image<unsigned char>* image,
                           unsigned char* display)
{
    if (!transform)
        return;
    const IntRect& r = image->Rect();
    const int width = r.Width();
    const int step = image->PixelStep();
    std::vector<std::uint8_t> in(static_cast<size_t>(width) * 3), out(in.size());
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char* row = image->RowAddress(y);
        for (int x = 0; x < width; ++x)
            std::memcpy(&in[static_cast<size_t>(x) * 3], row + static_cast<ptrdiff_t>(x) * step, 3);
        transform->Apply(in.data(), out.data(), width);
        if (display) {
            unsigned char* target = display + static_cast<ptrdiff_t>(y - r.top) * width * 4;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* rgb = &out[static_cast<size_t>(x) * 3];
                target[x * 4 + 0] = rgb[2];
                target[x * 4 + 1] = rgb[1];
                target[x * 4 + 2] = rgb[0];
                target[x * 4 + 3] = 255;
            }
        } else {
            for (int x = 0; x < width; ++x)
                std::memcpy(row + static_cast<ptrdiff_t>(x) * step, &out[static_cast<size_t>(x) * 3], 3);
        }
    }
}

} // namespace
