// The browser scene's structure over presets that the real store reads from temporary folders:
// layout, order of categories and presets, thumbnail sizes, hiding, removal, item lifetimes.
#include "SceneFixture.h"

#include <QMimeData>
#include <QPropertyAnimation>
#include <QUrl>

using SettingsSceneStructureTest = SceneFixture;

TEST_F(SettingsSceneStructureTest, ThreeColumnsInAWidthOf400)
{
    // The 80 by 80 box is what the later arithmetic scales: each of the three cells is 350 / 3 ≈
    // 116.67 wide, so the expected scale is 116.67 / 80 ≈ 1.458.
    m_adapter.layer = IntRect(0, 0, 300, 300);  // square: box 80 x 80
    WritePresets({{"Film", "a"}, {"Film", "b"}, {"Film", "c"}, {"Film", "d"}, {"Film", "e"}});
    Build(400);
    EXPECT_NEAR(scene->thumbScale(), 350.0 / 3.0 / 80.0, 1e-5);
    // The expected x positions assume a 20-pixel left margin, 10-pixel gaps and a 10-pixel right
    // margin, so 400 − 20 − 10 − 2 × 10 leaves 350 for three cells; the columns start at 20, about
    // 146.67 and about 273.33.
    const double xs[] = {20, 20 + 10 + 350.0 / 3.0, 20 + 2 * (10 + 350.0 / 3.0)};
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        SettingThumbnail* t = Thumb("Film", names[i]);
        ASSERT_NE(t, nullptr);
        // The test expects the value under BrowserKeys::kccl to be the column index. With five
        // presets in three columns, a, b and c take columns 0, 1 and 2, and d and e wrap to
        // columns 0 and 1.
        EXPECT_EQ(t->data(BrowserKeys::kccl).toInt(), i % 3);
        EXPECT_NEAR(t->pos().x(), xs[i % 3], 0.01);
    }
    // The last cell of a row ends at 390.
    EXPECT_NEAR(Thumb("Film", "c")->pos().x() + 80 * scene->thumbScale(), 390, 0.01);
    // Wrapping is checked by height: d starts the second row, so it lies below a.
    EXPECT_GT(Thumb("Film", "d")->pos().y(), Thumb("Film", "a")->pos().y());

    // A hidden thumbnail has no column; the others close up.
    Thumb("Film", "b")->hide();
    // The hide alone does not move anything; reArrange is what takes b out of the grid and
    // renumbers the rest.
    Category("Film")->reArrange();
    EXPECT_EQ(Thumb("Film", "b")->data(BrowserKeys::kccl).toInt(), -1);
    EXPECT_EQ(Thumb("Film", "c")->data(BrowserKeys::kccl).toInt(), 1);
    EXPECT_EQ(Thumb("Film", "d")->data(BrowserKeys::kccl).toInt(), 2);
}

TEST_F(SettingsSceneStructureTest, ANarrowViewNeverMirrorsTheThumbnails)
{
    WritePresets({{"Film", "a"}});
    // A width of 30 leaves less than nothing for the cells once margins and gaps are taken off.
    // The test only asks that both the scene's scale and the item's scale stay positive, so the
    // thumbnails are not drawn flipped.
    Build(30);  // narrower than the grid's margins
    EXPECT_GT(scene->thumbScale(), 0.0f);
    EXPECT_GT(Thumb("Film", "a")->scale(), 0.0);
}

TEST_F(SettingsSceneStructureTest, ThumbnailSizeFollowsTheImageAspect)
{
    struct Case
    {
        IntRect layer;
        double w, h;
        const char* why;
    };
    // The expected sizes are not one simple fit: a tall layer keeps the 60 height of the first
    // case, while a square or wide layer keeps a width of 80.
    const Case cases[] = {
        {IntRect(0, 0, 100, 300), 20, 60, "three times as tall as wide: 60 high"},
        {IntRect(0, 0, 300, 300), 80, 80, "square"},
        {IntRect(0, 0, 400, 200), 80, 40, "twice as wide"},
    };
    WritePresets({{"Film", "a"}});
    Build(400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_adapter.layer = c.layer;
        scene->newImage();
        EXPECT_DOUBLE_EQ(scene->thumbWidth(), c.w);
        EXPECT_DOUBLE_EQ(scene->thumbHeight(), c.h);
        // The padded size never drops below 60 by 15. So 20 by 60 pads to 60 by 60, 80 by 80 stays
        // as it is, and 80 by 40 stays 80 by 40.
        EXPECT_EQ(scene->getPaddedThumbnailSize(), QSizeF(std::max(60.0, c.w), std::max(15.0, c.h)));
    }
    // Without a current image the aspect is that of a square.
    m_adapter.currentFile = -1;
    scene->newImage();
    EXPECT_DOUBLE_EQ(scene->thumbWidth(), 80);
    EXPECT_DOUBLE_EQ(scene->thumbHeight(), 80);
}

