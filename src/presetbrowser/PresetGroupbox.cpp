/*
 * Implements a group preset box: a preset menu built from one group's factory and user folders,
 * plus a manage menu to save, delete and rename user presets. Choosing an entry reads its file and
 * pushes each value the box's controls own through ValueChanged, then sends the preset's text
 * under the preset key and asks for an undo step. Hovering an entry does the same read as a
 * preview, bracketed by SaveParameters and RestoreParameters as the menu opens and closes. A
 * control changed outside loading turns the preset custom, and VerifyPreset does the same when the
 * current values no longer match the named file. Each change of the preset rebuilds both menus
 * through InitMenus.
 */
#include "presetbrowser/PresetGroupbox.h"

#include "controls/ParameterControl.h"
#include "controls/EditSettingsDlg.h"
#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/presets/PresetFileReplacement.h"
#include "controls/PresetPrompts.h"
#include "filter/ProductInfo.h"
#include "filter/presets/SettingsManager.h"
#include "filter/XMLSettingReader.h"
#include "filter/presets/XMLSettingWriter.h"
#include "presetbrowser/DisclosureLayout.h"
#include "presetbrowser/PresetBoxWindow.h"
#include "presetbrowser/PresetComboBox.h"
#include "presetbrowser/toolButtonStyle.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMetaType>
#include <QRadioButton>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Compiled-in resources of a static library are registered explicitly, outside any namespace.
static void RegisterPresetBoxResources() { Q_INIT_RESOURCE(presetboxes); }

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("PresetGroupbox", text);
}

// Menus list both group folders on every rebuild, and a whole-preset load rebuilds all nine
// boxes. A file's validation is kept while its size and modification time stay the same.
struct ValidatedFile
{
    // A new entry's size of -1 does not match a file's size, so an unseen path is validated on its
    // first use.
    qint64 size = -1;
    qint64 modified = 0;
    // The metadata change time is compared too, so a file replaced with the same size and
    // modification time is still checked again.
    qint64 changed = 0;
    // The group folder is part of the check: the same file asked for with another group folder is
    // validated again.
    QString groupFolder;
    bool valid = false;
    QString name, category, description;
};

// Shared by every box in the process, keyed by the full path that AddSettings builds from the
// folder's absolute path; entries are never removed.
QHash<QString, ValidatedFile>& ValidationCache()
{
    static QHash<QString, ValidatedFile> cache;
    return cache;
}

bool ValidateCached(const QString& path, const QString& groupFolder, QString& name, QString& category,
                    QString& description)
{
    const QFileInfo info(path);
    const qint64 size = info.size();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    const qint64 changed = info.metadataChangeTime().toMSecsSinceEpoch();
    // operator[] inserts a default entry for an unseen path, and the comparison below then treats
    // it as changed.
    ValidatedFile& entry = ValidationCache()[path];
    if (entry.size != size || entry.modified != modified || entry.changed != changed ||
        entry.groupFolder != groupFolder) {
        entry = ValidatedFile{};
        entry.size = size;
        entry.modified = modified;
        entry.changed = changed;
        entry.groupFolder = groupFolder;
        // The results go into the cached entry, and so does an invalid verdict. An unchanged file
        // is then answered, or skipped as invalid, without being read again.
        entry.valid = XMLSettingReader().ValidateSettingInFile(path, groupFolder, entry.name, entry.category,
                                                               entry.description, nullptr);
    }
    name = entry.name;
    category = entry.category;
    description = entry.description;
    return entry.valid;
}

QString Escaped(QString text)
{
    // Menu texts treat '&' as a mnemonic marker, so doubling it shows a literal ampersand;
    // FillUserCategoryList turns category titles back.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

PresetGroupbox::PropertiesPrompt& PromptSlot()
{
    // One prompt serves every box. While it is empty, RunPropertiesPrompt shows the
    // EditSettingsDlg.
    static PresetGroupbox::PropertiesPrompt prompt;
    return prompt;
}

}  // namespace

