#pragma once
// How the upload dialog gets its images rendered: it hands the image ids of the run to an
// IUploadRenderer and hears of each image through IUploadRenderClient, which the dialog is.
// Whoever opens the dialog supplies the renderer (the editor window: the batch renderer, see
// window/FlickrUploadRenderer.h); the dialog's tests can supply a fake.
//
//     renderer.RenderImages(images, client);    // starts the run; it may go on after the return
//
// A run, per image in order: the client names the file (OutputFile) and gives the longest side
// (GetOutputLength); the image is read, rendered and written; then exactly one of ImageNotRead (the
// source could not be read: nothing rendered) or ImageWritten (the written file, empty when the
// render or the write failed) unless the run was cancelled. Error lines of reads, renders and
// writes are the renderer's: it shows them together at the end of the run. Once RenderCancelled
// answers true nothing more is read, written or handed to the client.
//
// Threads: GUI thread. The run goes on while the GUI thread runs its event loop (the dialog's
// replies and its Cancel button arrive meanwhile): the editor window's renderer renders off the
// GUI thread and returns from RenderImages at once; a renderer may also finish the run before it
// returns. The client's calls come on the GUI thread, RendersBegin before RenderImages returns.

#include <QList>
#include <QString>
#include <QStringList>

class IUploadRenderClient
{
public:
    virtual ~IUploadRenderClient() = default;
    // Before the first image: the source files of the run, one per image.
    virtual void RendersBegin(const QStringList& fileNames) = 0;
    virtual bool RenderCancelled() const = 0;
    // The longest side of the written image in pixels; -1 keeps the rendered size.
    virtual int GetOutputLength() const = 0;
    // The file the image at position (0-based in the run) read from sourcePath is written to.
    virtual QString OutputFile(const QString& sourcePath, int position) = 0;
    virtual void ImageNotRead() = 0;
    virtual void ImageWritten(const QString& writtenFile) = 0;
};

class IUploadRenderer
{
public:
    virtual ~IUploadRenderer() = default;
    virtual void RenderImages(const QList<int>& images, IUploadRenderClient& client) = 0;
};
