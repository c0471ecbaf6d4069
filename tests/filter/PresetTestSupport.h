#pragma once
// Shared pieces of the preset tests: temporary factory and user data folders behind a product
// answer of their own, the filter object, a preset file maker and a recording browser scene.
#include "filter/params/FilterParametersMap.h"
#include "filter/GeneralFilter.h"
#include "filter/presets/ISettingsScene.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "filter/presets/XMLSettingWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Factory data ("AppData") and user data in temporary folders.
class TestProductInfo : public ProductInfo
{
public:
    QString factoryData;  // the factory settings folder itself
    QString userData;     // the user data folder (company and product folders below it)
    QString GetUserApplicationDataPath() const override { return userData; }
    QString GetFactoryDataFolder() const override { return factoryData; }
};

class PresetFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_info.factoryData = m_temp.path() + "/appdata/Tesselwick/Lumivane 5";
        m_info.userData = m_temp.path() + "/userdata";
        QDir().mkpath(m_info.factoryData + "/Lumivane");
        ProductInfo::Install(&m_info);
        m_general = std::make_unique<GeneralFilter>(nullptr, 0);
    }
    void TearDown() override
    {
        m_general.reset();
        ProductInfo::Install(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    QString FactoryPresets() const { return m_info.factoryData + "/Lumivane"; }
    QString UserSettings() const { return m_info.userData + "/Tesselwick/Lumivane 5"; }
    QString UserPresets() const { return UserSettings() + "/Lumivane"; }

    QTemporaryDir m_temp;
    TestProductInfo m_info;
    std::unique_ptr<GeneralFilter> m_general;
};

// A preset map named in en-us (and optionally ja-jp), with a few effect values.
inline FilterParametersMap PresetMap(const QString& name, const QString& category, int mode = Keys::l4cf,
                                     const QString& description = QString())
{
    FilterParametersMap map;
    map.insert(Keys::SEls, QVariantMap{{"en-us", name}});
    map.insert(Keys::SElc, QVariantMap{{"en-us", category}});
    map.insert(Keys::SEld, QVariantMap{{"en-us", description}});
    map.insert(Keys::FiMO, mode);
    map.insert(Keys::RndS, 42);
    map.insert(Keys::CFbr, 2.5);
    return map;
}

inline bool WritePreset(const QString& path, const QString& name, const QString& category, int mode = Keys::l4cf,
                        const QString& description = QString())
{
    return XMLSettingWriter().WriteSettingsToFile(path, PresetMap(name, category, mode, description),
                                                  QStringLiteral("Lumivane"));
}

inline bool WriteText(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the event loop until the condition holds; false when it never does (a broken wait, not
// a time limit under test).
inline bool ProcessEventsUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// The browser scene as the store sees it: records calls, keeps items in display order.
class RecordingScene : public ISettingsScene
{
public:
    struct Item
    {
        QString category;
        QString name;
        QString tooltip;
        QMap<int, QVariant> data;
    };

    QObject* AsQObject() override { return &m_lifetime; }
    void removeAllObjects() override
    {
        calls << "removeAllObjects";
        items.clear();
        order.clear();
    }
    void addSetting(const QString& id, const QString& category, const QString& name, const QString& tooltip) override
    {
        calls << "addSetting " + id;
        if (!items.contains(id))
            order.append(id);
        items[id] = Item{category, name, tooltip, {}};
    }
    void setSettingProperty(const QString& id, int key, const QVariant& value) override
    {
        if (items.contains(id))
            items[id].data[key] = value;
    }
    void SettingSelected(const QString& id) override
    {
        calls << "SettingSelected " + id;
        selected = id;
    }
    void RemoveSetting(const QString& id, bool) override
    {
        calls << "RemoveSetting " + id;
        items.remove(id);
        order.removeAll(id);
    }
    void forceNewThumbnail(const QString& id) override { calls << "forceNewThumbnail " + id; }
    void showAll() override { calls << "showAll"; }
    void showUser() override { calls << "showUser"; }
    QStringList getOrder() override { return order; }
    QString selectedID() const override { return selected; }

    QStringList calls;
    QMap<QString, Item> items;
    QStringList order;
    QString selected;

private:
    QObject m_lifetime;
};
