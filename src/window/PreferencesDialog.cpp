/*
 * Builds and runs the preferences dialog: performance, preview-background and miscellaneous
 * options, loaded from QSettings in the constructor and written back only when OK is pressed.
 * Colour controls are fed through the setBackgroundColor signal and report edits through
 * ValueChanged; that signal and the style combo both re-run UpdateUI, which redraws the style
 * icons and enables the checkerboard group. The Import button runs doUpdate, which converts the
 * previous version's .f1s presets mode by mode through UpdateFilter and UpdatePartialPreset. It
 * gathers an HTML report through UpdateUpgradeReport and shows it through a replaceable viewer or
 * a built-in dialog. Most settings live under FILTER_DIALOG_GROUP, with the progressive-preview
 * flag in a subgroup named after the filter's internal name.
 */
#include "window/PreferencesDialog.h"

#include "controls/ColorControl.h"
#include "controls/SliderEditBox.h"
#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/SettingsKeys.h"
#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"
#include "filter/XMLSettingReader.h"
#include "filter/presets/XMLSettingWriter.h"
#include "imaging/qt/TWColor.h"
#include "online/Analytics.h"
#include "preview/PreviewBackground.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QString Tr(const char* text)
{
    // Every string uses the "QDialog" translation context, so translations are looked up there
    // rather than under this class's name.
    return QCoreApplication::translate("QDialog", text);
}

// Colours are stored in this "RGB: r g b " text form; the same literals serve as defaults for
// missing keys and as the values ResetCheckerboardToDefaults restores.
const char kColor1Default[] = "RGB: 204 204 204 ";
const char kColor2Default[] = "RGB: 255 255 255 ";
const char kCustomDefault[] = "RGB: 0 255 255 ";
const char kMatteKey[] = "Preview Matte";
const char kColor1Key[] = "Preview Checkerboard Color 1";
const char kColor2Key[] = "Preview Checkerboard Color 2";
const char kCustomKey[] = "Custom Matte Color";
const char kGridSizeKey[] = "Preview Checkerboard Size";
// Also the reset value; it lies inside the 2 to 30 range that the grid-size box and GridSize
// accept.
constexpr int kGridSizeDefault = 8;

QString InternalFilterName()
{
    // Names the per-filter settings subgroup; ReadSettings and WriteSettings both call it, so both
    // use the same group as long as the filter does not change between them. Without a filter a
    // fixed name is used.
    if (pGenFilter && pGenFilter->GetFilter())
        return pGenFilter->GetFilter()->GetInternalFilterName();
    return QStringLiteral("Lumivane");
}

IHostAdapter* Adapter()
{
    return pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
}

QSlider* Slider(const QString& toolTip, int tickInterval)
{
    auto* slider = new QSlider(Qt::Horizontal);
    // Both sliders share the 0 to 100 range and differ only in tick spacing: 25 gives five marks
    // (0, 25, 50, 75, 100), 10 gives eleven.
    slider->setRange(0, 100);
    slider->setTickInterval(tickInterval);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setToolTip(toolTip);
    return slider;
}

QCheckBox* Check(const QString& text, const QString& toolTip)
{
    auto* box = new QCheckBox(text);
    box->setToolTip(toolTip);
    return box;
}

