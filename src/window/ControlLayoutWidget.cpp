/*
 * Builds the two layouts of the effect-control area and sends each page to the right one. The
 * constructor picks by mode. Mode 2 makes one TabWidget with its bar always on, holding a
 * fixed-size column (m_mainLayout) of roll-up panels. Any other mode makes a ButtonTabWidget and
 * re-emits its tab changes as currentChanged. CreateNewTabWidget, addTab and AddWidgetNoScroll
 * then branch on the same mode. In mode 2 every page lands in the single column and no-scroll
 * widgets are inserted above the scroll area. In other modes each page is a new TabWidget added as
 * a tab.
 */
#include "window/ControlLayoutWidget.h"

#include "controls/TWRollUpControl.h"
#include "controls/core/TWFontControl.h"

#include <QFrame>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

TabWidget::TabWidget(QWidget* parent) : QScrollArea(parent)
{
    // The outer row holds the column and a 10-pixel gap on its right. SetFixedSize on both layouts
    // makes the inner widget take the column's own size, so a tall page scrolls instead of
    // squeezing its controls.
    auto* outer = new QHBoxLayout;
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(2, 2, 2, 2);
    m_column = new QVBoxLayout;
    m_column->setSizeConstraint(QLayout::SetFixedSize);
    m_column->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_column);
    outer->addSpacing(10);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("TabInner"));
    inner->setLayout(outer);
    setWidget(inner);
    // Only vertical scrolling: the layout fixes the content's width, so the horizontal bar is
    // never needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A window brush of NoBrush leaves the viewport with no colour of its own to paint.
    QPalette palette = viewport()->palette();
    palette.setBrush(QPalette::Window, Qt::NoBrush);
    viewport()->setPalette(palette);
    setFrameShape(QFrame::NoFrame);
}

void TabWidget::wheelEvent(QWheelEvent* event)
{
    // When horizontal wheels are refused, a turn that is mostly sideways is marked ignored before
    // the base handler sees it. For example, an angle delta of (120, 30) is ignored, but (30, 120)
    // is not.
    if (!m_acceptHorizontalWheel && qAbs(event->angleDelta().x()) > qAbs(event->angleDelta().y()))
        event->ignore();
    QScrollArea::wheelEvent(event);
}

ControlLayoutWidget::ControlLayoutWidget(int mode) : m_mode(mode)
{
    // Mode 2 makes one scroll area for all pages. Its frame's fixed-size column takes every
    // roll-up panel from addTab, and the outer layout can take no-scroll widgets above it.
    if (mode == 2) {
        setObjectName(QStringLiteral("rightSidePane"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        m_scrollArea = new TabWidget;
        m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_scrollArea->m_acceptHorizontalWheel = false;
        // A resizable widget lets the frame follow the viewport's size, unlike the pages of mode
        // 0.
        m_scrollArea->setWidgetResizable(true);
        auto* frame = new QFrame;
        m_mainLayout = new QVBoxLayout(frame);
        m_mainLayout->setSizeConstraint(QLayout::SetFixedSize);
        m_mainLayout->setContentsMargins(0, 0, 0, 0);
        m_mainLayout->setSpacing(0);
        m_scrollArea->setWidget(frame);
        layout->addWidget(m_scrollArea);
    } else {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Any mode but 2 uses a tab widget with scroll buttons for tabs that do not fit; its
        // currentChanged is passed on through currentTabChanged.
        m_tabs = new ButtonTabWidget;
        m_tabs->setContentsMargins(0, 0, 0, 0);
        m_tabs->setObjectName(QStringLiteral("parameterPane"));
        m_tabs->setUsesScrollButtons(true);
        m_tabs->tabBar()->setObjectName(QStringLiteral("rightSidePane"));
        m_tabs->tabBar()->setStyleSheet(
            TWFontControl::GetFontStyle(QStringLiteral("QTabBar"), TWFontControl::Size14, QString()));
        connect(m_tabs, &QTabWidget::currentChanged, this, &ControlLayoutWidget::currentTabChanged);
        layout->addWidget(m_tabs);
    }
}

QWidget* ControlLayoutWidget::CreateNewTabWidget()
{
    // In mode 2 all pages share the one scroll area, so every call returns the same widget.
    // Otherwise each call makes a new, unparented page that addTab later hands to the tab widget.
    if (m_mode == 2)
        return m_scrollArea;
    auto* page = new TabWidget;
    page->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    page->m_acceptHorizontalWheel = false;
    page->setObjectName(QStringLiteral("rightScrollWidget"));
    return page;
}

QWidget* ControlLayoutWidget::addTab(QWidget* holder, const QString& title, bool expanded, const QString& name)
{
    // Other modes ignore expanded and name and add holder as a tab. Mode 2 ignores holder and
    // makes a roll-up panel titled title, open when expanded, aligned right in the column.
    if (m_mode != 2) {
        m_tabs->addTab(holder, title);
        return holder;
    }
    auto* panel = new TWRollUpControl(title, name, TWFontControl::Size17, true, this, true, expanded);
    m_mainLayout->addWidget(panel, 0, Qt::AlignRight);
    return panel;
}

QWidget* ControlLayoutWidget::AddWidgetNoScroll(QWidget* widget)
{
    if (m_mode != 2)
        return widget;
    // m_noScrollCount is both the count and the next insert index, so widgets stack above the
    // scroll area in the order they were added. The first goes to index 0 and the second to 1, and
    // the scroll area moves down one place each time.
    static_cast<QVBoxLayout*>(layout())->insertWidget(m_noScrollCount, widget, 0, Qt::AlignTop);
    ++m_noScrollCount;
    return widget;
}

int ControlLayoutWidget::currentIndex() const
{
    // Without a tab widget (mode 2) there is one page, reported as index 0, and setCurrentIndex
    // does nothing.
    return m_tabs ? m_tabs->currentIndex() : 0;
}

void ControlLayoutWidget::setCurrentIndex(int index)
{
    if (m_tabs)
        m_tabs->setCurrentIndex(index);
}

void ControlLayoutWidget::currentTabChanged(int index)
{
    emit currentChanged(index);
}
