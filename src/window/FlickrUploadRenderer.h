#pragma once
// The upload dialog's renders through the batch renderer (app/Renderer.h) on its driver thread:
// each image is read (from its file, or in the plug-in's launch mode 3 from the host adapter's
// input pixels), rendered, scaled to the dialog's longest side and written through the disk
// delegate (app/RenderAndSaveToDiskDelegate.h) into the file the dialog names. The delegate's
// error lines are shown together at the end of the run; an unreadable host image adds
// "Unable to load '%1'. Please verify that it is a valid TIFF image.".
//
//     ToFlickrDialog::Services s = FlickrUploadServices();   // the application's, this renderer's
//
// Threads: RenderImages is called on the GUI thread and returns at once; the run goes on while
// the GUI thread keeps running its own event loop. The client is only ever called on the GUI
// thread, in the run's order: RendersBegin before RenderImages returns, then per image
// GetOutputLength and OutputFile when the driver asks for them (it waits for the answer, the GUI
// thread never waits for the driver), and ImageNotRead / ImageWritten as queued calls. The
// host adapter's reads of launch mode 3 are made on the GUI thread too (the plug-in server's
// adapter talks to the host from there only). The client's cancel (RenderCancelled) is looked at
// on the GUI thread every 30 ms and reaches the render at its next poll; once it answers true
// nothing more is written or handed to the client. A renderer destroyed during a run cancels it;
// the run then ends by itself without calling the client.

#include "online/upload/ToFlickrDialog.h"
#include "online/upload/UploadRenderer.h"

class IHostAdapter;

class FlickrUploadRenderer : public IUploadRenderer
{
public:
    // adapter may be null (launch mode 1); it must outlive the renderer's runs.
    explicit FlickrUploadRenderer(IHostAdapter* adapter);
    ~FlickrUploadRenderer() override;
    FlickrUploadRenderer(const FlickrUploadRenderer&) = delete;
    FlickrUploadRenderer& operator=(const FlickrUploadRenderer&) = delete;

    // Starts the run and returns; a run still going is cancelled first.
    void RenderImages(const QList<int>& images, IUploadRenderClient& client) override;
    // True from RenderImages until the run has ended (its errors shown).
    bool IsRendering() const;

    class Run;

private:
    void Release();

    IHostAdapter* m_adapter;
    Run* m_run = nullptr; // owned; deletes itself when released during its render
};

// What the editor window's Flickr button gives the dialog: key, secret and group from
// "AppData:flickr.ini", addresses from the settings, the filter object's adapter and a
// FlickrUploadRenderer over it.
ToFlickrDialog::Services FlickrUploadServices();