PreferencesDialog::ReportViewer& ViewerSlot()
{
    // One viewer for the whole process, shared by every dialog: SetReportViewer replaces it, and
    // doUpdate calls it when it is not empty and otherwise builds its own report dialog.
    static PreferencesDialog::ReportViewer viewer;
    return viewer;
}

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    auto* main = new QVBoxLayout(this);
    auto* upper = new QVBoxLayout;

    // Performance.
    auto* performance = new QGroupBox(Tr("Performance"));
    auto* performanceLayout = new QVBoxLayout(performance);
    auto* speedRow = new QHBoxLayout;
    speedSlider = Slider(Tr("Favor Memory or Speed"), 25);
    speedRow->addWidget(new QLabel(Tr("Memory")));
    speedRow->addWidget(speedSlider);
    speedRow->addWidget(new QLabel(Tr("Speed")));
    performanceLayout->addLayout(speedRow);
    progressiveCheck = Check(Tr("Use progressive preview"), Tr("Draw the preview in two passes for faster updating"));
    performanceLayout->addWidget(progressiveCheck);
    upper->addWidget(performance);

    // Transparency.
    auto* transparency = new QGroupBox(Tr("Transparency Settings"));
    auto* transparencyLayout = new QVBoxLayout(transparency);
    auto* styleRow = new QHBoxLayout;
    const QString styleTip = Tr("Changes the way the background is drawn on images with transparency");
    auto* styleLabel = new QLabel(Tr("Style: "));
    styleLabel->setToolTip(styleTip);
    styleCombo = new QComboBox;
    styleCombo->setToolTip(styleTip);
    // The item order is the stored style index, 0 Grid, 1 Black, 2 Gray, 3 White; UpdateUI enables
    // the checkerboard group only for 0, and BackgroundStyleImages returns icons in this same
    // order.
    styleCombo->addItems({Tr("Grid"), Tr("Black"), Tr("Gray"), Tr("White")});
    styleRow->addWidget(styleLabel);
    styleRow->addWidget(styleCombo);
    styleRow->addStretch();
    transparencyLayout->addLayout(styleRow);
    checkerboardGroup = new QGroupBox(Tr("Checkerboard"));
    auto* grid = new QGridLayout(checkerboardGroup);
    color1 = new ColorControl(1, Tr("Color 1"), Tr("Color 1"), false);
    color2 = new ColorControl(2, Tr("Color 2"), Tr("Color 2"), false);
    customColor = new ColorControl(3, Tr("Color"), Tr("Custom Matte Color"), false);
    // The custom-colour control sits in no layout; parenting it to the dialog keeps it owned by
    // the dialog while it still holds the custom matte colour that is read, written and drawn as
    // the fifth icon.
    customColor->setParent(this);
    customColor->hide();
    // Margins are tightened only when a control has a layout.
    for (ColorControl* c : {color1, color2})
        if (c->layout())
            c->layout()->setContentsMargins(3, 1, 3, 1);
    grid->addWidget(color1, 0, 0);
    grid->addWidget(color2, 1, 0);
    grid->setColumnMinimumWidth(1, 30);
    auto* sizeRow = new QHBoxLayout;
    const QString sizeTip = Tr("Size of squares in checkerboard pattern");
    auto* sizeLabel = new QLabel(Tr("Grid Size (pixels)"));
    sizeLabel->setToolTip(sizeTip);
    gridSizeBox = new SliderEditBox;
    // GridSize applies this same 2 to 30 range to typed text.
    gridSizeBox->setRange(2, 30);
    gridSizeBox->setToolTip(sizeTip);
    gridSizeBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sizeRow->addWidget(sizeLabel);
    sizeRow->addWidget(gridSizeBox);
    sizeRow->addStretch();
    grid->addLayout(sizeRow, 0, 2);
    resetButton = new QPushButton(Tr("Reset to Default"));
    resetButton->setToolTip(Tr("Reset the checkerboard parameters to the factory default"));
    resetButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(resetButton, 1, 2);
    transparencyLayout->addWidget(checkerboardGroup);
    upper->addWidget(transparency);

    // Miscellaneous.
    auto* misc = new QGroupBox(Tr("Miscellaneous"));
    auto* miscLayout = new QVBoxLayout(misc);
    newLayerCheck = Check(Tr("Output in New Layer"), Tr("Render the effect in a new layer when using Photoshop"));
    // Enabled only when a host adapter exists and reports new-layer output as available; the
    // checked state is still read and written while the box is disabled.
    newLayerCheck->setEnabled(Adapter() && Adapter()->OutputOnNewLayerAvailable());
    newsCheck = Check(Tr("Check for new messages"),
                      Tr("This program can use an internet connection to check\n for product updates and special offers"));
    analyticsCheck = Check(Tr("Participate in the Product Improvement Program"),
                           Tr("Send anonymous usage statistics to help us improve this product"));
    toolTipsCheck = Check(Tr("Show hover help"), Tr("Display help when the mouse hovers over a control"));
    unsavedCheck = Check(Tr("Warn if exiting with unsaved changes"), Tr("Warn if exiting with unsaved changes"));
    for (QCheckBox* box : {newLayerCheck, newsCheck, analyticsCheck, toolTipsCheck, unsavedCheck})
        miscLayout->addWidget(box);
    const QString jpegTip = Tr("JPEG Compression Level: left for high compression, right for high quality ");
    jpegSlider = Slider(jpegTip, 10);
    // Without an adapter the mode counts as 1, so the JPEG row is shown; in any other mode the
    // slider is hidden but, parented to the dialog, still carries its stored value through
    // ReadSettings and WriteSettings.
    const int mode = Adapter() ? Adapter()->launchMode() : 1;
    if (mode == 1 || mode == 2) {
        auto* jpegRow = new QHBoxLayout;
        auto* low = new QLabel(Tr("JPEG Quality: Low"));
        auto* high = new QLabel(Tr("High"));
        low->setToolTip(jpegTip);
        high->setToolTip(jpegTip);
        jpegRow->addWidget(low);
        jpegRow->addWidget(jpegSlider);
        jpegRow->addWidget(high);
        miscLayout->addLayout(jpegRow);
    } else {
        jpegSlider->setParent(this);
        jpegSlider->hide();
    }
    auto* importRow = new QHBoxLayout;
    importButton = new QPushButton(Tr("Import"));
    importButton->setToolTip(Tr("Import user presets from the previous version"));
    importLabel = new QLabel;
    importRow->addWidget(importButton);
    importRow->addWidget(importLabel);
    miscLayout->addLayout(importRow);
    upper->addWidget(misc);
    main->addLayout(upper);

    auto* lower = new QVBoxLayout;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    okButton = buttons->button(QDialogButtonBox::Ok);
    cancelButton = buttons->button(QDialogButtonBox::Cancel);
    okButton->setDefault(true);
    okButton->setToolTip(Tr("Close the dialog and apply changes"));
    cancelButton->setToolTip(Tr("Close the dialog and discard changes"));
    // Only OK writes settings; Cancel just rejects, so every edit made in the dialog is dropped.
    connect(okButton, &QPushButton::clicked, this, &PreferencesDialog::OnOk);
    connect(cancelButton, &QPushButton::clicked, this, &PreferencesDialog::reject);
    lower->addWidget(buttons);
    main->addLayout(lower);

    connect(styleCombo, &QComboBox::currentIndexChanged, this, &PreferencesDialog::UpdateUI);
    connect(resetButton, &QPushButton::clicked, this, &PreferencesDialog::ResetCheckerboardToDefaults);
    connect(importButton, &QPushButton::clicked, this, &PreferencesDialog::doUpdate);
    // Each setBackgroundColor emission reaches all three controls with a number 1, 2 or 3, the
    // first argument each control was built with; each control's ValueChanged re-runs UpdateUI so
    // the style icons follow colour edits.
    for (ColorControl* c : {color1, color2, customColor}) {
        connect(this, &PreferencesDialog::setBackgroundColor, c, &ColorControl::SetValueWithKey);
        connect(c, &ParameterControl::ValueChanged, this, &PreferencesDialog::UpdateUI);
    }
    // Runs after every connection is made, so the colour emissions in ReadSettings reach the
    // controls.
    ReadSettings();
    // The dialog takes the size of its contents and cannot be resized; it is smaller when the JPEG
    // row is left out.
    main->setSizeConstraint(QLayout::SetFixedSize);
    setWindowTitle(Tr("Preferences"));
}

