// Images from the host, opening and dropping files, OK, Cancel and closing.
#include "window/FilterWindow.h"
#include "window/FlickrUploadRenderer.h"
#include "window/MultipleThumbnailsWidget.h"

#include "app/BaseGraphicsApplication.h"
#include "app/CommandLine.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/Renderer.h"
#include "app/SaveDialog.h"
#include "app/StandAloneProgressAbort.h"
#include "controls/core/TWFontControl.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "filter/UIUsage.h"
#include "online/upload/ToFlickrDialog.h"
#include "presetbrowser/ThumbnailFactory.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "preview/ThumbnailWidget.h"
#include "window/PaneAutoHide.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

namespace {

int LaunchModeOf(IHostAdapter* adapter)
{
    return adapter ? adapter->launchMode() : 1;
}

QStringList AllowedExtensions()
{
    if (BaseGraphicsApplication* app = BaseGraphicsApplication::Instance())
        return app->AllowedExtensions();
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"), QStringLiteral("tiff")};
}

// The disk delegate of OK: remembers which images were written.
class WindowSaveDelegate : public RenderAndSaveToDiskDelegate
{
public:
    WindowSaveDelegate(ProgressAbortDelegate* progress, const QString& folder, const QString& suffix,
                       const QList<int>& ids)
        : RenderAndSaveToDiskDelegate(progress, folder, suffix), m_ids(ids)
    {
    }
    void WillRenderImage(int position, const QString& fileName, const FilterParametersMap& parameters) override
    {
        m_position = position;
        RenderAndSaveToDiskDelegate::WillRenderImage(position, fileName, parameters);
    }
    void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result, QString& errors) override
    {
        RenderAndSaveToDiskDelegate::FinishedRenderingImage(output, result, errors);
        if (!OutputPath().isEmpty() && m_position >= 0 && m_position < m_ids.size())
            m_written.append(m_ids.at(m_position));
    }
    QList<int> m_written;

private:
    QList<int> m_ids;
    int m_position = -1;
};

WindowPrompts RealPrompts()
{
    WindowPrompts prompts;
    prompts.discardUnsavedChanges = [](QWidget*) {
        std::unique_ptr<QMessageBox> box = FilterWindow::MakeUnsavedChangesBox();
        box->exec();
        return box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
    };
    prompts.openFiles = [](QWidget* parent, const QString& folder) {
        return QFileDialog::getOpenFileNames(parent, FilterWindow::OpenDialogTitle(), folder,
                                             FilterWindow::OpenDialogFilter());
    };
    prompts.saveToFolder = [](QWidget* parent, const QList<int>& selected, bool& all, QString& folder, QString& suffix) {
        SaveDialog dialog(parent, selected);
        if (dialog.exec() != 1)
            return false;
        all = dialog.ProcessAllImages();
        folder = dialog.SaveToOriginalFolder() ? QString() : dialog.GetSaveFolder();
        suffix = dialog.GetSuffix();
        return true;
    };
    prompts.renderToDisk = [](QWidget*, const QList<int>& ids, const QString& folder, const QString& suffix,
                              std::function<void(const QList<int>&)> done) {
        // The dialog, the delegate and the renderer live until the render has ended.
        struct FinalRender
        {
            FinalRender(bool multipleFiles, const QString& folder, const QString& suffix, const QList<int>& ids)
                : progress(multipleFiles, nullptr), delegate(&progress, folder, suffix, ids)
            {
            }
            StandAloneProgressAbort progress;
            WindowSaveDelegate delegate;
            Renderer renderer;
        };
        IHostAdapter* adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
        auto* render = new FinalRender(adapter && adapter->MultipleFiles(), folder, suffix, ids);
        render->progress.show();
        QObject::connect(&render->renderer, &Renderer::finished, &render->renderer, [render, done] {
            const QList<int> written = render->delegate.m_written;
            // Not from within the renderer's own signal.
            QTimer::singleShot(0, QCoreApplication::instance(), [render] { delete render; });
            done(written);
        });
        if (!render->renderer.StartRenderImagesWithDelegate(&render->delegate, ids)) {
            delete render;
            done({});
        }
    };
    prompts.uploadToFlickr = [](const QList<int>& selected) {
        return ToFlickrDialog::RunForSelection(selected, FlickrUploadServices());
    };
    prompts.warn = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    return prompts;
}

