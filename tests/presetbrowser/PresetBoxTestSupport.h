#pragma once
// A group preset box over the repository's factory presets (data/) and a temporary user data
// folder, with a window that keeps the current parameters as the editor window does and
// controls that only remember what they were shown.
#include "controls/ParameterControl.h"
#include "filter/QtPrinters.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "controls/PresetPrompts.h"
#include "filter/ProductInfo.h"
#include "filter/presets/SettingsManager.h"
#include "filter/XMLSettingReader.h"
#include "filter/presets/XMLSettingWriter.h"
#include "presetbrowser/PresetBoxWindow.h"
#include "presetbrowser/PresetGroupbox.h"

#include <QAction>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace grainkeys {
inline constexpr int CGst = MakeKey("CGst");  // strength, int
inline constexpr int CGgo = MakeKey("CGgo");  // roughness, int
inline constexpr int CGau = MakeKey("CGau");  // automatic size, bool
}  // namespace grainkeys

class FakeGroupControl : public ParameterControl
{
    Q_OBJECT
public:
    explicit FakeGroupControl(QVector<int> keys) : m_keys(std::move(keys)) {}
    QVector<int> GetKeys() const override { return m_keys; }
    // A user edit.
    void Edit(int key, const QVariant& value)
    {
        shown[key] = value;
        emit ValueChanged(key, value);
    }
    QMap<int, QVariant> shown;
    int pushes = 0;

public slots:
    void SetValueWithKey(int key, QVariant value) override
    {
        if (!m_keys.contains(key))
            return;
        shown[key] = value;
        ++pushes;
    }

private:
    QVector<int> m_keys;
};

// The window's side: reported values go into the filter object's current parameters (not while
// pushing), undo steps are counted with a copy of the parameters, and the title is refreshed.
class FakePresetWindow : public QObject, public PresetBoxWindow
{
    Q_OBJECT
public:
    bool IsInUndoRedo() const override { return inUndoRedo; }
    bool IsPushingParameters() const override { return pushing; }
    void UpdateWindowTitle() override { ++titleUpdates; }
    QWidget* DialogParent() override { return nullptr; }

    void Wire(PresetGroupbox* box)
    {
        connect(this, &FakePresetWindow::CurrentParametersChanged, box, &PresetGroupbox::SetValueWithKey);
        connect(box, &PresetGroupbox::ValueChanged, this, &FakePresetWindow::OnUIParameterChanged);
        connect(box, &PresetGroupbox::AddUndoStep, this, &FakePresetWindow::AddStepToUndoStack);
        connect(pGenFilter, &GeneralFilter::newSettingLoaded, box, &PresetGroupbox::VerifyPreset);
    }
    void Register(ParameterControl* control)
    {
        connect(this, &FakePresetWindow::CurrentParametersChanged, control, &ParameterControl::SetValueWithKey);
        connect(control, &ParameterControl::ValueChanged, this, &FakePresetWindow::OnUIParameterChanged);
    }
    // Pushes every current value to the box and controls, as after a whole preset was applied.
    void PushAll()
    {
        pushing = true;
        const FilterParametersMap current = pGenFilter->CurrentParameters();
        for (auto it = current.constBegin(); it != current.constEnd(); ++it)
            emit CurrentParametersChanged(it.key(), it.value());
        pushing = false;
    }

    bool inUndoRedo = false;
    bool pushing = false;
    int titleUpdates = 0;
    QList<FilterParametersMap> undoSteps;
    QList<QPair<int, QVariant>> reports;

signals:
    void CurrentParametersChanged(int key, QVariant value);

public slots:
    void OnUIParameterChanged(int key, QVariant value)
    {
        if (pushing)
            return;
        reports.append({key, value});
        pGenFilter->CurrentParameters().SetParameter(key, value);
    }
    void AddStepToUndoStack() { undoSteps.append(pGenFilter->CurrentParameters()); }
};

class BoxProductInfo : public ProductInfo
{
public:
    QString factoryData;
    QString userData;
    QString GetUserApplicationDataPath() const override { return userData; }
    QString GetFactoryDataFolder() const override { return factoryData; }
};

class PresetBoxFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        QLocale::setDefault(QLocale("en_US"));  // the presets are named in en-us
        m_info.factoryData = QStringLiteral(LUMI_SOURCE_DATA_DIR);
        m_info.userData = m_temp.path() + "/userdata";
        ProductInfo::Install(&m_info);
        m_general = std::make_unique<GeneralFilter>(nullptr, 0);
        PresetPrompts::SetMessageHandler([this](const PresetMessage& m) {
            messages.append(m);
            return answer;
        });
    }
    void TearDown() override
    {
        m_box.reset();
        PresetGroupbox::SetPropertiesPrompt(nullptr);
        PresetPrompts::SetMessageHandler(nullptr);
        m_general.reset();
        ProductInfo::Install(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    // A Grain box with one control of three keys, wired like the product window wires it.
    PresetGroupbox* MakeGrainBox()
    {
        m_box = std::make_unique<PresetGroupbox>(Keys::PRgr, MakeKey("PRds"), &window, QString(),
                                                 QStringLiteral("Select the preset for the grain tab"),
                                                 QStringLiteral("Grain"), true, false);
        control = new FakeGroupControl({grainkeys::CGst, grainkeys::CGgo, grainkeys::CGau});
        m_box->AddParameterControl(control, true, true);
        window.Register(control);
        window.Wire(m_box.get());
        return m_box.get();
    }

    // Loads a preset as a keyboard choice does (load, then menus rebuilt).
    void Choose(const QString& presetText)
    {
        QAction entry;
        entry.setData(presetText);
        m_box->PresetSelected(&entry);
    }

    QString UserGroupFolder() const { return m_info.userData + "/Tesselwick/Lumivane 5/Grain"; }

    // A user group preset of the Grain group with a strength and a roughness.
    bool WriteUserPreset(const QString& name, const QString& category, int strength, int roughness = 50,
                         const QString& description = QString())
    {
        FilterParametersMap map;
        map.insert(Keys::SEls, QVariantMap{{"en-us", name}});
        map.insert(Keys::SElc, QVariantMap{{"en-us", category}});
        map.insert(Keys::SEld, QVariantMap{{"en-us", description}});
        map.insert(grainkeys::CGst, strength);
        map.insert(grainkeys::CGgo, roughness);
        const QString path = UserGroupFolder() + "/" + SettingsManager::FilenameFromCategoryAndName(category, name);
        return XMLSettingWriter().WriteSettingsToFile(path, map, QStringLiteral("Grain"));
    }

    QTemporaryDir m_temp;
    BoxProductInfo m_info;
    std::unique_ptr<GeneralFilter> m_general;
    FakePresetWindow window;
    FakeGroupControl* control = nullptr;  // owned by the box
    std::unique_ptr<PresetGroupbox> m_box;
    QList<PresetMessage> messages;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};