TEST_F(SettingsSceneStructureTest, PresetsAndCategoriesSortIgnoringCaseAndOrderIsCategoryByCategory)
{
    WritePresets({{"Zeta", "cherry"}, {"Zeta", "apple"}, {"Zeta", "Banana"}, {"Warm", "one"}, {"warm", "two"},
                  {"Alpha", "x"}});
    Build();
    // The sort ignores case, so "Banana" falls between "apple" and "cherry" instead of ahead of
    // both.
    EXPECT_EQ(Names(Category("Zeta")), QStringList({"apple", "Banana", "cherry"}));
    // Case-only different names make two categories, side by side.
    const QStringList categories = CategoryNames();
    // "Warm" and "warm" stay two categories, which gives four in all. Their order against each
    // other is not fixed, so only their place between Alpha and Zeta is checked.
    ASSERT_EQ(categories.size(), 4);
    EXPECT_EQ(categories[0], "Alpha");
    EXPECT_EQ(categories[1].toLower(), "warm");
    EXPECT_EQ(categories[2].toLower(), "warm");
    EXPECT_EQ(categories[3], "Zeta");
    // Each expected ID is built from the category order the scene actually produced, so the check
    // holds whichever of "Warm" and "warm" comes first. getOrder lists the presets category by
    // category, sorted within each.
    const QStringList expected = {Id("Alpha", "x"), Id(categories[1], categories[1] == "Warm" ? "one" : "two"),
                                  Id(categories[2], categories[2] == "Warm" ? "one" : "two"), Id("Zeta", "apple"),
                                  Id("Zeta", "Banana"), Id("Zeta", "cherry")};
    EXPECT_EQ(scene->getOrder(), expected);
}

TEST_F(SettingsSceneStructureTest, CategoryWithoutVisibleThumbnailsLeavesTheLayout)
{
    WritePresets({{"A", "a1"}, {"A", "a2"}, {"B", "b1"}});
    Build();
    // This height is taken while A still has visible thumbnails, so it can be compared after A
    // drops out.
    const double heightWithA = scene->sceneRect().height();
    Thumb("A", "a1")->hide();
    Thumb("A", "a2")->hide();
    // Hiding thumbnails does not change the layout by itself; recalculateLayout must run before
    // the category's visibility and the scene rect are checked.
    scene->recalculateLayout();
    EXPECT_FALSE(Category("A")->isVisible());
    EXPECT_LT(scene->sceneRect().height(), heightWithA);
    // With A out of the layout, B moves up to the very top.
    EXPECT_DOUBLE_EQ(Category("B")->pos().y(), 0);
    Thumb("A", "a2")->show();
    scene->recalculateLayout();
    EXPECT_TRUE(Category("A")->isVisible());
}

TEST_F(SettingsSceneStructureTest, AClickWhileACategoryOpensEndsCollapsed)
{
    WritePresets({{"A", "a1"}});
    Build();
    CategoryObject* a = Category("A");
    ASSERT_TRUE(a->isCollapsed());
    a->toggle();
    // The toggle counts as open at once, before any animation frame has run.
    EXPECT_FALSE(a->isCollapsed());  // counts as open at once
    // The wait ends partway through the opening animation, so the second toggle lands while the
    // category is still growing.
    ASSERT_TRUE(ProcessEventsUntil([a] { return a->thumbScale() > 0.3; }));
    a->toggle();
    SettleAnimations();
    EXPECT_TRUE(a->isCollapsed());
    // The arrow's angle tracks the state: -90 when collapsed and 0 when open.
    EXPECT_DOUBLE_EQ(a->arrow()->rotation(), -90);
    // The animations are gone with their end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a->findChildren<QPropertyAnimation*>().isEmpty());
    a->toggle();
    SettleAnimations();
    EXPECT_DOUBLE_EQ(a->thumbScale(), 1.0);
    EXPECT_DOUBLE_EQ(a->arrow()->rotation(), 0);
}

