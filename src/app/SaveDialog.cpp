/*
 * Builds and drives the "Save To Folder" dialog. The constructor lays out the grid row by row,
 * then RestoreChoices loads the stored choices into the widgets and runs the slots once so the
 * folder field, example name and JPEG row match them. Each edit of the folder choice, folder,
 * suffix or selection goes through ResetOverwriteWarning, which undoes the Continue state that
 * OnSaveClicked enters when CheckForOverwrites finds outputs to overwrite. The images and their
 * file names come from pGenFilter's host adapter through the helpers at the top; without an
 * adapter the batch is empty.
 */
#include "app/SaveDialog.h"

#include "app/RenderAndSaveToDiskDelegate.h"
#include "controls/core/TWFontControl.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/SettingsKeys.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>

namespace {

const QString kIndentStyle = QStringLiteral("margin-left: 2px;");

// No pGenFilter gives no adapter; the helpers below then see an empty batch and empty names.
IHostAdapter* HostAdapter()
{
    return pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
}

QList<int> AllIds()
{
    IHostAdapter* adapter = HostAdapter();
    return adapter ? adapter->GetAllIDs() : QList<int>();
}

QString FileNameOf(int id)
{
    IHostAdapter* adapter = HostAdapter();
    return adapter ? adapter->GetFileName(id) : QString();
}

// Compared after lowering, so "IMG.JPEG" and "a.Jpg" count while "a.jpe" does not.
bool IsJpegName(const QString& name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QStringLiteral(".jpg")) || lower.endsWith(QStringLiteral(".jpeg"));
}

// An empty list, or no adapter (every name empty), gives false.
bool AnyJpeg(const QList<int>& ids)
{
    for (int id : ids)
        if (IsJpegName(FileNameOf(id)))
            return true;
    return false;
}

QLabel* RowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A folder as the dialog keeps it: "/" separators and a closing "/".
QString WithClosingSeparator(const QString& folder)
{
    // Native separators become "/" first, so "C:\Out" gives "C:/Out/"; a folder already ending in
    // "/" is kept as it is, and an empty one gives "/".
    QString result = QDir::fromNativeSeparators(folder);
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

} // namespace

QString ShortenFolderPath(const QString& path)
{
    // Cleaning comes before the removal, so "<home>//Pictures/" first becomes "<home>/Pictures"
    // and then loses the home prefix.
    QString result = QDir::cleanPath(QDir::fromNativeSeparators(path));
    result.remove(QDir::homePath() + QLatin1Char('/'), Qt::CaseSensitive);
    return result;
}

// --- SelectingFiles ------------------------------------------------------------------------------

SelectingFiles::SelectingFiles(int selectedCount)
{
    // total counts every image of the adapter; selectedCount is taken as given and not checked
    // against it.
    const int total = static_cast<int>(AllIds().size());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // E.g. 3 of 10 images gives "3 selected out of 10 pictures".
    m_selected = new QRadioButton(tr("%1 selected out of %2 pictures").arg(selectedCount).arg(total), this);
    m_selected->setStyleSheet(kIndentStyle);
    m_all = new QRadioButton(tr("All %1 pictures").arg(total), this);
    m_all->setStyleSheet(kIndentStyle);
    layout->addWidget(m_selected);
    layout->addWidget(m_all);
    // Both buttons have this widget as parent, so they are auto-exclusive: checking one unchecks
    // the other, and each change emits toggled, which the slot passes on as SelectionToggled.
    connect(m_selected, &QRadioButton::toggled, this, &SelectingFiles::toggled);
    connect(m_all, &QRadioButton::toggled, this, &SelectingFiles::toggled);
    // Only the widget is hidden; its buttons still exist and RestoreChoices sets them.
    if (selectedCount == total)
        hide();
}

void SelectingFiles::toggled(bool on)
{
    (void)on;
    emit SelectionToggled();
}

// --- SaveDialog ------------------------------------------------------------------------------------