PresetGroupbox::PresetGroupbox(int presetKey, int disclosureId, PresetBoxWindow* window, const QString& title,
                               const QString& comboToolTip, const QString& groupFolder, bool addDisclosure,
                               bool offerAutoRotate)
    : QWidget(nullptr),
      m_presetKey(presetKey),
      m_groupFolder(groupFolder),
      m_window(window),
      m_offerAutoRotate(offerAutoRotate),
      m_comboToolTip(comboToolTip)
{
    // The icons set below come from these compiled-in resources.
    RegisterPresetBoxResources();
    setObjectName(QStringLiteral("presetGroupBox"));

    if (pGenFilter) {
        m_factoryFolder = pGenFilter->GetFactorySettingsFolderPath();
        m_userFolder = pGenFilter->GetUserSettingsFolderPath();
    }
    // Without a user folder path, nothing is created here and no user entries are listed later.
    if (!m_userFolder.isEmpty())
        QDir().mkpath(m_userFolder + QLatin1Char('/') + m_groupFolder);

    m_presetMenu = new QMenu(this);
    // The manage menu has no parent, so the destructor deletes it; the preset menu is a child of
    // the box.
    m_manageMenu = new QMenu;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_innerLayout = new QVBoxLayout;
    m_innerLayout->setContentsMargins(5, 3, 2, 3);
    if (!title.isEmpty()) {
        m_frame = new QGroupBox(title, this);
        m_frame->setLayout(m_innerLayout);
        outer->addWidget(m_frame);
    } else {
        outer->addLayout(m_innerLayout);
    }

    // The disclosure id picks the stored open state; it is independent of the preset key.
    m_disclosure = new DisclosureLayout(disclosureId);
    connect(m_disclosure, &DisclosureLayout::disclosureClicked, this, &PresetGroupbox::OpenControlsButtonClicked);

    m_presetLabel = new QLabel(Tr("Preset: "));
    m_presetLabel->setToolTip(Tr("Preset for the controls below"));

    m_manageButton = new QToolButton;
    m_manageButton->setObjectName(QStringLiteral("managePresetButton"));
    auto* style = new toolButtonStyle;
    style->setParent(m_manageButton);
    m_manageButton->setStyle(style);
    m_manageButton->setPopupMode(QToolButton::InstantPopup);
    m_manageButton->setIcon(QIcon(QStringLiteral(":/icons/manage_preset.png")));
    m_manageButton->setMenu(m_manageMenu);
    m_manageButton->setToolTip(Tr("Manage Presets"));
    m_manageButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_manageButton->setAutoRaise(true);

    m_presetCombo = new PresetComboBox;
    m_presetCombo->setFocusPolicy(Qt::StrongFocus);
    m_presetCombo->setToolTip(m_comboToolTip);
    m_presetCombo->setFrame(true);
    // m_preset still holds its default here; InitMenus below replaces the item text with the short
    // modified name.
    m_presetCombo->addItem(QIcon(), m_preset.GetName());
    // The menu's opening snapshots the current values and its closing puts them back, so values
    // previewed by hovering do not outlast the menu.
    connect(m_presetCombo, &PresetComboBox::menuExpanded, this, &PresetGroupbox::SaveParameters);
    connect(m_presetCombo, &PresetComboBox::menuCollapsed, this, &PresetGroupbox::RestoreParameters);
    // Up and Down in the combo box load the neighbouring entry as a full selection, not as a
    // preview.
    connect(m_presetCombo, &PresetComboBox::movetoItem, this, &PresetGroupbox::PresetSelected);

    InitMenus();

    auto* row = new QHBoxLayout;
    row->addWidget(m_presetLabel);
    row->addWidget(m_presetCombo, 2);
    row->addWidget(m_manageButton);
    row->addStretch();
    m_disclosure->AddTopRowLayout(row);

    if (addDisclosure)
        m_innerLayout->addLayout(m_disclosure);
    else
        m_disclosure->setParent(this);  // kept for its settings and signal, not shown

    // Focus given to the box goes to the combo box, where Up and Down step through the presets.
    setFocusProxy(m_presetCombo);
}

PresetGroupbox::~PresetGroupbox()
{
    delete m_manageMenu;
}

void PresetGroupbox::SetPropertiesPrompt(PropertiesPrompt prompt)
{
    PromptSlot() = std::move(prompt);
}

