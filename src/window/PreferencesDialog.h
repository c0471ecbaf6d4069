#pragma once
// The Preferences dialog: performance, the matte behind transparent image areas, and other
// application-wide options, kept in the native settings store (keys in imaging/qt/SettingsKeys.h).
// It reads the store when built and writes it only on OK; Cancel and Escape store nothing.
//
// "AnalyticsEnabled" is written only when the store holds it or the box is checked, so a user who
// never answered the consent question is still asked; storing false switches usage reports off at
// once (stored reports are deleted).
//
// The same class runs the import of the previous version's presets (doUpdate, also from its
// Import button), draws the style icons of a matte combo box for the editor window
// (FillBackgroundStyleImages, from the dialog's current colours) and gives the preview its matte
// brush (CreateBackgroundBrush, which needs no dialog).
//
// Style icons, 24 x 24: a black frame, a white ring one pixel wide, the interior (pixels 2..21)
// black (item 1), grey 160, 160, 164 (item 2), white (item 3), the checkerboard colour 1 with the
// top-left and bottom-right 10 x 10 squares in colour 2 (item 0), the custom colour (item 4).
//
// Texts are translated in the context "QDialog". GUI thread only; modal.

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class ColorControl;
class QBrush;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSettings;
class QSlider;
class SliderEditBox;

class PreferencesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PreferencesDialog(QWidget* parent = nullptr);

    // The brush of the stored background style: 0 checkerboard (a texture of 2c x 2c pixels,
    // colour 2 in the bottom-left and top-right squares), 1 black, 2 grey (160, 160, 164), 3 white,
    // 4 the custom colour; any other style leaves the brush as it was.
    static void CreateBackgroundBrush(QBrush& brush);
    // The five style icons for these colours, in item order 0..4.
    static QList<QImage> BackgroundStyleImages(const QColor& color1, const QColor& color2, const QColor& custom);
    // The colours the dialog's controls show now (the stored ones until the user changes them).
    QColor CheckerboardColor1() const;
    QColor CheckerboardColor2() const;
    QColor CustomMatteColor() const;

    void ReadSettings();
    void WriteSettings();

    // Imports the whole presets / group presets of one folder name; appends to the report;
    // true when at least one preset was written.
    bool UpdateFilter(const QString& mode, QString& report);
    bool UpdatePartialPreset(const QString& mode, QString& report);
    // Appends the results of one folder (file names are escaped for the HTML report).
    static void UpdateUpgradeReport(QString& report, const QString& folder, const QString& succeeded,
                                    const QString& failed, bool wasImported);

    // How the import shows its report; tests replace it (null: the modal report dialog).
    using ReportViewer = std::function<void(QWidget* parent, const QString& html)>;
    static void SetReportViewer(ReportViewer viewer);
    // The modal report dialog itself (for the screenshot tool and tests).
    static QDialog* CreateReportDialog(QWidget* parent, const QString& html);

    // The widgets, for tests and the window.
    QSlider* speedSlider = nullptr;
    QCheckBox* progressiveCheck = nullptr;
    QComboBox* styleCombo = nullptr;
    ColorControl* color1 = nullptr;
    ColorControl* color2 = nullptr;
    ColorControl* customColor = nullptr;  // held, not placed: the style box offers no item 4
    SliderEditBox* gridSizeBox = nullptr;
    QPushButton* resetButton = nullptr;
    QGroupBox* checkerboardGroup = nullptr;
    QCheckBox* newLayerCheck = nullptr;
    QCheckBox* newsCheck = nullptr;
    QCheckBox* analyticsCheck = nullptr;
    QCheckBox* toolTipsCheck = nullptr;
    QCheckBox* unsavedCheck = nullptr;
    QSlider* jpegSlider = nullptr;  // in every mode; placed only in launch modes 1 and 2
    QPushButton* importButton = nullptr;
    QLabel* importLabel = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

signals:
    void newUserSettingsAdded();
    void setBackgroundColor(int key, QVariant value);

public slots:
    void doUpdate();
    void OnOk();
    void FillBackgroundStyleImages(QComboBox* control = nullptr);
    void UpdateUI();
    void ResetCheckerboardToDefaults();

protected slots:
    virtual void WriteProductSpecificSettings(QSettings* settings) { (void)settings; }
    virtual void ReadProductSpecificSettings(QSettings* settings) { (void)settings; }

private:
    int GridSize() const;
};

