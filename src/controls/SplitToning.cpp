/*
 * Holds the two split-toning inks' positions, strengths and colours in its own fields and keeps
 * the strip, the handles and the inner controls in step with them. Pushed values come in through
 * SetValueWithKey, which hands them to all four inner controls and mirrors them into the fields.
 * Edits of the inner controls come back through resendValueChanged and leave as ValueChanged. The
 * handles' mouse and key events reach eventFilter, whose moves go through MoveInk: it stores the
 * position, moves the handles and redraws the strip, and leaves the report to a timer. For that
 * reason FlushPendingPositions runs before every undo step is asked for.
 */
#include "controls/SplitToning.h"

#include "controls/DynamicColorControl.h"
#include "controls/SliderControl.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTable.h"
#include "imaging/qt/SplitToningInks.h"
#include "imaging/qt/TWColor.h"
#include "resources/LumivaneResources.h"

#include <QBitmap>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
// The six keys of the two inks, in the order GetKeys reports them.
constexpr int BW1s = MakeKey("BW1s"), BW1c = MakeKey("BW1c"), BW1p = MakeKey("BW1p");
constexpr int BW2s = MakeKey("BW2s"), BW2c = MakeKey("BW2c"), BW2p = MakeKey("BW2p");

// The range of an ink's strength or position, as the parameter table holds it: the strength
// slider's ends, and the positions of the strip's left and right ends.
int Lowest(int key)
{
    // Find is dereferenced without a check, so the key must be in the parameter table; the limits
    // are truncated to int.
    return static_cast<int>(ParameterTable::Find(key)->minimum);
}

int Highest(int key)
{
    return static_cast<int>(ParameterTable::Find(key)->maximum);
}

// Parses a colour text as the parameters hold it and turns it into the handle's fill colour.
QColor ColorOfText(const QString& text)
{
    TWColor color;
    color.SetComponentsFromText(text);
    return color.ToQColor();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
SplitToningBar::SplitToningBar()
{
    // Fixed at 55 pixels: the handles stand in the top 30 pixels, above the strip, and the strip
    // fills from y 30 to 10 pixels above the bottom.
    setMinimumHeight(55);
    setMaximumHeight(55);
}

void SplitToningBar::SetImage(const QImage& strip)
{
    image = strip;
    update();
}

void SplitToningBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width(), h = height();
    // The image is a single row, stretched to fill the strip's box, 10 pixels in from the sides
    // and the bottom.
    if (!image.isNull())
        painter.drawImage(QRect(10, 30, w - 20, h - 40), image);
    // The frame is drawn with or without an image, so a bar with no strip still shows its outline.
    painter.drawRect(QRect(QPoint(10, 30), QPoint(w - 11, h - 11)));
}

// ---------------------------------------------------------------------------------------------
Handles::Handles(QWidget* parent) : QWidget(parent)
{
    // The ink icons come from the program's resources, which are registered before any icon is
    // loaded.
    InitLumivaneResources();
    setFixedSize(QImage(QStringLiteral(":/icons/ink.png")).size());
    // StrongFocus lets a handle take focus by click or Tab, so its key presses reach
    // SplitToning::eventFilter.
    setFocusPolicy(Qt::StrongFocus);
}

void Handles::setSelected(bool on)
{
    selected = on;
    // The mask is built from the alpha of the matching mask image, so the handle's painted and
    // clickable shape follows the icon; the selected state has its own icon and mask.
    const QImage mask(on ? QStringLiteral(":/icons/ink_selected-mask.png") : QStringLiteral(":/icons/ink-mask.png"));
    image = QImage(on ? QStringLiteral(":/icons/ink_selected.png") : QStringLiteral(":/icons/ink.png"));
    setMask(QBitmap::fromImage(mask.createAlphaMask()));
    update();
}

void Handles::SetColor(const QColor& color)
{
    colour = color;
    update();
}

void Handles::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour fills the whole rectangle before the icon is drawn over it, so the colour shows
    // where the icon is transparent and the mask trims the rest.
    painter.fillRect(rect(), colour);
    painter.drawImage(0, 0, image);
}

