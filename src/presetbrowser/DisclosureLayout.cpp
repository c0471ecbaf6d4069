/*
 * Builds the disclosure part of a group preset box. The constructor styles the button and restores
 * the stored open state. AddTopRowLayout places the caller's row with the button, then the control
 * area, and addWidget fills that area. SetState is the one place that changes the state: it shows
 * or hides the registered widgets, swaps the icon and writes the settings. The button's click
 * toggles it through OpenControlsButtonClicked before the signal goes out.
 */
#include "presetbrowser/DisclosureLayout.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QSettings>
#include <QToolButton>

DisclosureLayout::DisclosureLayout(int id) : m_id(id), m_button(new QToolButton), m_controlArea(new QVBoxLayout)
{
    m_controlArea->setContentsMargins(3, 0, 3, 0);
    m_controlArea->setSpacing(3);
    m_button->setObjectName(QStringLiteral("DisclosureButton"));
    m_button->setContentsMargins(0, 0, 0, 0);
    m_button->setIconSize(QSize(12, 12));
    m_button->setAutoRaise(true);
    m_button->setIcon(QIcon(QStringLiteral(":/icons/disclosure_closed.png")));
    m_button->setStyleSheet(QStringLiteral("QToolButton{ border:none }"));
    connect(m_button, &QToolButton::clicked, this, &DisclosureLayout::OpenControlsButtonClicked);
    // This runs before any widget is added, so SetState has nothing to hide yet. addWidget applies
    // the restored state to each widget as it arrives, and the settings get back the value just
    // read.
    SetState(QSettings().value(SettingsKey(m_id), false).toBool());
}

DisclosureLayout::~DisclosureLayout()
{
    // The button joins a widget once the top row is placed; before that it is ours alone.
    if (m_button && !m_button->parent())
        delete m_button;
}

QString DisclosureLayout::SettingsKey(int id)
{
    QString filterName = QStringLiteral("Lumivane");
    if (pGenFilter && pGenFilter->GetFilter())
        filterName = pGenFilter->GetFilter()->GetInternalFilterName();
    return QStringLiteral("FilterDialog/") + filterName + QStringLiteral("/Preset Groupbox (") +
           QString::number(id) + QLatin1Char(')');
}

void DisclosureLayout::SetState(bool open)
{
    m_open = open;
    m_button->setIcon(QIcon(open ? QStringLiteral(":/icons/disclosure_opened.png")
                                 : QStringLiteral(":/icons/disclosure_closed.png")));
    // m_widgets and m_alwaysVisible are appended together in addWidget, so index i names the same
    // widget in both. Opening shows every widget; closing hides only those not marked
    // alwaysVisible.
    for (int i = 0; i < m_widgets.size(); ++i) {
        if (open)
            m_widgets[i]->show();
        else if (!m_alwaysVisible[i])
            m_widgets[i]->hide();
    }
    QSettings().setValue(SettingsKey(m_id), open);
}

void DisclosureLayout::AddTopRowLayout(QHBoxLayout* row)
{
    m_topRow = new QHBoxLayout;
    m_topRow->addLayout(row);
    m_topRow->addWidget(m_button);
    QVBoxLayout::addLayout(m_topRow);
    QVBoxLayout::addLayout(m_controlArea);
}

void DisclosureLayout::addWidget(QWidget* widget, bool alwaysVisible)
{
    m_controlArea->addWidget(widget);
    m_widgets.append(widget);
    m_alwaysVisible.append(alwaysVisible);
    if (!m_open && !alwaysVisible)
        widget->hide();
}

void DisclosureLayout::OpenControlsButtonClicked()
{
    SetState(!m_open);
    // The signal carries the state after the toggle, e.g. true when the area was closed before the
    // click.
    emit disclosureClicked(m_open);
}