TEST_F(SettingsSceneStructureTest, LatePixmapOfTheWrongSizeIsDroppedAndAskedAgain)
{
    WritePresets({{"A", "a1"}});
    Build();
    Category("A")->toggle();
    SettleAnimations();
    // DrainFactory runs every queued render, so the thumbnail holds a real pixmap of the requested
    // size.
    DrainFactory();
    SettingThumbnail* t = Thumb("A", "a1");
    ASSERT_FALSE(t->needsRender());
    const QSize wanted = t->requestedSize();
    EXPECT_EQ(t->pixmap().size(), wanted);

    scene->newImage();  // placeholder again, render needed
    EXPECT_TRUE(t->needsRender());
    // The factory's own newImage drops the requests the scene's newImage just queued. Only the
    // request made by getNewThumbnail is then outstanding.
    factory()->newImage();  // forget the requests the new image made
    t->getNewThumbnail();
    EXPECT_NE(t->spinner(), nullptr);
    const QPixmap before = t->pixmap();
    // A pixmap 3 pixels larger each way than requested is refused. The old pixmap stays (same
    // cacheKey), the spinner goes, and the thumbnail still needs a render.
    t->yourImageIsReady(QPixmap(wanted + QSize(3, 3)));
    EXPECT_EQ(t->pixmap().cacheKey(), before.cacheKey());
    EXPECT_EQ(t->spinner(), nullptr);
    EXPECT_TRUE(t->needsRender());
    factory()->newImage();
    // After the refusal the thumbnail asks again through prioritizeVisibleItems, and it should be
    // first in the queue.
    scene->prioritizeVisibleItems();
    const auto queued = factory()->queuedRequests();
    ASSERT_FALSE(queued.isEmpty());
    EXPECT_EQ(queued.first().client, static_cast<FactoryClient*>(t));
    DrainFactory();
    EXPECT_FALSE(t->needsRender());
}

TEST_F(SettingsSceneStructureTest, RecentFavouriteNeverShowsItsStar)
{
    WritePresets({{"A", "a1"}});
    Build();
    Category("A")->toggle();
    SettleAnimations();
    const QString id = Id("A", "a1");
    // Recent is set before favourite, so the star must stay hidden even though the favourite flag
    // is set last.
    scene->setSettingProperty(id, SceneKeys::recs, true);
    scene->setSettingProperty(id, SceneKeys::favs, true);
    SettingThumbnail* t = Thumb("A", "a1");
    t->positionFav();
    EXPECT_FALSE(t->star()->isVisible());
    // animationEnded is a second path that positions the star; it must also leave a recent
    // favourite's star hidden.
    Category("A")->grid()->animationEnded();
    t->positionFav();
    EXPECT_FALSE(t->star()->isVisible());
    // A favourite that is not recent shows it.
    scene->setSettingProperty(id, SceneKeys::recs, false);
    scene->setSettingProperty(id, SceneKeys::favs, true);
    EXPECT_TRUE(t->star()->isVisible());
}

TEST_F(SettingsSceneStructureTest, ContextMenuEntriesByKind)
{
    // The third field marks a user preset, which gets a different menu from a factory preset.
    WritePresets({{"A", "factory"}, {"A", "mine", true}});
    Build();
    const QString recentId = Id("A", "factory");
    EXPECT_EQ(Thumb("A", "factory")->contextMenuEntries(), QStringList({"Save to Users Preset"}));
    EXPECT_EQ(Thumb("A", "mine", true)->contextMenuEntries(),
              QStringList({"Delete", "", "Edit Name, Category, or Comment", "Export"}));
    // Once the factory preset is marked recent, its menu offers only "Export".
    scene->setSettingProperty(recentId, SceneKeys::recs, true);
    EXPECT_EQ(Thumb("A", "factory")->contextMenuEntries(), QStringList({"Export"}));
    // Delete is deferred to the next turn.
    Thumb("A", "mine", true)->runContextMenuEntry("Delete");
    // The delete only records the ID in pendingDeleteId; the removal itself waits for the next
    // turn of the event loop.
    EXPECT_EQ(scene->pendingDeleteId(), Id("A", "mine", true));
}

TEST_F(SettingsSceneStructureTest, DropsOfFilesAreAcceptedOnlyInLaunchMode1)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.jpg")});
    QMimeData text;
    text.setText("a.jpg");
    // In mode 1 a URL list is accepted but plain text is not; modes 2 and 3 refuse even the URL
    // list.
    m_adapter.mode = 1;
    EXPECT_TRUE(BrowserAcceptsDrop(&files));
    EXPECT_FALSE(BrowserAcceptsDrop(&text));
    for (int mode : {2, 3}) {
        m_adapter.mode = mode;
        EXPECT_FALSE(BrowserAcceptsDrop(&files)) << mode;
    }
}

