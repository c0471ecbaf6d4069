/*
 * Keeps the saving delegate's progress and abort forwarding but reads, writes and shows nothing;
 * each finished image only raises the finished count and passes it to the wrapped delegate.
 */
#include "app/RemoteRenderDelegate.h"

RemoteRenderDelegate::RemoteRenderDelegate(ProgressAbortDelegate* wrapped, const QString& folder,
                                           const QString& suffix)
    : RenderAndSaveToDiskDelegate(wrapped, folder, suffix)
{
}

bool RemoteRenderDelegate::BeginRenderingAllImages(const QStringList& fileNames)
{
    (void)fileNames;
    // Accepts any batch without recording the file count, so m_imageCount stays 0.
    return true;
}

void RemoteRenderDelegate::WillRenderImage(int position, const QString& fileName,
                                           const FilterParametersMap& parameters)
{
    (void)position;
    (void)fileName;
    (void)parameters;
}

void RemoteRenderDelegate::FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result,
                                                  QString& errors)
{
    (void)output;
    (void)result;
    (void)errors;
    ++m_finishedCount;
    // Forwards (finished, 0); nothing here resets m_finishedCount, so it keeps counting across
    // batches.
    UpdateFileProgress(m_finishedCount, m_imageCount);
}

void RemoteRenderDelegate::FinishedRenderingAllImages(const QString& errors)
{
    (void)errors;
}