void PreferencesDialog::ReadSettings()
{
    QSettings settings;
    // Speed and JPEG level are top-level keys, outside any group.
    speedSlider->setValue(settings.value(QLatin1String(SPEED_FAVOR_FACTOR_STR), SPEED_FAVOR_FACTOR_DEFAULT).toInt());
    jpegSlider->setValue(settings.value(QLatin1String(JPEG_COMPRESSION_LEVEL), JPEG_COMPRESSION_LEVEL_DEFAULT).toInt());
    settings.beginGroup(QLatin1String(RSS_FEED_GROUP));
    // Defaults when a key is missing: news on, analytics off, unsaved-changes warning on, hover
    // help on.
    newsCheck->setChecked(settings.value(QLatin1String(ALLOW_NETWORK_CONNECTION_STR), true).toBool());
    settings.endGroup();
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    analyticsCheck->setChecked(settings.value(QLatin1String(ANALYTICS_ENABLED_STR), false).toBool());
    unsavedCheck->setChecked(settings.value(QLatin1String(UNSAVED_WARNING_ENABLED_STR), true).toBool());
    toolTipsCheck->setChecked(settings.value(QLatin1String(TOOLTIPS_ENABLED_STR), true).toBool());
    // Nested under FILTER_DIALOG_GROUP, so progressive preview is stored per filter; the endGroup
    // below returns to FILTER_DIALOG_GROUP for the colours and style.
    settings.beginGroup(InternalFilterName());
    progressiveCheck->setChecked(settings.value(QLatin1String(USE_PROGRESSIVE_PREVIEW_STR), true).toBool());
    importLabel->setText(Tr("Import user presets from the previous version."));
    settings.endGroup();
    // Emitted while inside FILTER_DIALOG_GROUP, the same group where WriteSettings stores the
    // three colours.
    emit setBackgroundColor(3, settings.value(QLatin1String(kCustomKey), QLatin1String(kCustomDefault)));
    emit setBackgroundColor(1, settings.value(QLatin1String(kColor1Key), QLatin1String(kColor1Default)));
    emit setBackgroundColor(2, settings.value(QLatin1String(kColor2Key), QLatin1String(kColor2Default)));
    {
        // Blocking signals keeps currentIndexChanged from running UpdateUI halfway through
        // loading; the UpdateUI call at the end covers it.
        const QSignalBlocker block(styleCombo);
        // An index outside the items leaves no current item; UpdateUI picks "Grid".
        styleCombo->setCurrentIndex(settings.value(QLatin1String(kMatteKey), 0).toInt());
    }
    gridSizeBox->setValue(settings.value(QLatin1String(kGridSizeKey), kGridSizeDefault).toInt());
    // Stored as integer 1 or 0; any positive value reads as checked.
    newLayerCheck->setChecked(settings.value(QLatin1String(OUTPUT_ON_NEW_LAYER_STR), OUTPUT_ON_NEW_LAYER_DEFAULT).toInt() > 0);
    // Product-specific values are read inside FILTER_DIALOG_GROUP, the group
    // WriteProductSpecificSettings also receives.
    ReadProductSpecificSettings(&settings);
    settings.endGroup();
    UpdateUI();
}