// Row 2: where: the original folder or another one.
void SaveDialog::AddFolderRow(QGridLayout* grid)
{
    // Column 0 of each row holds its right-aligned label, column 1 the controls.
    grid->addWidget(RowLabel(tr("Folder:"), this), 2, 0);
    auto* folderColumn = new QVBoxLayout();
    folderColumn->setSpacing(10);
    m_sameFolderButton = new QRadioButton(tr("Same folder as original image"), this);
    m_sameFolderButton->setStyleSheet(kIndentStyle);
    folderColumn->addWidget(m_sameFolderButton);
    auto* otherRow = new QHBoxLayout();
    m_otherFolderButton = new QRadioButton(this);
    m_browseButton = new QPushButton(tr("Other Folder"), this);
    m_folderField = new QLineEdit(this);
    // The text changes only through Browse; the field shows the shortened native form of
    // m_saveFolder (ShowSaveFolder).
    m_folderField->setReadOnly(true);
    m_folderField->setMinimumWidth(300);
    otherRow->addWidget(m_otherFolderButton);
    otherRow->addWidget(m_browseButton);
    otherRow->addWidget(m_folderField);
    folderColumn->addLayout(otherRow);
    grid->addLayout(folderColumn, 2, 1);
    // The group makes the two folder buttons exclusive as a pair, apart from any other radio
    // button of the dialog.
    m_folderGroup = new QButtonGroup(this);
    m_folderGroup->addButton(m_sameFolderButton);
    m_folderGroup->addButton(m_otherFolderButton);
    // One click changes both buttons, so OnRadioButtonToggled runs twice; it reads the button
    // state rather than its argument.
    connect(m_sameFolderButton, &QRadioButton::toggled, this, &SaveDialog::OnRadioButtonToggled);
    connect(m_otherFolderButton, &QRadioButton::toggled, this, &SaveDialog::OnRadioButtonToggled);
    connect(m_browseButton, &QPushButton::clicked, this, &SaveDialog::OnBrowseClicked);
}

// Row 5: JPEG quality.
void SaveDialog::AddJpegRow(QGridLayout* grid)
{
    m_jpegContainer = new QWidget(this);
    auto* jpegRow = new QHBoxLayout(m_jpegContainer);
    const QString jpegTip = tr("JPEG Compression Level: left for high compression, right for high quality ");
    auto* low = new QLabel(tr("JPEG Quality: Low"), m_jpegContainer);
    m_jpegSlider = new QSlider(Qt::Horizontal, m_jpegContainer);
    // Values 0 to 100 with a tick every 10; an accepted Save stores the value as the JPEG
    // compression level.
    m_jpegSlider->setRange(0, 100);
    m_jpegSlider->setTickInterval(10);
    m_jpegSlider->setTickPosition(QSlider::TicksBelow);
    auto* high = new QLabel(tr("High"), m_jpegContainer);
    low->setToolTip(jpegTip);
    m_jpegSlider->setToolTip(jpegTip);
    high->setToolTip(jpegTip);
    jpegRow->addWidget(low);
    jpegRow->addSpacing(5);
    jpegRow->addWidget(m_jpegSlider);
    jpegRow->addSpacing(5);
    jpegRow->addWidget(high);
    // Spans both columns of row 5; UpdateJpegVisibility shows or hides it.
    grid->addWidget(m_jpegContainer, 5, 0, 1, 2);
}

// Row 6: the overwrite warning, hidden until a Save finds files to overwrite.
void SaveDialog::AddOverwritePanel(QGridLayout* grid)
{
    m_overwritePanel = new QWidget(this);
    auto* overwriteColumn = new QVBoxLayout(m_overwritePanel);
    auto* warning = new QLabel(tr("The following files will be overwritten. Click Continue to proceed."),
                               m_overwritePanel);
    warning->setStyleSheet(
        TWFontControl::GetFontStyle(QStringLiteral("QLabel"), TWFontControl::Size12, QStringLiteral("color: red;")));
    m_overwriteList = new QListWidget(m_overwritePanel);
    m_overwriteList->setObjectName(QStringLiteral("saveOverwriteList"));
    m_overwriteList->setFixedHeight(100);
    overwriteColumn->addWidget(warning);
    overwriteColumn->addWidget(m_overwriteList);
    grid->addWidget(m_overwritePanel, 6, 0, 1, 2);
    // Stays hidden until OnSaveClicked shows it; ResetOverwriteWarning hides it again.
    m_overwritePanel->hide();
}

