#pragma once
// The Flickr upload dialog: sign-in, photo set, group pool, tags, privacy and size, and the
// render-and-upload queue.
//
//     ToFlickrDialog dialog(QApplication::activeWindow(), imageIds, services);
//     dialog.exec();                        // accepted after "Close" or the final link
//
// Sign-in: with a stored token the dialog checks it ("flickr.auth.checkToken", the permission
// must contain "write"); without one it asks first, then gets a frob, opens the authorisation
// page in the browser, waits for the user's OK and fetches the token, which is kept in the
// user's keyring or a private file (TokenStore.h), never in the settings file or on the console.
// When it is ready, "Upload" is enabled and the user's photo sets and group membership are asked.
//
// Upload: the images render one by one through the renderer of the services (UploadRenderer.h)
// with the dialog as its client, each into a fresh private folder of the run (mode 0700, one sub-folder per image, so
// equal base names never meet and no file is ever replaced); each written file is uploaded while
// the next renders, one upload at a time, and deleted when its reply arrives. Every image counts
// 200 on the bar (render, upload); an image that failed to render or to be written is counted
// without an upload and keeps its error line. Then the uploaded photos go into the chosen set
// (created with the first photo as its primary photo when no set of that exact title exists) and
// into the product's group pool, "Organizing %p%" counting one per request. Errors are shown
// together when the dialog is destroyed, titled "<product>: Upload Errors".
//
// Cancel (the button, Escape or the window's close button) stops the renderer at its next check,
// uploads nothing more, ignores replies still in flight and removes the run's folder.
//
// Without an API key and secret ("AppData:flickr.ini") the dialog says that Flickr uploads are not
// configured, offers only "Close" and sends nothing.
//
// Threads: GUI thread. ProcessAndUpload starts the renderer's run (RenderImages); renders,
// replies and upload progress arrive from the event loop.

#include "online/QtFlickr.h"
#include "online/ServiceAddresses.h"
#include "online/upload/UploadRenderer.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QStringList>

#include <memory>

class IHostAdapter;
class ITokenStore;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTemporaryDir;

// How the dialog puts a question or a message to the user (a QMessageBox by default; tests answer
// with a fake). Returns the button chosen.
class IMessagePresenter
{
public:
    virtual ~IMessagePresenter() = default;
    virtual QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons) = 0;
};

class ToFlickrDialog : public QDialog, public IUploadRenderClient
{
    Q_OBJECT
public:
    // What the dialog needs from the rest of the application.
    struct Services
    {
        QString apiKey;    // 32 hex digits; empty: not configured
        QString apiSecret; // 16 hex digits; empty: not configured
        QString groupId;   // the product's Flickr group
        lumi::online::FlickrAddresses addresses;
        std::shared_ptr<ITokenStore> tokenStore;
        std::shared_ptr<IMessagePresenter> presenter;
        IHostAdapter* adapter = nullptr; // the filter object's; launch mode
        std::shared_ptr<IUploadRenderer> renderer; // renders the run; without one nothing is uploaded
        // Absent token store and presenter: the keyring or the private file, message boxes.
    };

    ToFlickrDialog(QWidget* parent, const QList<int>& images, Services services);
    ~ToFlickrDialog() override;

    // The size box: item text and longest side (-1 unchanged).
    struct OutputSize
    {
        const char* text;
        int longestSide;
    };
    static const OutputSize kOutputSizes[4];

    // What the editor window's Flickr button uploads: the batch strip's selection in launch modes
    // 1 and 2, every image of the host adapter in mode 3 (the plug-in's).
    static QList<int> ImagesToUpload(IHostAdapter* adapter, const QList<int>& selectedIds);
    // The button's whole action: the dialog with the active window as parent, over
    // ImagesToUpload of the services' adapter, run with exec() and destroyed; its result.
    static int RunForSelection(const QList<int>& selectedIds, Services services);

