/*
 * Runs a centre pick through two objects: CenterPickButton captures the pointer with an
 * application-wide event filter, and VignetteCenterControl turns the global positions it reports
 * into centre text. A click calls GetPosition, which turns on the original view, pushes the cross
 * cursor, sends a live reset and installs the filter. Moves then stream live positions, and the
 * next release or Escape calls EndPick. The control maps each global position into the first
 * preview view's scene and emits ValueChanged, plus AddUndoStep for a final report;
 * SetValueWithKey only records the pushed centre.
 */
#include "controls/VignetteCenterControl.h"

#include "controls/IControlWindow.h"
#include "imaging/qt/VignetteCenterText.h"
#include "resources/LumivaneResources.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

// ---------------------------------------------------------------------------------------------
CenterPickButton::CenterPickButton(QWidget* parent, int) : QToolButton(parent)
{
    // Called before PickCenter(false) loads the button's first icons from the resources.
    InitLumivaneResources();
    // Starts idle with the centre icon and its hover variant; no cursor is restored, because
    // cursorPushed is still false.
    PickCenter(false);
    setStyleSheet(QStringLiteral("QToolButton{ border: 0px;}"));
    setIconSize(QSize(17, 17));
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, &CenterPickButton::GetPosition);
}

void CenterPickButton::PickCenter(bool on)
{
    picking = on;
    if (on) {
        setIcon(QIcon(QStringLiteral(":/icons/vignette_reset.png")));
        // The guard keeps a repeated PickCenter(true) from stacking a second override cursor,
        // which the single restore in the idle branch would leave behind.
        if (!cursorPushed) {
            QApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
            cursorPushed = true;
        }
    } else {
        QIcon icon(QStringLiteral(":/icons/vignette_center.png"));
        icon.addFile(QStringLiteral(":/icons/vignette_hover.png"), QSize(), QIcon::Active);
        setIcon(icon);
        // Only the cursor this button pushed is taken away.
        if (cursorPushed) {
            QApplication::restoreOverrideCursor();
            cursorPushed = false;
        }
    }
}

void CenterPickButton::GetPosition()
{
    // Ignored while a pick runs, so the original view, the cursor and the filter are each set up
    // once per pick.
    if (picking)
        return;
    emit ChangeShowOriginal(true);
    PickCenter(true);
    // The live centre jumps to the image centre at once, without an undo step, until the pointer
    // moves off the button.
    emit resetToDefaultPosition(false);
    // Installed on the application, so the events of every object in every window pass through
    // eventFilter while picking.
    qApp->installEventFilter(this);
}

void CenterPickButton::EndPick()
{
    // The filter goes first, so nothing emitted from here on is filtered; then the cursor and icon
    // are reset and the original view is switched off.
    qApp->removeEventFilter(this);
    PickCenter(false);
    emit ChangeShowOriginal(false);
}

