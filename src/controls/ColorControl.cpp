/*
 * Builds the color parameter control: a caption, a swatch that opens the color dialog, and a menu
 * button. The menu offers the eyedropper, the host's foreground and background colors, black,
 * white and a history of recent picks. Every choice goes through Commit, which shows the color and
 * reports it as text under the key before asking for an undo step. The history is one object
 * shared by all controls and stored in QSettings. The eyedropper works as an application-wide
 * event filter that runs from the menu choice until the next release or Escape.
 */
#include "controls/ColorControl.h"

#include "controls/TWColorDialog.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "platform/ScreenSampler.h"
#include "resources/LumivaneResources.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QToolButton>

// Counts the living controls: the first one creates the shared history, and the last one destroyed
// releases it.
int ColorControl::RefCounter = 0;
std::shared_ptr<ColorHistory> ColorControl::history;

// ---------------------------------------------------------------------------------------------
ColorHistory::ColorHistory()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("ColorHistory"));
    // Entries are kept under the keys "0" to "Size - 1" of the ColorHistory group.
    for (int i = 0; i < Size; ++i)
        entries[i].SetComponentsFromText(settings.value(QString::number(i), QString()).toString());
}

void ColorHistory::AddColorToHistory(const TWColor& color)
{
    // Newest first: every entry moves down one, the oldest drops off, and the whole list is
    // written back; the same color picked twice takes two entries.
    for (int i = Size - 1; i > 0; --i)
        entries[i] = entries[i - 1];
    entries[0] = color;
    QSettings settings;
    settings.beginGroup(QStringLiteral("ColorHistory"));
    for (int i = 0; i < Size; ++i)
        settings.setValue(QString::number(i), entries[i].GetComponentsAsText());
}

// ---------------------------------------------------------------------------------------------
ColorControlSwatch::ColorControlSwatch(QWidget* parent) : ColorSwatchButton(QColor(QStringLiteral("#999999")), parent) {}

void ColorControlSwatch::ShowDialog()
{
    // Guards against a second dialog while the modal one runs its own event loop.
    if (dialogOpen)
        return;
    dialogOpen = true;
    TWColorDialog dialog(colour, QApplication::activeWindow());
    const TWColor picked = dialog.PickColor();
    colour = picked;
    dialogOpen = false;
    if (!dialog.wasCancelled()) {
        emit ColorPicked(picked);
        update();
    }
}

// ---------------------------------------------------------------------------------------------
ColorControl::ColorControl(int key, const QString& captionText, const QString& toolTip, bool withEyedropper)
    : key(key), withEyedropper(withEyedropper)
{
    InitLumivaneResources();
    ++RefCounter;
    if (!history)
        history = std::make_shared<ColorHistory>();

    white.SetRGB(255, 255, 255);
    black.SetRGB(0, 0, 0);
    IHostAdapter* adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
    // Without a filter or host adapter, the menu shows gray 170 as foreground and 85 as
    // background; the adapter may replace both the color space and the components.
    ColorSpace space = ColorSpaceRGB;
    short c[4] = {170, 170, 170, 0};
    if (adapter)
        adapter->GetForegroundColor(space, c);
    foreground.Set(space, c[0], c[1], c[2], c[3]);
    // Reset because the foreground call may have changed the space.
    space = ColorSpaceRGB;
    c[0] = c[1] = c[2] = 85;
    c[3] = 0;
    if (adapter)
        adapter->GetBackgroundColor(space, c);
    background.Set(space, c[0], c[1], c[2], c[3]);

    setToolTip(toolTip);
    caption = new QLabel(captionText);
    swatch = new ColorControlSwatch;
    connect(swatch, &ColorControlSwatch::ColorPicked, this, &ColorControl::SwatchColorPicked);

    menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("colorControlButton"));
    menuButton->setIcon(QIcon(QStringLiteral(":/icons/color_picker_menu_16_normal.png")));
    menuButton->setMenu(InitMenu());
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setFocusPolicy(Qt::StrongFocus);
    menuButton->setStyleSheet(QStringLiteral(
        "QToolButton#colorControlButton {padding-left:9px;padding-right:11px;padding-top:3px;padding-bottom:3px;}"));
    // The filter rebuilds the menu on a press or an opening key, so the history icons are current.
    menuButton->installEventFilter(this);

    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignLeft);
    layout->addWidget(caption);
    layout->addWidget(swatch);
    layout->addWidget(menuButton);
    setLayout(layout);

    // The eyedropper's result comes back through colorSelected and is committed like any other
    // choice.
    connect(this, &ColorControl::colorSelected, this, &ColorControl::EyeDropperColorSelected);
}

ColorControl::~ColorControl()
{
    // Ends a running eyedropper, so neither the application filter nor the override cursor
    // outlives the control.
    if (eyedropperActive)
        EndEyedropper();
    if (--RefCounter == 0)
        history.reset();
    // The menu has no parent and the button does not own it, so it is deleted here.
    delete menu;
}

QPixmap ColorControl::CreateMenuImage(const QColor& color)
{
    QPixmap pixmap(16, 16);
    QPainter painter(&pixmap);
    // A 16-pixel icon: a one-pixel black border, a one-pixel white ring, and a 12 x 12 square of
    // the color.
    painter.fillRect(0, 0, 16, 16, Qt::black);
    painter.fillRect(1, 1, 14, 14, Qt::white);
    painter.fillRect(2, 2, 12, 12, color);
    return pixmap;
}

