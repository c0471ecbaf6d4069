/*
 * Signs the user in to Flickr, renders the chosen images into a private temporary folder, uploads
 * them one at a time, then adds them to a photo set and the group pool. The constructor schedules
 * Authenticate, which either checks a stored token or runs the browser sign-in (getFrob, then
 * getToken, then a check of the new token). Every reply arrives in requestFinished and is
 * dispatched by comparing its id with the id fields, which are reset when their request ends. The
 * progress bar first counts 200 per image (render plus upload). Once it is full, the bar restarts
 * to count the set and group requests, and AllDone turns Cancel into Close. The cancelled flag
 * stops any further queuing.
 */
#include "online/upload/ToFlickrDialog.h"

#include "online/upload/TokenStore.h"

#include "filter/IHostAdapter.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/SettingsKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Settings of the group "Flickr" (the token is kept apart, see TokenStore.h).
const char* const kUserNameKey = "username";
// Read only to move an old token into the token store; the key is then removed from the settings.
const char* const kLegacyTokenKey = "token";
const char* const kPhotosetKey = "Photoset";
const char* const kTagsKey = "tags";
const char* const kPublicKey = "Public";
const char* const kFriendsKey = "Friends";
const char* const kFamilyKey = "Family";
const char* const kAddToGroupKey = "AddToOurGroup";
const char* const kAddOurTagKey = "AddOurTag";
const char* const kResizeIndexKey = "resizeIndex";

// Interval between membership checks while polling, which starts after the join page is opened.
constexpr int kGroupPollMs = 2000;

// Presenter used when the services supply none. It runs a modal message box and returns the button
// that ended it.
class MessageBoxPresenter : public IMessagePresenter
{
public:
    QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons) override
    {
        QMessageBox box(icon, title, text, buttons, parent);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
};

// The settings store opened at the group "Flickr".
struct FlickrSettings : QSettings
{
    // Each instance starts inside the group, so a temporary such as FlickrSettings().value(key)
    // reads one key of that group.
    FlickrSettings() { beginGroup(QLatin1String(FLICKR_GROUP)); }
};

QString productName()
{
    return ProductInfo::Current().GetProductName();
}

QLabel* rightAligned(const QString& text, QWidget* parent, Qt::Alignment extra = {})
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | extra);
    return label;
}