bool CenterPickButton::eventFilter(QObject* watched, QEvent* event)
{
    // Outside a pick every event passes on untouched.
    if (!picking)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        // A mouse event reaches the filter first for the top-level window, then for the widget:
        // "meant for the button" is decided by the widget under the pointer as well.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const QWidget* under = QApplication::widgetAt(global);
        // The first delivery of a mouse event is to the top-level window, so a test on watched
        // alone would miss the button; the widget under the pointer settles it.
        const bool overButton = watched == this || under == this;
        if (event->type() == QEvent::MouseMove) {
            if (overButton)
                emit resetToDefaultPosition(false);
            else
                emit positionSelected(global, false);
            // Moves are consumed, so no widget sees hover or drag events during a pick.
            return true;
        }
        // The pick is fully ended before the final report, so the value and its undo step are sent
        // with picking already false.
        EndPick();
        // A release over the button resets with an undo step, and over a preview viewport it sends
        // the final position. Anywhere else, including outside every window where under is null,
        // it only ends the pick, so the last live position stays without an undo step.
        if (overButton)
            emit resetToDefaultPosition(true);
        else if (under && qobject_cast<const QGraphicsView*>(under->parentWidget()))
            emit positionSelected(global, true);  // over a graphics view's viewport
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Double clicks are swallowed as well, so no press of the pick reaches the widget under
        // the cursor.
        return true;  // the press of the picking click reaches no widget
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            EndPick();  // as a release elsewhere: the last live centre stays, no undo step
            return true;
        }
        // Other keys still reach their widgets while picking.
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
VignetteCenterControl::VignetteCenterControl(int key, IControlWindow* window, const QString& label,
                                             const QString& toolTip, int labelWidth)
    : window(window), key(key)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignHCenter);
    auto* text = new QLabel(label);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setToolTip(toolTip);
    // A width of 0 lets the label size itself; any other value fixes its width exactly.
    if (labelWidth != 0) {
        text->setMinimumWidth(labelWidth);
        text->setMaximumWidth(labelWidth);
    }
    button = new CenterPickButton(this);
    button->setToolTip(toolTip);
    layout->addWidget(text);
    layout->addWidget(button);
    setLayout(layout);

    connect(button, &CenterPickButton::positionSelected, this, &VignetteCenterControl::setPosition);
    connect(button, &CenterPickButton::resetToDefaultPosition, this, &VignetteCenterControl::setDefaultPosition);
}

Vector2<float> VignetteCenterControl::GetCenterPostionFromText(const QString& text)
{
    return VignetteCenterText::GetCenterPostionFromText(text);
}

void VignetteCenterControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    // Only the stored centre changes; nothing is emitted and nothing on screen is updated.
    center = GetCenterPostionFromText(val.toString());
}

void VignetteCenterControl::setDefaultPosition(bool set_value)
{
    // The image centre in fraction form; the text goes out even if it is already the value.
    emit ValueChanged(key, QVariant(QStringLiteral("0.5 0.5")));
    if (set_value)
        emit AddUndoStep();
}

QString VignetteCenterControl::CenterTextForScenePoint(const QPointF& p, const QRectF& r)
{
    // An empty rectangle yields no text, which also keeps the divisions below from dividing by
    // zero.
    if (r.width() <= 0 || r.height() <= 0)
        return QString();
    // The accepted area reaches a third of the size beyond each edge. For r = (0, 0, 900, 600) it
    // spans x -300..1200 and y -200..800; (450, 300) gives "0.5 0.5", (1200, 0) gives "1.33333 0",
    // and (1201, 0) is rejected.
    const double left = r.x() - r.width() / 3, top = r.y() - r.height() / 3;
    const double right = left + 5 * r.width() / 3, bottom = top + 5 * r.height() / 3;
    if (p.x() < left || p.x() > right || p.y() < top || p.y() > bottom)
        return QString();
    return QStringLiteral("%1 %2").arg(p.x() / r.width(), 0, 'g', 6).arg(p.y() / r.height(), 0, 'g', 6);
}

void VignetteCenterControl::setPosition(QPoint pos, bool set_value)
{
    // With no window, or no preview view, a reported position is dropped silently.
    QGraphicsView* view = window ? window->FirstPreviewView() : nullptr;
    if (!view)
        return;
    // Scene coordinates are those of the viewport (inside the view's frame).
    const QPointF scenePoint = view->mapToScene(view->viewport()->mapFromGlobal(pos));
    const QString text = CenterTextForScenePoint(scenePoint, view->sceneRect());
    // A point outside the accepted area sends nothing, not even the undo step of a final release.
    if (text.isEmpty())
        return;
    emit ValueChanged(key, QVariant(text));
    if (set_value)
        emit AddUndoStep();
}

void VignetteCenterControl::onChangeShowOriginal(bool val)
{
    // Forwards the on and off state unchanged to the control's own signal.
    emit ChangeShowOriginal(val);
}