    bool IsConfigured() const { return m_configured; }
    const QString& UploadErrors() const { return uploadErrors; }
    // The run's private folder; empty outside a run.
    QString RunFolder() const;

    // --- render client --------------------------------------------------------------------------
    void RendersBegin(const QStringList& fileNames) override;
    bool RenderCancelled() const override { return cancelled; }
    int GetOutputLength() const override;
    QString OutputFile(const QString& sourcePath, int position) override;
    void ImageNotRead() override;
    void ImageWritten(const QString& writtenFile) override;
    void UpdateProgress(double fraction);

public slots:
    void requestFinished(int reqId, QtfResponse data, QtfError err, void* userData);
    void getGroupListDone(QtfError err, QtfResponse data);
    void getPhotoSetListDone(QtfError err, QtfResponse data);
    void RequestGroupList();
    void Authenticate();
    void ChangeUser();
    void ProcessAndUpload();
    void cancelUpload();
    void uploadUpdateSlot(int percent);
    void launchGroupPage(const QString& link);
    void AddToOurGroup();
    void linkClicked(const QString& link);
    // Escape and the sign-in's failures end here too: a cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildNotConfigured();
    void BuildForm();
    void frobDone(const QtfError& err, const QtfResponse& data);
    void tokenDone(const QtfError& err, const QtfResponse& data);
    void checkTokenDone(const QtfError& err, const QtfResponse& data);
    void UploadNextPhoto();
    void photoUploadFinished(const QtfError& err, const QtfResponse& data);
    void AllUploadsMaybeDone();
    void AddToPhotoSet(const QString& photoId);
    void createSetDone(const QtfError& err, const QtfResponse& data);
    void AddtoPhotosetPump();
    void groupAddDone();
    void OrganizingMaybeDone();
    void AllDone();
    void AddToProgress(int amount);
    QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons);
    int LaunchMode() const;
    QString SiteLink(const QString& path) const;

    Services m_services;
    bool m_configured = false;

    QtFlickr* flickr = nullptr;
    QGridLayout* grid = nullptr;
    QLabel* userLabel = nullptr;
    QComboBox* photosetBox = nullptr;
    QLineEdit* tagsEdit = nullptr;
    QCheckBox* autoTagBox = nullptr;
    QCheckBox* publicBox = nullptr;
    QCheckBox* friendsBox = nullptr;
    QCheckBox* familyBox = nullptr;
    QCheckBox* groupBox = nullptr;
    QPushButton* uploadButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* changeButton = nullptr;
    QLabel* progressLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    int rendersDone = 0;
    int uploadsDone = 0;
    int checkTokenId = 0;
    int getFrobId = -2;
    int getTokenId = -2;
    int uploadId = 0;
    int createSetId = 0;
    int groupAddId = 0;
    int addPhotoId = 0;
    int setListId = 0;
    int groupListId = 0;
    QString photosetId;
    QList<QtfPhoto> uploadQueue;
    QString currentUploadFile;
    QStringList photosetQueue;
    QStringList groupQueue;
    QComboBox* sizeBox = nullptr;
    bool cancelled = false;
    QString uploadErrors;
    QString groupId;
    QLabel* joinGroupLabel = nullptr;
    bool pollingGroups = false;
    QString autoTag;
    QLabel* othersLabel = nullptr;
    QLabel* doneLinkLabel = nullptr;
    QLabel* waitLabel = nullptr;
    QLabel* doneLabel = nullptr;
    QList<int> images;

    // The run: its private folder, whether the organising phase began, requests in flight of
    // the set and group steps (so that "Done" waits for the last of them), and the end.
    std::unique_ptr<QTemporaryDir> m_runFolder;
    QString m_folder; // its path, where OutputFile names the files
    bool m_organizing = false;
    bool m_setRequestInFlight = false;
    bool m_groupRequestInFlight = false;
    bool m_allDone = false;
    bool m_inCancel = false;
};