bool PresetGroupbox::RunPropertiesPrompt(PresetPropertiesRequest& request)
{
    // A set prompt is called instead of the dialog, and its result is returned as it is.
    if (PromptSlot())
        return PromptSlot()(request);
    EditSettingsDlg dialog(request.parent, request.name, request.category, request.userCategories,
                           request.description, true, request.autoRotateOn);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request.name = dialog.nameEdit->text();
    request.description = dialog.GetDescription();
    // The category comes from whichever radio button is checked. With neither checked, the preset
    // has no category and AddSettings lists it at the top level of its section.
    if (dialog.existingCategoryButton && dialog.existingCategoryButton->isChecked())
        request.category = dialog.categoryCombo->currentText();
    else if (dialog.newCategoryButton && dialog.newCategoryButton->isChecked())
        request.category = dialog.newCategoryEdit->text();
    else
        request.category.clear();
    // Save passes its copy of the current parameters here, so the values it writes are that copy
    // after the dialog has changed it.
    if (request.map)
        dialog.ModifyParametersMap(*request.map);
    return true;
}

QWidget* PresetGroupbox::DialogParent()
{
    // This falls back to the box itself when there is no window or the window offers no parent.
    if (m_window && m_window->DialogParent())
        return m_window->DialogParent();
    return this;
}

bool PresetGroupbox::WindowMutes() const
{
    return m_window && (m_window->IsInUndoRedo() || m_window->IsPushingParameters());
}

void PresetGroupbox::AddParameterControl(ParameterControl* control, bool alwaysVisible, bool addToDisclosure)
{
    // A control kept out of the disclosure is still wired both ways, and its keys still count for
    // loading, saving and matching.
    if (addToDisclosure)
        m_disclosure->addWidget(control, alwaysVisible);
    connect(control, &ParameterControl::ValueChanged, this, &PresetGroupbox::ParameterControlChanged);
    // Every control of the box receives each ValueChanged, whatever the key, including the preset
    // key.
    connect(this, &PresetGroupbox::ValueChanged, control, &ParameterControl::SetValueWithKey);
    m_controls.append(control);
}

QList<int> PresetGroupbox::GetParameterKeys() const
{
    QList<int> keys;
    // A key owned by two controls appears twice, and LoadParameterMap then emits that key once for
    // each occurrence.
    for (const ParameterControl* control : m_controls)
        for (int key : control->GetKeys())
            keys.append(key);
    return keys;
}

// ---- Loading ----------------------------------------------------------------------------------

void PresetGroupbox::LoadSetting(PresetParameter::SettingMode mode, const QString& presetText, bool preview)
{
    const PresetParameter before = m_preset;
    m_preset.SetValueWithText(m_groupFolder, presetText);
    // A custom preset has no file to read, so a custom text only changes m_preset and emits
    // nothing.
    if (m_preset.isCustomSetting())
        return;

    XMLSettingReader reader;
    FilterParametersMap values;
    const QString path = m_preset.FullPathFromParameters();
    // An empty path skips the read and leaves read false, just as an unreadable file does.
    const bool read = !path.isEmpty() && reader.ReadSettingsFromFile(path, values);
    if (!read && !preview) {
        // A preset whose values were not applied is not named, and no undo step is stored.
        m_preset = before;
        return;
    }
    // In a preview, a failed read still reaches PresetFinishedLoading, with m_preset holding the
    // hovered text until RestoreParameters puts back the snapshot.
    if (read) {
        QString name, category, description;
        reader.ValidateSettingInFile(path, m_groupFolder, name, category, description, nullptr);
        LoadParameterMap(values);
    }
    if (!preview) {
        m_preset.SetValueWithText(m_groupFolder, presetText);
        // Only a real selection sends the preset's text under its key and asks for an undo step;
        // previews do neither.
        emit ValueChanged(m_presetKey, m_preset.GetValueAsText());
        emit AddUndoStep();
        // The snapshot is retaken after the load, so the menu's closing restores the chosen
        // preset's values rather than those from before the choice.
        SaveParameters();
    }
    // mode is the caller's, so e.g. hovering a user entry reports true.
    emit PresetFinishedLoading(m_presetKey, mode == PresetParameter::User);
}

