#pragma once
// The delegate of the plug-in server's final render. Pixels come from and go to the plug-in host
// through the host adapter while the image renders, so this delegate writes nothing: it only
// passes progress and the abort question to the wrapped delegate (the plug-in server's host
// adapter) and counts the images handed back.
//
// Threads: GUI thread only.

#include "app/RenderAndSaveToDiskDelegate.h"

class RemoteRenderDelegate : public RenderAndSaveToDiskDelegate
{
public:
    // The plug-in server passes its host adapter and two empty strings.
    RemoteRenderDelegate(ProgressAbortDelegate* wrapped, const QString& folder, const QString& suffix);

    // True; records nothing (the image count stays 0).
    bool BeginRenderingAllImages(const QStringList& fileNames) override;
    // Nothing: the current file stays empty, so progress is forwarded with an empty text.
    void WillRenderImage(int position, const QString& fileName, const FilterParametersMap& parameters) override;
    // Counts the image and reports (finished, image count); writes and appends nothing, whatever
    // the result: the host shows its own failures.
    void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result,
                                QString& errors) override;
    // Nothing: no dialog in the plug-in server.
    void FinishedRenderingAllImages(const QString& errors) override;
};