// Row 7: Cancel and Save.
void SaveDialog::AddButtonRow(QGridLayout* grid)
{
    const QString buttonStyle = TWFontControl::GetFontStyle(QStringLiteral("QPushButton"), TWFontControl::Size14, QString());
    auto* buttonRow = new QHBoxLayout();
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setStyleSheet(buttonStyle);
    m_saveButton = new QPushButton(tr("Save"), this);
    m_saveButton->setObjectName(QStringLiteral("mainOKButton"));
    m_saveButton->setStyleSheet(buttonStyle);
    // The default while no warning shows, so Return saves; OnSaveClicked hands the default to
    // Cancel and ResetOverwriteWarning gives it back.
    m_saveButton->setDefault(true);
    buttonRow->addWidget(m_cancelButton);
    buttonRow->addSpacing(6);
    buttonRow->addWidget(m_saveButton);
    grid->addLayout(buttonRow, 7, 1, Qt::AlignRight);
    connect(m_cancelButton, &QPushButton::clicked, this, &SaveDialog::OnCancelClicked);
    connect(m_saveButton, &QPushButton::clicked, this, &SaveDialog::OnSaveClicked);
}

// The stored choices; the slots run once for the restored state. True when the stored choice is
// the original folder.
bool SaveDialog::RestoreChoices()
{
    QSettings settings;
    // The quality sits at the settings root, outside the per-filter group opened next.
    m_jpegSlider->setValue(settings.value(QLatin1String(JPEG_COMPRESSION_LEVEL), JPEG_COMPRESSION_LEVEL_DEFAULT).toInt());
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    // Choices are kept per filter, in the group FilterGroup names; RememberChoices writes to the
    // same group.
    settings.beginGroup(FilterGroup());
    const bool processSelection = settings.value(QLatin1String(PROCESS_SELECTION_STR), false).toBool();
    // Setting both keeps the pair consistent; a change emits SelectionToggled, whose slot already
    // needs the JPEG row built.
    m_selection->SelectedButton()->setChecked(processSelection);
    m_selection->AllButton()->setChecked(!processSelection);
    const bool sameFolder = settings.value(QLatin1String(SAVE_TO_ORIGINAL_FOLDER_STR), false).toBool();
    m_sameFolderButton->setChecked(sameFolder);
    m_otherFolderButton->setChecked(!sameFolder);
    // A missing folder falls back to the Desktop folder under home; either way the folder gets its
    // closing "/".
    m_saveFolder = WithClosingSeparator(
        settings.value(QLatin1String(SAVE_FOLDER_STR), QDir::homePath() + tr("/Desktop/")).toString());
    ShowSaveFolder();
    m_suffixField->setText(settings.value(QLatin1String(SAVE_FILE_SUFFIX_STR), GetDefaultFilenameSuffix()).toString());
    // The slots run for changed values only; run them once for the restored state.
    OnRadioButtonToggled(sameFolder);
    OnSuffixChanged(m_suffixField->text());
    UpdateJpegVisibility();
    return sameFolder;
}

// Every row must exist before RestoreChoices: checking the restored buttons fires
// OnSelectionToggled and OnRadioButtonToggled, which touch the JPEG row, the folder field and the
// Save button.
SaveDialog::SaveDialog(QWidget* parent, const QList<int>& ids)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_ids(ids)
{
    setWindowTitle(ProductInfo::Current().GetProductName() + tr(": Save To Folder"));

    auto* grid = new QGridLayout();
    grid->setVerticalSpacing(20);

    // Row 0: which pictures, only when the selection is not the whole batch.
    m_selection = new SelectingFiles(static_cast<int>(ids.size()));
    connect(m_selection, &SelectingFiles::SelectionToggled, this, &SaveDialog::OnSelectionToggled);
    // The label appears only when SelectingFiles shows itself, that is when the ids are not the
    // whole batch; otherwise m_processingLabel stays null and ProcessingLabel returns null.
    if (ids.size() != AllIds().size()) {
        m_processingLabel = RowLabel(tr("Processing:"), this);
        grid->addWidget(m_processingLabel, 0, 0);
    }
    grid->addWidget(m_selection, 0, 1);

    AddFolderRow(grid);

    // Row 3: the suffix and an example name.
    grid->addWidget(RowLabel(tr("Suffix:"), this), 3, 0);
    auto* suffixColumn = new QVBoxLayout();
    m_suffixField = new QLineEdit(this);
    m_exampleLabel = new QLabel(this);
    suffixColumn->addWidget(m_suffixField);
    suffixColumn->addWidget(m_exampleLabel);
    grid->addLayout(suffixColumn, 3, 1);
    connect(m_suffixField, &QLineEdit::textChanged, this, &SaveDialog::OnSuffixChanged);

    AddJpegRow(grid);
    AddOverwritePanel(grid);
    AddButtonRow(grid);

    auto* main = new QVBoxLayout(this);
    main->setSpacing(10);
    auto* title = new QLabel(tr("Save to Folder"), this);
    title->setStyleSheet(TWFontControl::GetFontStyle(QStringLiteral("QLabel"), TWFontControl::Size36,
                                                     QStringLiteral("font-weight:bold;")));
    title->setAlignment(Qt::AlignCenter);
    main->addWidget(title);
    main->addLayout(grid);
    // The dialog takes its layout's size hint and cannot be resized by the user; showing the
    // overwrite panel or hiding the JPEG row resizes it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Which of the pictures are JPEG files: decides whether the quality row is shown.
    m_selectedHasJpeg = AnyJpeg(m_ids);
    m_batchHasJpeg = AnyJpeg(AllIds());

    const bool sameFolder = RestoreChoices();

    // Until the first Save click the getters return the restored choices.
    m_processAll = m_selection->AllButton()->isChecked();
    m_sourceFolder = sameFolder;
    m_resultFolder = m_saveFolder;
    m_resultSuffix = m_suffixField->text();
}