int PreferencesDialog::GridSize() const
{
    bool ok = false;
    // Prefers the box's current text so a typed value not yet committed is saved: "12" gives 12,
    // while "40", "1" or "abc" fall back to the box's stored value.
    const int typed = gridSizeBox->text().trimmed().toInt(&ok);
    if (ok && typed >= 2 && typed <= 30)
        return typed;
    return gridSizeBox->storedIntValue();
}

void PreferencesDialog::WriteSettings()
{
    QSettings settings;
    settings.setValue(QLatin1String(SPEED_FAVOR_FACTOR_STR), speedSlider->value());
    settings.setValue(QLatin1String(JPEG_COMPRESSION_LEVEL), jpegSlider->value());
    settings.beginGroup(QLatin1String(RSS_FEED_GROUP));
    settings.setValue(QLatin1String(ALLOW_NETWORK_CONNECTION_STR), newsCheck->isChecked());
    settings.endGroup();
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    settings.beginGroup(InternalFilterName());
    // Per-filter subgroup, the mirror of ReadSettings.
    settings.setValue(QLatin1String(USE_PROGRESSIVE_PREVIEW_STR), progressiveCheck->isChecked());
    settings.endGroup();
    settings.setValue(QLatin1String(kCustomKey), customColor->GetSelectedColor().GetComponentsAsText());
    settings.setValue(QLatin1String(kColor1Key), color1->GetSelectedColor().GetComponentsAsText());
    settings.setValue(QLatin1String(kColor2Key), color2->GetSelectedColor().GetComponentsAsText());
    settings.setValue(QLatin1String(kMatteKey), styleCombo->currentIndex());
    settings.setValue(QLatin1String(kGridSizeKey), GridSize());
    settings.setValue(QLatin1String(OUTPUT_ON_NEW_LAYER_STR), newLayerCheck->isChecked() ? 1 : 0);
    // The analytics key is written only once it exists or the box is ticked, so a user who never
    // opts in leaves no key; each save with the key present and the box unticked stores false and
    // calls AnalyticsIsBeingDisabled.
    if (settings.contains(QLatin1String(ANALYTICS_ENABLED_STR)) || analyticsCheck->isChecked()) {
        settings.setValue(QLatin1String(ANALYTICS_ENABLED_STR), analyticsCheck->isChecked());
        if (!analyticsCheck->isChecked())
            Analytics::Instance()->AnalyticsIsBeingDisabled();
    }
    settings.setValue(QLatin1String(TOOLTIPS_ENABLED_STR), toolTipsCheck->isChecked());
    settings.setValue(QLatin1String(UNSAVED_WARNING_ENABLED_STR), unsavedCheck->isChecked());
    WriteProductSpecificSettings(&settings);
    settings.endGroup();
}