// ---------------------------------------------------------------------------------------------
SplitToning::SplitToning()
{
    bar = new SplitToningBar;
    bar->setMaximumHeight(60);
    bar->setToolTip(tr("The color tone of the image in relation to the image brightness.\nClick a color stop to change "
                       "the color and amount at that position;\nmove the position to put the color tone in the shadows "
                       "(left) or highlights (right)."));
    auto* layout = new QVBoxLayout;
    layout->addWidget(bar);
    layout->addSpacing(3);
    keys = {BW1s, BW1c, BW1p, BW2s, BW2c, BW2p};

    // The handles are children of the bar, so their positions are in the bar's coordinates, the
    // same ones InkCentre returns.
    handle1 = new Handles(bar);
    handle2 = new Handles(bar);
    for (Handles* h : {handle1, handle2}) {
        h->setToolTip(tr("Click on one of the two ink cartridges to change color and strength. Click and drag to "
                         "change position."));
        // All mouse and key events of both handles go through this control's eventFilter.
        h->installEventFilter(this);
    }

    // All four inner controls get the widest of the three label texts as their label width.
    const int labelWidth = GetMaximumWidth({tr("Color 1"), tr("Color 2"), tr("Strength")});
    strength1 = new IntSliderControl(BW1s, tr("Strength"), tr("Amount of the first color to use"), Lowest(BW1s),
                                     Highest(BW1s), labelWidth);
    colour1 = new DynamicColorControl(BW1c, tr("Color 1"), tr("The first color tone"), labelWidth);
    strength2 = new IntSliderControl(BW2s, tr("Strength"), tr("Amount of the second color to use"), Lowest(BW2s),
                                     Highest(BW2s), labelWidth);
    colour2 = new DynamicColorControl(BW2c, tr("Color 2"), tr("The second color tone"), labelWidth);

    // Ink 1 starts selected: only its colour and strength controls are visible, as SelectInk(1)
    // would leave them.
    colour2->hide();
    strength2->hide();
    handle2->setSelected(false);
    handle1->setSelected(true);

    for (ParameterControl* inner : {static_cast<ParameterControl*>(strength1), static_cast<ParameterControl*>(colour1),
                                    static_cast<ParameterControl*>(strength2), static_cast<ParameterControl*>(colour2)}) {
        // Inner edits are not passed straight on: resendValueChanged emits them and also updates
        // the handle colour and the strip.
        connect(inner, &ParameterControl::ValueChanged, this, &SplitToning::resendValueChanged);
        connect(inner, SIGNAL(AddUndoStep()), this, SLOT(SendUndoStep()));
    }
    layout->addWidget(colour1);
    layout->addWidget(strength1);
    layout->addWidget(colour2);
    layout->addWidget(strength2);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

// Both inks' positions share one range.
int SplitToning::InkCentre(int position, int stripWidth)
{
    const int lowest = Lowest(BW1p), highest = Highest(BW1p);
    // Maps a position in the table's range linearly onto the strip, offset by its 10-pixel margin;
    // with a range of 0 to 100 and a strip 180 wide, position 50 gives 50 * 180 / 100 + 10 = 100.
    return static_cast<int>((position - lowest) * stripWidth / double(highest - lowest) + 10.0);
}

int SplitToning::PositionFromX(int x, int stripWidth)
{
    const int lowest = Lowest(BW1p), highest = Highest(BW1p);
    // The inverse of InkCentre, clamped into the range: with 0 to 100 and width 180, x 100 gives
    // 90 * 100 / 180 = 50, and x 5 gives int(-2.8) = -2, clamped to 0. stripWidth must be above
    // zero, which the mouse-move caller checks.
    return std::clamp(static_cast<int>((x - 10) * double(highest - lowest) / stripWidth) + lowest, lowest, highest);
}

void SplitToning::PositionInks()
{
    const int stripWidth = bar->width() - 20;
    for (int ink : {1, 2}) {
        Handles* h = Handle(ink);
        // Each handle is centred on its ink's x and placed so that its bottom edge rests on y 30,
        // the top of the strip.
        h->move(InkCentre(Position(ink), stripWidth) - h->width() / 2, 30 - h->height());
    }
}

void SplitToning::UpdateGradient()
{
    const int stripWidth = bar->width() - 20;
    // A bar 20 pixels wide or less has no strip: the image is cleared and the buffer is kept.
    if (stripWidth <= 0) {
        bar->SetImage(QImage());  // no room for a strip
        return;
    }
    // The buffer holds one row of 3-byte RGB pixels and is replaced only when the strip's width
    // changes.
    if (!gradient || gradientWidth != stripWidth) {
        gradient.reset(new unsigned char[static_cast<size_t>(stripWidth) * 3]);
        gradientWidth = stripWidth;
    }
    // Without a filter the mode is 0, so the black-and-white fill is used.
    const int mode = pGenFilter ? pGenFilter->CurrentParameters().GetParameter<int>(Keys::FiMO) : 0;
    if (mode == Keys::l4cf)
        FillColorSplitToningGradient(ink1Position, ink2Position, ink1Strength, ink2Strength, ink1Color, ink2Color,
                                     stripWidth, gradient.get());
    else
        FillSplitToningGradient(ink1Position, ink2Position, ink1Strength, ink2Strength, ink1Color, ink2Color,
                                stripWidth, gradient.get());
    // The image shares the buffer; the buffer outlives it as long as the bar shows it.
    std::shared_ptr<unsigned char[]> keep = gradient;
    // The QImage does not copy the buffer. This heap copy of the shared pointer is deleted by the
    // image's cleanup function, so a buffer replaced after a width change lives on until the last
    // image using it is gone.
    auto* cleanupInfo = new std::shared_ptr<unsigned char[]>(keep);
    bar->SetImage(QImage(gradient.get(), stripWidth, 1, stripWidth * 3, QImage::Format_RGB888,
                         [](void* info) { delete static_cast<std::shared_ptr<unsigned char[]>*>(info); }, cleanupInfo));
}

void SplitToning::forwardValues(int key, const QVariant& val)
{
    for (QObject* inner : {static_cast<QObject*>(strength1), static_cast<QObject*>(strength2),
                           static_cast<QObject*>(colour1), static_cast<QObject*>(colour2)})
        QMetaObject::invokeMethod(inner, "SetValueWithKey", Qt::DirectConnection, Q_ARG(int, key), Q_ARG(QVariant, val));
}

void SplitToning::SetValueWithKey(int key, QVariant val)
{
    // Keys of other controls are ignored.
    if (!keys.contains(key))
        return;
    // Every inner control is handed the value before the ink's own field is set from it.
    forwardValues(key, val);
    if (key == BW1c || key == BW2c) {
        (key == BW1c ? ink1Color : ink2Color) = val.toString();
        Handle(key == BW1c ? 1 : 2)->SetColor(ColorOfText(val.toString()));
    } else if (key == BW1p || key == BW2p) {
        (key == BW1p ? ink1Position : ink2Position) = val.toInt();
        // Only a position moves the handles; every key redraws the strip below.
        PositionInks();
    } else {
        (key == BW1s ? ink1Strength : ink2Strength) = val.toInt();
    }
    UpdateGradient();
}

void SplitToning::resendValueChanged(int key, QVariant val)
{
    // The edit leaves first, then the field is mirrored. Positions are not mirrored here: they
    // change only through MoveInk and SetValueWithKey.
    emit ValueChanged(key, val);
    if (key == BW1c || key == BW2c) {
        (key == BW1c ? ink1Color : ink2Color) = val.toString();
        Handle(key == BW1c ? 1 : 2)->SetColor(ColorOfText(val.toString()));
    } else if (key == BW1s || key == BW2s) {
        (key == BW1s ? ink1Strength : ink2Strength) = val.toInt();
    }
    UpdateGradient();
}

void SplitToning::emitInk1Pos()
{
    // The flag is cleared before emitting, so a flush from the emit's handlers does not report the
    // same position twice.
    pending1 = false;
    emit ValueChanged(BW1p, QVariant(ink1Position));
    update();
}

void SplitToning::emitInk2Pos()
{
    pending2 = false;
    emit ValueChanged(BW2p, QVariant(ink2Position));
    update();
}

void SplitToning::FlushPendingPositions()
{
    // Only inks moved since their last report are emitted, so the timers that several moves in one
    // turn start produce at most one report per ink.
    if (pending1)
        emitInk1Pos();
    if (pending2)
        emitInk2Pos();
}

void SplitToning::SendUndoStep()
{
    emit AddUndoStep();
}

void SplitToning::SelectInk(int ink)
{
    // Only the chosen ink's colour and strength controls stay visible, and only its handle shows
    // the selected icon; any ink other than 1 or 2 hides all four.
    strength1->setVisible(ink == 1);
    colour1->setVisible(ink == 1);
    strength2->setVisible(ink == 2);
    colour2->setVisible(ink == 2);
    handle1->setSelected(ink == 1);
    handle2->setSelected(ink == 2);
}

void SplitToning::MoveInk(int ink, int position)
{
    (ink == 1 ? ink1Position : ink2Position) = position;
    (ink == 1 ? pending1 : pending2) = true;
    // The position leaves through the event loop, one report per turn at most.
    QTimer::singleShot(1, this, [this] { FlushPendingPositions(); });
    // The handles and the strip follow at once; only the report waits.
    PositionInks();
    UpdateGradient();
}

bool SplitToning::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any object other than the two handles pass through untouched.
    const int ink = watched == handle1 ? 1 : watched == handle2 ? 2 : 0;
    if (ink == 0)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A press selects the ink, marks it as the one being dragged and gives its handle focus;
        // the press is consumed.
        SelectInk(ink);
        draggingInk1 = ink == 1;
        draggingInk2 = ink == 2;
        Handle(ink)->setFocus(Qt::MouseFocusReason);
        return true;
    case QEvent::MouseMove: {
        const int stripWidth = bar->width() - 20;
        if (stripWidth > 0) {
            // The event position is relative to the handle, which moves under the cursor, so it is
            // mapped into the bar first. Moves with no press before them leave both flags false
            // and move nothing.
            const QPoint inBar = Handle(ink)->mapTo(bar, static_cast<QMouseEvent*>(event)->position().toPoint());
            for (int dragged : {1, 2})
                if (dragged == 1 ? draggingInk1 : draggingInk2)
                    MoveInk(dragged, PositionFromX(inBar.x(), stripWidth));
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        // Every release asks for an undo step, even after a click that moved nothing.
        draggingInk1 = draggingInk2 = false;
        FlushPendingPositions();  // the final position goes out before the step that keeps it
        emit AddUndoStep();
        return true;
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Space is consumed with its auto-repeats; only the first press selects.
        if (key->key() == Qt::Key_Space) {
            if (!key->isAutoRepeat()) {
                SelectInk(ink);
                keyMoved = true;  // the release asks for the step, as a click's does
            }
            return true;
        }
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            if (bar->width() - 20 > 0) {
                // Each press or auto-repeat moves the ink by 1, or 10 with Shift, clamped into
                // that ink's own position range; with no strip the key is still consumed.
                const int step = (key->modifiers() & Qt::ShiftModifier) ? 10 : 1;
                const int delta = key->key() == Qt::Key_Left ? -step : step;
                const int position = ink == 1 ? BW1p : BW2p;
                MoveInk(ink, std::clamp(Position(ink) + delta, Lowest(position), Highest(position)));
                keyMoved = true;
            }
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ours = key->key() == Qt::Key_Space || key->key() == Qt::Key_Left || key->key() == Qt::Key_Right;
        // Only a non-repeated release after a key move asks for the step; releases of these three
        // keys are consumed in any case.
        if (ours && !key->isAutoRepeat() && keyMoved) {
            keyMoved = false;
            FlushPendingPositions();
            emit AddUndoStep();
        }
        return ours;
    }
    default:
        return false;
    }
}

void SplitToning::paintEvent(QPaintEvent* event)
{
    ParameterControl::paintEvent(event);
}

void SplitToning::showEvent(QShowEvent* event)
{
    // Positions depend on the bar's width, which is known once the control is shown.
    PositionInks();
    ParameterControl::showEvent(event);
}

void SplitToning::resizeEvent(QResizeEvent* event)
{
    // The handles follow the bar's width (as they do when shown).
    ParameterControl::resizeEvent(event);
    // The handles are placed on the next turn of the event loop, after this resize has been dealt
    // with.
    QTimer::singleShot(0, this, [this] { PositionInks(); });
}