QMenu* ColorControl::InitMenu()
{
    // Each call builds a new menu, hands it to the button, then deletes the old one, so the button
    // never holds a deleted menu.
    QMenu* built = new QMenu;
    if (withEyedropper)
        built->addAction(QIcon(QStringLiteral(":/icons/eyedropper_16_normal.png")), tr("Eyedropper"), this,
                         &ColorControl::EyedropperSelected);
    built->addSeparator();
    built->addAction(QIcon(CreateMenuImage(foreground.ToQColor())), tr("Foreground Color"), this,
                     &ColorControl::ForegroundSelected);
    built->addAction(QIcon(CreateMenuImage(background.ToQColor())), tr("Background Color"), this,
                     &ColorControl::BackgroundSelected);
    built->addSeparator();
    built->addAction(QIcon(CreateMenuImage(Qt::black)), tr("Black"), this, &ColorControl::BlackSelected);
    built->addAction(QIcon(CreateMenuImage(Qt::white)), tr("White"), this, &ColorControl::WhiteSelected);
    built->addSeparator();
    for (int i = 0; i < ColorHistory::Size; ++i) {
        QAction* action = built->addAction(QIcon(CreateMenuImage((*history)[i].ToQColor())),
                                           tr("History %1").arg(i, 0, 10), this, &ColorControl::ColorHistorySelected);
        // The index lets ColorHistorySelected find the entry; the labels run from History 0 to
        // History Size - 1.
        action->setData(i);
        historyActions[i] = action;
    }
    QMenu* previous = menu;
    menu = built;
    if (menuButton)
        menuButton->setMenu(menu);
    delete previous;
    return menu;
}

void ColorControl::AddColorToHistory(const TWColor& color)
{
    history->AddColorToHistory(color);
    // Updates the icons of the current menu in place, without rebuilding it.
    for (int i = 0; i < ColorHistory::Size; ++i)
        if (historyActions[i])
            historyActions[i]->setIcon(QIcon(CreateMenuImage((*history)[i].ToQColor())));
}

TWColor ColorControl::GetSelectedColor() const
{
    return swatch->Color();
}

void ColorControl::SetValueWithKey(int in_key, QVariant val)
{
    // A pushed value only sets the swatch: nothing is reported and the history is unchanged.
    if (in_key != key)
        return;
    TWColor color;
    color.SetComponentsFromText(val.toString());
    swatch->SetColor(color);
    swatch->update();
}

void ColorControl::Commit(const TWColor& color)
{
    swatch->SetColor(color);
    swatch->update();
    // Reports in order: the typed color, the key's value as text, then the undo step.
    emit valueChanged(color);
    emit ValueChanged(key, QVariant(color.GetComponentsAsText()));
    emit AddUndoStep();
}

void ColorControl::SwatchColorPicked(TWColor color)
{
    Commit(color);
    // Only dialog and eyedropper picks enter the history; menu choices such as the foreground
    // color or a history entry do not.
    AddColorToHistory(color);
}

void ColorControl::ForegroundSelected() { Commit(foreground); }
void ColorControl::BackgroundSelected() { Commit(background); }
void ColorControl::WhiteSelected() { Commit(white); }
void ColorControl::BlackSelected() { Commit(black); }

void ColorControl::ColorHistorySelected()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const int index = action->data().toInt();
    if (index < 0 || index >= ColorHistory::Size)
        return;
    Commit((*history)[index]);
}

void ColorControl::EyeDropperColorSelected(QRgb rgb)
{
    Commit(TWColor(QColor(rgb)));
}

std::optional<QRgb> ColorControl::getScreenColor(int x, int y)
{
    // Empty when the screen cannot be read at that point.
    return ScreenSampler::Current().ColorAt(QPoint(x, y));
}

void ColorControl::EyedropperSelected()
{
    if (eyedropperActive)
        return;
    eyedropperActive = true;
    // Kept so that Escape or an unreadable release can put the swatch back.
    beforeEyedropper = swatch->Color();
    qApp->installEventFilter(this);
    // The hot spot is at 0, 15, the lower left corner of the 16-pixel icon.
    QApplication::setOverrideCursor(
        QCursor(QPixmap(QStringLiteral(":/icons/eyedropper_16_normal.png")), 0, 15));
}

void ColorControl::EndEyedropper()
{
    qApp->removeEventFilter(this);
    eyedropperActive = false;
    QApplication::restoreOverrideCursor();
}

bool ColorControl::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A press on the menu button, or on any tool button while the eyedropper runs, rebuilds the
    // menu and passes the press on.
    if (type == QEvent::MouseButtonPress && qobject_cast<QToolButton*>(watched)
        && (watched == menuButton || eyedropperActive)) {
        InitMenu();  // fresh history icons before the menu opens
        return false;
    }
    if (watched == menuButton && type == QEvent::KeyPress && !eyedropperActive) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Down)
            InitMenu();
        return false;
    }
    if (!eyedropperActive)
        return false;
    switch (type) {
    case QEvent::MouseMove: {
        // Moving only previews the color on the swatch and reports nothing; the move is kept from
        // other widgets.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (const auto rgb = getScreenColor(at.x(), at.y())) {
            swatch->SetColor(TWColor(QColor(*rgb)));
            swatch->update();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Ends the eyedropper first, then commits the read color through colorSelected and adds it
        // to the history.
        EndEyedropper();
        if (const auto rgb = getScreenColor(at.x(), at.y())) {
            emit colorSelected(*rgb);
            AddColorToHistory(TWColor(QColor(*rgb)));
        } else {
            swatch->SetColor(beforeEyedropper);  // nothing read, nothing committed
            swatch->update();
        }
        return true;
    }
    // Presses are swallowed, so a click while sampling does not reach the widget under it.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::KeyPress:
        // Escape cancels: the swatch returns to the color it had before the eyedropper; other keys
        // pass on.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            EndEyedropper();
            swatch->SetColor(beforeEyedropper);
            swatch->update();
            return true;
        }
        return false;
    default:
        return false;
    }
}
