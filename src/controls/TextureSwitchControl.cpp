/*
 * A texture chooser: a button showing the current texture's thumbnail and name, and the popup grid
 * (TextureSwitchPopup) that opens from it. The popup owns the entries Scan found for one kind,
 * lists them with a category filter, and emits TextureSelected with addUndo false on hover (mouse
 * or arrow keys) and true on a click or Enter. After a click it marks the choice and fades out.
 * The control turns each entry into the layer text stored under its own key in the entry's preset
 * and re-emits it. Opening emits popupOpen, which becomes saveCurrentState, and a close without a
 * choice becomes restoreConfig.
 */
#include "controls/TextureSwitchControl.h"

#include "controls/TextureDef.h"
#include "controls/core/TWFontControl.h"
#include "filter/params/FilterParametersMap.h"
#include "resources/LumivaneResources.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyleOption>

#include <algorithm>

namespace {

// After the popup hides, MayOpen refuses to open it for this many milliseconds, so a press on the
// button that also closed the popup does not open it again at once.
constexpr int kReopenGuardMs = 301;
constexpr int kFadeMs = 150;

QFont Font12()
{
    QFont font = QApplication::font();
    font.setPointSize(12);
    return font;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
TextureSwitchPopup::TextureSwitchPopup(QWidget* parent, const QSize& size) : QDialog(parent, Qt::Popup)
{
    resize(size);
    setFocusPolicy(Qt::StrongFocus);
    // Starting the guard at construction also refuses an open within the first 301 ms.
    hiddenSince = Now();
    // The animation drives windowOpacity; its end hides the popup only after a fade-out.
    fadeAnimation = std::make_shared<QPropertyAnimation>(this, "windowOpacity");
    connect(fadeAnimation.get(), &QPropertyAnimation::finished, this, &TextureSwitchPopup::OnShowHideAnimationFinished);
}

TextureSwitchPopup::~TextureSwitchPopup()
{
    if (filterInstalled && filteredWindow)
        filteredWindow->removeEventFilter(this);
    qDeleteAll(textures);
}

qint64 TextureSwitchPopup::Now()
{
    // When Clock is set it supplies the time; otherwise a monotonic timer, started on the first
    // call and shared by all popups, gives milliseconds.
    if (Clock)
        return Clock();
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return monotonic.elapsed();
}

bool TextureSwitchPopup::MayOpen() const
{
    // Example: hidden at 1000 ms, a call at 1300 gives 300 < 301 and is refused; at 1301 it is
    // allowed.
    return !isOpen && Now() - hiddenSince >= kReopenGuardMs;
}

void TextureSwitchPopup::LoadTextures(const QString& folder, const QString& kind)
{
    // The control connects to TextureSelected before calling this, so its button shows the first
    // entry in name order; the popup owns the entries and frees them in its destructor.
    textures = TextureDef::Scan(folder, kind);
    if (!textures.isEmpty())
        emit TextureSelected(textures.first(), true);
}

void TextureSwitchPopup::DoSetup()
{
    // The widgets are built only once, on the first Show or GetRandomTexture.
    if (setupDone)
        return;
    auto* layout = new QHBoxLayout(this);
    categoryList = new QListWidget;
    categoryList->setObjectName(QStringLiteral("textureSwitchIconList"));
    categoryList->setFocusPolicy(Qt::NoFocus);  // the popup itself takes the keys
    categoryList->addItem(tr("All"));
    layout->addWidget(categoryList);

    const QFontMetrics metrics(Font12());
    int maxW = 0, maxH = 0;
    for (TextureDef* def : textures) {
        const QRect r = metrics.boundingRect(metrics.elidedText(def->name, Qt::ElideRight, 100));
        maxW = std::max(maxW, r.width());
        maxH = std::max(maxH, r.height());
    }
    // A cell is 120 wide unless the widest elided name reaches 100 px, then that width + 20; its
    // height is the name's height + 120 for the 100 px icon. Example: names up to 104 px wide and
    // 16 px high give 124 x 136.
    const QSize cell(maxW >= 100 ? maxW + 20 : 120, maxH + 120);

    textureList = new QListWidget;
    textureList->setObjectName(QStringLiteral("textureSwitchIconList"));
    // This leaves room for about 4.3 columns by 3.2 rows; a 124 x 136 cell gives 533 x 435.
    textureList->setMinimumSize(static_cast<int>(cell.width() * 4.3), static_cast<int>(cell.height() * 3.2));
    textureList->setViewMode(QListView::IconMode);
    textureList->setResizeMode(QListView::Fixed);
    textureList->setMovement(QListView::Snap);
    textureList->setGridSize(cell);
    textureList->setIconSize(QSize(100, 100));
    textureList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textureList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textureList->setFocusPolicy(Qt::NoFocus);
    textureList->setMouseTracking(true);
    connect(textureList, &QListWidget::itemClicked, this, &TextureSwitchPopup::OnItemClicked);
    connect(textureList, &QListWidget::itemEntered, this, &TextureSwitchPopup::OnListItemEntered);

    for (int i = 0; i < textures.size(); ++i) {
        TextureDef* def = textures[i];
        auto* item = new QListWidgetItem(textureList);
        item->setData(Qt::DecorationRole, def->Icon());
        item->setText(metrics.elidedText(def->name, Qt::ElideRight, 100));
        item->setToolTip(def->name);
        // Each row keeps its index into textures, so filtering and selection map rows back to
        // entries.
        item->setData(Qt::UserRole, i);
        // Entries without a category add none and are shown only under "All".
        if (!def->category.isEmpty() && !categories.contains(def->category))
            categories.append(def->category);
    }
    categories.sort(Qt::CaseSensitive);
    // The sorted categories follow "All", which stays in row 0.
    categoryList->addItems(categories);
    layout->addWidget(textureList, 2);
    connect(categoryList, &QListWidget::itemClicked, this, &TextureSwitchPopup::OnCategoryClicked);

    int widest = 0;
    for (const QString& category : categories)
        widest = std::max(widest, metrics.boundingRect(category).width());
    categoryList->setMinimumWidth(widest + 50);
    categoryList->setMaximumWidth(widest + 50);

    FilterByCategory(QString());
    categoryList->setCurrentRow(0);
    setupDone = true;
    // A texture chosen before the widgets existed is marked now.
    if (pendingTexture)
        SelectTexture(pendingTexture);
}

QPoint TextureSwitchPopup::Placement(const QPoint& a, const QPoint& b, const QSize& size, const QRect& r)
{
    const int W = size.width(), H = size.height();
    // x at x1 when the popup fits right of it, else ending at x2; y at y1 when it fits below,
    // else ending at y2. Fails when the fallback leaves the area.
    auto attempt = [&](int x1, int x2, int y1, int y2, QPoint& out) {
        bool failed = false;
        int x = x1, y = y1;
        // For example, with an area whose right() is 1919, a button from (1800, 500) to (1900,
        // 620) and a 500 x 400 popup, 1800 + 500 passes the edge, so x becomes 1900 - 500 = 1400;
        // y stays at 620 while 620 + 400 is below the bottom.
        if (x1 + W >= r.right()) {
            x = x2 - W;
            failed |= x <= r.left();
        }
        if (y1 + H >= r.bottom()) {
            y = y2 - H;
            failed |= y <= r.top();
        }
        out = QPoint(x, y);
        return !failed;
    };
    QPoint at;
    if (attempt(a.x(), b.x(), b.y(), a.y(), at))  // below the button, left edges aligned
        return at;
    if (attempt(b.x(), a.x(), a.y(), b.y(), at))  // right of the button, top edges aligned
        return at;
    // When neither placement fits, the popup is pushed into the area's bottom-right corner.
    return QPoint(r.right() - W, r.bottom() - H);
}

void TextureSwitchPopup::Show(const QPoint& a, const QPoint& b)
{
    DoSetup();
    // The popup is shown fully transparent and placed before the fade makes it visible.
    setWindowOpacity(0.0);
    show();
    // With no screen at all the popup stays where it is.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(Placement(a, b, size(), screen->availableGeometry()));
    setFocus(Qt::PopupFocusReason);
    Fade(0.0, 1.0);
}

void TextureSwitchPopup::Fade(double from, double to)
{
    // Stopping first lets a new fade start from `from` even while another is running.
    fadeAnimation->stop();
    fadeAnimation->setDuration(kFadeMs);
    fadeAnimation->setStartValue(from);
    fadeAnimation->setEndValue(to);
    fadeAnimation->start();
}

void TextureSwitchPopup::FilterByCategory(const QString& category)
{
    if (!textureList)
        return;
    for (int row = 0; row < textureList->count(); ++row) {
        QListWidgetItem* item = textureList->item(row);
        const int index = item->data(Qt::UserRole).toInt();
        // An empty category shows every row.
        const bool shown = category.isEmpty() || (index < textures.size() && textures[index]->category == category);
        item->setHidden(!shown);
    }
}

void TextureSwitchPopup::OnCategoryClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString text = item->text();
    // "All" is matched by its translated text, so a category of the same text also shows
    // everything.
    if (text == tr("All"))
        FilterByCategory(QString());
    else if (!text.isEmpty())
        FilterByCategory(text);
}

void TextureSwitchPopup::OnListItemEntered(QListWidgetItem* item)
{
    // Once a choice is made, hover no longer previews, so the fade-out cannot replace it.
    if (chosen || !item)
        return;
    const int index = item->data(Qt::UserRole).toInt();
    if (index < 0 || index >= textures.size())
        return;
    // While previewing is true, a SelectTexture reached from the handlers of this signal marks the
    // item but leaves the category filter as it is.
    previewing = true;
    emit TextureSelected(textures[index], false);
    previewing = false;
}

void TextureSwitchPopup::OnItemClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    const int index = item->data(Qt::UserRole).toInt();
    if (index >= 0 && index < textures.size())
        emit TextureSelected(textures[index], true);
    // Set even for an invalid row, so a later closeEvent reports a choice and no restore is asked.
    chosen = true;
    Fade(1.0, 0.0);
}