SaveDialog::~SaveDialog() = default;

QString SaveDialog::GetDefaultFilenameSuffix()
{
    // The dash passes through tr, so a translation can change it; the product name follows it.
    return tr("-") + ProductInfo::Current().GetProductName();
}

// The current filter's internal name when pGenFilter has a filter, else the product name.
QString SaveDialog::FilterGroup()
{
    if (pGenFilter && pGenFilter->GetFilter())
        return pGenFilter->GetFilter()->GetInternalFilterName();
    return ProductInfo::Current().GetProductName();
}

void SaveDialog::ShowSaveFolder()
{
    // Display only: m_saveFolder itself keeps "/" separators and the closing "/".
    m_folderField->setText(QDir::toNativeSeparators(ShortenFolderPath(m_saveFolder)));
}

void SaveDialog::UpdateJpegVisibility()
{
    const bool all = m_selection->AllButton()->isChecked();
    // The row follows the set the selection would process; e.g. three PNG files selected from a
    // batch that also holds a JPEG hide it until All is chosen.
    m_jpegContainer->setVisible(all ? m_batchHasJpeg : m_selectedHasJpeg);
}

void SaveDialog::ResetOverwriteWarning()
{
    // Nothing to undo unless a Save has shown the warning, which also makes the calls during
    // RestoreChoices do nothing here.
    if (!m_overwriteConfirmed)
        return;
    m_overwriteConfirmed = false;
    m_saveButton->setText(tr("Save"));
    // Save becomes the default again; a dialog keeps a single default button, so Cancel loses it.
    m_saveButton->setAutoDefault(true);
    m_saveButton->setDefault(true);
    m_overwritePanel->hide();
}

void SaveDialog::OnRadioButtonToggled(bool checked)
{
    (void)checked;
    // The field is enabled only while the other folder is chosen.
    m_folderField->setEnabled(!m_sameFolderButton->isChecked());
    ResetOverwriteWarning();
}

QString SaveDialog::AskForFolder()
{
    // Starts in the current save folder; the answer goes back as the file dialog returns it.
    return QFileDialog::getExistingDirectory(this, tr("Browse For Folder"), m_saveFolder, QFileDialog::ShowDirsOnly);
}

void SaveDialog::OnBrowseClicked(bool checked)
{
    (void)checked;
    // Browse chooses the other folder first, so even a cancelled browse leaves that choice
    // checked.
    m_otherFolderButton->setChecked(true);
    const QString answer = AskForFolder();
    // Cancelled: m_saveFolder and the field stay as they were.
    if (answer.isEmpty())
        return;
    m_saveFolder = WithClosingSeparator(answer);
    ShowSaveFolder();
    ResetOverwriteWarning();
}

void SaveDialog::OnCancelClicked(bool checked)
{
    (void)checked;
    // Closes with Rejected; the results stay as the last Save click or the constructor set them.
    reject();
}