QVariant PresetGroupbox::Decoded(int key, const QVariant& value)
{
    // A map-typed key whose value arrived as a string is decoded into a map; any other value
    // passes unchanged, so controls and comparisons see the registered type.
    if (value.typeId() == QMetaType::QString &&
        ParameterTypeRegistry::single.GetTypeForKey(key) == QMetaType::QVariantMap)
        return GeneralFilter::DecodeStringCodedMap(value.toString());
    return value;
}

void PresetGroupbox::LoadParameterMap(FilterParametersMap& values)
{
    // m_loading makes ParameterControlChanged ignore the controls' echoes of these values, so
    // loading a preset does not turn it custom.
    m_loading = true;
    const QList<int> keys = GetParameterKeys();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Keys in the map that no control of this box owns are skipped, so a preset only touches
        // its own group's parameters.
        if (!keys.contains(it.key()))
            continue;
        const QVariant value = Decoded(it.key(), it.value());
        for (int key : keys)
            if (key == it.key())
                emit ValueChanged(key, value);
    }
    m_loading = false;
}

// ---- Snapshot around the open menu --------------------------------------------------------------

void PresetGroupbox::SaveParameters()
{
    // Copies the current parameters. Without a global filter, every saved value is an invalid
    // QVariant.
    const FilterParametersMap current = pGenFilter ? FilterParametersMap(pGenFilter->CurrentParameters())
                                                   : FilterParametersMap();
    m_savedValues.clear();
    for (int key : GetParameterKeys())
        m_savedValues.insert(key, current.value(key));
    // The SEmo value is kept alongside the box's keys, and RestoreParameters reads it back as the
    // modified flag.
    m_savedValues.insert(Keys::SEmo, current.value(Keys::SEmo));
    m_savedPreset = m_preset;
}

void PresetGroupbox::RestoreParameters()
{
    // LoadParameterMap only emits keys that the box's controls own, so the snapshot's SEmo entry
    // reaches the filter only through the lines below, unless a control owns it.
    LoadParameterMap(m_savedValues);
    m_preset = m_savedPreset;
    emit ValueChanged(m_presetKey, m_preset.GetValueAsText());
    // A missing SEmo entry reads as false, and the filter is then marked unmodified.
    const bool modified = m_savedValues.value(Keys::SEmo).toBool();
    if (pGenFilter) {
        pGenFilter->CurrentParameters().SetParameter(Keys::SEmo, modified);
        if (pGenFilter->GetFilter())
            pGenFilter->GetFilter()->SetModified(modified, -1);
    }
    if (m_window)
        m_window->UpdateWindowTitle();
    emit PresetFinishedLoading(m_presetKey, m_preset.GetMode() == PresetParameter::User);
}

// ---- Hover preview ---------------------------------------------------------------------------------

void PresetGroupbox::menu_hover(QAction* action)
{
    // Only a change of the hovered action starts a preview. A null action previews an empty text.
    if (action != m_lastHovered)
        HoverThisSetting(action ? action->data().toString() : QString());
    m_lastHovered = action;
}

void PresetGroupbox::HoverThisSetting(const QString& presetText)
{
    PresetParameter probe;
    // The probe only supplies the mode; LoadSetting itself changes m_preset.
    probe.SetValueWithText(m_groupFolder, presetText);
    LoadSetting(probe.GetMode(), presetText, true);
}

void PresetGroupbox::FactoryPresetSelected()
{
    // sender() is the triggered menu action; a call that does not come from an action does
    // nothing.
    if (auto* action = qobject_cast<QAction*>(sender())) {
        const QString text = action->data().toString();
        LoadSetting(PresetParameter::Factory, text, false);
        // The menus are rebuilt so the new preset's entry gets the check mark and becomes the
        // combo box's current action.
        InitMenus();
    }
}

void PresetGroupbox::UserPresetSelected()
{
    if (auto* action = qobject_cast<QAction*>(sender())) {
        const QString text = action->data().toString();
        LoadSetting(PresetParameter::User, text, false);
        InitMenus();
    }
}

void PresetGroupbox::PresetSelected(QAction* action)
{
    if (!action)
        return;
    const QString text = action->data().toString();
    PresetParameter probe;
    probe.SetValueWithText(m_groupFolder, text);
    // The mode comes from the action's own text, so stepping with Up and Down across the factory
    // and user sections loads each entry in its right mode.
    LoadSetting(probe.GetMode(), text, false);
    InitMenus();
}