void TextureSwitchPopup::OnShowHideAnimationFinished()
{
    // A finished fade-in ends near 1.0 and leaves the popup shown.
    if (windowOpacity() < 0.05)
        hide();
}

void TextureSwitchPopup::SelectTexture(TextureDef* def)
{
    // Before setup only the latest entry is remembered; DoSetup marks it at its end.
    if (!setupDone) {
        pendingTexture = def;
        return;
    }
    for (int row = 0; row < textureList->count(); ++row) {
        QListWidgetItem* item = textureList->item(row);
        const int index = item->data(Qt::UserRole).toInt();
        if (index >= 0 && index < textures.size() && textures[index] == def) {
            textureList->setCurrentItem(item);
            item->setSelected(true);
            break;
        }
    }
    // The category list follows the entry only outside previews, while some category is selected
    // and when the entry has a category.
    if (previewing || categoryList->selectedItems().isEmpty() || def->category.isEmpty())
        return;
    const QList<QListWidgetItem*> matches = categoryList->findItems(def->category, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!matches.isEmpty()) {
        categoryList->setCurrentItem(matches.first());
        FilterByCategory(def->category);
    }
}

TextureDef* TextureSwitchPopup::GetTextureDefFromName(const QString& fileName) const
{
    // The first entry in name order whose image path ends with fileName wins.
    for (TextureDef* def : textures)
        if (def->imagePath.endsWith(fileName))
            return def;
    return nullptr;
}