void SaveDialog::OnSuffixChanged(const QString& text)
{
    // E.g. the suffix "-edit" shows "Example: Photo-edit.jpg".
    m_exampleLabel->setText(tr("Example: Photo%1.jpg").arg(text));
    ResetOverwriteWarning();
}

void SaveDialog::OnSelectionToggled()
{
    UpdateJpegVisibility();
    ResetOverwriteWarning();
}

// The caller calls this, never the dialog; all false stores Process Selection as true.
void SaveDialog::RememberChoices(bool all, const QString& folder, const QString& suffix)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    settings.beginGroup(FilterGroup());
    settings.setValue(QLatin1String(PROCESS_SELECTION_STR), !all);
    // An empty folder stands for beside each source.
    settings.setValue(QLatin1String(SAVE_TO_ORIGINAL_FOLDER_STR), folder.isEmpty());
    // Beside each source: the other folder offered next time stays the one last written to.
    if (!folder.isEmpty())
        settings.setValue(QLatin1String(SAVE_FOLDER_STR), WithClosingSeparator(folder));
    settings.setValue(QLatin1String(SAVE_FILE_SUFFIX_STR), suffix);
}

bool SaveDialog::CheckForOverwrites()
{
    // Uses the results OnSaveClicked has just copied, not the widgets; the folder is empty for the
    // original folder, as the renderer is given it.
    const QList<int> images = m_processAll ? AllIds() : m_ids;
    const QString folder = m_sourceFolder ? QString() : m_resultFolder;
    m_overwriteList->clear();

    QStringList outputs;
    QHash<QString, int> uses; // how many sources of the batch write each (cleaned) output path
    for (int id : images) {
        const QString name = FileNameOf(id);
        // Images without a file name write nothing and are left out.
        if (name.isEmpty())
            continue;
        const QString output = RenderAndSaveToDiskDelegate::GenerateSaveFileFullPath(name, folder, m_resultSuffix);
        outputs.append(output);
        // Counting by cleaned path makes "/out//a.jpg" and "/out/a.jpg" the same output.
        ++uses[QDir::cleanPath(output)];
    }
    // Each cleaned path is listed once, as the text of its first output; e.g. two sources that
    // both give /out/Photo-X.jpg, with no such file yet, reach a use count of 2 and give one
    // entry.
    QSet<QString> listed;
    for (const QString& output : outputs) {
        const QString key = QDir::cleanPath(output);
        if (listed.contains(key))
            continue;
        if (QFileInfo::exists(output) || uses.value(key) > 1) {
            m_overwriteList->addItem(output);
            listed.insert(key);
        }
    }
    // The answer is the list's own count, so the list shown and the result agree.
    return m_overwriteList->count() > 0;
}

void SaveDialog::OnSaveClicked(bool checked)
{
    (void)checked;
    // Copied at every click, including one that stops at the warning.
    m_processAll = m_selection->AllButton()->isChecked();
    m_sourceFolder = m_sameFolderButton->isChecked();
    m_resultFolder = m_saveFolder;
    m_resultSuffix = m_suffixField->text();

    // Only the JPEG quality is stored here, with a save that goes ahead: the writer reads it. The
    // other choices are stored by the caller once the save has written a file (RememberChoices);
    // a save that stops at the overwrite warning and is then cancelled leaves everything as it
    // was.
    const bool overwrites = CheckForOverwrites();
    // A click with nothing to overwrite accepts at once; a first click with overwrites falls
    // through to the warning, and the next click, with m_overwriteConfirmed still set because
    // nothing changed, accepts.
    if (!overwrites || m_overwriteConfirmed) {
        QSettings().setValue(QLatin1String(JPEG_COMPRESSION_LEVEL), m_jpegSlider->value());
        accept();
        return;
    }
    m_overwritePanel->show();
    // Cleared only by ResetOverwriteWarning, that is by a change of folder choice, folder, suffix
    // or selection.
    m_overwriteConfirmed = true;
    m_saveButton->setText(tr("Continue"));
    // Writing over the files takes a deliberate click on Continue: Return and Enter answer
    // Cancel, which also takes the focus (a focused button would answer Return itself).
    m_saveButton->setDefault(false);
    m_saveButton->setAutoDefault(false);
    m_cancelButton->setDefault(true);
    m_cancelButton->setFocus();
}