TEST_F(SettingsSceneStructureTest, RemovingOneOfTwoPresetsOfTheSameNameKeepsTheOther)
{
    WritePresets({{"Shared", "Look"}, {"Shared", "Look", true}, {"Shared", "Other"}});
    Build();
    const QString factoryId = Id("Shared", "Look");
    const QString userId = Id("Shared", "Look", true);
    // The user flag alone separates the two IDs; without that difference the removal check below
    // would mean nothing.
    ASSERT_NE(factoryId, userId);
    SettingThumbnail* factoryThumb = scene->thumbnailFor(factoryId);
    // Whichever was added last, removing the other must leave this one registered and shown.
    scene->RemoveSetting(userId, false);
    EXPECT_EQ(scene->thumbnailFor(userId), nullptr);
    EXPECT_EQ(scene->thumbnailFor(factoryId), factoryThumb);
    EXPECT_TRUE(Category("Shared")->grid()->thumbnails().contains(factoryThumb));
    EXPECT_EQ(Category("Shared")->grid()->byName("Look"), factoryThumb);
    EXPECT_EQ(scene->getOrder(), QStringList({factoryId, Id("Shared", "Other")}));
    scene->RemoveSetting(factoryId, false);
    // Removing the second "Look" leaves only "Other" in the category.
    EXPECT_EQ(Names(Category("Shared")), QStringList({"Other"}));
}

TEST_F(SettingsSceneStructureTest, RemoveAllObjectsForgetsEveryItemItPointedAt)
{
    WritePresets({{"A", "a1"}, {"A", "a2"}, {"B", "b1"}});
    Build();
    view->show();
    // The selection, the resize anchor, the filter text and the favourites view each leave the
    // scene holding something tied to the current items before they are all removed.
    scene->MarkAsSelected(Id("A", "a1"));
    SettleAnimations();
    ASSERT_NE(scene->selectionBorder(), nullptr);
    scene->startResize(QPoint(10, 30));
    ASSERT_NE(scene->resizeAnchor(), nullptr);
    scene->filterTextChanged("a1");
    scene->showFavorite();

    scene->removeAllObjects();
    // removeAllObjects clears the selection border and the resize anchor as well as the categories
    // and the order.
    EXPECT_EQ(scene->selectionBorder(), nullptr);
    EXPECT_EQ(scene->resizeAnchor(), nullptr);
    EXPECT_TRUE(scene->categories().isEmpty());
    EXPECT_TRUE(scene->getOrder().isEmpty());

    // Refilled, every path that used the old items runs on the new ones.
    store->setScene(scene.get());
    scene->setWidth(380);
    scene->filterTextChanged("");
    scene->showAll();
    SettleAnimations();
    EXPECT_EQ(scene->getOrder().size(), 3);
    // The selection is kept by ID and shown again once marked.
    EXPECT_EQ(scene->selectedID(), Id("A", "a1"));
}

TEST_F(SettingsSceneStructureTest, ThumbnailsArePlaceholdersWithSpinnersUntilTheRenderArrives)
{
    WritePresets({{"A", "a1"}, {"A", "a2"}});
    Build();
    view->show();
    Category("A")->toggle();
    SettleAnimations();
    DrainFactory();
    SettingThumbnail* t = Thumb("A", "a1");
    // newImage puts the placeholders back, and every visible thumbnail queues a new request.
    scene->newImage();  // the placeholders come back and every visible thumbnail asks again
    EXPECT_NE(t->spinner(), nullptr);
    // Before the render, the corner pixel is black.
    EXPECT_EQ(t->pixmap().toImage().pixelColor(0, 0), QColor(0, 0, 0));  // the ramp's dark end
    EXPECT_FALSE(factory()->queuedRequests().isEmpty());
    DrainFactory();
    EXPECT_EQ(t->spinner(), nullptr);
    // After the render, the corner pixel is (250, 250, 250) and the pixmap has the requested size,
    // so the placeholder has been replaced.
    EXPECT_EQ(t->pixmap().toImage().pixelColor(0, 0), QColor(250, 250, 250));
    EXPECT_EQ(t->pixmap().size(), t->requestedSize());
}
