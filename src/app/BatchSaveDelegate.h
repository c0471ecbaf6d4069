#pragma once
// The disk delegate of the batches the application object starts itself (the window-less
// command-line batch and the external editor's OK): every result replaces its source file, as
// RenderAndSaveToDiskDelegate does with no folder and no suffix, and the delegate keeps what
// became of each image, so that the run can say where its results went and end with a failure
// status when any image was not written. Each result is written while its render finishes it
// (RenderAndSaveToDiskDelegate::SetWriteDuringRender), through a temporary file as always.
//
// Without a user interface nothing may wait for a click: each written file and the collected
// error lines go to the console instead of the error dialog.
//
// Threads: GUI thread only, like its base (apart from the base's write during a render).

#include "app/RenderAndSaveToDiskDelegate.h"

#include <QList>
#include <QStringList>

#include <functional>

class BatchSaveDelegate : public RenderAndSaveToDiskDelegate
{
public:
    // console receives one line at a time; it is used only without a user interface.
    BatchSaveDelegate(ProgressAbortDelegate* wrapped, bool userInterface, std::function<void(const QString&)> console);

    std::shared_ptr<TWImageBuffer> ReadImage(QString& errors, PixelOrganization& organization, IntRect& layerArea,
                                             IntRect& documentArea, IntRect& selectionArea) override;
    void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result,
                                QString& errors) override;
    void FinishedRenderingAllImages(const QString& errors) override;

    // Batch positions (0-based) of the images whose results were written, and their files.
    const QList<int>& WrittenPositions() const { return m_writtenPositions; }
    const QStringList& WrittenFiles() const { return m_writtenFiles; }
    // Source files that could not be read, rendered or written (a cancelled render not included).
    const QStringList& FailedFiles() const { return m_failedFiles; }
    int CancelledCount() const { return m_cancelled; }

private:
    bool m_userInterface;
    std::function<void(const QString&)> m_console;
    QList<int> m_writtenPositions;
    QStringList m_writtenFiles;
    QStringList m_failedFiles;
    int m_cancelled = 0;
};
