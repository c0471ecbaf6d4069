/*
 * Builds the tone curve panel: a channel chooser, three eyedropper buttons, the curve canvas with
 * its input and output bars and value fields, and four adjustment sliders, all working on the one
 * curve member. Each channel has its own parameter key. SetValueWithKey parses a channel's text
 * into the curve. Canvas, slider and field edits go back out as ValueChanged with the current
 * channel's text, and an eyedropper pick emits all four channels. currentChannel decides which
 * channel the canvas draws and which channel the sliders and fields read, so SetChannel sets it
 * before either is refreshed.
 */
#include "controls/ToneCurveControl.h"

#include "controls/CurveCanvas.h"
#include "controls/DoubleSpinBox.h"
#include "controls/SliderControl.h"
#include "imaging/qt/TWColor.h"
#include "platform/ScreenSampler.h"
#include "controls/ComboBox.h"
#include "resources/LumivaneResources.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGraphicsView>
#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Packs four characters into one int, big-endian: c[0] lands in the top byte and c[3] in the
// lowest. The unsigned char casts keep a high-bit character from sign-extending over the other
// bytes.
constexpr int Code(const char (&c)[5])
{
    return (static_cast<unsigned char>(c[0]) << 24) | (static_cast<unsigned char>(c[1]) << 16)
           | (static_cast<unsigned char>(c[2]) << 8) | static_cast<unsigned char>(c[3]);
}

// Indexed by channel in the chooser's order: 0 all, 1 red, 2 green, 3 blue. The constructor copies
// them into keys, so keys.indexOf maps a parameter key back to its channel.
const int kChannelKeys[4] = {Code("CErg"), Code("CEre"), Code("CEgr"), Code("CEbl")};

enum InnerKey { ContrastKey = 0, ShadowsKey = 1, MidtonesKey = 2, HighlightsKey = 3 };

// The level is what colorSelected reports and what setColor switches on: -1 black point, 0 gray
// point, 1 white point.
struct EyedropperRow
{
    int level;
    const char* toolTip;
    const char* icon;
};
const EyedropperRow kEyedroppers[3] = {
    {-1, QT_TRANSLATE_NOOP("ToneCurveControl", "Click to select a point in the preview window that will become pure black"),
     ":/icons/eyedropper_black_16_normal.png"},
    {0, QT_TRANSLATE_NOOP("ToneCurveControl", "Click to select a point in the preview window that will become neutral gray"),
     ":/icons/eyedropper_gray_16_normal.png"},
    {1, QT_TRANSLATE_NOOP("ToneCurveControl", "Click to select a point in the preview window that will become pure white"),
     ":/icons/eyedropper_white_16_normal.png"},
};

// key is the inner key each slider reports in ValueChanged; sliderChanged maps it to the matching
// curve adjustment.
struct SliderRow
{
    int key;
    const char* label;
    const char* toolTip;
};
const SliderRow kSliders[4] = {
    {ContrastKey, QT_TRANSLATE_NOOP("ToneCurveControl", "Contrast"),
     QT_TRANSLATE_NOOP("ToneCurveControl",
                       "Increases or decreases the contrast of the image at the expense of detail in highlights and shadows")},
    {ShadowsKey, QT_TRANSLATE_NOOP("ToneCurveControl", "Shadows"),
     QT_TRANSLATE_NOOP("ToneCurveControl", "Brightens or darkens only the shadows")},
    {MidtonesKey, QT_TRANSLATE_NOOP("ToneCurveControl", "Midtones"),
     QT_TRANSLATE_NOOP("ToneCurveControl", "Brightens or darkens strongest in the midtones")},
    {HighlightsKey, QT_TRANSLATE_NOOP("ToneCurveControl", "Highlights"),
     QT_TRANSLATE_NOOP("ToneCurveControl", "Brightens or darkens only the highlights")},
};

// Looks up a string marked with QT_TRANSLATE_NOOP in the tables above, using the same context the
// marks name.
QString Tr(const char* text)
{
    return QCoreApplication::translate("ToneCurveControl", text);
}