void PresetGroupbox::OpenControlsButtonClicked(bool open)
{
    emit disclosureClicked(open);
}

// ---- Custom switch and verification ---------------------------------------------------------------

void PresetGroupbox::ParameterControlChanged(int, QVariant)
{
    // Three cases leave the preset unchanged: values sent by LoadParameterMap, values the window
    // is copying into its controls, and a preset that is already custom.
    if (m_loading || (m_window && m_window->IsPushingParameters()) || m_preset.isCustomSetting())
        return;
    // During undo or redo the preset keeps its name; only its current text under the preset key is
    // sent again.
    if (!(m_window && m_window->IsInUndoRedo())) {
        const PresetParameter::SettingMode mode =
            m_preset.GetMode() == PresetParameter::Factory ? PresetParameter::Custom_Factory : PresetParameter::Custom;
        m_preset.Set(mode, QString(), m_preset.GetName(), m_preset.GetCategory(), m_preset.GetReference());
        InitMenus();
    }
    emit ValueChanged(m_presetKey, m_preset.GetValueAsText());
}

bool PresetGroupbox::SameValue(int key, const QVariant& stored, const QVariant& current)
{
    // Values are compared in the key's registered type; a value that does not convert differs.
    const QMetaType::Type type = ParameterTypeRegistry::single.GetTypeForKey(key);
    // Maps and keys without a registered type are compared as QVariants directly.
    if (type == QMetaType::UnknownType || type == QMetaType::QVariantMap)
        return stored == current;
    QVariant a = stored;
    QVariant b = current;
    // e.g. a stored string "1" and a current int 1 both convert to int 1, and match when the key's
    // type is int.
    if (!a.convert(QMetaType(type)) || !b.convert(QMetaType(type)))
        return false;
    return a == b;
}

bool PresetGroupbox::PresetMatchesSaved()
{
    // A custom preset, an empty path, no global filter or an unreadable file each count as not
    // matching, so VerifyPreset then marks the preset custom.
    if (m_preset.isCustomSetting())
        return false;
    const QString path = m_preset.FullPathFromParameters();
    if (path.isEmpty() || !pGenFilter)
        return false;
    XMLSettingReader reader;
    FilterParametersMap stored;
    if (!reader.ReadSettingsFromFile(path, stored))
        return false;
    FilterParametersMap current;
    pGenFilter->GetCurrentParameters(current);
    const QList<int> keys = GetParameterKeys();
    QString name, category, description;
    reader.ValidateSettingInFile(path, m_groupFolder, name, category, description, nullptr);
    // Only the stored keys this box owns are compared; a key that a control owns but the file
    // lacks is not checked.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        if (!keys.contains(it.key()))
            continue;
        if (!SameValue(it.key(), Decoded(it.key(), it.value()), current.value(it.key())))
            return false;
    }
    return true;
}

void PresetGroupbox::VerifyPreset()
{
    // This is skipped during undo, redo or parameter pushes and while the box is hidden. Otherwise
    // a preset whose file no longer matches the current values becomes Custom.
    if (WindowMutes() || !isVisible() || PresetMatchesSaved())
        return;
    PresetParameter defaultPreset;
    defaultPreset.SetValueWithText(m_groupFolder,
                                   ParameterTypeRegistry::single.GetDefaultValueForKey(m_presetKey).toString());
    // When the reference equals the default preset's reference after both are converted to
    // filename characters, the name becomes the custom name; any other preset keeps its old name.
    if (SettingsManager::ConvertSettingNameToFilenameCharacters(m_preset.GetReference()) ==
        SettingsManager::ConvertSettingNameToFilenameCharacters(defaultPreset.GetReference()))
        m_preset.Set(PresetParameter::Custom, QString(), PresetParameter::CustomName(), m_preset.GetCategory(),
                     m_preset.GetReference());
    else
        m_preset.Set(PresetParameter::Custom, QString(), m_preset.GetName(), m_preset.GetCategory(),
                     m_preset.GetReference());
    InitMenus();
}

