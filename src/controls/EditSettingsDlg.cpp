/*
 * Builds the Preset Properties dialog and the file prompts the preset writers use. The constructor
 * lays out the name, category radio pair, description and optional auto-rotate row, then picks the
 * starting category choice. accept() checks the inputs before closing. After exec the caller reads
 * the widgets, or RunPresetPropertiesPrompt reads them into a request. Every message goes through
 * PresetPrompts.
 */
#include "controls/EditSettingsDlg.h"

#include "filter/params/FilterParameters.h"
#include "filter/params/ParameterKeys.h"
#include "filter/presets/PresetFileReplacement.h"
#include "controls/PresetPrompts.h"
#include "filter/presets/SettingsManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The auto-rotate choice of a parameter map (bool).
constexpr int kAutoRotateKey = MakeKey("SSa8");

// exists() follows symbolic links, so a dangling link would read as absent. isSymLink still counts
// it as something at the path.
bool SomethingAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

}  // namespace

EditSettingsDlg::EditSettingsDlg(QWidget* parent, const QString& name, const QString& category,
                                 const QStringList& categories, const QString& description, bool showCategory,
                                 bool showAutoRotate)
    : QDialog(parent), m_reservedCategory(QCoreApplication::translate("QDialog", "Recently Used"))
{
    // Keeps the window a dialog while dropping its help, minimise and maximise buttons.
    setWindowFlags((windowFlags() &
                    ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) |
                   Qt::Dialog);

    auto* nameLabel = new QLabel(QCoreApplication::translate("QDialog", "Preset Name:    "), this);
    nameEdit = new QLineEdit(name, this);
    nameEdit->setToolTip(QCoreApplication::translate("QDialog", "You can edit the preset name here."));

    auto* categoryGroup = new QGroupBox(QCoreApplication::translate("QDialog", "Category"), this);
    categoryGroup->setToolTip(QCoreApplication::translate(
        "QDialog", "You can change the category using these controls. You can use one of the existing "
                   "categories or create a new one."));
    existingCategoryButton = new QRadioButton(QCoreApplication::translate("QDialog", "Existing"), categoryGroup);
    newCategoryButton = new QRadioButton(QCoreApplication::translate("QDialog", "New"), categoryGroup);
    categoryCombo = new QComboBox(categoryGroup);
    newCategoryEdit = new QLineEdit(categoryGroup);

    auto* descriptionLabel = new QLabel(QCoreApplication::translate("QDialog", "Description:     "), this);
    descriptionEdit = new QTextEdit(this);
    descriptionEdit->setText(description);
    descriptionEdit->setMaximumHeight(70);
    descriptionEdit->setToolTip(QCoreApplication::translate(
        "QDialog", "Enter the description of your preset here. It will be displayed as a tooltip\n"
                   "when you hover your mouse over the preset."));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* okButton = buttons->addButton(QDialogButtonBox::Ok);
    okButton->setObjectName(QStringLiteral("OKButton"));
    okButton->setToolTip(QCoreApplication::translate("QDialog", "Close the dialog and apply changes"));
    QPushButton* cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    cancelButton->setToolTip(QCoreApplication::translate("QDialog", "Close the dialog and discard changes"));
    connect(okButton, &QPushButton::clicked, this, &EditSettingsDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &EditSettingsDlg::reject);

    // The combo box is usable exactly while "Existing" is checked, the new-category field
    // exactly while "New" is.
    connect(existingCategoryButton, &QRadioButton::toggled, this, [this](bool checked) {
        categoryCombo->setEnabled(checked);
        newCategoryEdit->setEnabled(!checked);
    });
    // Each toggle of the radio pair fires twice, once for the button turned on and once for the
    // button turned off. Both handlers set the same enabled states either way, and only the "New"
    // handler moves focus.
    connect(newCategoryButton, &QRadioButton::toggled, this, [this](bool checked) {
        categoryCombo->setEnabled(!checked);
        newCategoryEdit->setEnabled(checked);
        newCategoryToggled(checked);
    });

    // Leaving the reserved category out of the combo stops it being picked through "Existing".
    for (const QString& offered : categories)
        if (offered != m_reservedCategory)
            categoryCombo->addItem(offered);

    auto* grid = new QGridLayout;
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(nameEdit, 0, 2, 1, 3);
    grid->addWidget(categoryGroup, 1, 0, 1, 5);
    auto* categoryGrid = new QGridLayout(categoryGroup);
    categoryGrid->addWidget(existingCategoryButton, 1, 0);
    categoryGrid->addWidget(categoryCombo, 1, 1, 1, 3);
    categoryGrid->addWidget(newCategoryButton, 2, 0);
    categoryGrid->addWidget(newCategoryEdit, 2, 1, 1, 3);
    grid->addWidget(descriptionLabel, 5, 0);
    grid->addWidget(descriptionEdit, 5, 2, 1, 3);

    if (showAutoRotate) {
        const QString tip = QCoreApplication::translate(
            "QDialog",
            "Automatically rotate the paper size so that it best matches the orientation of the original document");
        autoRotateCheck = new QCheckBox(this);
        autoRotateCheck->setChecked(true);
        autoRotateCheck->setToolTip(tip);
        auto* autoRotateLabel = new QLabel(QCoreApplication::translate("QDialog", "Auto-rotate size"), this);
        autoRotateLabel->setToolTip(tip);
        grid->addWidget(autoRotateLabel, 7, 0);
        grid->addWidget(autoRotateCheck, 7, 2);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // With nothing to offer, "Existing" cannot be chosen, so one of the branches below must check
    // "New".
    if (categories.isEmpty()) {
        categoryCombo->setEnabled(false);
        existingCategoryButton->setEnabled(false);
    }

    // Checking "New" here also moves focus to its field, through newCategoryToggled. The focus
    // lines further down take it back to the name.
    if (category.isEmpty() || category == m_reservedCategory) {
        categoryCombo->setCurrentIndex(0);
        newCategoryButton->setChecked(true);
        newCategoryEdit->setText(QCoreApplication::translate("QDialog", "My Presets"));
    } else if (const int found = categoryCombo->findText(category, Qt::MatchExactly | Qt::MatchCaseSensitive);
               found >= 0) {
        existingCategoryButton->setChecked(true);
        categoryCombo->setCurrentIndex(found);
    } else {
        newCategoryButton->setChecked(true);
        newCategoryEdit->setText(category);
    }

    if (!showCategory)
        categoryGroup->hide();

    setWindowTitle(QCoreApplication::translate("QDialog", "Preset Properties"));
    nameEdit->setFocus();
    nameEdit->selectAll();
    // Runs after the event loop resumes, once the window exists, to activate it and focus the name
    // again.
    QTimer::singleShot(10, this, &EditSettingsDlg::grabFocus);
    m_firstShowDone = false;
}

QString EditSettingsDlg::GetDescription() const
{
    // Name and category are returned as typed; only the description is trimmed.
    return descriptionEdit->toPlainText().trimmed();
}

void EditSettingsDlg::SetAutoRotate(FilterParametersMap& map, bool forceOn)
{
    if (!autoRotateCheck)
        return;
    // With forceOn the map is not consulted.
    autoRotateCheck->setChecked(forceOn || FilterParameters(map).GetParameter<bool>(kAutoRotateKey));
}

void EditSettingsDlg::ModifyParametersMap(FilterParametersMap& map) const
{
    if (autoRotateCheck)
        map.insert(kAutoRotateKey, autoRotateCheck->isChecked());
}

void EditSettingsDlg::accept()
{
    QString refusal;
    // The checks run in order and the first failing one gives the message. An empty name is
    // therefore reported even when the category is also invalid.
    if (nameEdit->text().isEmpty())
        refusal = QCoreApplication::translate("QDialog", "The Name cannot be empty");
    else if (newCategoryButton->isChecked() && newCategoryEdit->text().isEmpty())
        refusal = QCoreApplication::translate("QDialog", "The Category name cannot be empty");
    // Made whichever button is checked: the field keeps what was typed while it is disabled.
    else if (newCategoryEdit->text().compare(m_reservedCategory, Qt::CaseInsensitive) == 0)
        refusal = QStringLiteral("\"") + m_reservedCategory + QStringLiteral("\" ") +
                  QCoreApplication::translate("QDialog", "is a protected category and cannot be used.");
    if (!refusal.isEmpty()) {
        // Returning without QDialog::accept keeps the dialog open, with the user's input intact.
        PresetPrompts::Tell(PresetMessage::Critical, this, refusal);
        return;
    }
    QDialog::accept();
}

void EditSettingsDlg::grabFocus()
{
    activateWindow();
    nameEdit->setFocus();
}

void EditSettingsDlg::newCategoryToggled(bool toggled)
{
    if (toggled)
        newCategoryEdit->setFocus();
}

void EditSettingsDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show is repositioned, so a later show keeps where the user moved the dialog.
    if (m_firstShowDone)
        return;
    QWidget* active = QApplication::activeWindow();
    if (active && active != this) {
        // Beside the active window rather than centred on it, so the preset it names stays in
        // view. Integer halves round toward zero.
        const QRect area = active->geometry();
        const QRect own = geometry();
        // With the active window's top at 50 and bottom at 649, and the dialog 400 by 200: x =
        // left + 400, y = (50 + 649) / 2 − 100 = 349 − 100 = 249.
        move(area.left() + own.width(), (area.top() + area.bottom()) / 2 - own.height() / 2);
    }
    // A show from the window system brings the dialog to the front and puts focus back on the
    // name.
    if (event->spontaneous()) {
        activateWindow();
        nameEdit->setFocus();
    }
    m_firstShowDone = true;
}