void PreferencesDialog::OnOk()
{
    WriteSettings();
    accept();
}

void PreferencesDialog::UpdateUI()
{
    // Icons are redrawn from the current colour controls on every call.
    FillBackgroundStyleImages(nullptr);
    // A stored index outside the four items leaves -1; it becomes Grid with signals blocked so
    // this setter does not re-enter UpdateUI.
    if (styleCombo->currentIndex() < 0) {
        const QSignalBlocker block(styleCombo);
        styleCombo->setCurrentIndex(0);
    }
    // The checkerboard colours and size only matter for the Grid style, index 0.
    checkerboardGroup->setEnabled(styleCombo->currentIndex() == 0);
}

void PreferencesDialog::ResetCheckerboardToDefaults()
{
    // Only the checkerboard colours and grid size are reset; the custom colour and the style stay
    // as they are, and nothing is saved until OK.
    emit setBackgroundColor(1, QString::fromLatin1(kColor1Default));
    emit setBackgroundColor(2, QString::fromLatin1(kColor2Default));
    gridSizeBox->setValue(kGridSizeDefault);
    UpdateUI();
}

QColor PreferencesDialog::CheckerboardColor1() const
{
    return toQColor(color1->GetSelectedColor());
}

QColor PreferencesDialog::CheckerboardColor2() const
{
    return toQColor(color2->GetSelectedColor());
}

QColor PreferencesDialog::CustomMatteColor() const
{
    return toQColor(customColor->GetSelectedColor());
}

void PreferencesDialog::CreateBackgroundBrush(QBrush& brush)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    bool ok = false;
    // Read through toString().toInt so a stored number or numeric text both parse; any other text
    // sets ok false and leaves the brush unchanged.
    const int style = settings.value(QLatin1String(kMatteKey), 0).toString().toInt(&ok);
    // The preview's own helper draws styles 0 to 4 (the scene and the navigator call it too);
    // a style this version does not know keeps the caller's brush.
    if (ok && style >= 0 && style <= 4)
        ::CreateBackgroundBrush(brush);
}