void PresetGroupbox::SetValueWithKey(int key, QVariant value)
{
    if (key != m_presetKey)
        return;
    // Only the preset key is taken, and its text is parsed against this box's group folder.
    m_preset.SetValueWithText(m_groupFolder, value.toString());
    m_presetCombo->setItemText(0, m_preset.GetName());
    InitMenus();
}

// ---- Menus -----------------------------------------------------------------------------------------

void PresetGroupbox::InitMenus()
{
    // The current action and the last hovered entry are cleared because clear() below deletes the
    // actions they point to.
    m_presetCombo->hidePopup();
    m_presetCombo->SetCurrentAction(nullptr);
    m_lastHovered = nullptr;
    // The entry being triggered may belong to a sub-menu: sub-menus go once control returns.
    for (QMenu* sub : m_factoryCategoryMenus)
        sub->deleteLater();
    for (QMenu* sub : m_userCategoryMenus)
        sub->deleteLater();
    m_presetMenu->clear();
    m_factoryCategoryMenus.clear();
    m_userCategoryMenus.clear();

    // A custom preset is shown as a checked entry at the top. It carries no data and has no
    // triggered connection.
    if (m_preset.isCustomSetting()) {
        QAction* modified = m_presetMenu->addAction(Escaped(m_preset.GetModifiedName()));
        modified->setCheckable(true);
        modified->setChecked(true);
        m_presetMenu->addSeparator();
    }

    bool factoryEntries = false;
    if (!m_factoryFolder.isEmpty()) {
        const QString path = m_factoryFolder + QLatin1Char('/') + m_groupFolder;
        QDir().mkpath(path);  // a read-only factory folder: nothing to list anyway
        QDir folder(path, QStringLiteral("*.f1s"), QDir::Name, QDir::Files);
        factoryEntries = AddSettings(FactorySettings, folder, m_presetMenu, m_factoryCategoryMenus);
    }
    // The "User Settings" section appears only when at least one valid factory preset was listed.
    if (factoryEntries)
        m_presetMenu->addSection(Tr("User Settings"));
    if (!m_userFolder.isEmpty()) {
        const QString path = m_userFolder + QLatin1Char('/') + m_groupFolder;
        QDir().mkpath(path);
        QDir folder(path, QStringLiteral("*.f1s"), QDir::Name, QDir::Files);
        AddSettings(UserSettings, folder, m_presetMenu, m_userCategoryMenus);
    }
    // UniqueConnection keeps repeated rebuilds from connecting hovered more than once to the same
    // menu.
    connect(m_presetMenu, &QMenu::hovered, this, &PresetGroupbox::menu_hover, Qt::UniqueConnection);

    m_manageMenu->clear();
    QAction* save = m_manageMenu->addAction(Tr("Save As Preset"), this, &PresetGroupbox::SavePresetSelected);
    QAction* remove = m_manageMenu->addAction(Tr("Delete"), this, &PresetGroupbox::DeletePresetSelected);
    QAction* rename = m_manageMenu->addAction(Tr("Rename"), this, &PresetGroupbox::RenamePresetSelected);
    const bool user = m_preset.GetMode() == PresetParameter::User;
    // All three actions carry the preset name. Delete and Rename are enabled only for user
    // presets, matching the checks in their slots.
    for (QAction* action : {save, remove, rename})
        action->setData(m_preset.GetName());
    remove->setEnabled(user);
    rename->setEnabled(user);

    m_presetCombo->setItemText(0, m_preset.GetShortModifiedName());
    // setMenu installs the event filter on the newly built category sub-menus as well.
    m_presetCombo->setMenu(m_presetMenu);
}

