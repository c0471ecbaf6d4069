/*
 * Gives each preferences, import, about and consent test a clean world. SetUp points ProductInfo
 * at two folders inside a fresh temporary directory, empties the QSettings store, fixes the
 * default locale to US English and builds a GeneralFilter over a LinksHost in launch mode 1.
 * MakeFilter rebuilds that filter when a test needs another launch mode or a new-layer answer.
 * TearDown undoes each of these steps. OnNextModal must be armed before the call that blocks in a
 * modal dialog, because its timer only fires inside that dialog's event loop.
 */
#pragma once
// Shared pieces of the preferences, import, about and consent tests: temporary factory and user
// data folders, a host adapter of a chosen launch mode, and a way to answer a modal dialog.
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/ProductInfo.h"
#include "filter/QtPrinters.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class LinksHost : public IHostAdapter
{
public:
    int mode = 1;
    bool newLayer = false;
    IntRect GetLayerArea() override { return IntRect(); }
    // Copies the four input components to the output unchanged, whatever the two colour spaces, so
    // colour conversions in these tests are the identity.
    void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
        (void)from, (void)to;
    }
    int GetCurrentFile() override { return -1; }
    FilterParametersMap GetParametersMap(int) const override { return {}; }
    QString GetFileName(int) override { return QString(); }
    QList<int> GetAllIDs() override { return {}; }
    // Answers with whatever the fixture last gave MakeFilter, which is 1 after SetUp.
    int launchMode() override { return mode; }
    // Decides whether the dialog enables its new-layer check box: SetUp leaves this false, so that
    // box is disabled.
    bool OutputOnNewLayerAvailable() override { return newLayer; }
    void GetForegroundColor(ColorSpace& space, short* c) override
    {
        space = ColorSpaceRGB;
        c[0] = c[1] = c[2] = c[3] = 0;
    }
};

class LinksProductInfo : public ProductInfo
{
public:
    QString factoryData;
    QString userData;
    QString GetUserApplicationDataPath() const override { return userData; }
    QString GetFactoryDataFolder() const override { return factoryData; }
};

class LinksFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a usable temporary directory, both data folders below would point at an invalid
        // path.
        ASSERT_TRUE(m_temp.isValid());
        // Pins the default locale so that texts and numbers the dialogs format match the English
        // strings the tests compare against.
        QLocale::setDefault(QLocale("en_US"));
        m_info.factoryData = m_temp.path() + "/appdata";
        m_info.userData = m_temp.path() + "/userdata";
        ProductInfo::Install(&m_info);
        // Every test starts from an empty store, so the dialogs show their defaults unless a test
        // writes a key first.
        QSettings().clear();
        MakeFilter(1);
    }
    void TearDown() override
    {
        // The filter goes before the product info is uninstalled, and the store is emptied again
        // so that no keys leak into the next test.
        m_general.reset();
        // Uninstalls m_info, so no pointer to it stays installed after the fixture is gone.
        ProductInfo::Install(nullptr);
        QSettings().clear();
        QLocale::setDefault(QLocale::c());
    }
    void MakeFilter(int mode, bool newLayer = false)
    {
        // The old filter is destroyed before the new one is built, so two filters never exist at
        // once.
        m_general.reset();
        m_host.mode = mode;
        m_host.newLayer = newLayer;
        m_general = std::make_unique<GeneralFilter>(&m_host, 0);
    }
    // Runs action on the next modal dialog that opens (polling the event loop until it shows).
    static void OnNextModal(std::function<void(QWidget*)> action)
    {
        // The timer has no parent and polls every 10 ms until some modal widget is active. It
        // stops and schedules its own deletion before the action runs, so the action is called at
        // most once, even if it spins the event loop itself.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, action] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                action(modal);
            }
        });
        timer->start();
    }

    QTemporaryDir m_temp;
    LinksProductInfo m_info;
    LinksHost m_host;
    // Holds the address of m_host. Because it is declared after m_host, it is destroyed before it.
    std::unique_ptr<GeneralFilter> m_general;
};
