/*
 * Builds a titled panel: a header row holding an optional fold arrow, a title button, a stretching
 * filler and a tool bar for extra header widgets, above a styled body frame and, for foldable
 * panels, a separator line. Whether the body is open lives in QSettings under FILTER_DIALOG_GROUP
 * and visibilityKey, and GetVisibility falls back to expandedByDefault when nothing is stored.
 * ShowHideChildren reads that stored value, flips it, applies it, writes it back, counts the
 * toggle and emits VisibilityToggled. SetChildrenVisible is the one place that shows or hides the
 * body, the separator and the arrow icon, and it treats a null arrowButton as "cannot fold".
 */
#include "controls/TWRollUpControl.h"

#include "controls/ToolBarStyle.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/SettingsKeys.h"
#include "filter/UIUsage.h"
#include "resources/LumivaneResources.h"

#include <QBoxLayout>
#include <QFrame>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

namespace {
// One style sheet for the filler and the arrow button. It selects them by the shared object name
// RollUpButton, so both draw with no border and no background.
const char* const kHeaderButtonStyle = "QToolButton#RollUpButton { border:none; background:transparent; }";
}

// Delegates with the default body frame name "RollUpFrame", which the style sheet uses to draw the
// body.
TWRollUpControl::TWRollUpControl(const QString& title, const QString& usageName,
                                 TWFontControl::FontSizeClass sizeClass, bool collapsible, QWidget* parent,
                                 bool rightAligned, bool expandedByDefault)
    : TWRollUpControl(title, usageName, sizeClass, collapsible, parent, rightAligned, expandedByDefault,
                      QStringLiteral("RollUpFrame"))
{
}

TWRollUpControl::TWRollUpControl(const QString& title, const QString& usageName,
                                 TWFontControl::FontSizeClass sizeClass, bool collapsible, QWidget* parent,
                                 bool rightAligned, bool expandedByDefault, const QString& frameName)
    : QWidget(parent),
      rightAligned(rightAligned),
      expandedByDefault(expandedByDefault),
      frameName(frameName),
      usageName(usageName)
{
    InitLumivaneResources();
    // The key must be set before InitControls, because InitControls reads the stored visibility
    // through it.
    InitPersisitenceString(title);
    InitControls(title, sizeClass, collapsible);
    // This runs after InitControls, because SetChildrenVisible needs body and, for foldable
    // panels, the separator and the arrow.
    SetFirstRunState(expandedByDefault);
}

void TWRollUpControl::InitPersisitenceString(const QString& title)
{
    // For example, the title "Details" gives "<product>::Details::visible". Two panels with the
    // same title therefore read and write one shared setting.
    visibilityKey = ProductInfo::Current().GetProductName() + QStringLiteral("::") + title + QStringLiteral("::visible");
}