WindowPrompts& Prompts(WindowPrompts& mine)
{
    static const WindowPrompts real = RealPrompts();
    if (!mine.discardUnsavedChanges)
        mine.discardUnsavedChanges = real.discardUnsavedChanges;
    if (!mine.openFiles)
        mine.openFiles = real.openFiles;
    if (!mine.saveToFolder)
        mine.saveToFolder = real.saveToFolder;
    if (!mine.renderToDisk)
        mine.renderToDisk = real.renderToDisk;
    if (!mine.uploadToFlickr)
        mine.uploadToFlickr = real.uploadToFlickr;
    if (!mine.warn)
        mine.warn = real.warn;
    return mine;
}

} // namespace

std::unique_ptr<QMessageBox> FilterWindow::MakeUnsavedChangesBox()
{
    // No parent: the box stands on its own, also while the window is half closed.
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Warning, ProductInfo::Current().GetProductName(),
        tr("There are unsaved changes. Are you sure you want to exit? (You can turn off this warning in the "
           "Preferences panel.)"));
    QPushButton* keep = box->addButton(tr("Continue Working"), QMessageBox::RejectRole);
    QPushButton* discard = box->addButton(tr("Discard Changes"), QMessageBox::AcceptRole);
    const QString font = TWFontControl::GetFontStyle(QStringLiteral("QPushButton"), TWFontControl::Size14, QString());
    keep->setStyleSheet(font);
    discard->setStyleSheet(font);
    // Keeping the work is what Return and Escape answer: discarding takes a deliberate click.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    return box;
}

QString FilterWindow::OpenDialogTitle()
{
    return tr("Open");
}

QString FilterWindow::OpenDialogFilter()
{
    return tr("Images ") + QStringLiteral("(*.jpg *.jpeg *.tif *.tiff)");
}

// --- images from the host ----------------------------------------------------------------------

QList<int> FilterWindow::SelectedImages() const
{
    // The batch strip's selection; until the strip exists, the images set for it, else the
    // current image.
    IHostAdapter* adapter = Adapter();
    if (!adapter)
        return {};
    QList<int> selected;
    const QList<int> all = adapter->GetAllIDs();
    for (int id : m_selectedImages)
        if (all.contains(id))
            selected.append(id);
    if (selected.isEmpty() && m_batchStrip)
        selected = m_batchStrip->GetIDsOfSelectedItems();
    if (selected.isEmpty() && adapter->GetCurrentFile() >= 0)
        selected.append(adapter->GetCurrentFile());
    return selected;
}

void FilterWindow::ShowWarning(const QString& text)
{
    Prompts(m_environment.prompts).warn(this, ProductInfo::Current().GetProductName(), text);
}

// --- files -------------------------------------------------------------------------------------

void FilterWindow::showFileOpen()
{
    IHostAdapter* adapter = Adapter();
    if (!adapter)
        return;
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    settings.beginGroup(pGenFilter && pGenFilter->GetFilter() ? pGenFilter->GetFilter()->GetInternalFilterName()
                                                              : QStringLiteral("Lumivane"));
    const QString folder = settings.value(QStringLiteral("Default File Open"), QDir::homePath()).toString();
    const QStringList files = Prompts(m_environment.prompts).openFiles(this, folder);
    if (files.isEmpty())
        return;
    adapter->addFiles(files);
    settings.setValue(QStringLiteral("Default File Open"), QFileInfo(files.first()).absolutePath());
}

