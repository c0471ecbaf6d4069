/*
 * Records what becomes of each image in a batch whose results overwrite their sources. Without a
 * user interface, saved files and error lines go to a console callback.
 */
#include "app/BatchSaveDelegate.h"

#include "imaging/qt/Console.h"

BatchSaveDelegate::BatchSaveDelegate(ProgressAbortDelegate* wrapped, bool userInterface,
                                     std::function<void(const QString&)> console)
    : RenderAndSaveToDiskDelegate(wrapped, QString(), QString())
    , m_userInterface(userInterface)
    , m_console(console ? std::move(console) : [](const QString& line) { TW_WriteToConsole(line); })
{
    // Each output is written over its source while the render finishes it.
    SetWriteDuringRender(true);
}

std::shared_ptr<TWImageBuffer> BatchSaveDelegate::ReadImage(QString& errors, PixelOrganization& organization,
                                                            IntRect& layerArea, IntRect& documentArea,
                                                            IntRect& selectionArea)
{
    std::shared_ptr<TWImageBuffer> buffer =
        RenderAndSaveToDiskDelegate::ReadImage(errors, organization, layerArea, documentArea, selectionArea);
    // A source that could not be read is listed as failed at once.
    if (!buffer)
        m_failedFiles.append(CurrentFile());
    return buffer;
}

void BatchSaveDelegate::FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result,
                                               QString& errors)
{
    RenderAndSaveToDiskDelegate::FinishedRenderingImage(output, result, errors);
    // A non-empty output path after the base call counts as a written file. Otherwise an aborted
    // render counts as cancelled and anything else as failed.
    if (!OutputPath().isEmpty()) {
        m_writtenPositions.append(CurrentPosition());
        m_writtenFiles.append(OutputPath());
        if (!m_userInterface)
            m_console(QStringLiteral("Saved '%1'.").arg(OutputPath()));
    } else if (result == TWResult_Aborted) {
        ++m_cancelled;
    } else {
        m_failedFiles.append(CurrentFile());
    }
}

void BatchSaveDelegate::FinishedRenderingAllImages(const QString& errors)
{
    if (m_userInterface) {
        RenderAndSaveToDiskDelegate::FinishedRenderingAllImages(errors);
        return;
    }
    // Without a user interface the collected errors go out one console line each, with empty lines
    // skipped, instead of through the base class's handling.
    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        m_console(line);
}
