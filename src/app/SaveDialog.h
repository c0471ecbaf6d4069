#pragma once
// The stand-alone application's "Save To Folder" dialog, shown when the user confirms the editor
// window: which pictures are rendered to disk (the strip's selection or all), where the results
// go (beside each source or into one other folder), which suffix their names get and, when JPEG
// files are among them, the JPEG quality. It renders nothing: Save stores the choices in the
// settings and accepts; the caller reads the four results and runs the batch renderer with a
// RenderAndSaveToDiskDelegate(progress, SaveToOriginalFolder() ? "" : GetSaveFolder(), GetSuffix()).
//
//     SaveDialog dialog(window, strip->SelectedIds());
//     if (dialog.exec() == QDialog::Accepted) { ... }
//
// Before files would be overwritten, the first Save shows them in a red-titled list and turns
// into "Continue", and Cancel becomes the default button (Return never writes over files); a
// second Save (Continue) without changes accepts. The list holds every output that exists on
// disk and every output path two sources of the batch would both write (a second image would
// silently replace the first). Any change of the folder choice, the folder, the
// suffix or the picture selection takes the warning back.
//
// Settings: (root) "JPEG Compression Level", stored by the Save click that accepts (the writer
// reads it); in "FilterDialog" / <filter>: "Process Selection", "Save To Original Folder",
// "Save Folder" (always ending in "/"), "Save File Suffix", stored by RememberChoices, which the
// caller calls once the save has written a file, so that a failed save offers nothing of its
// own the next time. See imaging/qt/SettingsKeys.h.
//
// The images come from the host adapter of pGenFilter (GetAllIDs, GetFileName). GUI thread only.

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;

// The home folder removed from a folder path for display: native separators become "/", the path
// is cleaned (a trailing "/" goes), and every occurrence of the home folder followed by "/" is
// removed (case-sensitive). "<home>/Desktop/" gives "Desktop"; a folder outside home stays whole.
QString ShortenFolderPath(const QString& path);

// The choice between the selected pictures and all pictures; hidden when all are selected.
class SelectingFiles : public QWidget
{
    Q_OBJECT
public:
    // selectedCount of the host adapter's images are selected.
    explicit SelectingFiles(int selectedCount);

    QRadioButton* SelectedButton() const { return m_selected; }
    QRadioButton* AllButton() const { return m_all; }

signals:
    // Either button changed (a switch emits it twice).
    void SelectionToggled();

public slots:
    void toggled(bool on);

private:
    QRadioButton* m_selected = nullptr;
    QRadioButton* m_all = nullptr;
};

class SaveDialog : public QDialog
{
    Q_OBJECT
public:
    SaveDialog(QWidget* parent, const QList<int>& ids);
    ~SaveDialog() override;

    // Results, set at every Save click.
    bool ProcessAllImages() const { return m_processAll; }
    bool SaveToOriginalFolder() const { return m_sourceFolder; }
    const QString& GetSaveFolder() const { return m_resultFolder; }
    const QString& GetSuffix() const { return m_resultSuffix; }

    // Stores the choices of a save that has written a file, as the next dialog offers them: all
    // (every image rather than the selection), folder ("" = beside each source; the other folder
    // stored before is kept) and suffix.
    static void RememberChoices(bool all, const QString& folder, const QString& suffix);

    // "-" followed by the product name, translated.
    static QString GetDefaultFilenameSuffix();

    // The widgets, for tests and screenshots.
    SelectingFiles* Selection() const { return m_selection; }
    QLabel* ProcessingLabel() const { return m_processingLabel; }
    QRadioButton* SameFolderButton() const { return m_sameFolderButton; }
    QRadioButton* OtherFolderButton() const { return m_otherFolderButton; }
    QPushButton* BrowseButton() const { return m_browseButton; }
    QLineEdit* FolderField() const { return m_folderField; }
    QLineEdit* SuffixField() const { return m_suffixField; }
    QLabel* ExampleLabel() const { return m_exampleLabel; }
    QWidget* JpegContainer() const { return m_jpegContainer; }
    QSlider* JpegSlider() const { return m_jpegSlider; }
    QWidget* OverwritePanel() const { return m_overwritePanel; }
    QListWidget* OverwriteList() const { return m_overwriteList; }
    QPushButton* SaveButton() const { return m_saveButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }
    // The folder the "Other Folder" button chose (ends in "/").
    const QString& SaveFolder() const { return m_saveFolder; }

private slots:
    void OnSaveClicked(bool checked);
    void OnRadioButtonToggled(bool checked);
    void OnBrowseClicked(bool checked);
    void OnCancelClicked(bool checked);
    void OnSuffixChanged(const QString& text);
    void OnSelectionToggled();

protected:
    // Asks for the other folder (QFileDialog::getExistingDirectory, folders only); empty when the
    // user cancelled. Tests answer it themselves.
    virtual QString AskForFolder();

private:
    // The rows of the dialog, built in this order by the constructor.
    void AddFolderRow(QGridLayout* grid);
    void AddJpegRow(QGridLayout* grid);
    void AddOverwritePanel(QGridLayout* grid);
    void AddButtonRow(QGridLayout* grid);
    bool RestoreChoices(); // true: the original folder
    // True when outputs would be overwritten; fills the overwrite list.
    bool CheckForOverwrites();
    void ResetOverwriteWarning();
    void UpdateJpegVisibility();
    void ShowSaveFolder();
    static QString FilterGroup();

    QList<int> m_ids;
    QString m_saveFolder;

    QLabel* m_processingLabel = nullptr;
    SelectingFiles* m_selection = nullptr;
    QRadioButton* m_sameFolderButton = nullptr;
    QRadioButton* m_otherFolderButton = nullptr;
    QButtonGroup* m_folderGroup = nullptr;
    QPushButton* m_browseButton = nullptr;
    QLineEdit* m_folderField = nullptr;
    QLineEdit* m_suffixField = nullptr;
    QLabel* m_exampleLabel = nullptr;
    QWidget* m_jpegContainer = nullptr;
    QSlider* m_jpegSlider = nullptr;
    QWidget* m_overwritePanel = nullptr;
    QListWidget* m_overwriteList = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;

    bool m_selectedHasJpeg = false;
    bool m_batchHasJpeg = false;
    bool m_overwriteConfirmed = false;

    bool m_processAll = true;
    bool m_sourceFolder = false;
    QString m_resultFolder;
    QString m_resultSuffix;
};