void FilterWindow::urlsDropped(QList<QUrl> urls)
{
    IHostAdapter* adapter = Adapter();
    if (!adapter || LaunchModeOf(adapter) != 1)
        return;
    // What the dropped files and folders hold that cannot be read is named in one box; the rest is
    // added first.
    QStringList files;
    QStringList leftOut;
    CommandLine::FolderSearch search;
    search.suffixes = AllowedExtensions();
    for (const QUrl& url : urls) {
        // A file by the bytes of its path, which the URL holds percent-encoded: its text would turn
        // a name that is not UTF-8 into another.
        if (url.isLocalFile())
            CommandLine::AddImageFile(files,
                                      url.host().isEmpty()
                                          ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                                          : QFile::encodeName(url.toLocalFile()),
                                      &leftOut, search);
    }
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo(path).isDir())
            AddImagesInFolder(files, path, &leftOut);
    }
    if (!files.isEmpty())
        adapter->addFiles(files);
    if (!leftOut.isEmpty())
        ShowWarning(leftOut.join(QLatin1Char('\n')));
}

void FilterWindow::AddImagesInFolder(QStringList& files, QString folder, QStringList* leftOut)
{
    // The files of the folder itself (sub-folders are not entered) with an allowed suffix, listed
    // by the bytes of their names: what looks like an image but cannot be read is named in
    // leftOut rather than passed over.
    CommandLine::FolderSearch search;
    search.suffixes = AllowedExtensions();
    search.subFolders = false;
    CommandLine::AddImagesInFolder(files, folder, leftOut, search);
}

bool FilterWindow::AcceptsDrop(const QMimeData* data) const
{
    return LaunchModeOf(Adapter()) == 1 && data && data->hasUrls();
}

void FilterWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void FilterWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (AcceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void FilterWindow::dropEvent(QDropEvent* event)
{
    if (AcceptsDrop(event->mimeData()))
        urlsDropped(event->mimeData()->urls());
}

// --- OK, Cancel and closing --------------------------------------------------------------------

void FilterWindow::OnOk()
{
    if (m_externalActionPending || m_finalRenderRunning)
        return;
    IHostAdapter* adapter = Adapter();
    const int mode = LaunchModeOf(adapter);
    if (mode == 1) {
        // Saving the batch: only images whose file was written lose their unsaved mark; a
        // cancelled dialog changes nothing at all (the window keeps its close result).
        bool all = false;
        QString folder, suffix;
        WindowPrompts& prompts = Prompts(m_environment.prompts);
        if (!adapter || !prompts.saveToFolder(this, SelectedImages(), all, folder, suffix))
            return;
        // The current image's parameters go with it into the render.
        if (pGenFilter && adapter->GetCurrentFile() >= 0)
            StoreImageParameters(adapter->GetCurrentFile(), pGenFilter->CurrentParameters());
        const QList<int> ids = all ? adapter->GetAllIDs() : SelectedImages();
        // The window keeps handling events while the images are written; a close waits for them.
        m_finalRenderRunning = true;
        prompts.renderToDisk(this, ids, folder, suffix,
                             [window = QPointer<FilterWindow>(this), all, folder, suffix](const QList<int>& written) {
                                 // Only a save that wrote a file offers its choices again.
                                 if (!written.isEmpty())
                                     SaveDialog::RememberChoices(all, folder, suffix);
                                 if (window)
                                     window->FinishedWritingImages(written);
                             });
        return;
    }
    if (adapter) {
        for (int id : adapter->GetAllIDs())
            MarkImageSaved(id);
    }
    emit rerunFilterComingSoon();
    ProductSpecificOnOk();
    if (pGenFilter) {
        pGenFilter->CurrentParameters().SetParameter(Keys::FUsC, false);
        if (adapter && adapter->GetCurrentFile() >= 0)
            adapter->SetParametersMap(adapter->GetCurrentFile(), pGenFilter->CurrentParameters());
    }
    m_closeResult = 0;
    close();
}

void FilterWindow::FinishedWritingImages(const QList<int>& written)
{
    m_finalRenderRunning = false;
    IHostAdapter* adapter = Adapter();
    if (written.isEmpty() || !adapter) {
        // Nothing was written (every image failed, or the user stopped the batch first): the
        // look was not used, so neither "last used" nor a recently used preset is stored, now
        // or when the window closes.
        SaveSettings(false);
        return;
    }
    SaveSettings(true);
    for (int id : written)
        MarkImageSaved(id);
    UpdateWindowTitle();
    emit rerunFilterComingSoon();
    ProductSpecificOnOk();
    if (pGenFilter && written.contains(adapter->GetCurrentFile()))
        pGenFilter->CurrentParameters().SetParameter(Keys::FUsC, false);
    m_closeResult = 0;
}

void FilterWindow::OnCancel()
{
    if (m_externalActionPending)
        return;
    emit rerunFilterComingSoon();
    reject();
}

void FilterWindow::reject()
{
    m_closeResult = 1;
    close();
}

void FilterWindow::closeEvent(QCloseEvent* event)
{
    // While an external action runs the window must stay: a close accepted here would never
    // reach the application (no mainWindowClosed), which then waits for ever.
    if (m_externalActionPending) {
        event->ignore();
        return;
    }
    if (m_closing) { // the nested close of reject() below
        event->accept();
        return;
    }
    emit rerunFilterComingSoon();
    ThumbnailFactory* factory = ThumbnailFactory::getInstance();
    factory->setAbort(true);
    if (m_inLowPriorityProcessing || factory->isProcessing() || m_finalRenderRunning ||
        (m_closeWaitCursor && QApplication::activeModalWidget())) {
        // A thumbnail render still runs in a nested event loop below this one: stop it and try
        // again once it has returned, without waiting for it here. Images of OK that are being
        // written are waited for (not stopped): no file is lost. A box that opened while the
        // close waited (a thumbnail's file that could not be read) is answered first: the close
        // goes on after it, rather than taking the window away under it or asking its own
        // question over it.
        m_lowPriorityAbort.setAbort(true);
        if (m_redrawTimer.isActive())
            m_redrawTimer.stop();
        if (!m_closeWaitCursor) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            m_closeWaitCursor = true;
        }
        QTimer::singleShot(5, this, [this] { close(); });
        event->ignore();
        return;
    }
    if (m_closeWaitCursor) {
        QApplication::restoreOverrideCursor();
        m_closeWaitCursor = false;
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    const bool warn = settings.value(QStringLiteral("UnavedWarningEnabled"), true).toBool();
    settings.endGroup();
    if (warn && pGenFilter && pGenFilter->ImagesHaveUnsavedChanges()) {
        if (!Prompts(m_environment.prompts).discardUnsavedChanges(nullptr)) {
            factory->setAbort(false);
            m_lowPriorityAbort.setAbort(false);
            // The question has no parent, so nothing hands the keyboard back when it closes
            // (without a window manager the keys would go nowhere): the window takes it back.
            activateWindow();
            event->ignore();
            return;
        }
    }
    m_closing = true;
    SaveSettings(m_closeResult == 0);
    m_redrawTimer.stop();
    cancelAllProcessingNoWait();
    emit mainWindowClosed();
    int steps = 0;
    for (const auto& entry : m_undo)
        steps += entry.second.steps.size();
    _UIUsage[QStringLiteral("UndoStackSize")] = steps;
    event->accept();
    if (LaunchModeOf(Adapter()) == 1)
        reject();
}

// --- Flickr ------------------------------------------------------------------------------------

void FilterWindow::OnToFlickrClicked(bool)
{
    // The dialog chooses the images itself from the selection (every image of the plug-in's run).
    Prompts(m_environment.prompts).uploadToFlickr(SelectedImages());
}