TextureDef* TextureSwitchPopup::GetRandomTexture()
{
    // Builds the list if needed, since the pick starts from the one selected row; no single
    // selection gives nullptr.
    DoSetup();
    const QList<QListWidgetItem*> selected = textureList->selectedItems();
    if (selected.size() != 1)
        return nullptr;
    const int index = selected.first()->data(Qt::UserRole).toInt();
    if (index < 0 || index >= textures.size())
        return nullptr;
    TextureDef* current = textures[index];
    QVector<TextureDef*> candidates;
    for (TextureDef* def : textures)
        if (def != current && def->category == current->category)
            candidates.append(def);
    if (candidates.isEmpty())
        return nullptr;
    if (candidates.size() == 1)
        return candidates.first();
    // Random(lo, hi) draws lo .. hi - 1: the bound n lets every candidate, the last included, occur.
    return candidates[random.Random(0, static_cast<int>(candidates.size()))];
}

void TextureSwitchPopup::showEvent(QShowEvent* event)
{
    if (!filterInstalled) {
        // The window that is active at the first show is watched for the rest of the popup's life,
        // so moving or resizing it hides the popup.
        if (QWidget* window = QApplication::activeWindow(); window && window != this) {
            window->installEventFilter(this);
            filteredWindow = window;
        }
        filterInstalled = true;
    }
    isOpen = true;
    // Each show clears the choice, and popupOpen lets the control save its state before any
    // preview.
    chosen = false;
    emit popupOpen();
    QDialog::showEvent(event);
}

void TextureSwitchPopup::hideEvent(QHideEvent* event)
{
    isOpen = false;
    // Hiding restarts the reopen guard but does not report a close; only closeEvent emits
    // popupClosed.
    hiddenSince = Now();
    QDialog::hideEvent(event);
}

void TextureSwitchPopup::closeEvent(QCloseEvent* event)
{
    isOpen = false;
    hiddenSince = Now();
    emit popupClosed(chosen);
    QDialog::closeEvent(event);
}

void TextureSwitchPopup::leaveEvent(QEvent*) {}

