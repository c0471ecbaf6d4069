#pragma once
// The render delegate that reads each source image file and writes each rendered image to a
// file named from its source (GenerateSaveFileFullPath), collecting one error line per failure
// and showing them all together at the end of the batch.
//
// Used by the stand-alone and external-editor batches (no folder, no suffix: every source file
// is replaced by its rendered image), by the editor window's OK after the save dialog (the
// dialog's folder and suffix), and as the base of the Flickr upload dialog, which calls the base
// operations from its overrides and reads OutputPath() after FinishedRenderingImage.
//
// Error lines (each ends with "\n"; %1 is the source path in the load and process lines, the
// output file in the save lines, since that is what could not be written):
//   "Unable to load '%1': <reader message>"   "Unable to load '%1': Ran out of memory."
//   "Unable to load '%1'. Please verify that it is a valid TIFF image."
//   "Unable to save '%1': <writer message>"   "Unable to save '%1': Ran out of memory."
//   "Unable to save '%1': The folder '%2' does not exist."
//   "Unable to save '%1'. Please verify that it is a valid TIFF image."
//   "Unable to process '%1'."                 (the render failed)
//   "Unable to process '%1': Ran out of memory."
// A cancelled render (result 1) adds nothing.
//
// Threads: one thread at a time, the renderer's (the GUI thread, or the driver thread of a started
// batch for the per-image calls; see RenderDelegate.h), apart from the write of each output that OutputRowsFollow starts
// (it uses only the reader and the output, which nothing else touches until it is joined in
// FinishedRenderingImage, the next image's calls or the destructor). The wrapped delegate (progress dialog or host adapter) is not owned
// and must outlive this one.

#include "filter/params/FilterParameters.h"
#include "render/RenderDelegate.h"

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <memory>
#include <thread>

class ImageIO;

class RenderAndSaveToDiskDelegate : public RenderDelegate
{
    Q_DECLARE_TR_FUNCTIONS(RenderAndSaveToDiskDelegate)
public:
    // wrapped may be null: then CheckAbort answers false and progress goes nowhere. An empty
    // folder writes each output beside its source.
    RenderAndSaveToDiskDelegate(ProgressAbortDelegate* wrapped, const QString& folder, const QString& suffix);
    ~RenderAndSaveToDiskDelegate() override;

    bool CheckAbort() override;
    // Forwards the fraction with the current source path as the text (the text given is dropped).
    void UpdateProgress(double fraction, const QString& text) override;
    void UpdateFileProgress(int finished, int count) override;

    bool BeginRenderingAllImages(const QStringList& fileNames) override;
    void WillRenderImage(int position, const QString& fileName, const FilterParametersMap& parameters) override;
    // A reader that has already read path (and nothing after it): when the first image to read
    // is that file, the reader is taken as it is instead of reading the file again.
    void AdoptFirstRead(const QString& path, std::shared_ptr<ImageIO> reader);
    // Reads the current file; the buffer stays referenced by the reader until the next read. A
    // JPEG's rows may still be being decoded (InputRowsFollow): a file that turns out to be
    // unreadable only then is reported by FinishedRenderingImage, as a read failure.
    std::shared_ptr<TWImageBuffer> ReadImage(QString& errors, PixelOrganization& organization, IntRect& layerArea,
                                             IntRect& documentArea, IntRect& selectionArea) override;
    std::shared_ptr<const FinishedRows> InputRowsFollow() const override { return m_inputRows; }
    // With SetWriteDuringRender(true): starts writing the output file on a thread of its own,
    // each row once the render has finished it; FinishedRenderingImage waits for that write and
    // reports it as its own. The file is written through a temporary file as always: a cancelled
    // or failed render leaves the target untouched.
    void OutputRowsFollow(const std::shared_ptr<TWImageBuffer>& output,
                          const std::shared_ptr<const FinishedRows>& rows) override;
    void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result,
                                QString& errors) override;
    // Shows a non-empty error text in a modal dialog (one console line per error line without a
    // GUI application).
    void FinishedRenderingAllImages(const QString& errors) override;
    QString GenerateSaveFileFullPath(const QString& sourcePath) override;

    // The output naming rule: folder (the source's own absolute folder when empty) + "/" unless
    // it already ends in "/" + base name (up to the first ".") + suffix + "." + everything after
    // the first "." of the file name. "/pics/a.b.tif", "-x" gives "/pics/a-x.b.tif"; "/pics/noext"
    // gives "/pics/noext-x." (the dot is always written). Empty folder and suffix give the
    // absolute source path.
    static QString GenerateSaveFileFullPath(const QString& sourcePath, const QString& folder, const QString& suffix);

    // The file written for the last image handed over; empty when that image was not written
    // (failed or cancelled render, failed write).
    const QString& OutputPath() const { return m_outputPath; }
    const QString& Folder() const { return m_folder; }
    const QString& Suffix() const { return m_suffix; }
    const QString& CurrentFile() const { return m_currentFile; }
    int ImageCount() const { return m_imageCount; }
    int CurrentPosition() const { return m_currentPosition; }
    int FinishedCount() const { return m_finishedCount; }

protected:
    ProgressAbortDelegate* m_wrapped;
    QString m_folder;
    QString m_suffix;
    QString m_currentFile;
    int m_imageCount = 0;
    int m_currentPosition = 0;
    int m_finishedCount = 0;
    std::shared_ptr<ImageIO> m_imageIO;
    std::shared_ptr<ImageIO> m_adopted;     // see AdoptFirstRead
    std::shared_ptr<const FinishedRows> m_inputRows; // of the image being decoded (see ReadImage)
    QString m_adoptedPath;
    bool m_readAny = false;                 // a file was read (or adopted)
    bool m_imageIOShared = false;           // m_imageIO is the adopted reader, which others hold
    QString m_outputPath;
    FilterParameters m_parameters;

    // Whether OutputRowsFollow starts the write during the render (off unless a delegate turns
    // it on: the path is then chosen once, when the render starts, and the file is written even
    // if an override of FinishedRenderingImage would not call this class's).
    void SetWriteDuringRender(bool write) { m_writeDuringRender = write; }

private:
    bool m_writeDuringRender = false;
    // The write OutputRowsFollow started: its thread, what it writes and how it ended.
    struct RowsWrite
    {
        std::thread thread;
        std::shared_ptr<TWImageBuffer> output;
        QString outputPath;
        std::exception_ptr failure; // set by the thread; read after the join
    };
    // Waits for the started write, if any, and gives it up; empty when there was none.
    std::unique_ptr<RowsWrite> JoinRowsWrite();
    std::unique_ptr<RowsWrite> m_rowsWrite;
};