bool EditSettingsDlg::CanReplace(QWidget* parent, const QString& path, const QString& name)
{
    if (!SomethingAt(path))
        return true;
    const QString text =
        QCoreApplication::translate(
            "QDialog", " '%1' already exists. Would you like to replace it? This operation cannot be undone")
            .arg(name);
    // Any answer other than No lets the file be replaced, including any other button a message
    // handler returns.
    return PresetPrompts::AskYesNo(parent, text) != QMessageBox::No;
}

namespace {

void TellNotDeleted(QWidget* parent, const QString& path)
{
    PresetPrompts::Tell(PresetMessage::Critical, parent,
                        QCoreApplication::translate(
                            "QDialog",
                            "The file '%1' could not be deleted.\n Please make sure it is writable and that is not "
                            "opened by another process.")
                            .arg(path));
}

}  // namespace

bool EditSettingsDlg::TryToDeleteFile(QWidget* parent, const QString& path)
{
    // The order makes a missing file count as done without attempting a delete.
    if (!SomethingAt(path) || QFile::remove(path))
        return true;
    TellNotDeleted(parent, path);
    return false;
}

bool EditSettingsDlg::TryToSetFileAside(QWidget* parent, PresetFileReplacement& replacement)
{
    // Failing to set the file aside is reported with the same deletion message.
    if (replacement.SetAside())
        return true;
    TellNotDeleted(parent, replacement.Path());
    return false;
}

void EditSettingsDlg::TellFileNotWritten(QWidget* parent)
{
    PresetPrompts::Tell(PresetMessage::Critical, parent,
                        QCoreApplication::translate("QObject", "The file could not be written."));
}

bool EditSettingsDlg::RunPresetPropertiesPrompt(PresetPropertiesRequest& request)
{
    // The category group is shown and no auto-rotate row is built.
    EditSettingsDlg dialog(request.parent, request.name, request.category, request.userCategories, request.description,
                           true, false);
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    if (request.map)
        dialog.SetAutoRotate(*request.map, request.autoRotateOn);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only the checked button's widget is read; text left in the other widget is ignored.
    if (dialog.existingCategoryButton->isChecked())
        request.category = dialog.categoryCombo->currentText();
    else if (dialog.newCategoryButton->isChecked())
        request.category = dialog.newCategoryEdit->text();
    else
        request.category.clear();
    // The name is taken untrimmed; the description is trimmed by GetDescription.
    request.name = dialog.nameEdit->text();
    request.description = dialog.GetDescription();
    if (request.map)
        dialog.ModifyParametersMap(*request.map);
    return true;
}
