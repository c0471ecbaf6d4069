// lumi-presetboxshow [photo.jpg] [--closed]
// A Grain preset box with three sliders beside a photograph. After half a second the preset
// menu opens, a user category's sub-menu opens and its entry is previewed, as when the pointer
// rests there (--closed leaves the menu shut). User presets go to a temporary folder.
#include "controls/SliderControl.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "filter/presets/SettingsManager.h"
#include "filter/presets/XMLSettingWriter.h"
#include "presetbrowser/PresetBoxWindow.h"
#include "presetbrowser/PresetComboBox.h"
#include "presetbrowser/PresetGroupbox.h"
#include "resources/LumivaneResources.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Serves user data from the folder stored in userData and factory data from the source tree's data
// folder. It is installed in main and stays alive until exec returns.
class ShowInfo : public ProductInfo
{
public:
    QString userData;
    QString GetUserApplicationDataPath() const override { return userData; }
    QString GetFactoryDataFolder() const override { return QStringLiteral(LUMI_SOURCE_DATA_DIR); }
};

// Host window for the preset box. It answers false to both state questions, ignores title updates,
// and parents any dialog the box opens to itself.
class ShowWindow : public QWidget, public PresetBoxWindow
{
public:
    bool IsInUndoRedo() const override { return false; }
    bool IsPushingParameters() const override { return false; }
    void UpdateWindowTitle() override {}
    QWidget* DialogParent() override { return this; }
};

// Writes one Grain preset file holding the name, category and description under the "en-us" key,
// plus strength and roughness. The file name is built from category and name, so a second call
// with the same pair writes to the same file. An empty category, as for "Salt & Pepper", is passed
// through unchanged.
void WriteUserPreset(const QString& folder, const QString& name, const QString& category, int strength,
                     int roughness, const QString& description)
{
    FilterParametersMap map;
    map.insert(Keys::SEls, QVariantMap{{"en-us", name}});
    map.insert(Keys::SElc, QVariantMap{{"en-us", category}});
    map.insert(Keys::SEld, QVariantMap{{"en-us", description}});
    map.insert(MakeKey("CGst"), strength);
    map.insert(MakeKey("CGgo"), roughness);
    XMLSettingWriter().WriteSettingsToFile(folder + "/" + SettingsManager::FilenameFromCategoryAndName(category, name),
                                           map, QStringLiteral("Grain"));
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Points the configuration folder into the temporary folder before the application object
    // exists, so settings written during the show stay out of the user's own folder.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    QApplication app(argc, argv);
    app.setOrganizationName("Tesselwick");
    app.setApplicationName("Lumivane 5 Preset Boxes");
    InitLumivaneResources();
    // If the style sheet resource cannot be opened, the window keeps the default look.
    QFile sheet(":/styles/gray.txt");
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    QString photoPath = QStringLiteral(LUMI_SOURCE_DATA_DIR "/samples/forest-path.jpg");
    bool closed = false;
    // Any argument other than --closed is taken as the photograph, and the last one given wins.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--closed")
            closed = true;
        else
            photoPath = arg;
    }

    ShowInfo info;
    info.userData = home.path() + "/data";
    ProductInfo::Install(&info);
    GeneralFilter filter(nullptr, 0);
    const QString userGroup = filter.GetUserSettingsFolderPath() + "/Grain";
    // mkpath also creates any missing parent folders under the temporary data folder.
    QDir().mkpath(userGroup);
    // These two presets share the "My Grain" category, which gives the timed script below a
    // sub-menu with entries to open.
    WriteUserPreset(userGroup, "Street at Night", "My Grain", 85, 70, "Heavy grain for dark street scenes.");
    WriteUserPreset(userGroup, "Soft Portrait", "My Grain", 30, 40, "A light, even grain for skin.");
    WriteUserPreset(userGroup, "Salt & Pepper", "", 60, 90, "");

    ShowWindow window;
    window.setWindowTitle("Lumivane 5 - Grain preset box");
    auto* outer = new QHBoxLayout(&window);
    auto* photo = new QLabel;
    photo->setPixmap(QPixmap(photoPath).scaled(900, 700, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    outer->addWidget(photo, 1);

    auto* column = new QVBoxLayout;
    auto* box = new PresetGroupbox(Keys::PRgr, MakeKey("PRds"), &window, "Grain",
                                   "Select the preset for the grain tab", "Grain", true, false);
    // All three sliders use one width so that their labels line up.
    const int width = ParameterControl::GetMaximumWidth({"Strength:", "Roughness:", "Shadows:"});
    const struct { int key; const char* label; } sliders[] = {
        {MakeKey("CGst"), "Strength:"}, {MakeKey("CGgo"), "Roughness:"}, {MakeKey("CGsh"), "Shadows:"}};
    for (const auto& s : sliders) {
        auto* slider = new IntSliderControl(s.key, s.label, s.label, 0, 100, width);
        // Each slider starts from the filter's current value, and every change the user makes is
        // written back through the connection below.
        slider->SetValueWithKey(s.key, filter.CurrentParameters().value(s.key));
        box->AddParameterControl(slider, true, true);
        // The lambda captures filter by reference. That is valid because filter lives in main
        // until exec returns.
        QObject::connect(slider, &ParameterControl::ValueChanged, [&filter](int key, QVariant value) {
            filter.CurrentParameters().SetParameter(key, value);
        });
    }
    QObject::connect(box, &PresetGroupbox::ValueChanged, [&filter](int key, QVariant value) {
        filter.CurrentParameters().SetParameter(key, value);
    });
    // The factory preset is shown and loaded before the window appears, so the sliders open on its
    // values.
    box->SetValueWithKey(Keys::PRgr, "Factory: Fine 120");
    box->LoadSetting(PresetParameter::Factory, "Factory: Fine 120", false);
    box->setFixedWidth(420);
    column->addWidget(box);
    column->addStretch();
    outer->addLayout(column);
    window.resize(1400, 760);
    window.show();

    if (!closed) {
        // Runs half a second after show. The popup must be open before its menu can place the
        // sub-menu. If no "My Grain" category exists, the script stops here.
        QTimer::singleShot(500, [box] {
            box->Combo()->showPopup();
            QMenu* menu = box->PresetMenu();
            QMenu* category = box->UserCategoryMenus().value("My Grain");
            if (!category)
                return;
            // The extra 200 ms lets the menu appear on screen first, so that actionGeometry and
            // mapToGlobal give the real spot for the sub-menu: the top-right corner of the
            // category entry. value(0) yields null when the category has no entries.
            QTimer::singleShot(200, [box, menu, category] {
                menu->setActiveAction(category->menuAction());
                category->popup(menu->mapToGlobal(menu->actionGeometry(category->menuAction()).topRight()));
                QAction* entry = category->actions().value(0);
                category->setActiveAction(entry);
                box->menu_hover(entry);  // the pointer resting on the entry previews it
            });
        });
    }
    return app.exec();
}
