#pragma once
// The effect-control area in the editor window's right pane. Mode 0: each page is a tab of a tab
// widget, every tab a vertically scrolling page. Mode 2: every page is a collapsible roll-up panel,
// all stacked in one scrolling column; widgets added with AddWidgetNoScroll stand above it in the
// order they were added. GUI thread only.

#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>

class QVBoxLayout;

// The tab widget of mode 0 (the container reaches its tab bar through it).
class ButtonTabWidget : public QTabWidget
{
public:
    explicit ButtonTabWidget(QWidget* parent = nullptr) : QTabWidget(parent) {}
    using QTabWidget::tabBar;
};

// One scrolling page: the inner widget "TabInner" holds a fixed-size column.
class TabWidget : public QScrollArea
{
    Q_OBJECT
public:
    explicit TabWidget(QWidget* parent = nullptr);
    bool m_acceptHorizontalWheel = true;
    // The page's column of controls.
    QVBoxLayout* Column() const { return m_column; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QVBoxLayout* m_column = nullptr;
};

class ControlLayoutWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ControlLayoutWidget(int mode);

    int Mode() const { return m_mode; }
    QWidget* CreateNewTabWidget();
    // Adds a page; returns what controls are added to (the tab page, or the new roll-up panel).
    QWidget* addTab(QWidget* holder, const QString& title, bool expanded, const QString& name);
    QWidget* AddWidgetNoScroll(QWidget* widget);
    int currentIndex() const;
    void setCurrentIndex(int index);
    ButtonTabWidget* Tabs() const { return m_tabs; }
    TabWidget* ScrollArea() const { return m_scrollArea; }
    QVBoxLayout* MainLayout() const { return m_mainLayout; }

signals:
    void currentChanged(int index);

public slots:
    void currentTabChanged(int index);

private:
    int m_mode;
    ButtonTabWidget* m_tabs = nullptr;
    TabWidget* m_scrollArea = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    int m_noScrollCount = 0;
};