bool PresetGroupbox::AddSettings(SettingType type, QDir& folder, QMenu* menu, QMap<QString, QMenu*>& categoryMenus)
{
    QStringList files = folder.entryList();
    // stable_sort keeps the folder's name order for any names that the chopped comparison counts
    // as equal.
    std::stable_sort(files.begin(), files.end(), PresetParameter::qLessThanChopped());
    const PresetParameter::SettingMode mode = type == FactorySettings ? PresetParameter::Factory : PresetParameter::User;
    bool added = false;
    for (const QString& file : files) {
        const QString path = folder.absolutePath() + QLatin1Char('/') + file;
        QString name, category, description;
        // Invalid files are skipped. While a file's size and times are unchanged, the verdict
        // comes from the cache.
        if (!ValidateCached(path, m_groupFolder, name, category, description))
            continue;
        QMenu* target = menu;
        if (!category.isEmpty()) {
            // Sub-menus are looked up by escaped title within one section's map. The factory and
            // user maps are separate, so a category found in both gets two sub-menus.
            const QString title = Escaped(category);
            auto found = categoryMenus.find(title);
            if (found == categoryMenus.end())
                found = categoryMenus.insert(title, menu->addMenu(title));
            target = found.value();
        }
        QAction* entry = target->addAction(Escaped(name));
        if (type == FactorySettings)
            connect(entry, &QAction::triggered, this, &PresetGroupbox::FactoryPresetSelected);
        else
            connect(entry, &QAction::triggered, this, &PresetGroupbox::UserPresetSelected);
        if (!description.isEmpty())
            entry->setToolTip(description);
        entry->setCheckable(true);
        // e.g. "Warm.f1s" gives the reference "Warm". The entry's data is the preset text built
        // from the mode, group folder and reference, which selection and hover parse back.
        QString reference = file;
        if (reference.endsWith(QLatin1String(".f1s")))
            reference.chop(4);
        entry->setData(PresetParameter(mode, m_groupFolder, reference).GetValueAsText());
        // The check mark follows the displayed name and the mode, not the file. The checked entry
        // also becomes the combo box's current action for Up and Down.
        if (m_preset.GetName() == name && m_preset.GetMode() == mode) {
            entry->setChecked(true);
            m_presetCombo->SetCurrentAction(entry);
        }
        added = true;
    }
    return added;
}

void PresetGroupbox::FillUserCategoryList(QStringList& categories) const
{
    // The keys are escaped titles, so "&&" is turned back into "&" for the dialog; null sub-menus
    // are skipped.
    for (auto it = m_userCategoryMenus.constBegin(); it != m_userCategoryMenus.constEnd(); ++it)
        if (it.value())
            categories.append(QString(it.key()).replace(QStringLiteral("&&"), QStringLiteral("&")));
}

// ---- Managing user presets -------------------------------------------------------------------------

void PresetGroupbox::SavePresetSelected()
{
    // The current values are copied before the prompt, which may edit this copy.
    FilterParametersMap copy = pGenFilter ? FilterParametersMap(pGenFilter->CurrentParameters()) : FilterParametersMap();
    PresetPropertiesRequest request;
    request.name = m_preset.GetName();
    // A custom preset's name is not offered; the dialog starts with "New Setting" instead.
    if (request.name == PresetParameter::CustomName())
        request.name = Tr("New Setting");
    request.category = m_preset.GetCategory();
    FillUserCategoryList(request.userCategories);
    request.autoRotateOn = m_offerAutoRotate;
    request.parent = DialogParent();
    request.map = &copy;
    // A cancelled prompt or a missing user folder ends here, before anything is written.
    if (!RunPropertiesPrompt(request) || m_userFolder.isEmpty())
        return;

    const QString name = request.name;
    const QString category = request.category;
    const QString path = SettingsManager::PathFromCategoryAndName(category, name, m_userFolder, m_groupFolder,
                                                                  QString(), false);
    // The user is asked before an existing file at that path is replaced. A failed write below
    // rolls back through the replacement.
    if (!EditSettingsDlg::CanReplace(DialogParent(), path, name))
        return;
    PresetFileReplacement replacement(path);
    if (!EditSettingsDlg::TryToSetFileAside(DialogParent(), replacement))
        return;

    const QString locale = ProductInfo::Current().GetUserLocaleName();
    FilterParametersMap preset;
    // Name, category and description are stored as maps from the user's locale, e.g. {locale:
    // name}; only the box's own keys are taken from the copy.
    preset.insert(Keys::SEls, QVariantMap{{locale, name}});
    preset.insert(Keys::SElc, QVariantMap{{locale, category}});
    preset.insert(Keys::SEld, QVariantMap{{locale, request.description}});
    for (int key : GetParameterKeys())
        preset.insert(key, copy.value(key));
    if (!XMLSettingWriter().WriteSettingsToFile(path, preset, m_groupFolder)) {
        replacement.Rollback();
        EditSettingsDlg::TellFileNotWritten(DialogParent());
        return;
    }
    replacement.Commit();

    QString reference = SettingsManager::FilenameFromCategoryAndName(category, name);
    // chop(4) drops the last four characters, as AddSettings does for ".f1s".
    reference.chop(4);
    m_preset.Set(PresetParameter::User, QString(), name, category, reference);
    InitMenus();
    // Saving sends the new preset text under the preset key; delete and rename do not.
    emit ValueChanged(m_presetKey, m_preset.GetValueAsText());
}

