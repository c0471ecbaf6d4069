#pragma once
// The group preset box of an effect panel: names the group preset (grain, tone, vignette ...)
// that the group's controls came from, applies group presets to those controls only, previews
// menu entries under the pointer, turns custom when a control changes, and saves, renames and
// deletes the user's group presets.
//
// Use: create it with the group's preset key ('PRgr'), the disclosure id, the window, the frame
// title (empty: no frame), the combo tool tip and the group folder ("Grain"); register the
// group's controls with AddParameterControl; the window wires CurrentParametersChanged ->
// SetValueWithKey, ValueChanged -> OnUIParameterChanged, AddUndoStep -> AddStepToUndoStack and
// the filter object's newSettingLoaded -> VerifyPreset.
//
// Group presets are ".f1s" files in <factory or user settings folder>/<group folder>; only the
// group's keys (those its controls report) are taken from them. The preset menu opens from the
// combo box; opening it snapshots the group's values, hovering an entry previews it, and closing
// it restores the snapshot before a chosen entry is loaded with one undo step.
//
// Files are written through PresetFileReplacement (an existing file is set aside, never deleted
// before its successor is written); a failed write is reported and changes nothing. Dialogs and
// questions go through the Preset Properties prompt (SetPropertiesPrompt) and PresetPrompts, so
// tests answer them.
//
// Thread rule: GUI thread only; every connection is direct.

#include "filter/params/FilterParametersMap.h"
#include "filter/PresetParameter.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class DisclosureLayout;
class ParameterControl;
class PresetBoxWindow;
class PresetComboBox;
class QAction;
class QDir;
class QGroupBox;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
struct PresetPropertiesRequest;

class PresetGroupbox : public QWidget
{
    Q_OBJECT
public:
    enum SettingType { FactorySettings = 0, UserSettings = 1 };

    PresetGroupbox(int presetKey, int disclosureId, PresetBoxWindow* window, const QString& title,
                   const QString& comboToolTip, const QString& groupFolder, bool addDisclosure, bool offerAutoRotate);
    ~PresetGroupbox() override;

    // Registers a control of the group; with addToDisclosure it is placed into the control area.
    void AddParameterControl(ParameterControl* control, bool alwaysVisible, bool addToDisclosure);
    // The group keys: every control's keys in registration order (a key twice when two report it).
    QList<int> GetParameterKeys() const;
    // Loads a group preset named by its text form; a preview emits no preset key, undo step or
    // snapshot. A non-preview load whose file cannot be read changes nothing.
    void LoadSetting(PresetParameter::SettingMode mode, const QString& presetText, bool preview);
    // Pushes the map's values of group keys (ascending key order) to the controls and the window.
    void LoadParameterMap(FilterParametersMap& values);
    // True when every group key stored in the named preset's file has its value in the current
    // parameters.
    bool PresetMatchesSaved();

    // Rebuilds the preset menu, the manage menu and the combo text from the folders.
    void InitMenus();
    bool AddSettings(SettingType type, QDir& folder, QMenu* menu, QMap<QString, QMenu*>& categoryMenus);
    // Appends the user categories of the menu, sorted, with "&&" turned back into "&".
    void FillUserCategoryList(QStringList& categories) const;

    // The Preset Properties prompt of Save and Rename (request.autoRotateOn: offer auto-rotate;
    // request.map receives the dialog's own parameters). Null puts the dialog back.
    using PropertiesPrompt = std::function<bool(PresetPropertiesRequest&)>;
    static void SetPropertiesPrompt(PropertiesPrompt prompt);

    // For the window, tests and the screenshot tool.
    int PresetKey() const { return m_presetKey; }
    const PresetParameter& Preset() const { return m_preset; }
    PresetComboBox* Combo() const { return m_presetCombo; }
    QMenu* PresetMenu() const { return m_presetMenu; }
    QMenu* ManageMenu() const { return m_manageMenu; }
    QToolButton* ManageButton() const { return m_manageButton; }
    DisclosureLayout* Disclosure() const { return m_disclosure; }
    QGroupBox* Frame() const { return m_frame; }
    const QMap<QString, QMenu*>& FactoryCategoryMenus() const { return m_factoryCategoryMenus; }
    const QMap<QString, QMenu*>& UserCategoryMenus() const { return m_userCategoryMenus; }

signals:
    void ValueChanged(int key, QVariant value);
    void AddUndoStep();
    void PresetFinishedLoading(int key, bool userSetting);
    void disclosureClicked(bool open);

public slots:
    virtual void SetValueWithKey(int key, QVariant value);
    virtual void ParameterControlChanged(int key, QVariant value);
    void VerifyPreset();
    void SaveParameters();
    void RestoreParameters();
    void HoverThisSetting(const QString& presetText);
    void menu_hover(QAction* action);
    void FactoryPresetSelected();
    void UserPresetSelected();
    void OpenControlsButtonClicked(bool open);
    void PresetSelected(QAction* action);
    void SavePresetSelected();
    void DeletePresetSelected();
    void RenamePresetSelected();

private:
    QWidget* DialogParent();
    bool WindowMutes() const;
    // The value of a map-typed key given as its coded text becomes the map.
    static QVariant Decoded(int key, const QVariant& value);
    static bool SameValue(int key, const QVariant& stored, const QVariant& current);
    static bool RunPropertiesPrompt(PresetPropertiesRequest& request);

    int m_presetKey;
    DisclosureLayout* m_disclosure = nullptr;
    PresetParameter m_preset;
    QToolButton* m_manageButton = nullptr;
    PresetComboBox* m_presetCombo = nullptr;
    QLabel* m_presetLabel = nullptr;
    QString m_factoryFolder;
    QString m_userFolder;
    QString m_groupFolder;
    QMenu* m_presetMenu = nullptr;
    QMenu* m_manageMenu = nullptr;  // no parent: deleted by the box
    PresetBoxWindow* m_window;
    QMap<QString, QMenu*> m_factoryCategoryMenus;
    QMap<QString, QMenu*> m_userCategoryMenus;
    bool m_loading = false;
    bool m_offerAutoRotate;
    QList<ParameterControl*> m_controls;
    QGroupBox* m_frame = nullptr;
    QVBoxLayout* m_innerLayout = nullptr;
    QString m_comboToolTip;
    QAction* m_lastHovered = nullptr;
    FilterParametersMap m_savedValues;
    PresetParameter m_savedPreset;
};
