#pragma once
// The upload dialog's renders through the batch renderer (app/Renderer.h), in its nested event
// loop: each image is read (from its file, or in the plug-in's launch mode 3 from the host
// adapter's input pixels), rendered, scaled to the dialog's longest side and written through the
// disk delegate (app/RenderAndSaveToDiskDelegate.h) into the file the dialog names. The delegate's
// error lines are shown together at the end of the run; an unreadable host image adds
// "Unable to load '%1'. Please verify that it is a valid TIFF image.".
//
//     ToFlickrDialog::Services s = FlickrUploadServices();   // the application's, this renderer's
//
// Threads: GUI thread.

#include "online/upload/ToFlickrDialog.h"
#include "online/upload/UploadRenderer.h"

class IHostAdapter;

class FlickrUploadRenderer : public IUploadRenderer
{
public:
    // adapter may be null (launch mode 1); it must outlive the renderer.
    explicit FlickrUploadRenderer(IHostAdapter* adapter);
    void RenderImages(const QList<int>& images, IUploadRenderClient& client) override;

private:
    IHostAdapter* m_adapter;
};

// What the editor window's Flickr button gives the dialog: key, secret and group from
// "AppData:flickr.ini", addresses from the settings, the filter object's adapter and a
// FlickrUploadRenderer over it.
ToFlickrDialog::Services FlickrUploadServices();