void TWRollUpControl::InitControls(const QString& title, TWFontControl::FontSizeClass size, bool collapsible)
{
    sizeClass = size;
    // Both states use the same expanded arrow. The Active file gives the hover look.
    expandedIcon.addFile(QStringLiteral(":/icons/D-Arrow-Side-Passive"), QSize(), QIcon::Normal, QIcon::Off);
    expandedIcon.addFile(QStringLiteral(":/icons/D-Arrow-Side-Hover"), QSize(), QIcon::Active, QIcon::Off);
    // Only the collapsed arrow depends on the side: "L" files for right-aligned panels, "R" files
    // otherwise.
    const QString side = rightAligned ? QStringLiteral("L") : QStringLiteral("R");
    collapsedIcon.addFile(QStringLiteral(":/icons/%1-Arrow-Side-Passive").arg(side), QSize(), QIcon::Normal, QIcon::Off);
    collapsedIcon.addFile(QStringLiteral(":/icons/%1-Arrow-Side-Hover").arg(side), QSize(), QIcon::Active, QIcon::Off);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContentsMargins(0, 0, 0, 0);
    mainLayout = new QVBoxLayout;
    mainLayout->setContentsMargins(0, 0, 0, 0);
    // mainLayout becomes the content layout inside the body frame. AddWidget and AddCenteredWidget
    // add to it.
    body = CreateStyledFrame(frameName, mainLayout);

    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(3, 0, 3, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 0, 2, 0);
    if (rightAligned) {
        // Reversing the direction puts the arrow and title at the right edge for right-aligned
        // panels.
        header->setDirection(QBoxLayout::RightToLeft);
        header->setAlignment(Qt::AlignRight);
    }

    toolBar = new QToolBar(QStringLiteral("RollUpToolBar"));
    toolBar->setContentsMargins(0, 0, 0, 0);
    toolBar->setIconSize(QSize(16, 16));
    auto* style = new ToolBarStyle;
    // setStyle does not take ownership of the style. Parenting it to the tool bar deletes it
    // together with the tool bar.
    style->setParent(toolBar);
    toolBar->setStyle(style);
    toolBar->setStyleSheet(QStringLiteral("QToolBar {spacing: 1px; border: 0px }"));

    // The filler gets stretch 1 in the header. It pushes the tool bar to the far edge and turns
    // the empty header space into a click target.
    auto* filler = new QToolButton(this);
    filler->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    filler->setVisible(true);
    filler->setObjectName(QStringLiteral("RollUpButton"));
    filler->setMinimumWidth(1);
    filler->setStyleSheet(QString::fromLatin1(kHeaderButtonStyle));
    // The filler only widens the header's click area; the keyboard folds through the title.
    filler->setFocusPolicy(Qt::NoFocus);

    // Only foldable panels connect their clicks and create an arrow. A non-foldable panel keeps
    // arrowButton null, and SetChildrenVisible relies on that.
    if (collapsible) {
        connect(filler, &QToolButton::clicked, this, &TWRollUpControl::ShowHideChildren);
        arrowButton = new QToolButton;
        arrowButton->setObjectName(QStringLiteral("RollUpButton"));
        arrowButton->setContentsMargins(0, 3, 0, 0);
        arrowButton->setAutoRaise(true);
        arrowButton->setStyleSheet(QString::fromLatin1(kHeaderButtonStyle));
        arrowButton->setFocusPolicy(Qt::NoFocus);
        connect(arrowButton, &QToolButton::clicked, this, &TWRollUpControl::ShowHideChildren);
        header->addWidget(arrowButton, 0, Qt::AlignLeft);
    }

    titleButton = new QToolButton;
    titleButton->setText(title);
    titleButton->setObjectName(QStringLiteral("RollUpButton"));
    titleButton->setStyleSheet(TWFontControl::GetFontStyle(QStringLiteral("*"), sizeClass,
                                                           QStringLiteral("border:none; background:transparent;")));
    titleButton->setContentsMargins(0, 0, 0, 0);
    // StrongFocus lets Tab reach the title, and activating it from the keyboard folds the panel
    // through the same clicked signal.
    titleButton->setFocusPolicy(Qt::StrongFocus);
    if (collapsible)
        connect(titleButton, &QToolButton::clicked, this, &TWRollUpControl::ShowHideChildren);
    header->addWidget(titleButton, 0, rightAligned ? Qt::AlignRight : Qt::AlignLeft);

    header->addWidget(filler, 1);
    header->addWidget(toolBar, 0, Qt::AlignRight);

    outer->addLayout(header);
    outer->addWidget(body, 0);
    // Only a panel that can fold shows the line that stands in for its folded body.
    if (collapsible) {
        separator = new QFrame;
        separator->setFrameShape(QFrame::HLine);
        separator->setFrameShadow(QFrame::Sunken);
        separator->setObjectName(frameName);
        separator->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(separator);
    }
    setLayout(outer);

    // The stored state, or expandedByDefault when none is stored, is applied once the widgets
    // exist. It is also recorded as "On" or "Off" for usage.
    const bool visible = GetVisibility();
    SetChildrenVisible(visible);
    _UIUsageStates[QStringLiteral("%1 RollUp state").arg(usageName)] = visible ? QStringLiteral("On")
                                                                              : QStringLiteral("Off");
}