bool TextureSwitchPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == filteredWindow) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::DragMove:
        case QEvent::NonClientAreaMouseButtonPress:
            // The popup is hidden, not closed, so popupClosed is not sent; the event still goes on
            // to the window.
            if (isVisible())
                hide();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TextureSwitchPopup::StepHover(int step)
{
    if (!textureList || chosen)
        return;
    QVector<int> visible;
    for (int row = 0; row < textureList->count(); ++row)
        if (!textureList->item(row)->isHidden())
            visible.append(row);
    if (visible.isEmpty())
        return;
    int at = visible.indexOf(textureList->currentRow());
    // A current row that is hidden or unset puts the hover on the first visible row. Otherwise the
    // step moves through visible rows only, clamped at both ends: visible rows {0, 2, 5}, current
    // 2 and step +4 give clamp(5, 0, 2) = 2, which is row 5.
    at = at < 0 ? 0 : std::clamp(at + step, 0, static_cast<int>(visible.size()) - 1);
    QListWidgetItem* item = textureList->item(visible[at]);
    textureList->setCurrentItem(item);
    textureList->scrollToItem(item);
    // A keyboard step previews like a mouse hover, without an undo step.
    OnListItemEntered(item);
}

void TextureSwitchPopup::StepCategory(int step)
{
    if (!categoryList || categoryList->count() == 0)
        return;
    // Page keys stop at "All" and at the last category instead of wrapping.
    const int row = std::clamp(categoryList->currentRow() + step, 0, categoryList->count() - 1);
    categoryList->setCurrentRow(row);
    OnCategoryClicked(categoryList->item(row));
}

