#include "app/RenderAndSaveToDiskDelegate.h"

#include "imageio/AtomicFileWriter.h"
#include "imageio/ImageIO.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/Console.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace {

// The output resolution the parameters ask for ('SSrr', pixels per inch), when they hold one.
std::optional<double> ResolutionOf(const FilterParameters& parameters)
{
    constexpr int SSrr = MakeKey("SSrr");
    if (!parameters.contains(SSrr))
        return std::nullopt;
    return parameters.GetParameter<double>(SSrr);
}

// The layout of a buffer read from a file, when there is no host adapter to ask.
PixelOrganization OrganizationForSamples(int samples)
{
    return samples == 4 ? PixelOrganization::RGBA() : PixelOrganization::RGB();
}

} // namespace

RenderAndSaveToDiskDelegate::RenderAndSaveToDiskDelegate(ProgressAbortDelegate* wrapped, const QString& folder,
                                                         const QString& suffix)
    : m_wrapped(wrapped), m_folder(folder), m_suffix(suffix), m_imageIO(std::make_shared<ImageIO>())
{
}

RenderAndSaveToDiskDelegate::~RenderAndSaveToDiskDelegate()
{
    JoinRowsWrite();
}

std::unique_ptr<RenderAndSaveToDiskDelegate::RowsWrite> RenderAndSaveToDiskDelegate::JoinRowsWrite()
{
    std::unique_ptr<RowsWrite> write = std::move(m_rowsWrite);
    if (write && write->thread.joinable())
        write->thread.join();
    return write;
}

bool RenderAndSaveToDiskDelegate::CheckAbort()
{
    return m_wrapped ? m_wrapped->CheckAbort() : false;
}

void RenderAndSaveToDiskDelegate::UpdateProgress(double fraction, const QString& text)
{
    (void)text;
    if (m_wrapped)
        m_wrapped->UpdateProgress(fraction, m_currentFile);
}

void RenderAndSaveToDiskDelegate::UpdateFileProgress(int finished, int count)
{
    if (m_wrapped)
        m_wrapped->UpdateFileProgress(finished, count);
}

bool RenderAndSaveToDiskDelegate::BeginRenderingAllImages(const QStringList& fileNames)
{
    m_imageCount = static_cast<int>(fileNames.size());
    m_finishedCount = 0;
    return true;
}

void RenderAndSaveToDiskDelegate::WillRenderImage(int position, const QString& fileName,
                                                  const FilterParametersMap& parameters)
{
    JoinRowsWrite(); // an earlier image's write that was never handed over (its rows were cancelled)
    m_currentPosition = position;
    m_currentFile = fileName;
    UpdateFileProgress(m_finishedCount, m_imageCount);
    m_parameters = FilterParameters(parameters);
}

void RenderAndSaveToDiskDelegate::AdoptFirstRead(const QString& path, std::shared_ptr<ImageIO> reader)
{
    if (m_readAny || !reader || !reader->InputImageAsDecoded().image)
        return;
    m_adoptedPath = path;
    m_adopted = std::move(reader);
}

std::shared_ptr<TWImageBuffer> RenderAndSaveToDiskDelegate::ReadImage(QString& errors,
                                                                      PixelOrganization& organization,
                                                                      IntRect& layerArea, IntRect& documentArea,
                                                                      IntRect& selectionArea)
{
    organization = PixelOrganization(PixelOrganization::kColorSpaceAny, 0, false);
    layerArea = documentArea = selectionArea = IntRect(0, 0, 0, 0);
    m_inputRows.reset();
    try {
        const bool adopt = !m_readAny && m_adopted && m_adoptedPath == m_currentFile;
        m_readAny = true;
        if (adopt) {
            m_imageIO = std::move(m_adopted);
            m_imageIOShared = true;
        } else {
            // The adopted reader stays with its other owners; later files get a reader of their own.
            if (m_imageIOShared)
                m_imageIO = std::make_shared<ImageIO>();
            m_imageIOShared = false;
            // The render goes on while the rows are decoded.
            m_imageIO->BeginReadImage(m_currentFile);
        }
        m_adopted.reset();
        ImageIO::ImageBeingRead read = m_imageIO->InputImageAsDecoded();
        if (!read.image)
            m_imageIO->FinishReading(); // an adopted reader whose decode has failed
        std::shared_ptr<TWImageBuffer> buffer = std::move(read.image);
        if (!buffer)
            throw std::runtime_error("no image");
        m_inputRows = std::move(read.rows);
        IHostAdapter* adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
        organization = adapter ? adapter->GetInputOrganization(buffer) : OrganizationForSamples(buffer->SamplesPerPixel());
        layerArea = documentArea = selectionArea = buffer->Rect();
        return buffer;
    } catch (const ImageIOException& e) {
        errors += tr("Unable to load '%1': %2\n").arg(m_currentFile, e.message);
    } catch (const std::bad_alloc&) {
        errors += tr("Unable to load '%1': Ran out of memory.\n").arg(m_currentFile);
    } catch (...) {
        errors += tr("Unable to load '%1'. Please verify that it is a valid TIFF image.\n").arg(m_currentFile);
    }
    organization = PixelOrganization(PixelOrganization::kColorSpaceAny, 0, false);
    layerArea = documentArea = selectionArea = IntRect(0, 0, 0, 0);
    return nullptr;
}

