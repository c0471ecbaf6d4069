#pragma once
// The layout of a group preset box: the caller's top row with a disclosure button at its right,
// above a control area that the button folds and unfolds. Widgets added with alwaysVisible stay
// shown while the area is closed. The open state is remembered per id in the settings
// ("FilterDialog" / <filter's internal name> / "Preset Groupbox (<id>)"), so boxes sharing an id
// start in the state stored last by any of them.
//
// Thread rule: GUI thread only.

#include <QList>
#include <QVBoxLayout>

class QHBoxLayout;
class QToolButton;
class QWidget;

class DisclosureLayout : public QVBoxLayout
{
    Q_OBJECT
public:
    explicit DisclosureLayout(int id);
    ~DisclosureLayout() override;

    // Shows or folds the area, updates the button's icon and stores the state.
    void SetState(bool open);
    bool IsOpen() const { return m_open; }
    // The row is placed first, with the disclosure button appended to it, then the control area.
    void AddTopRowLayout(QHBoxLayout* row);
    void addWidget(QWidget* widget, bool alwaysVisible);
    QToolButton* Button() const { return m_button; }

    // The settings key of an id, inside the group "FilterDialog".
    static QString SettingsKey(int id);

signals:
    void disclosureClicked(bool open);

public slots:
    void OpenControlsButtonClicked();

private:
    int m_id;
    QToolButton* m_button;
    QHBoxLayout* m_topRow = nullptr;
    QVBoxLayout* m_controlArea;
    bool m_open = false;
    QList<QWidget*> m_widgets;
    QList<bool> m_alwaysVisible;
};