QList<QImage> PreferencesDialog::BackgroundStyleImages(const QColor& color1, const QColor& color2, const QColor& custom)
{
    // Each icon is 24 by 24: a 1-pixel black border, a 1-pixel white ring, and a 20 by 20 interior
    // from 2 to 21 that stays black here, so base doubles as the Black icon.
    QImage base(24, 24, QImage::Format_RGB32);
    base.fill(Qt::black);
    {
        QPainter p(&base);
        p.fillRect(1, 1, 22, 22, Qt::white);
        p.fillRect(2, 2, 20, 20, Qt::black);
    }
    // Copies the frame and repaints only the interior, so every icon shares the same border.
    auto withInterior = [&base](const QColor& colour) {
        QImage image = base.copy();
        QPainter p(&image);
        p.fillRect(2, 2, 20, 20, colour);
        return image;
    };
    QImage grid = withInterior(color1);
    {
        QPainter p(&grid);
        // The top-left and bottom-right 10 by 10 quadrants take color2 and the other two keep
        // color1, giving a 2 by 2 checker.
        p.fillRect(2, 2, 10, 10, color2);
        p.fillRect(12, 12, 10, 10, color2);
    }
    // Order matches the combo items, Grid, Black, Gray, White, with the custom colour as a fifth
    // entry.
    return {grid, base, withInterior(QColor(160, 160, 164)), withInterior(Qt::white), withInterior(custom)};
}

void PreferencesDialog::FillBackgroundStyleImages(QComboBox* control)
{
    QComboBox* target = control ? control : styleCombo;
    target->setIconSize(QSize(24, 24));
    const QList<QImage> images = BackgroundStyleImages(CheckerboardColor1(), CheckerboardColor2(), CustomMatteColor());
    // Stops at the shorter of items and images: the four-item style combo gets four icons and the
    // custom image goes unused, while a caller's combo with five or more items gets all five.
    for (int i = 0; i < target->count() && i < images.size(); ++i)
        target->setItemIcon(i, QIcon(QPixmap::fromImage(images.at(i))));
}

// ---- The import of the previous version's presets ----------------------------------------------------

void PreferencesDialog::SetReportViewer(ReportViewer viewer)
{
    // Replaces the process-wide viewer; an empty function brings back the built-in dialog.
    ViewerSlot() = std::move(viewer);
}

QDialog* PreferencesDialog::CreateReportDialog(QWidget* parent, const QString& html)
{
    // The caller owns the returned dialog; doUpdate runs it modally and then deletes it.
    auto* dialog = new QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(ProductInfo::Current().GetProductName());
    // Read top to bottom: the report (its headings say what each list is), then the button.
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QTextBrowser;
    text->setReadOnly(true);
    text->setHtml(html);
    text->setMinimumWidth(450);
    text->setMinimumHeight(300); // a few folders' results without scrolling
    layout->addWidget(text);
    auto* ok = new QPushButton(Tr("OK"));
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    return dialog;
}

void PreferencesDialog::doUpdate()
{
    // The wait cursor covers the whole conversion and is restored before any report appears, so
    // the report is shown with the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString report;
    bool changed = false;
    Filter* filter = pGenFilter ? pGenFilter->GetFilter().get() : nullptr;
    if (filter) {
        // changed sits on the right of || so each mode's conversion still runs after an earlier
        // one succeeded.
        for (const QString& mode : filter->GetListOfSettingModesToUpdate())
            changed = UpdateFilter(mode, report) || changed;
        for (const QString& mode : filter->GetListOfPartialPresetsModesToUpdate())
            changed = UpdatePartialPreset(mode, report) || changed;
    }
    QSettings settings;
    // The imported flag is set after every run, whatever the result; later runs read it through
    // WasImported, which switches the report wording.
    settings.setValue(QLatin1String(FILTER_DIALOG_GROUP) + QLatin1Char('/') + QLatin1String(USER_SETTINGS_IMPORTED_STR),
                      true);
    QApplication::restoreOverrideCursor();
    // An empty report shows nothing, as on a first run with no old files or only already-present
    // ones.
    if (!report.isEmpty()) {
        if (ViewerSlot()) {
            ViewerSlot()(this, report);
        } else {
            QDialog* dialog = CreateReportDialog(this, report);
            // The automatic import's dialog is never shown: its report goes over the window the
            // user is looking at, not over where the hidden dialog would be.
            if (!isVisible()) {
                const QWidget* window = QApplication::activeWindow();
                // Without a window manager no window is active: the shown main window, then.
                for (const QWidget* w : QApplication::topLevelWidgets()) {
                    if (!window && w->isVisible() && !qobject_cast<const QDialog*>(w) && !w->parentWidget())
                        window = w;
                }
                if (window) {
                    dialog->adjustSize();
                    dialog->move(window->frameGeometry().center() - dialog->rect().center());
                }
            }
            dialog->exec();
            delete dialog;
        }
    }
    // Signalled only when at least one preset file was written.
    if (changed)
        emit newUserSettingsAdded();
}