void PresetGroupbox::DeletePresetSelected()
{
    // Only user presets can be deleted. The menu disables the action otherwise, and this check
    // also covers direct calls.
    if (m_preset.GetMode() != PresetParameter::User)
        return;
    const QString text = Tr("Are you sure you want to delete '") + m_preset.GetName() +
                         Tr("'? This operation cannot be undone");
    if (PresetPrompts::AskYesNo(this, text) != QMessageBox::Yes)
        return;
    const QString path = m_preset.FullPathFromParameters();
    // An empty path or a failed delete leaves the preset as it was.
    if (path.isEmpty() || !EditSettingsDlg::TryToDeleteFile(this, path))
        return;
    // After the delete, the box holds a custom preset with no category and the reference "Custom".
    m_preset.Set(PresetParameter::Custom, QString(), PresetParameter::CustomName(), QString(),
                 QStringLiteral("Custom"));
    InitMenus();
}

void PresetGroupbox::RenamePresetSelected()
{
    if (m_preset.GetMode() != PresetParameter::User)
        return;
    const QString oldPath = m_preset.FullPathFromParameters();
    FilterParametersMap map;
    if (oldPath.isEmpty() || !XMLSettingReader().ReadSettingsFromFile(oldPath, map)) {
        // Writing the empty map under the new name would lose the preset's values.
        PresetPrompts::Tell(PresetMessage::Critical, DialogParent(),
                            Tr("The preset '%1' could not be read.").arg(m_preset.GetName()));
        return;
    }
    const QString locale = ProductInfo::Current().GetUserLocaleName();
    PresetPropertiesRequest request;
    request.name = m_preset.GetName();
    request.category = m_preset.GetCategory();
    // The dialog starts with the description stored for the user's locale.
    request.description = map.value(Keys::SEld).toMap().value(locale).toString();
    FillUserCategoryList(request.userCategories);
    request.autoRotateOn = false;
    request.parent = DialogParent();
    if (!RunPropertiesPrompt(request))
        return;

    const QString name = request.name;
    const QString category = request.category;
    const QString newPath = SettingsManager::PathFromCategoryAndName(category, name, m_userFolder, m_groupFolder,
                                                                     QString(), false);
    // Equal absolute paths mean the name and category map to the same file.
    const bool sameFile = QFileInfo(newPath).absoluteFilePath() == QFileInfo(oldPath).absoluteFilePath();
    // Renaming onto its own file (a new description only) replaces it without asking.
    if (!sameFile && !EditSettingsDlg::CanReplace(DialogParent(), newPath, name))
        return;
    PresetFileReplacement replacement(newPath);
    if (!EditSettingsDlg::TryToSetFileAside(DialogParent(), replacement))
        return;

    // The map read from the old file keeps its parameter values; only the name, category and
    // description entries are replaced.
    map.insert(Keys::SEls, QVariantMap{{locale, name}});
    map.insert(Keys::SElc, QVariantMap{{locale, category}});
    map.insert(Keys::SEld, QVariantMap{{locale, request.description}});
    if (!XMLSettingWriter().WriteSettingsToFile(newPath, map, m_groupFolder)) {
        replacement.Rollback();
        EditSettingsDlg::TellFileNotWritten(DialogParent());
        return;
    }
    replacement.Commit();
    // Only now that the new file is in place does the old one go.
    if (!sameFile)
        EditSettingsDlg::TryToDeleteFile(DialogParent(), oldPath);

    QString reference = SettingsManager::FilenameFromCategoryAndName(category, name);
    reference.chop(4);
    m_preset.Set(PresetParameter::User, QString(), name, category, reference);
    InitMenus();
}