// The slider value of an amount: floor(amount * 100 + 0.5), so 0.374 shows 37, -0.005 shows 0
// and -0.006 shows -1.
int SliderValue(float amount)
{
    return static_cast<int>(std::floor(static_cast<double>(amount) * 100.0 + 0.5));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
ColorPickButton::ColorPickButton(int level, const QString& iconPath, QWidget* parent)
    : QToolButton(parent), level(level), iconPath(iconPath)
{
    // The icon paths are resource paths, so the resources must be registered before the first
    // QIcon loads one.
    InitLumivaneResources();
    setIcon(QIcon(iconPath));
    setIconSize(QSize(16, 16));
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    // The dropper's icon path is kept in iconPath because GetColor builds the pick cursor from it.
    connect(this, &QToolButton::clicked, this, &ColorPickButton::GetColor);
}

void ColorPickButton::GetColor()
{
    // A second click while a pick runs would install the filter and push a cursor twice; EndPick
    // undoes each only once.
    if (picking)
        return;
    emit ChangeShowOriginal(true);
    picking = true;
    // Filtering the whole application routes every event through eventFilter, so a click anywhere
    // ends up there, not in the widget under it.
    qApp->installEventFilter(this);
    // The tip of the dropper is the picture's lower-left pixel.
    QApplication::setOverrideCursor(QCursor(QPixmap(iconPath), 0, 15));
    // Tracks the pushed cursor so EndPick restores it once, even if EndPick runs again.
    cursorPushed = true;
}

void ColorPickButton::EndPick()
{
    qApp->removeEventFilter(this);
    picking = false;
    if (cursorPushed) {
        QApplication::restoreOverrideCursor();
        cursorPushed = false;
    }
    emit ChangeShowOriginal(false);
}

std::optional<QRgb> ColorPickButton::getScreenColor(int x, int y)
{
    return ScreenSampler::Current().ColorAt(QPoint(x, y));
}

bool ColorPickButton::eventFilter(QObject*, QEvent* event)
{
    // The filter stays installed only during a pick; this guard covers any event delivered after
    // picking was cleared.
    if (!picking)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Swallowed so nothing under the cursor reacts to the pick.
        return true;
    case QEvent::MouseButtonRelease: {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Ends the pick on every release, whether or not a colour is sampled below.
        EndPick();
        const QWidget* under = QApplication::widgetAt(global);
        // Only a widget whose parent is a QGraphicsView (a view's viewport) counts as the preview.
        // A release anywhere else ends the pick without a colour, as does a sampler that returns
        // no value.
        if (under && qobject_cast<const QGraphicsView*>(under->parentWidget())) {
            if (const std::optional<QRgb> colour = getScreenColor(global.x(), global.y()))
                emit colorSelected(level, *colour);
        }
        // Always consumed, so the release that ends a pick does not also click whatever lies under
        // it.
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            EndPick();
            return true;
        }
        // Other keys pass through so the rest of the window keeps working during a pick.
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
QString ChannelItemDelegate::ShortcutText(int row)
{
    // Only the four channel rows have a shortcut; any other row gets an empty text, which paint
    // skips.
    if (row < 0 || row > 3)
        return QString();
    // Row r maps to Alt+(2+r): row 0 shows Alt+2 and row 3 shows Alt+5, in the platform's native
    // spelling.
    return QKeySequence(Qt::ALT | (Qt::Key_2 + row)).toString(QKeySequence::NativeText);
}

void ChannelItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QItemDelegate::paint(painter, option, index);
    const QString hint = ShortcutText(index.row());
    if (hint.isEmpty())
        return;
    // save and restore keep the pen change from leaking into the painting of later rows.
    painter->save();
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                  : QPalette::Text));
    // Right-aligned 2 pixels in from the row's edge, over the item the default paint already drew.
    painter->drawText(option.rect.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, hint);
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
ToneCurveControl::ToneCurveControl(QWidget*, bool blackAndWhite) : blackAndWhite(blackAndWhite)
{
    InitLumivaneResources();
    curve.Reset(ToneCurve::AllChannels);

    auto* mainLayout = new QVBoxLayout;
    mainLayout->setContentsMargins(0, 0, 0, 0);

    // Top row: channel chooser and eyedroppers.
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addSpacing(3);
    auto* channelLabel = new QLabel(tr("Channel:"));
    channelLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(channelLabel);
    top->addSpacing(3);
    chooser = new ComboNoWheel;
    chooser->setMinimumWidth(90);
    const QString chooserTip = tr("Channel the tone controls will affect");
    channelLabel->setToolTip(chooserTip);
    chooser->setToolTip(chooserTip);
    channelLabel->setBuddy(chooser);
    // The grey instance lists one channel and no shortcut hints; the set*Channel slots below keep
    // it on channel 0.
    if (blackAndWhite) {
        chooser->addItem(tr("Gray"));
    } else {
        chooser->setItemDelegate(new ChannelItemDelegate(chooser));
        chooser->addItems({tr("RGB"), tr("Red"), tr("Green"), tr("Blue")});
    }
    top->addWidget(chooser);
    top->addStretch();
    for (int i = 0; i < 3; ++i) {
        eyedroppers[i] = new ColorPickButton(kEyedroppers[i].level, kEyedroppers[i].icon);
        eyedroppers[i]->setToolTip(Tr(kEyedroppers[i].toolTip));
        top->addWidget(eyedroppers[i]);
    }
    top->addSpacing(3);
    if (blackAndWhite)
        Eyedropper(0)->setEnabled(false);
    mainLayout->addLayout(top);

    // Canvas with its bars and the value fields.
    canvas = new CurveCanvas(this, blackAndWhite, canvasSize);
    // Min and max equal fix the canvas at canvasSize plus a 4-pixel margin. The bars take their
    // 7-pixel thickness along the canvas's side lengths.
    canvas->setMinimumSize(canvasSize + 4, canvasSize + 4);
    canvas->setMaximumSize(canvasSize + 4, canvasSize + 4);
    canvas->SetCurve(&curve);

    outputBar = new CanvasBar(this);
    outputBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    outputBar->setToolTip(tr("Displays the output brightness range; click to flip the orientation"));
    outputBar->setMinimumSize(7, canvas->minimumHeight());
    inputBar = new CanvasBar(this);
    inputBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    inputBar->setToolTip(tr("Displays the input brightness range; click to flip the orientation"));
    inputBar->setMinimumSize(canvas->minimumWidth(), 7);

    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(outputBar, 0, 0, Qt::AlignRight);
    grid->addWidget(canvas, 0, 1);
    grid->addWidget(inputBar, 1, 1);

    auto* fields = new QHBoxLayout;
    fields->setContentsMargins(0, 3, 0, 0);
    auto* inputLabel = new QLabel(tr("Input:"));
    inputField = new DoubleSpinBox;
    auto* outputLabel = new QLabel(tr("Output:"));
    outputField = new DoubleSpinBox;
    const QString inputTip = tr("The input value for the selected control point on the curve");
    const QString outputTip = tr("The output value for the selected control point on the curve");
    inputLabel->setToolTip(inputTip);
    inputField->setToolTip(inputTip);
    outputLabel->setToolTip(outputTip);
    outputField->setToolTip(outputTip);
    inputLabel->setBuddy(inputField);
    outputLabel->setBuddy(outputField);
    for (DoubleSpinBox* field : {inputField, outputField}) {
        // -1 is the minimum, and the special value text shows it as blanks. A field reads -1
        // whenever no control point is selected.
        field->setRange(-1, 100);
        field->setSpecialValueText(QStringLiteral("   "));
        field->setValue(-1);
        field->setEnabled(false);
        // Under the canvas there is room for both values whole ("100.00") but not for step
        // arrows beside them; the arrow keys, the page keys and the canvas still step.
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }
    fields->addWidget(inputLabel);
    fields->addWidget(inputField);
    // 20 pixels between the two pairs where the row has them; less rather than cut a value.
    fields->addSpacerItem(new QSpacerItem(20, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    fields->addWidget(outputLabel);
    fields->addWidget(outputField);
    grid->addLayout(fields, 2, 1);
    mainLayout->addLayout(grid);
    mainLayout->setAlignment(grid, Qt::AlignHCenter);

    // Adjustment sliders.
    QStringList labels;
    for (const SliderRow& row : kSliders)
        labels << Tr(row.label);
    // One shared label width lines up the four slider tracks.
    const int labelWidth = ParameterControl::GetMaximumWidth(labels);
    for (int i = 0; i < 4; ++i) {
        sliders[i] = new IntSliderControl(kSliders[i].key, Tr(kSliders[i].label), Tr(kSliders[i].toolTip), -100, 100,
                                          labelWidth);
        mainLayout->addWidget(sliders[i]);
    }

    // Connections.
    connect(chooser, qOverload<int>(&QComboBox::currentIndexChanged), this, &ToneCurveControl::currentChannelChanged);
    connect(canvas, &CurveCanvas::curveChanged, this, &ToneCurveControl::sendNewCurve);
    connect(canvas, &CurveCanvas::AddUndoStep, this, &ToneCurveControl::SendUndoStep);
    connect(canvas, &CurveCanvas::mouseMoved, this, &ToneCurveControl::OnmouseMoved);
    // A click on either bar repaints both bars and the canvas, so all three redraw together.
    for (CanvasBar* bar : {outputBar, inputBar}) {
        connect(bar, &CanvasBar::clicked, outputBar, qOverload<>(&QWidget::update));
        connect(bar, &CanvasBar::clicked, inputBar, qOverload<>(&QWidget::update));
        connect(bar, &CanvasBar::clicked, canvas, qOverload<>(&QWidget::update));
    }
    connect(inputField, &QDoubleSpinBox::valueChanged, canvas, &CurveCanvas::changeInput);
    connect(outputField, &QDoubleSpinBox::valueChanged, canvas, &CurveCanvas::changeOutput);
    // Typing changes the curve live through valueChanged; only finishing the edit records an undo
    // step.
    connect(inputField, &QDoubleSpinBox::editingFinished, this, &ToneCurveControl::SendUndoStep);
    connect(outputField, &QDoubleSpinBox::editingFinished, this, &ToneCurveControl::SendUndoStep);
    for (ColorPickButton* dropper : eyedroppers) {
        connect(dropper, &ColorPickButton::colorSelected, this, &ToneCurveControl::setColor);
        connect(dropper, &ColorPickButton::ChangeShowOriginal, this, &ToneCurveControl::onChangeShowOriginal);
    }
    for (IntSliderControl* slider : sliders) {
        connect(slider, &SliderControl::ValueChanged, this, &ToneCurveControl::sliderChanged);
        connect(slider, &SliderControl::AddUndoStep, this, &ToneCurveControl::SendUndoStep);
    }

    mainLayout->setSpacing(3);
    setLayout(mainLayout);
    // Appended in channel order, which SetValueWithKey and sendNewCurve rely on when they index
    // keys by channel.
    for (int key : kChannelKeys)
        keys.append(key);
}

void ToneCurveControl::SetValueWithKey(int in_key, QVariant val)
{
    const int c = keys.indexOf(in_key);
    // A key that is not one of the four channel keys is ignored.
    if (c < 0)
        return;
    FlattenedToneCurve flat;
    flat.SetCurveDataFromText(c, val.toString());
    // A text that is not a curve of this channel (wrong tag, no text) leaves the flattened
    // channel empty, which reads back as the identity.
    flat.SanitizeCurve(flat.points[c], flat.count[c]);
    curve.Reset(c);
    curve.Unflatten(flat, c);
    canvas->update();
    // Another channel's text updates the curve and canvas, but the sliders keep showing the
    // current channel.
    if (c == currentChannel)
        UpdateSlidersFromValues();
}

void ToneCurveControl::UpdateSlidersFromValues()
{
    const int c = currentChannel;
    // Example: a contrast of 0.374 sets the contrast slider to 37 (see SliderValue).
    const float amounts[4] = {curve.GetContrast(c), curve.GetShadow(c), curve.GetMidtone(c), curve.GetHighlight(c)};
    // A by-name call with a direct connection, so each slider is set synchronously before this
    // method returns.
    for (int i = 0; i < 4; ++i)
        QMetaObject::invokeMethod(sliders[i], "SetValueWithKey", Qt::DirectConnection, Q_ARG(int, kSliders[i].key),
                                  Q_ARG(QVariant, QVariant(SliderValue(amounts[i]))));
    // With no selected point, the fields blank out and lock. With a selection, they keep what
    // OnmouseMoved last wrote.
    if (curve.GetSelectedInput(c) == -1.0f) {
        inputField->setValue(-1);
        outputField->setValue(-1);
        inputField->setEnabled(false);
        outputField->setEnabled(false);
    }
}

void ToneCurveControl::SetChannel(int channel)
{
    // Set first: canvas->SetChannel and UpdateSlidersFromValues both act on the new channel.
    currentChannel = channel;
    canvas->SetChannel(channel);
    canvas->update();
    UpdateSlidersFromValues();
}

void ToneCurveControl::currentChannelChanged(int index)
{
    // -1 means the chooser has no current item. Forcing row 0 re-emits this signal with 0 when the
    // chooser has items, and that call sets the channel.
    if (index == -1) {
        chooser->setCurrentIndex(0);
        return;
    }
    SetChannel(index);
}

void ToneCurveControl::setRGBChannel()
{
    // setCurrentIndex signals only on a change, so SetChannel is called directly in case the
    // chooser already shows row 0.
    chooser->setCurrentIndex(0);
    SetChannel(0);
}

void ToneCurveControl::setRedChannel()
{
    if (blackAndWhite)
        return;  // the grey instance has channel 0 alone
    chooser->setCurrentIndex(1);
    SetChannel(1);
}

void ToneCurveControl::setGreenChannel()
{
    if (blackAndWhite)
        return;
    chooser->setCurrentIndex(2);
    SetChannel(2);
}

void ToneCurveControl::setBlueChannel()
{
    if (blackAndWhite)
        return;
    chooser->setCurrentIndex(3);
    SetChannel(3);
}

void ToneCurveControl::sendNewCurve()
{
    const FlattenedToneCurve flat = curve.Flatten();
    // Only the current channel's text goes out, under that channel's key; an edit here changes
    // only that channel.
    emit ValueChanged(keys[currentChannel], QVariant(flat.GetCurveDataAsText(currentChannel)));
    // A canvas edit can change the contrast and tone amounts, so the sliders re-read them.
    UpdateSlidersFromValues();
}

void ToneCurveControl::sendAllCurves()
{
    const FlattenedToneCurve flat = curve.Flatten();
    // An eyedropper pick may move any channel, so every channel's text is emitted.
    for (int c = 0; c < 4; ++c)
        emit ValueChanged(keys[c], QVariant(flat.GetCurveDataAsText(c)));
}

void ToneCurveControl::sliderChanged(int key, QVariant val)
{
    // Sliders run from -100 to 100: a value of 37 becomes 0.37, which SliderValue turns back into
    // 37.
    const float amount = val.toFloat() / 100.0f;
    const int c = currentChannel;
    switch (key) {
    case ContrastKey:
        curve.SetContrast(c, amount);
        break;
    case ShadowsKey:
        curve.SetShadow(c, amount);
        break;
    case MidtonesKey:
        curve.SetMidtone(c, amount);
        break;
    case HighlightsKey:
        curve.SetHighlight(c, amount);
        break;
    default:
        // An unknown key changes nothing, so nothing repaints or emits.
        return;
    }
    canvas->update();
    sendNewCurve();
}

void ToneCurveControl::OnmouseMoved(float x, float y, bool selected, bool readonly)
{
    // The canvas reports x and y from 0 to 1; 0.25 shows as 25.00.
    inputField->setValue(x * 100.0);
    outputField->setValue(y * 100.0);
    // Without a selected point, both fields drop back to -1, which displays as blanks.
    if (!selected) {
        inputField->setValue(-1);
        outputField->setValue(-1);
    }
    inputField->setEnabled(!readonly);
    outputField->setEnabled(!readonly);
}

void ToneCurveControl::SendUndoStep()
{
    emit AddUndoStep();
}

void ToneCurveControl::setColor(int level, QRgb color)
{
    TWColor picked;
    picked.SetRGB(static_cast<unsigned char>(qRed(color)), static_cast<unsigned char>(qGreen(color)),
                  static_cast<unsigned char>(qBlue(color)));
    // The levels follow kEyedroppers. Any other level returns before anything is emitted, so no
    // undo step is recorded.
    switch (level) {
    case -1:
        curve.SetBlackPoint(picked, blackAndWhite);
        break;
    case 0:
        curve.SetGrayPoint(picked);
        break;
    case 1:
        curve.SetWhitePoint(picked, blackAndWhite);
        break;
    default:
        return;
    }
    sendAllCurves();
    canvas->update();
    // The picks cleared the selections: the fields follow.
    UpdateSlidersFromValues();
    // Emitted directly, since a pick has no later editingFinished to record the step.
    emit AddUndoStep();
}

void ToneCurveControl::onChangeShowOriginal(bool val)
{
    // Passed on so the owner can show the original image while a dropper is picking and switch
    // back when the pick ends.
    emit ChangeShowOriginal(val);
}
