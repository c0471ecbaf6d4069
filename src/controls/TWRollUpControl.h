#pragma once
// A titled panel whose body the user folds away by clicking its header (arrow, title or the
// empty header space; the title is a button, so Tab and Space fold it from the keyboard). The
// panel remembers per product and title whether it was open, from one run to the next:
// settings group "FilterDialog", key "<product>::<translated title>::visible" (bool). Panels
// with equal titles share that state. Nothing stored: open when built expanded-by-default.
// A panel that cannot collapse always shows its body.
//
// Usage records: "<usage> RollUp state" in _UIUsageStates ("On"/"Off") when built; each toggle
// counts "<usage> RollUp shown" or "<usage> RollUp hidden" in _UIUsage.
//
// The style sheet draws the body by object name: the frame (frameName, "RollUpFrame" unless
// another is given, e.g. "RollUpFrameStyleDarker") and its inner widget (frameName + "Widget");
// the header buttons are all named "RollUpButton". GUI thread only.

#include "controls/core/TWFontControl.h"

#include <QIcon>
#include <QWidget>

class QBoxLayout;
class QFrame;
class QToolBar;
class QToolButton;
class QVBoxLayout;

class TWRollUpControl : public QWidget
{
    Q_OBJECT
public:
    TWRollUpControl(const QString& title, const QString& usageName, TWFontControl::FontSizeClass sizeClass,
                    bool collapsible, QWidget* parent, bool rightAligned, bool expandedByDefault);
    TWRollUpControl(const QString& title, const QString& usageName, TWFontControl::FontSizeClass sizeClass,
                    bool collapsible, QWidget* parent, bool rightAligned, bool expandedByDefault,
                    const QString& frameName);

    void SetFirstRunState(bool expanded);
    bool GetVisibility() const;
    void PersistVisibility(bool visible);
    void SetChildrenVisible(bool visible);

    void AddHeaderWidget(QWidget* widget);
    void AddWidget(QWidget* widget);
    void AddCenteredWidget(QWidget* widget);
    QVBoxLayout* GetMainLayout() const { return mainLayout; }
    void SetDisabledAppearance(bool disabled);

    // The body frame around a content layout: a frame named frameName holding an inner widget
    // named frameName + "Widget" whose layout is the content; all margins 0 but the inner 3.
    static QFrame* CreateStyledFrame(const QString& frameName, QBoxLayout* content);

    // Read access for the window and tests.
    QToolButton* ArrowButton() const { return arrowButton; }
    QToolButton* TitleButton() const { return titleButton; }
    QToolBar* ToolBar() const { return toolBar; }
    QFrame* Body() const { return body; }
    QFrame* Separator() const { return separator; }  // null when the panel cannot collapse
    QString VisibilityKey() const { return visibilityKey; }

signals:
    void VisibilityToggled(bool visible, TWRollUpControl* control);

public slots:
    void ShowHideChildren();

private:
    void InitPersisitenceString(const QString& title);
    void InitControls(const QString& title, TWFontControl::FontSizeClass sizeClass, bool collapsible);

    QToolButton* arrowButton = nullptr;
    QIcon expandedIcon;
    QIcon collapsedIcon;
    QString visibilityKey;
    QToolBar* toolBar = nullptr;
    QFrame* body = nullptr;
    QFrame* separator = nullptr;
    QVBoxLayout* mainLayout = nullptr;
    bool rightAligned = false;
    bool expandedByDefault = true;
    QString frameName;
    QString usageName;
    QToolButton* titleButton = nullptr;
    QString savedTitleStyle;
    TWFontControl::FontSizeClass sizeClass = TWFontControl::Size12;
};