namespace {

bool WasImported()
{
    // Reads the same FILTER_DIALOG_GROUP/USER_SETTINGS_IMPORTED_STR path doUpdate writes, false
    // before the first run.
    return QSettings()
        .value(QLatin1String(FILTER_DIALOG_GROUP) + QLatin1Char('/') + QLatin1String(USER_SETTINGS_IMPORTED_STR), false)
        .toBool();
}

// The old folder's ".f1s" files by name; none when the previous version has no folder (no user
// data folder at all).
QStringList OldPresetFiles(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    // Files only, matching *.f1s, sorted by name; a folder that does not exist gives an empty
    // list.
    return QDir(folder, QStringLiteral("*.f1s"), QDir::Name, QDir::Files).entryList();
}

QString ListEntry(const QString& file)
{
    // Each file becomes one escaped line of the HTML report, so a name containing < or & cannot
    // break the markup.
    return QLatin1Char(' ') + file.toHtmlEscaped() + QStringLiteral("<br>");
}

bool ReadOldFile(const QString& path, QString& text)
{
    QFile file(path);
    // Only a failed open returns false; the content is decoded as UTF-8 with no further check.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    text = QString::fromUtf8(file.readAll());
    return true;
}

}  // namespace

bool PreferencesDialog::UpdateFilter(const QString& mode, QString& report)
{
    // Read before doUpdate sets the flag, so on the first import it is false and the report uses
    // the automated wording.
    const bool wasImported = WasImported();
    Filter* filter = pGenFilter ? pGenFilter->GetFilter().get() : nullptr;
    const QString userFolder = pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString();
    // Without a filter or a user folder nothing is read and no report section is added.
    if (!filter || userFolder.isEmpty())
        return false;
    FilterParameters defaults;
    // Defaults are built once and every file starts from a copy, so parameters the old file lacks
    // keep their default values.
    filter->InitializeParameters(defaults);
    const QString oldFolder = filter->GetPreviousUserSettingPath(mode);
    const QString internalName = filter->GetInternalFilterName();
    const QString locale = ProductInfo::Current().GetUserLocaleName();
    QString succeeded, failed;
    for (const QString& file : OldPresetFiles(oldFolder)) {
        // The target folder is created only when at least one old file exists.
        QDir().mkpath(userFolder + QLatin1Char('/') + internalName);
        QString text;
        if (!ReadOldFile(oldFolder + QLatin1Char('/') + file, text)) {
            failed += ListEntry(file);
            // A file that cannot be opened is listed as failed and still counted in the
            // ImportedSettings usage counter.
            ++_UIUsage[QStringLiteral("ImportedSettings")];
            continue;
        }
        FilterParametersMap map = defaults;
        QString errors;
        const bool ok = filter->UpdateSetting(text, mode, map, errors);
        filter->UpdateSettingMode(map, mode);
        if (ok) {
            // Name and category come from locale-keyed maps under Keys::SEls and Keys::SElc,
            // looked up with the user's locale; together they fix the destination path.
            const QString name = map.value(Keys::SEls).toMap().value(locale).toString();
            const QString category = map.value(Keys::SElc).toMap().value(locale).toString();
            const QString destination =
                SettingsManager::PathFromCategoryAndName(category, name, userFolder, internalName, mode, false);
            QDir().mkpath(QFileInfo(destination).absolutePath());
            // An existing destination is never overwritten.
            if (QFileInfo::exists(destination))
                continue;  // imported before: neither listed nor counted
            if (XMLSettingWriter().WriteSettingsToFile(destination, map, internalName))
                succeeded += ListEntry(file);
            else
                failed += ListEntry(file);
        } else {
            failed += ListEntry(file);
        }
        // Counted once per processed file, success or failure; only files skipped as already
        // present go uncounted.
        ++_UIUsage[QStringLiteral("ImportedSettings")];
    }
    UpdateUpgradeReport(report, mode, succeeded, failed, wasImported);
    // True only when at least one file was written, which is what makes doUpdate emit
    // newUserSettingsAdded.
    return !succeeded.isEmpty();
}