void TextureSwitchPopup::keyPressEvent(QKeyEvent* event)
{
    // Up and Down move by the number of whole cells per line, at least 1; a 520 px viewport with
    // 124 px cells gives 4.
    const int perRow = textureList && textureList->gridSize().width() > 0
                           ? std::max(1, textureList->viewport()->width() / textureList->gridSize().width())
                           : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        StepHover(-1);
        break;
    case Qt::Key_Right:
        StepHover(1);
        break;
    case Qt::Key_Up:
        StepHover(-perRow);
        break;
    case Qt::Key_Down:
        StepHover(perRow);
        break;
    case Qt::Key_PageUp:
        StepCategory(-1);
        break;
    case Qt::Key_PageDown:
        StepCategory(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter commits the hovered entry as a click does, once per opening.
        if (textureList && textureList->currentItem() && !chosen)
            OnItemClicked(textureList->currentItem());
        break;
    case Qt::Key_Escape:
        // Closing reports chosen, so Escape before any choice asks the control for a restore.
        close();
        break;
    default:
        // Keys not handled here go to QDialog and are not accepted here.
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
}

// ---------------------------------------------------------------------------------------------
TextureSwitchControl::TextureSwitchControl(int key, const QString& toolTip, const QString& kind)
    : TextureSwitchControl(key, toolTip, kind, TextureDef::CatalogueFolder())
{
}

// The button shows a 100 x 100 thumbnail, the elided name and a side arrow. The popup is a child
// of the control and connected before LoadTextures, so the first entry is shown when the
// constructor returns.
TextureSwitchControl::TextureSwitchControl(int key, const QString& toolTip, const QString& kind, const QString& folder)
    : key(key), textureFolder(folder)
{
    InitLumivaneResources();
    setObjectName(QStringLiteral("textureSwitchControl"));
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    button = new QWidget(this);
    button->setObjectName(QStringLiteral("textureSwitchButton"));
    button->setAttribute(Qt::WA_StyledBackground, true);
    button->setMinimumHeight(120);
    button->setContentsMargins(0, 0, 0, 0);
    button->setToolTip(toolTip);
    auto* inner = new QVBoxLayout(button);
    inner->setContentsMargins(5, 5, 5, 5);

    iconLabel = new QLabel(tr("Icon"));
    iconLabel->setObjectName(QStringLiteral("textureSwitchIcon"));
    // A transparent picture keeps the icon's place until a texture is set.
    QPixmap blank(100, 100);
    blank.fill(Qt::transparent);
    iconLabel->setPixmap(blank);
    iconLabel->setFixedSize(100, 100);
    inner->addWidget(iconLabel, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    nameLabel = new QLabel;
    nameLabel->setStyleSheet(TWFontControl::GetFontStyle(QStringLiteral("QLabel"), TWFontControl::Size12, QString()));
    nameLabel->setFixedWidth(100);
    row->addWidget(nameLabel, 1, Qt::AlignLeft);
    handleLabel = new QLabel;
    handleLabel->setObjectName(QStringLiteral("textureSwitchHandle"));
    handleLabel->setFixedSize(17, 9);
    handleLabel->setPixmap(QPixmap(QStringLiteral(":/icons/D-Arrow-Side-Passive")));
    row->addWidget(handleLabel, 0, Qt::AlignRight | Qt::AlignBottom);
    inner->addLayout(row);
    outer->addWidget(button);

    popup = new TextureSwitchPopup(this, QSize(100, 100));
    popup->hide();
    connect(popup, &TextureSwitchPopup::TextureSelected, this, &TextureSwitchControl::OnTextureSelected);
    connect(popup, &TextureSwitchPopup::popupOpen, this, &TextureSwitchControl::onPopupOpen);
    connect(popup, &TextureSwitchPopup::popupClosed, this, &TextureSwitchControl::onPopupClosed);
    popup->LoadTextures(textureFolder, kind);
}

void TextureSwitchControl::UpdateTextureButton(TextureDef* def)
{
    iconLabel->setPixmap(def->Icon());
    const QFontMetrics metrics(Font12());
    // The name is elided to 80 px here, narrower than the 100 px used in the popup grid.
    nameLabel->setText(metrics.elidedText(def->name, Qt::ElideRight, 80));
}

void TextureSwitchControl::SelectTexture(TextureDef* def)
{
    if (!def)
        return;
    UpdateTextureButton(def);
    popup->SelectTexture(def);
    // The emitted text is what the entry's preset holds under this control's key, and this call
    // always asks for an undo step.
    emit TextureSelected(key, def->params.value(key).toString(), true);
}

// Unlike SelectTexture, this only updates the button and the popup and emits nothing, so showing a
// value that is already set does not report it again.
void TextureSwitchControl::SelectTextureFromFile(const QString& fileName)
{
    TextureDef* def = popup->GetTextureDefFromName(fileName);
    if (!def)
        return;
    UpdateTextureButton(def);
    popup->SelectTexture(def);
}

TextureDef* TextureSwitchControl::GetRandomTextureDef()
{
    return popup->GetRandomTexture();
}

void TextureSwitchControl::OnChangeTextureClicked()
{
    // Refused while the popup is open or within the reopen guard after it hid.
    if (!popup->MayOpen())
        return;
    // The button's corners in global coordinates give Placement the places below and beside it.
    const QPoint a = button->mapToGlobal(button->rect().topLeft());
    const QPoint b = button->mapToGlobal(button->rect().bottomRight());
    popup->Show(a, b);
}

void TextureSwitchControl::OnTextureSelected(TextureDef* def, bool addUndo)
{
    UpdateTextureButton(def);
    // Hover previews arrive with addUndo false and pass it on unchanged.
    emit TextureSelected(key, def->params.value(key).toString(), addUndo);
}

void TextureSwitchControl::onPopupOpen()
{
    emit saveCurrentState(key);
}

void TextureSwitchControl::onPopupClosed(bool chosen)
{
    // A close after a choice keeps the chosen texture; without one the owner restores the state
    // saved at popupOpen.
    if (!chosen)
        emit restoreConfig(key);
}

void TextureSwitchControl::mousePressEvent(QMouseEvent* event)
{
    // Any mouse button pressed anywhere on the control opens the popup.
    OnChangeTextureClicked();
    event->accept();
}

void TextureSwitchControl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnChangeTextureClicked();
        event->accept();
        return;
    }
    ParameterControl::keyPressEvent(event);
}

void TextureSwitchControl::enterEvent(QEnterEvent* event)
{
    // The arrow changes only while enabled, so a disabled control keeps its passive look.
    if (isEnabled())
        handleLabel->setPixmap(QPixmap(QStringLiteral(":/icons/D-Arrow-Side-Hover")));
    ParameterControl::enterEvent(event);
}

void TextureSwitchControl::leaveEvent(QEvent* event)
{
    if (isEnabled())
        handleLabel->setPixmap(QPixmap(QStringLiteral(":/icons/D-Arrow-Side-Passive")));
    ParameterControl::leaveEvent(event);
}

void TextureSwitchControl::changeEvent(QEvent* event)
{
    // The inner button follows the control's enabled state so its style matches.
    if (event->type() == QEvent::EnabledChange)
        button->setEnabled(isEnabled());
    ParameterControl::changeEvent(event);
}

void TextureSwitchControl::paintEvent(QPaintEvent* event)
{
    // Style sheets reach a plain QWidget subclass only through its own style option; a focus
    // frame shows the keyboard's place.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        // The focus frame is drawn one pixel outside the button's top and left edges.
        painter.drawRect(button->geometry().adjusted(-1, -1, 0, 0));
    }
    ParameterControl::paintEvent(event);
}
