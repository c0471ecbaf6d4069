/*
 * Gives browser scene tests a real SettingsManager, a SettingsScene and a QGraphicsView over the
 * temporary preset folders of BrowserFixture. A test first writes preset files with WritePresets,
 * then calls Build, which creates the store, attaches the scene so the store fills it, and lays it
 * out at the given width. The lookup helpers find thumbnails and categories by category and name
 * through the store's ids. TearDown detaches the scene from the store before destroying the view,
 * the scene and the store.
 */
#pragma once
// A browser scene filled by the real preset store over temporary folders, shown in a view.
#include "BrowserTestSupport.h"
#include "presetbrowser/SettingsItems.h"
#include "presetbrowser/SettingsScene.h"

#include <QGraphicsView>
#include <QSettings>

struct PresetSpec
{
    // By default a preset is a factory one, in mode Keys::l4cf, with no description.
    PresetSpec(QString c, QString n, bool u = false, int m = Keys::l4cf, QString d = QString())
        : category(std::move(c)), name(std::move(n)), user(u), mode(m), description(std::move(d))
    {
    }
    QString category;
    QString name;
    bool user;
    int mode;
    QString description;
};

class SceneFixture : public BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        // Three columns per row are set before any scene is built; the keys test counts on its
        // positions ("a3" in column 2, "a4" starting the next row).
        QSettings().setValue("FilterDialog/PresetNumberColumns", 3);
    }
    void TearDown() override
    {
        view.reset();
        // The store is null when Build never ran.
        if (store)
            store->setScene(nullptr);
        scene.reset();
        store.reset();
        BrowserFixture::TearDown();
    }

    void WritePresets(const QList<PresetSpec>& presets)
    {
        for (const PresetSpec& p : presets) {
            const QString folder = p.user ? UserPresets() : FactoryPresets();
            QDir().mkpath(folder);
            // A failed write ends only this helper, and the test carries on.
            ASSERT_TRUE(WritePreset(folder + "/" + SettingsManager::FilenameFromCategoryAndName(p.category, p.name),
                                    p.name, p.category, p.mode, p.description));
        }
    }

    // Builds the store, the scene (attached, so the store fills it) and a view of it.
    void Build(int width = 400)
    {
        store = std::make_unique<SettingsManager>();
        factory()->setStore(store.get());
        scene = std::make_unique<SettingsScene>();
        scene->setStore(store.get());
        view = std::make_unique<QGraphicsView>(scene.get());
        view->resize(width + 30, 600);
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        store->setScene(scene.get());
        scene->setWidth(width);
        scene->newImage();
    }

    QString Id(const QString& category, const QString& name, bool user = false) const
    {
        return store->getSettingID(category, name, user);
    }
    SettingThumbnail* Thumb(const QString& category, const QString& name, bool user = false) const
    {
        return scene->thumbnailFor(Id(category, name, user));
    }
    CategoryObject* Category(const QString& name) const
    {
        for (CategoryObject* c : scene->categories())
            if (c->name() == name)
                return c;
        return nullptr;
    }
    QStringList CategoryNames() const
    {
        QStringList names;
        for (CategoryObject* c : scene->categories())
            names << c->name();
        return names;
    }
    static QStringList Names(CategoryObject* c)
    {
        QStringList names;
        for (SettingThumbnail* t : c->grid()->thumbnails())
            names << t->name();
        return names;
    }
    // Waits until no category animates.
    void SettleAnimations()
    {
        // Events are processed until no category animates; the assertion fails if that point never
        // comes.
        ASSERT_TRUE(ProcessEventsUntil([this] {
            for (CategoryObject* c : scene->categories())
                if (c->isAnimating())
                    return false;
            return true;
        }));
    }

    std::unique_ptr<SettingsManager> store;
    std::unique_ptr<SettingsScene> scene;
    std::unique_ptr<QGraphicsView> view;
};