bool PreferencesDialog::UpdatePartialPreset(const QString& mode, QString& report)
{
    const bool wasImported = WasImported();
    Filter* filter = pGenFilter ? pGenFilter->GetFilter().get() : nullptr;
    const QString userFolder = pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString();
    if (!filter || userFolder.isEmpty())
        return false;
    const QString oldFolder = filter->GetPreviousUserSettingPath(mode);
    QString succeeded, failed;
    for (const QString& file : OldPresetFiles(oldFolder)) {
        // Partial presets go to a folder named after the mode and keep the old file name; unlike
        // UpdateFilter, they add nothing to the usage counter.
        const QString groupFolder = userFolder + QLatin1Char('/') + mode;
        QDir().mkpath(groupFolder);
        QString text;
        if (!ReadOldFile(oldFolder + QLatin1Char('/') + file, text)) {
            failed += ListEntry(file);
            continue;
        }
        // Unlike UpdateFilter, the map starts from the old file's own XML content, not from
        // defaults.
        FilterParametersMap map;
        XMLSettingReader().ReadSettingsFromXMLString(text, map);
        QString errors;
        const bool ok = filter->UpdatePartialPreset(text, mode, map, errors);
        filter->UpdateSettingMode(map, mode);
        if (!ok) {
            failed += ListEntry(file);
            continue;
        }
        const QString destination = groupFolder + QLatin1Char('/') + file;
        // A file of the same name already there is skipped silently, listed neither as succeeded
        // nor as failed.
        if (QFileInfo::exists(destination))
            continue;
        // Written with the mode where UpdateFilter passes the internal filter name.
        if (XMLSettingWriter().WriteSettingsToFile(destination, map, mode))
            succeeded += ListEntry(file);
        else
            failed += ListEntry(file);
    }
    UpdateUpgradeReport(report, mode, succeeded, failed, wasImported);
    return !succeeded.isEmpty();
}

void PreferencesDialog::UpdateUpgradeReport(QString& report, const QString& folder, const QString& succeeded,
                                            const QString& failed, bool wasImported)
{
    // The header is repeated before each section, so a folder with both failures and successes
    // shows it twice.
    const QString header = Tr("<p style=\"font-size : large;\">Results for folder \"%1\":</p>").arg(folder.toHtmlEscaped());
    if (!failed.isEmpty()) {
        report += header;
        // Failures come first; wasImported picks between the manual and the automated wording.
        report += (wasImported
                       ? Tr("<p style=\"font-size : large;\">The following settings could not be upgraded:</p><br>%1<br>")
                       : Tr("<p style=\"font-size : large;\">The automated settings upgrader failed on the following "
                            "settings:</p><br>%1<br>"))
                      .arg(failed);
    }
    if (!succeeded.isEmpty()) {
        report += header;
        report += (wasImported
                       ? Tr("<p style=\"font-size : large;\">The following settings were upgraded successfully:</p><br>%1<br>")
                       : Tr("<p style=\"font-size : large;\">The following settings were automatically upgraded:</p><br>%1<br>"))
                      .arg(succeeded);
    }
    // Example: on a later import where every file already exists, this adds the header and "No new
    // settings"; a later run with only failures shows the failure list and then this line too,
    // while the same cases on a first run add nothing here.
    if (succeeded.isEmpty() && wasImported)
        report += header + Tr("<p style=\"font-size : large;\">No new settings were found.</p>");
}