QFrame* TWRollUpControl::CreateStyledFrame(const QString& frameName, QBoxLayout* content)
{
    auto* frame = new QFrame;
    frame->setObjectName(frameName);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    // The content's own margins are zeroed, so the inner widget's 3-pixel margin is the only inset
    // around the body's widgets.
    content->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget;
    inner->setObjectName(frameName + QStringLiteral("Widget"));
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    inner->setContentsMargins(3, 3, 3, 3);
    inner->setLayout(content);
    frameLayout->addWidget(inner, 0);
    return frame;
}

void TWRollUpControl::SetFirstRunState(bool expanded)
{
    // Updating expandedByDefault also changes the fallback that GetVisibility uses later. An
    // existing stored value wins and is left as it is.
    expandedByDefault = expanded;
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
    if (!settings.contains(visibilityKey))
        SetChildrenVisible(expanded);
}

bool TWRollUpControl::GetVisibility() const
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
    // A missing key yields expandedByDefault, so a panel never toggled follows how it was built.
    return settings.value(visibilityKey, expandedByDefault).toBool();
}

void TWRollUpControl::PersistVisibility(bool visible)
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
    settings.setValue(visibilityKey, visible);
}

void TWRollUpControl::SetChildrenVisible(bool visible)
{
    // A non-foldable panel always shows its body. Its separator is null, so the return also keeps
    // the code below from using it.
    if (!arrowButton) {
        body->show();
        return;
    }
    body->setVisible(visible);
    // The separator stands in for the body only while the body is hidden.
    separator->setVisible(!visible);
    arrowButton->setIcon(visible ? expandedIcon : collapsedIcon);
}

void TWRollUpControl::ShowHideChildren()
{
    // The state is toggled from the stored value, not from the widgets. For example, stored true
    // hides the body, stores false and counts "<usage> RollUp hidden".
    const bool visible = !GetVisibility();
    SetChildrenVisible(visible);
    PersistVisibility(visible);
    ++_UIUsage[QStringLiteral("%1 RollUp %2").arg(usageName, visible ? QStringLiteral("shown") : QStringLiteral("hidden"))];
    emit VisibilityToggled(visible, this);
}

void TWRollUpControl::AddHeaderWidget(QWidget* widget)
{
    toolBar->addWidget(widget);
}

void TWRollUpControl::AddWidget(QWidget* widget)
{
    mainLayout->addWidget(widget, 0);
    // Re-applies the stored state after each addition, so the body follows the setting rather than
    // whatever the added widget's visibility implies.
    SetChildrenVisible(GetVisibility());
}

void TWRollUpControl::AddCenteredWidget(QWidget* widget)
{
    mainLayout->addWidget(widget, 0, Qt::AlignCenter);
    SetChildrenVisible(GetVisibility());
}

void TWRollUpControl::SetDisabledAppearance(bool disabled)
{
    if (disabled) {
        // The current title style is kept so that re-enabling can restore it. A null string means
        // nothing has been saved yet.
        savedTitleStyle = titleButton->styleSheet();
        if (savedTitleStyle.isNull())
            savedTitleStyle = QStringLiteral("");  // remember that a style was saved
        const QFont font = titleButton->font();
        titleButton->setStyleSheet(TWFontControl::GetFontStyle(QStringLiteral("QToolButton"), sizeClass,
                                                               QStringLiteral(" color: gray; border:none; background: transparent "))
                                   + QStringLiteral("QToolButton QWidget { color: black;}"));
        // The font read before the style change is set back, so the greyed title keeps its size.
        titleButton->setFont(font);
    } else if (!savedTitleStyle.isNull()) {
        titleButton->setStyleSheet(savedTitleStyle);
    }
}