QString linkText(const QString& href, const QString& text)
{
    // Both the address and the text are HTML-escaped, so a group id or translated text containing
    // '<' or '"' cannot break the label's rich-text markup.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

// The index into this table is what "resizeIndex" stores, so reordering the entries changes what
// saved choices mean. longestSide -1 means the image is uploaded at its original size.
const ToFlickrDialog::OutputSize ToFlickrDialog::kOutputSizes[4] = {
    {QT_TRANSLATE_NOOP("ToFlickrDialog", "Original"), -1},
    {QT_TRANSLATE_NOOP("ToFlickrDialog", "Large (1600 pixels long)"), 1600},
    {QT_TRANSLATE_NOOP("ToFlickrDialog", "Medium (640 pixels long)"), 640},
    {QT_TRANSLATE_NOOP("ToFlickrDialog", "Small (320 pixels long)"), 320},
};

QList<int> ToFlickrDialog::ImagesToUpload(IHostAdapter* adapter, const QList<int>& selectedIds)
{
    // In launch mode 3 every id the adapter holds is uploaded, whatever was selected. With no
    // adapter, or in any other mode, the selection is uploaded.
    if (adapter && adapter->launchMode() == 3)
        return adapter->GetAllIDs();
    return selectedIds;
}

int ToFlickrDialog::RunForSelection(const QList<int>& selectedIds, Services services)
{
    const QList<int> images = ImagesToUpload(services.adapter, selectedIds);
    // The dialog's parent is whichever window is active, and may be null; the return value is
    // QDialog's result code.
    ToFlickrDialog dialog(QApplication::activeWindow(), images, std::move(services));
    return dialog.exec();
}

ToFlickrDialog::ToFlickrDialog(QWidget* parent, const QList<int>& imageIds, Services services)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
    , m_services(std::move(services))
    , images(imageIds)
{
    // The presenter is set first, because Ask dereferences it and the constructor itself may ask.
    if (!m_services.presenter)
        m_services.presenter = std::make_shared<MessageBoxPresenter>();
    setWindowTitle(productName() + tr(": Upload to Flickr"));
    // An empty API key or secret gives a form with only a Close button. The client, token store
    // and upload widgets then stay unset, which is why later code checks m_configured or flickr.
    m_configured = !m_services.apiKey.isEmpty() && !m_services.apiSecret.isEmpty();
    if (!m_configured) {
        BuildNotConfigured();
        return;
    }
    if (!m_services.tokenStore)
        m_services.tokenStore = ChooseTokenStore();

    // A token that an earlier version left in the settings file moves to the private store.
    {
        FlickrSettings settings;
        const QString legacy = settings.value(QLatin1String(kLegacyTokenKey)).toString();
        // The key's presence is tested apart from its value, so an empty legacy token is removed
        // as well. A non-empty one is copied only when the store is empty, so a token already in
        // the store is kept.
        if (settings.contains(QLatin1String(kLegacyTokenKey))) {
            if (!legacy.isEmpty() && m_services.tokenStore->Read().isEmpty())
                m_services.tokenStore->Write(legacy);
            settings.remove(QLatin1String(kLegacyTokenKey));
        }
    }

    // The client is a child of the dialog and goes with it.
    flickr = new QtFlickr(m_services.apiKey, m_services.apiSecret, m_services.addresses, this);
    connect(flickr, &QtFlickr::requestFinished, this, &ToFlickrDialog::requestFinished);

    if (!m_services.tokenStore->Read().isEmpty()) {
        // Deferred to the event loop, so the reply handlers can rely on BuildForm's widgets, which
        // are created after this point but before exec starts the loop.
        QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
    } else {
        // With no stored token the question is asked at once, parented to the dialog's parent
        // because the dialog itself is not shown yet.
        const QMessageBox::StandardButton answer =
            Ask(parentWidget(), QMessageBox::Question, tr("Authorize for Flickr Access"),
                tr("You need to authorize this product on Flickr so it can upload your photos.\n"
                   "Press OK to launch the authorization or Cancel to go back."),
                QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Ok)
            QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
        else
            QTimer::singleShot(0, this, &ToFlickrDialog::reject);
    }

    BuildForm();
    // Copied after BuildForm; the form's links read m_services.groupId directly.
    groupId = m_services.groupId;
    connect(flickr, &QtFlickr::uploadProgress, this, &ToFlickrDialog::uploadUpdateSlot);
}

void ToFlickrDialog::BuildNotConfigured()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* text = new QLabel(tr("Flickr uploads are not configured for this installation."), this);
    text->setObjectName(QStringLiteral("notConfiguredLabel"));
    text->setWordWrap(true);
    layout->addWidget(text);
    cancelButton = new QPushButton(tr("Close"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setDefault(true);
    // The Close button goes straight to QDialog::reject; the reject override also passes through
    // at once for this form.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(cancelButton, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ToFlickrDialog::BuildForm()
{
    FlickrSettings settings;
    grid = new QGridLayout;
    grid->setVerticalSpacing(20);

    // Row 0: who is signed in.
    grid->addWidget(rightAligned(tr("Welcome:"), this), 0, 0);
    auto* userRow = new QHBoxLayout;
    // Placeholder text until a sign-in sets the user name.
    userLabel = new QLabel(tr("Hello      "), this);
    userLabel->setObjectName(QStringLiteral("userLabel"));
    changeButton = new QPushButton(tr("Change"), this);
    changeButton->setObjectName(QStringLiteral("changeButton"));
    changeButton->setAutoDefault(false);
    connect(changeButton, &QPushButton::clicked, this, &ToFlickrDialog::ChangeUser);
    userRow->addWidget(userLabel);
    userRow->addSpacing(10);
    userRow->addWidget(changeButton);
    userRow->addStretch();
    grid->addLayout(userRow, 0, 1);

    // Row 2: the photo set.
    grid->addWidget(rightAligned(tr("Photoset:"), this), 2, 0);
    photosetBox = new QComboBox(this);
    photosetBox->setObjectName(QStringLiteral("photosetBox"));
    photosetBox->setEditable(true);
    // Names typed in the box are not added as items. ProcessAndUpload treats typed text that
    // matches no item as the title of a new set.
    photosetBox->setInsertPolicy(QComboBox::NoInsert);
    photosetBox->setEditText(tr("Photoset"));
    grid->addWidget(photosetBox, 2, 1);

    // Row 3: who may see the photos, and the group pool.
    grid->addWidget(rightAligned(tr("Permission:"), this, Qt::AlignTop), 3, 0);
    auto* permissions = new QVBoxLayout;
    auto* visibility = new QHBoxLayout;
    publicBox = new QCheckBox(tr("Public"), this);
    publicBox->setObjectName(QStringLiteral("publicBox"));
    friendsBox = new QCheckBox(tr("Friends"), this);
    friendsBox->setObjectName(QStringLiteral("friendsBox"));
    familyBox = new QCheckBox(tr("Family"), this);
    familyBox->setObjectName(QStringLiteral("familyBox"));
    visibility->addWidget(publicBox);
    visibility->addSpacing(20);
    visibility->addWidget(friendsBox);
    visibility->addSpacing(20);
    visibility->addWidget(familyBox);
    visibility->addStretch();
    permissions->addLayout(visibility);
    groupBox = new QCheckBox(tr("Add to %1 group pool").arg(productName()), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setToolTip(tr("Add your photos to the %1 group pool").arg(productName()));
    // The group checkbox and the join link both start hidden; getGroupListDone shows exactly one
    // of them once membership is known.
    groupBox->hide();
    permissions->addWidget(groupBox);
    joinGroupLabel = new QLabel(this);
    joinGroupLabel->setObjectName(QStringLiteral("joinGroupLabel"));
    joinGroupLabel->setTextFormat(Qt::RichText);
    joinGroupLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    joinGroupLabel->setText(tr("Share your pictures! ") +
                            linkText(SiteLink(QStringLiteral("/groups/%1/").arg(m_services.groupId)), tr("Join our Group!")));
    joinGroupLabel->hide();
    // The join link goes through launchGroupPage rather than opening by itself, so that the
    // membership polling starts.
    connect(joinGroupLabel, &QLabel::linkActivated, this, &ToFlickrDialog::launchGroupPage);
    permissions->addWidget(joinGroupLabel);
    grid->addLayout(permissions, 3, 1);

    // Row 4: the size.
    grid->addWidget(rightAligned(tr("Size:"), this), 4, 0);
    sizeBox = new QComboBox(this);
    sizeBox->setObjectName(QStringLiteral("sizeBox"));
    for (const OutputSize& size : kOutputSizes)
        sizeBox->addItem(tr(size.text), size.longestSide);
    const int resizeIndex = settings.value(QLatin1String(kResizeIndexKey), 2).toInt();
    // A stored index outside 0..3 falls back to 2, the medium size, which is also the default.
    sizeBox->setCurrentIndex(resizeIndex >= 0 && resizeIndex < 4 ? resizeIndex : 2);
    sizeBox->setSizePolicy(QSizePolicy::Maximum, sizeBox->sizePolicy().verticalPolicy());
    grid->addWidget(sizeBox, 4, 1);

    // Row 5: tags.
    grid->addWidget(rightAligned(tr("Tag:"), this), 5, 0);
    auto* tagsRow = new QHBoxLayout;
    tagsEdit = new QLineEdit(settings.value(QLatin1String(kTagsKey)).toString(), this);
    tagsEdit->setObjectName(QStringLiteral("tagsEdit"));
    autoTagBox = new QCheckBox(tr("Auto"), this);
    autoTagBox->setObjectName(QStringLiteral("autoTagBox"));
    autoTagBox->setChecked(settings.value(QLatin1String(kAddOurTagKey), true).toBool());
    autoTagBox->setToolTip(tr("Tag your pictures with \"%1\"").arg(productName()));
    tagsRow->addWidget(tagsEdit);
    tagsRow->addWidget(autoTagBox);
    grid->addLayout(tagsRow, 5, 1);

    // Row 6: the buttons.
    auto* buttons = new QHBoxLayout;
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setDefault(true);
    // Cancel runs cancelUpload until AllDone reconnects it to accept.
    connect(cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::cancelUpload);
    uploadButton = new QPushButton(tr("Upload"), this);
    uploadButton->setObjectName(QStringLiteral("uploadButton"));
    // Stays disabled until checkTokenDone confirms write permission.
    uploadButton->setEnabled(false);
    connect(uploadButton, &QPushButton::clicked, this, &ToFlickrDialog::ProcessAndUpload);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(uploadButton);
    grid->addLayout(buttons, 6, 1);

    // Rows 7 to 9: shown while working and when done.
    waitLabel = rightAligned(tr("While you\n  wait..."), this);
    waitLabel->setObjectName(QStringLiteral("waitLabel"));
    waitLabel->hide();
    grid->addWidget(waitLabel, 7, 0);
    othersLabel = new QLabel(linkText(SiteLink(QStringLiteral("/groups/%1/pool/").arg(m_services.groupId)),
                                      tr("See what others are doing!")),
                             this);
    othersLabel->setObjectName(QStringLiteral("othersLabel"));
    // This link opens in the browser on its own and leaves the dialog open, unlike the done link,
    // which goes through linkClicked.
    othersLabel->setOpenExternalLinks(true);
    othersLabel->hide();
    grid->addWidget(othersLabel, 7, 1);
    doneLabel = rightAligned(tr("All done!"), this);
    doneLabel->setObjectName(QStringLiteral("doneLabel"));
    doneLabel->hide();
    grid->addWidget(doneLabel, 8, 0);
    doneLinkLabel = new QLabel(linkText(SiteLink(QStringLiteral("/")), tr("Click here to see your pictures in Flickr!")), this);
    doneLinkLabel->setObjectName(QStringLiteral("doneLinkLabel"));
    doneLinkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    doneLinkLabel->hide();
    connect(doneLinkLabel, &QLabel::linkActivated, this, &ToFlickrDialog::linkClicked);
    grid->addWidget(doneLinkLabel, 8, 1);
    progressLabel = rightAligned(tr("Progress:"), this);
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLabel->hide();
    grid->addWidget(progressLabel, 9, 0);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->hide();
    grid->addWidget(progressBar, 9, 1);

    // Defaults on a first run: public on, family and friends off, group pool on. The auto tag, set
    // above, also defaults to on.
    publicBox->setChecked(settings.value(QLatin1String(kPublicKey), true).toBool());
    familyBox->setChecked(settings.value(QLatin1String(kFamilyKey), false).toBool());
    friendsBox->setChecked(settings.value(QLatin1String(kFriendsKey), false).toBool());
    groupBox->setChecked(settings.value(QLatin1String(kAddToGroupKey), true).toBool());

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    const QPixmap header(QStringLiteral(":/Flickr-header.png"));
    // The header picture is optional; a missing resource simply leaves it out.
    if (!header.isNull()) {
        auto* picture = new QLabel(this);
        picture->setPixmap(header);
        layout->addWidget(picture, 0, Qt::AlignHCenter);
    }
    layout->addLayout(grid);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

ToFlickrDialog::~ToFlickrDialog()
{
    // The form's widgets exist only when configured, so only then are the choices saved. The set
    // name saved is the box's text, which includes a typed, unlisted name.
    if (m_configured) {
        FlickrSettings settings;
        settings.setValue(QLatin1String(kFamilyKey), familyBox->isChecked());
        settings.setValue(QLatin1String(kFriendsKey), friendsBox->isChecked());
        settings.setValue(QLatin1String(kPublicKey), publicBox->isChecked());
        settings.setValue(QLatin1String(kAddOurTagKey), autoTagBox->isChecked());
        settings.setValue(QLatin1String(kAddToGroupKey), groupBox->isChecked());
        settings.setValue(QLatin1String(kResizeIndexKey), sizeBox->currentIndex());
        settings.setValue(QLatin1String(kPhotosetKey), photosetBox->currentText());
    }
    // Errors collected during a run are shown only now, after the dialog has closed, parented to
    // its parent.
    if (!uploadErrors.isEmpty())
        Ask(parentWidget(), QMessageBox::Information, productName() + tr(": Upload Errors"), uploadErrors,
            QMessageBox::Ok);
    // Replies still in flight go with the client; the run's folder with its files goes too.
    if (flickr)
        flickr->disconnect(this);
    m_runFolder.reset();
}

QMessageBox::StandardButton ToFlickrDialog::Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons)
{
    return m_services.presenter->Show(parent, icon, title, text, buttons);
}

int ToFlickrDialog::LaunchMode() const
{
    // With no adapter the mode is taken as 1.
    return m_services.adapter ? m_services.adapter->launchMode() : 1;
}

QString ToFlickrDialog::SiteLink(const QString& path) const
{
    // The path is absolute, so it replaces any path of the site address but keeps its scheme, host
    // and port. For example, "/groups/ID/pool/" against a test server's base stays on that server.
    return m_services.addresses.site.resolved(QUrl(path)).toString();
}

QString ToFlickrDialog::RunFolder() const
{
    // Empty when no run folder exists, before a run or after cancel or completion.
    return m_runFolder ? m_runFolder->path() : QString();
}

// --- sign-in -------------------------------------------------------------------------------------

void ToFlickrDialog::Authenticate()
{
    // Returns quietly for the unconfigured form, which has no client. A stored token is verified
    // with checkToken, whose reply's "perms" tag checkTokenDone reads. Without a token, sign-in
    // starts with getFrob.
    if (!flickr)
        return;
    const QString token = m_services.tokenStore->Read();
    if (!token.isEmpty()) {
        flickr->setToken(token);
        checkTokenId = flickr->get(QtfMethod(QStringLiteral("flickr.auth.checkToken")), QtfRequest({{"perms", ""}}));
    } else {
        getFrobId = flickr->get(QtfMethod(QStringLiteral("flickr.auth.getFrob")), QtfRequest({{"frob", ""}}));
    }
}

void ToFlickrDialog::ChangeUser()
{
    // Forgets the user name, the stored token and the client's token, so that Authenticate finds
    // no token and restarts the browser sign-in. Reached from the Change button and from retrying
    // after a failed check.
    FlickrSettings settings;
    settings.remove(QLatin1String(kUserNameKey));
    m_services.tokenStore->Remove();
    flickr->setToken(QString());
    Authenticate();
}

void ToFlickrDialog::requestFinished(int reqId, QtfResponse data, QtfError err, void* userData)
{
    (void)userData;
    // A reply whose id matches no field, such as one that arrives after cancelUpload zeroed the
    // upload ids, is ignored. createSetId -1 marks an existing set and never matches a request.
    if (reqId == uploadId)
        photoUploadFinished(err, data);
    else if (reqId == createSetId)
        createSetDone(err, data);
    else if (reqId == addPhotoId)
        AddtoPhotosetPump(); // its error is not looked at
    else if (reqId == getFrobId)
        frobDone(err, data);
    else if (reqId == getTokenId)
        tokenDone(err, data);
    else if (reqId == checkTokenId)
        checkTokenDone(err, data);
    else if (reqId == setListId)
        getPhotoSetListDone(err, data);
    else if (reqId == groupListId)
        getGroupListDone(err, data);
    else if (reqId == groupAddId)
        groupAddDone();
}

void ToFlickrDialog::frobDone(const QtfError& err, const QtfResponse& data)
{
    // Set to -2 once its reply has arrived. An error shows a message and rejects, which goes
    // through cancelUpload.
    getFrobId = -2;
    if (err.code != 0) {
        Ask(this, QMessageBox::Critical, tr("Error in Flickr Upload"),
            tr("There has been an error connecting to the Flickr servers.") + QString(66, QLatin1Char(' ')) +
                tr("Error from Flickr : %1.\n Please try again and contact support if the problem persists.\n")
                    .arg(err.message),
            QMessageBox::Ok);
        reject();
        return;
    }
    const QString frob = data.tags.value(QStringLiteral("frob")).text;
    // The browser opens for the user to grant write access; the modal question that follows waits
    // until the user has done so in the browser.
    QDesktopServices::openUrl(flickr->authorizationUrl(frob, QStringLiteral("write")));
    const QMessageBox::StandardButton answer =
        Ask(this, QMessageBox::NoIcon, QString(),
            tr("Press Ok button when you have completed authorization through web browser"), QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return; // idle without a user; "Change" starts again
    // The token is requested with the same frob the browser page was opened for.
    getTokenId = flickr->get(QtfMethod(QStringLiteral("flickr.auth.getToken"), {{QStringLiteral("frob"), frob}}),
                             QtfRequest({{"token", ""}, {"user", "username,fullname"}}));
}

void ToFlickrDialog::tokenDone(const QtfError& err, const QtfResponse& data)
{
    // A failure is reported the same way as in frobDone and ends the dialog.
    getTokenId = -2;
    if (err.code != 0) {
        Ask(this, QMessageBox::Critical, tr("Error in Flickr Upload"),
            tr("There has been an error authenticating to the Flickr servers.") + QString(67, QLatin1Char(' ')) +
                tr("Error from Flickr : %1.\n Please try again and contact support if the problem persists.\n")
                    .arg(err.message),
            QMessageBox::Ok);
        reject();
        return;
    }
    const QString token = data.tags.value(QStringLiteral("token")).text.trimmed();
    const QString user = data.tags.value(QStringLiteral("user")).attributes.value(QStringLiteral("username"));
    flickr->setToken(token);
    FlickrSettings().setValue(QLatin1String(kUserNameKey), user);
    // The new token is stored, and Authenticate runs again on a stored token, so a fresh token
    // goes through the same checkToken verification before Upload is enabled.
    m_services.tokenStore->Write(token);
    userLabel->setText(user);
    QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
}

void ToFlickrDialog::checkTokenDone(const QtfError& err, const QtfResponse& data)
{
    // The check fails on an error reply, or when "perms" lacks "write" (a case-sensitive substring
    // test).
    checkTokenId = 0;
    QString failure;
    if (err.code != 0)
        failure = err.message;
    else if (!data.tags.value(QStringLiteral("perms")).text.contains(QLatin1String("write"), Qt::CaseSensitive))
        failure = tr("Not authorized to write.");
    if (!failure.isEmpty()) {
        const QMessageBox::StandardButton answer =
            Ask(this, QMessageBox::Information, ProductInfo::Current().GetFullProductName(),
                tr("Failed to authenticate with Flickr.\n\n Message From Flickr: %1\nDo you want to try again?").arg(failure),
                QMessageBox::Yes | QMessageBox::No);
        // Both answers are deferred, so this handler returns before ChangeUser restarts sign-in or
        // reject closes the dialog.
        if (answer == QMessageBox::Yes)
            QTimer::singleShot(0, this, &ToFlickrDialog::ChangeUser);
        else
            QTimer::singleShot(0, this, &ToFlickrDialog::reject);
        return;
    }
    flickr->setToken(m_services.tokenStore->Read());
    userLabel->setText(FlickrSettings().value(QLatin1String(kUserNameKey)).toString());
    // Success unlocks Upload and asks for the user's photo sets and groups, which fill the form.
    uploadButton->setEnabled(true);
    uploadButton->setDefault(true);
    setListId = flickr->get(QtfMethod(QStringLiteral("flickr.photosets.getList")),
                            QtfRequest({{"photoset", "id"}, {"title", ""}}));
    RequestGroupList();
}

void ToFlickrDialog::getPhotoSetListDone(QtfError err, QtfResponse data)
{
    // On an error the box keeps the text it had.
    setListId = 0;
    if (err.code != 0)
        return;
    // Within one name the entries run most recent first: putting each at the front gives the
    // reply's order.
    QStringList titles;
    QStringList ids;
    for (auto it = data.tags.cbegin(); it != data.tags.cend(); ++it) {
        if (it.key() == QLatin1String("title"))
            titles.prepend(it->text);
        else if (it.key() == QLatin1String("photoset"))
            ids.prepend(it->attributes.value(QStringLiteral("id")));
    }
    // If the title and id counts differ, no items are added, but the stored name is still restored
    // below.
    if (titles.size() == ids.size()) {
        for (int i = 0; i < titles.size(); ++i)
            photosetBox->addItem(titles[i], ids[i]);
        photosetBox->setCurrentIndex(-1);
    }
    const QString stored = FlickrSettings().value(QLatin1String(kPhotosetKey)).toString();
    // The stored set name is selected when it is listed, and otherwise left as edit text. When
    // nothing is stored, the edit text becomes empty, replacing the "Photoset" placeholder, so
    // uploads go to no set unless the user types a name.
    photosetBox->setCurrentIndex(photosetBox->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive));
    photosetBox->setEditText(stored);
}

void ToFlickrDialog::RequestGroupList()
{
    // Asks for the groups whose pools the user can add to; getGroupListDone reads each group's
    // nsid.
    if (flickr)
        groupListId = flickr->get(QtfMethod(QStringLiteral("flickr.groups.pools.getGroups")),
                                  QtfRequest({{"group", "nsid"}}));
}

void ToFlickrDialog::getGroupListDone(QtfError err, QtfResponse data)
{
    groupListId = 0;
    if (err.code != 0)
        return;
    // The user counts as a member only if some group's nsid equals groupId; an empty groupId never
    // matches.
    bool member = false;
    for (const QtfTag& group : data.tags.values(QStringLiteral("group")))
        if (!groupId.isEmpty() && group.attributes.value(QStringLiteral("nsid")) == groupId)
            member = true;
    if (member)
        pollingGroups = false;
    groupBox->setVisible(member);
    joinGroupLabel->setVisible(!member);
    // Polling repeats every kGroupPollMs while pollingGroups is set, which only launchGroupPage
    // does. It stops once membership is seen, or at the first error reply, which returns before
    // rescheduling.
    if (pollingGroups)
        QTimer::singleShot(kGroupPollMs, this, &ToFlickrDialog::RequestGroupList);
}

void ToFlickrDialog::launchGroupPage(const QString& link)
{
    QDesktopServices::openUrl(QUrl(link));
    // Opening the join page starts polling, so the group checkbox appears once the user has joined
    // in the browser.
    pollingGroups = true;
    QTimer::singleShot(kGroupPollMs, this, &ToFlickrDialog::RequestGroupList);
}

void ToFlickrDialog::linkClicked(const QString& link)
{
    QDesktopServices::openUrl(QUrl(link));
    // The done link opens Flickr and closes the dialog as accepted.
    accept();
}

// --- closing -------------------------------------------------------------------------------------

void ToFlickrDialog::closeEvent(QCloseEvent* event)
{
    // Closing the window always goes through cancelUpload, even for the unconfigured form, where
    // reject would have gone straight through. The dialog is closed by the QDialog::reject inside
    // it, and the event itself is ignored.
    cancelUpload();
    event->ignore();
}

void ToFlickrDialog::reject()
{
    // Escape and the sign-in error paths all end up here. The unconfigured form, or a call while
    // m_inCancel is set, goes straight to the base class.
    if (m_inCancel || !m_configured) {
        QDialog::reject();
        return;
    }
    cancelUpload();
}

void ToFlickrDialog::cancelUpload()
{
    // These widgets are absent on the unconfigured form, which closeEvent also brings here.
    if (progressLabel)
        progressLabel->hide();
    if (progressBar)
        progressBar->hide();
    // After this, ImageWritten, UploadNextPhoto, AddToPhotoSet, AddToOurGroup, UpdateProgress and
    // AllDone do nothing further. The zeroed upload, set and group ids make late replies match
    // nothing in requestFinished.
    cancelled = true;
    photosetId.clear();
    addPhotoId = createSetId = uploadId = 0;
    groupAddId = 0;
    photosetQueue.clear();
    groupQueue.clear();
    uploadQueue.clear();
    uploadsDone = rendersDone = 0;
    // Uploads in flight carry their bodies in memory: the files can go now.
    m_runFolder.reset();
    m_folder.clear();
    m_inCancel = true;
    QDialog::reject();
    m_inCancel = false;
}

// --- the run -------------------------------------------------------------------------------------

void ToFlickrDialog::ProcessAndUpload()
{
    // Resets every piece of run state first, so that nothing from an earlier run affects this one.
    if (!m_configured)
        return;
    uploadErrors.clear();
    uploadsDone = rendersDone = 0;
    cancelled = false;
    addPhotoId = createSetId = uploadId = 0;
    photosetId.clear();
    m_organizing = m_allDone = false;
    m_setRequestInFlight = m_groupRequestInFlight = false;

    othersLabel->show();
    waitLabel->show();

    // The trimmed title is written back. An exact match with a listed set selects that set's id
    // and sets createSetId to -1, so photos are added to it directly. Otherwise createSetId stays
    // 0, and the first uploaded photo becomes the primary photo of a new set. For example, "  Trip
    // " becomes "Trip" and, if "Trip" is listed, its id is used.
    const QString title = photosetBox->currentText().trimmed();
    photosetBox->setEditText(title);
    for (int i = 0; i < photosetBox->count(); ++i) {
        if (photosetBox->itemText(i) == title) {
            createSetId = -1;
            photosetId = photosetBox->itemData(i).toString();
            break;
        }
    }

    uploadButton->setEnabled(false);
    cancelButton->setDefault(true);

    // A private folder of this run (QTemporaryDir makes it 0700).
    m_runFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumivane-flickr-XXXXXX"));
    // Without a folder the run stops here; the error is shown when the dialog is destroyed.
    if (!m_runFolder->isValid()) {
        uploadErrors += tr("Unable to create a temporary folder for the upload.\n");
        m_runFolder.reset();
        return;
    }
    m_folder = m_runFolder->path();

    // With no renderer nothing further happens, and the bar stays hidden.
    if (m_services.renderer)
        m_services.renderer->RenderImages(images, *this);
}

void ToFlickrDialog::RendersBegin(const QStringList& fileNames)
{
    rendersDone = uploadsDone = 0;
    progressLabel->show();
    progressBar->show();
    progressBar->reset();
    // Each image is worth 100 when rendered and 100 when its upload ends, so 3 files give a
    // maximum of 600. The run counts as complete when the bar reaches that value.
    progressBar->setMaximum(200 * static_cast<int>(fileNames.size()));
    progressBar->setMinimum(0);
    progressBar->setFormat(tr("Uploading : %p%"));
    // Quoted, so a product name containing spaces stays one tag.
    autoTag = QStringLiteral("\"%1\"").arg(productName());
}

void ToFlickrDialog::ImageNotRead()
{
    // The renderer skips an image it cannot read without handing it back: it counts here, render
    // and upload share, with the error line the reader left.
    rendersDone += 1;
    uploadsDone += 1;
    // Both counters are raised so that the bar can still reach its maximum and end the run.
    UpdateProgress(0.0);
    AllUploadsMaybeDone();
}

int ToFlickrDialog::GetOutputLength() const
{
    // Item data from kOutputSizes: -1 for the original size, otherwise the longest side in pixels.
    return sizeBox->currentData().toInt();
}

QString ToFlickrDialog::OutputFile(const QString& sourcePath, int position)
{
    // One sub-folder per image of the run: files of sources with equal names never meet, the
    // upload keeps the source's own name, and nothing outside the run's folder is touched.
    const QFileInfo source(sourcePath);
    // Positions are zero-based, so the first image goes to sub-folder "1".
    const QString imageFolder = m_folder + QLatin1Char('/') + QString::number(position + 1);
    QDir().mkpath(imageFolder);
    // baseName stops at the first dot and completeSuffix takes the rest, so "a.b.tif" gives "a"
    // and "b.tif". In launch mode 3, or without a suffix, the extension is "jpg".
    const QString baseName = source.baseName().isEmpty() ? QStringLiteral("image") : source.baseName();
    const QString extension = LaunchMode() == 3 || source.completeSuffix().isEmpty() ? QStringLiteral("jpg")
                                                                                      : source.completeSuffix();
    QString path = imageFolder + QLatin1Char('/') + baseName + QLatin1Char('.') + extension;
    // A taken name gets a number from 2 upward; if "photo.jpg" exists, the path becomes
    // "photo2.jpg", then "photo3.jpg".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = imageFolder + QLatin1Char('/') + baseName + QString::number(n) + QLatin1Char('.') + extension;
    return path;
}

void ToFlickrDialog::ImageWritten(const QString& writtenFile)
{
    if (cancelled)
        return; // nothing is uploaded after a cancel
    // An empty path means the image was not written.
    if (!writtenFile.isEmpty()) {
        QtfPhoto photo;
        photo.filePath = writtenFile;
        QString tags = tagsEdit->text();
        // The auto tag is added after the user's tags with a space between them. Each visibility
        // flag is sent as "1" or "0".
        if (autoTagBox->isChecked())
            tags += QLatin1Char(' ') + autoTag;
        photo.arguments.insert(QStringLiteral("tags"), tags);
        photo.arguments.insert(QStringLiteral("is_public"), publicBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        photo.arguments.insert(QStringLiteral("is_family"), familyBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        photo.arguments.insert(QStringLiteral("is_friend"), friendsBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        uploadQueue.append(photo);
        // Queues the photo; UploadNextPhoto starts it only when no upload is in flight, so uploads
        // run one after another.
        UploadNextPhoto();
    } else {
        // Nothing to upload for this image: its upload share counts as done, its error line stays.
        ++uploadsDone;
    }
    ++rendersDone;
    UpdateProgress(0.0);
    AllUploadsMaybeDone();
}

void ToFlickrDialog::UpdateProgress(double fraction)
{
    if (cancelled || m_organizing)
        return;
    // Value = 100 × (rendersDone + uploadsDone) + 100 × fraction of the current upload. For
    // example, with 2 images, both rendered, one uploaded and the other half-sent, the value is
    // 100 × 3 + 50 = 350 of 400. While organizing, the bar counts requests instead, so updates are
    // skipped.
    progressBar->setValue(static_cast<int>(fraction * 100.0 + (rendersDone + uploadsDone) * 100.0));
}

void ToFlickrDialog::uploadUpdateSlot(int percent)
{
    // Negative percentages from the client are ignored.
    if (percent >= 0)
        UpdateProgress(percent / 100.0);
}

void ToFlickrDialog::UploadNextPhoto()
{
    if (cancelled || uploadQueue.isEmpty() || uploadId != 0)
        return;
    const QtfPhoto photo = uploadQueue.takeFirst();
    // The path is kept for the error line and for deleting the file once the reply arrives.
    currentUploadFile = photo.filePath;
    uploadId = flickr->upload(photo, QtfRequest({{"photoid", ""}}));
}

void ToFlickrDialog::photoUploadFinished(const QtfError& err, const QtfResponse& data)
{
    if (err.code != 0) {
        // A failed upload is recorded under its file name and still counts as done, so the run can
        // finish.
        uploadErrors += tr("Failed to upload photo %1. %2\n").arg(QFileInfo(currentUploadFile).fileName(), err.message);
    } else {
        const QString id = data.tags.value(QStringLiteral("photoid")).text.trimmed();
        if (!id.isEmpty()) {
            // A photo is queued for the pool only when the checkbox is shown, which requires
            // membership, and checked. Every uploaded id is offered to the set, and AddToPhotoSet
            // ignores it when no set is named. A reply with no id is counted but neither added to
            // the set nor to the pool.
            if (!groupBox->isHidden() && groupBox->isChecked())
                groupQueue.append(id);
            AddToPhotoSet(id);
        }
    }
    ++uploadsDone;
    UpdateProgress(0.0);
    // The rendered file is deleted once its upload has ended, whatever the result.
    QFile::remove(currentUploadFile);
    uploadId = 0;
    currentUploadFile.clear();
    UploadNextPhoto();
    AllUploadsMaybeDone();
}

void ToFlickrDialog::AllUploadsMaybeDone()
{
    // Runs only once the bar is full; before RendersBegin the maximum is 0, so nothing fires
    // early.
    if (cancelled || m_organizing || m_allDone || progressBar->maximum() == 0 ||
        progressBar->value() != progressBar->maximum())
        return;
    if (photosetQueue.isEmpty() && groupQueue.isEmpty()) {
        AllDone();
        return;
    }
    m_organizing = true;
    progressBar->setFormat(tr("Organizing %p%"));
    // The organizing phase counts one step per queued id. For example, 3 photos going both to a
    // new set and to the pool give a maximum of 6: the create request, which takes the first id as
    // the primary photo, plus two adds, plus three pool adds. The set and pool requests then run
    // in parallel, one of each at a time.
    progressBar->setMaximum(static_cast<int>(photosetQueue.size() + groupQueue.size()));
    progressBar->setMinimum(0);
    progressBar->setValue(0);
    AddToPhotoSet(QString());
    AddToOurGroup();
}

void ToFlickrDialog::AddToPhotoSet(const QString& photoId)
{
    // The title is read from the box at each call; when it is empty, photos go to no set.
    const QString title = photosetBox->currentText();
    if (title.isEmpty())
        return; // photos go to no set
    // A non-empty id is only queued; a call with an empty id sends the next set request.
    if (!photoId.isEmpty()) {
        photosetQueue.append(photoId);
        return;
    }
    if (photosetQueue.isEmpty() || cancelled)
        return;
    // The first request creates the set with the first queued id as its primary photo. Later ones
    // add one photo each, and only once the set id is known and no add is in flight.
    if (createSetId == 0) {
        const QString primary = photosetQueue.takeFirst();
        photosetId.clear();
        createSetId = flickr->post(QtfMethod(QStringLiteral("flickr.photosets.create"),
                                             {{QStringLiteral("title"), title}, {QStringLiteral("primary_photo_id"), primary}}),
                                   QtfRequest({{"photoset", "id"}}));
        m_setRequestInFlight = true;
    } else if (!photosetId.isEmpty() && addPhotoId == 0) {
        addPhotoId = flickr->post(QtfMethod(QStringLiteral("flickr.photosets.addPhoto"),
                                            {{QStringLiteral("photoset_id"), photosetId},
                                             {QStringLiteral("photo_id"), photosetQueue.takeFirst()}}),
                                  QtfRequest());
        m_setRequestInFlight = true;
    }
}

void ToFlickrDialog::createSetDone(const QtfError& err, const QtfResponse& data)
{
    // A failed create, or a reply without an id, drops the queued photos. createSetId stays
    // non-zero, so no second create is tried.
    if (err.code != 0) {
        uploadErrors += tr("Error creating %1 Photoset. %2\n").arg(photosetBox->currentText(), err.message);
        photosetQueue.clear();
    } else {
        const QString id = data.tags.value(QStringLiteral("photoset")).attributes.value(QStringLiteral("id"));
        if (!id.isEmpty())
            photosetId = id;
        else
            photosetQueue.clear();
    }
    AddtoPhotosetPump();
}

void ToFlickrDialog::AddtoPhotosetPump()
{
    // Counts one finished set request, whatever its outcome, then either sends the next or checks
    // whether organizing is done.
    m_setRequestInFlight = false;
    AddToProgress(1);
    if (photosetQueue.isEmpty()) {
        OrganizingMaybeDone();
        return;
    }
    addPhotoId = 0;
    AddToPhotoSet(QString());
}

void ToFlickrDialog::AddToOurGroup()
{
    if (cancelled || groupQueue.isEmpty() || !flickr)
        return;
    // One pool request at a time; groupAddDone sends the next. Its error is not looked at.
    groupAddId = flickr->post(QtfMethod(QStringLiteral("flickr.groups.pools.add"),
                                        {{QStringLiteral("photo_id"), groupQueue.takeFirst()},
                                         {QStringLiteral("group_id"), groupId}}),
                              QtfRequest());
    m_groupRequestInFlight = true;
}

void ToFlickrDialog::groupAddDone()
{
    m_groupRequestInFlight = false;
    AddToProgress(1);
    // Checked before the next request is sent: with ids still queued it does nothing, and the last
    // reply ends the run.
    OrganizingMaybeDone();
    AddToOurGroup();
}

void ToFlickrDialog::OrganizingMaybeDone()
{
    // "Done" waits for the last request of both steps, so the bar is full when it says so.
    if (photosetQueue.isEmpty() && groupQueue.isEmpty() && !m_setRequestInFlight && !m_groupRequestInFlight)
        AllDone();
}

void ToFlickrDialog::AddToProgress(int amount)
{
    progressBar->setValue(progressBar->value() + amount);
}

void ToFlickrDialog::AllDone()
{
    // Runs once per run and never after a cancel.
    if (m_allDone || cancelled)
        return;
    m_allDone = true;
    disconnect(cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::cancelUpload);
    // From now on the button reads Close and accepts the dialog, rather than going through
    // cancelUpload.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::accept);
    cancelButton->setText(tr("Close"));
    progressBar->setFormat(tr("Done"));
    doneLinkLabel->show();
    doneLabel->show();
    // The run's folder and any files left in it are removed, and the window is brought to the
    // front.
    m_runFolder.reset();
    activateWindow();
    raise();
}