void RenderAndSaveToDiskDelegate::OutputRowsFollow(const std::shared_ptr<TWImageBuffer>& output,
                                                   const std::shared_ptr<const FinishedRows>& rows)
{
    JoinRowsWrite();
    if (!m_writeDuringRender || !output || !rows || !m_imageIO)
        return;
    auto write = std::make_unique<RowsWrite>();
    write->output = output;
    write->outputPath = GenerateSaveFileFullPath(m_currentFile);
    // Settings and parameters are read here, on the GUI thread; the thread only writes.
    const float quality = ImageIO::JpegQualityFromSettings();
    const std::optional<double> resolution = ResolutionOf(m_parameters);
    RowsWrite* w = write.get();
    // A thread of its own rather than the shared pool (Parallel.h): the writer outlives this call,
    // waits for rows that the pool's threads are still rendering, and is joined by JoinRowsWrite.
    try {
        write->thread = std::thread([w, reader = m_imageIO, source = m_currentFile, resolution, quality, rows] {
            try {
                reader->WriteImage(source, w->outputPath, resolution, w->output, quality, rows);
            } catch (...) {
                w->failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return; // no thread: FinishedRenderingImage writes the finished image itself
    }
    m_rowsWrite = std::move(write);
}

void RenderAndSaveToDiskDelegate::FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output,
                                                         TWResult result, QString& errors)
{
    // The renderer has cancelled the rows unless the render succeeded, so the write ends either way.
    const std::unique_ptr<RowsWrite> rowsWrite = JoinRowsWrite();
    ++m_finishedCount;
    UpdateFileProgress(m_finishedCount, m_imageCount);
    m_outputPath.clear();

    // A file whose rows could not all be decoded failed to load, whatever became of the render
    // (which never finishes without every row).
    if (m_inputRows) {
        m_inputRows.reset();
        try {
            if (m_imageIO)
                m_imageIO->FinishReading();
        } catch (const ImageIOException& e) {
            errors += tr("Unable to load '%1': %2\n").arg(m_currentFile, e.message);
            return;
        }
    }

    if (result != TWResult_Success) {
        // A cancelled render is the user's own doing; a failed one must not pass unnoticed.
        if (result == TWResult_OutOfMemory)
            errors += tr("Unable to process '%1': Ran out of memory.\n").arg(m_currentFile);
        else if (result != TWResult_Aborted)
            errors += tr("Unable to process '%1'.\n").arg(m_currentFile);
        return;
    }

    // The path is chosen once per image: the write started during the render has it.
    const bool written = rowsWrite && rowsWrite->output == output;
    const QString outputPath = written ? rowsWrite->outputPath : GenerateSaveFileFullPath(m_currentFile);
    try {
        // Without pixels the writer would fall back to its own output image, which holds nothing
        // of this render.
        if (!output)
            throw std::runtime_error("no output");
        if (written) {
            if (rowsWrite->failure)
                std::rethrow_exception(rowsWrite->failure);
        } else {
            const float quality = ImageIO::JpegQualityFromSettings();
            m_imageIO->WriteImage(m_currentFile, outputPath, ResolutionOf(m_parameters), output, quality);
        }
        m_outputPath = outputPath;
    } catch (const ImageIOException& e) {
        // The line names the file that could not be written, and a missing or read-only output
        // folder by name.
        const QString folder = QFileInfo(outputPath).absolutePath();
        if (!QFileInfo(folder).isDir())
            errors += tr("Unable to save '%1': The folder '%2' does not exist.\n").arg(outputPath, folder);
        else if (imageio::AtomicFileWriter::FolderRefusesFiles(folder))
            errors += tr("Unable to save '%1': The folder '%2' is not writable.\n").arg(outputPath, folder);
        else
            errors += tr("Unable to save '%1': %2\n").arg(outputPath, e.message);
    } catch (const std::bad_alloc&) {
        errors += tr("Unable to save '%1': Ran out of memory.\n").arg(outputPath);
    } catch (...) {
        errors += tr("Unable to save '%1'. Please verify that it is a valid TIFF image.").arg(outputPath) +
                  QStringLiteral("\n");
    }
}

void RenderAndSaveToDiskDelegate::FinishedRenderingAllImages(const QString& errors)
{
    if (errors.isEmpty())
        return;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        TW_WriteToConsole(errors.endsWith(QLatin1Char('\n')) ? errors.chopped(1) : errors);
        return;
    }

    // Read top to bottom: what the list is, the list, then the button that closes it.
    QDialog dialog(QApplication::activeWindow(), Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    dialog.setWindowTitle(ProductInfo::Current().GetProductName());
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(tr("These images could not be saved:"), &dialog);
    heading->setObjectName(QStringLiteral("errorListHeading"));
    layout->addWidget(heading);
    auto* text = new QPlainTextEdit(&dialog);
    text->setReadOnly(true);
    text->setPlainText(errors);
    text->setMinimumWidth(450);
    heading->setBuddy(text);
    layout->addWidget(text);
    auto* ok = new QPushButton(tr("OK"), &dialog);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    dialog.exec();
}

QString RenderAndSaveToDiskDelegate::GenerateSaveFileFullPath(const QString& sourcePath)
{
    return GenerateSaveFileFullPath(sourcePath, m_folder, m_suffix);
}

QString RenderAndSaveToDiskDelegate::GenerateSaveFileFullPath(const QString& sourcePath, const QString& folder,
                                                              const QString& suffix)
{
    const QFileInfo source(sourcePath);
    QString target = folder.isEmpty() ? source.absolutePath() : folder;
    // A trailing backslash is an ordinary file-name character here, not a separator.
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    return target + source.baseName() + suffix + QLatin1Char('.') + source.completeSuffix();
}
