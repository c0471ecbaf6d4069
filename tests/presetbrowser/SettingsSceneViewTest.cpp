// The scene in a view driven by the mouse and the scroll bar: header clicks, thumbnail and star
// clicks, visible thumbnails first after scrolling, and the resize anchor.
#include "SceneFixture.h"
#include "filter/UIUsage.h"

#include <QHash>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <limits>

class SettingsSceneViewTest : public SceneFixture
{
protected:
    void BuildMany()
    {
        QList<PresetSpec> presets;
        for (const char* category : {"A", "B", "C", "D"})
            for (int i = 0; i < 9; ++i)
                presets << PresetSpec(category, QStringLiteral("%1 look %2").arg(category).arg(i));
        WritePresets(presets);
        Build(400);
        view->resize(430, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // As the panel connects them.
        QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, scene.get(),
                         &SettingsScene::viewScrolled);
        for (CategoryObject* c : scene->categories())
            c->toggle();
        SettleAnimations();
        DrainFactory();
    }
    QPoint ViewPoint(QGraphicsItem* item, QPointF local) const
    {
        return view->mapFromScene(item->mapToScene(local));
    }
};

TEST_F(SettingsSceneViewTest, ClicksOnHeaderThumbnailAndStar)
{
    WritePresets({{"A", "a1"}, {"A", "a2"}});
    Build(400);
    view->show();
    CategoryObject* a = Category("A");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ViewPoint(a, QPointF(40, 8)));
    SettleAnimations();
    ASSERT_FALSE(a->isCollapsed());

    SettingThumbnail* t = Thumb("A", "a2");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ViewPoint(t, t->boundingRect().center()));
    EXPECT_EQ(scene->selectedID(), Id("A", "a2"));

    // The star is shown on hover; a click toggles the favourite through the store on the next turn.
    t->star()->show();
    const QPointF starCentre = t->star()->mapToItem(t, t->star()->boundingRect().center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ViewPoint(t, starCentre));
    ProcessEventsUntil([&] { return store->GetEntry(Id("A", "a2"))->favorite; });
    EXPECT_TRUE(store->GetEntry(Id("A", "a2"))->favorite);
    EXPECT_TRUE(t->data(SceneKeys::favs).toBool());
    EXPECT_TRUE(t->star()->isVisible());
    EXPECT_EQ(scene->selectedID(), Id("A", "a2"));  // the star's click selects nothing else

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ViewPoint(a, QPointF(40, 8)));
    SettleAnimations();
    EXPECT_TRUE(a->isCollapsed());
    EXPECT_FALSE(t->star()->isVisible());
    EXPECT_FALSE(t->caption()->isVisible());
}

TEST_F(SettingsSceneViewTest, AHeaderClickInAnInactiveWindowTogglesOnce)
{
    // Without a window manager the window is activated only after the click reached it: the
    // focus the scene then passes on is no second toggle. Tab still toggles, as the keyboard's
    // way to open a category.
    WritePresets({{"A", "a1"}, {"B", "b1"}});
    Build(400);
    QWidget other;
    view->show();
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(view->isActiveWindow());
    CategoryObject* a = Category("A");
    ASSERT_TRUE(a->isCollapsed());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ViewPoint(a, QPointF(40, 8)));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    SettleAnimations();
    EXPECT_FALSE(a->isCollapsed());

    CategoryObject* b = Category("B");
    ASSERT_TRUE(b->isCollapsed());
    b->setFocus(Qt::TabFocusReason);
    SettleAnimations();
    EXPECT_FALSE(b->isCollapsed());
}

TEST_F(SettingsSceneViewTest, AfterScrollingTheVisibleThumbnailsAreAskedFirst)
{
    BuildMany();
    scene->newImage();
    factory()->newImage();  // drop what the new image asked for
    // Requests pile up as while another render holds the thread.
    factory()->setRenderRunningTest([] { return true; });
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !factory()->queuedRequests().isEmpty(); }));
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    const auto queued = factory()->queuedRequests();
    for (const auto& request : queued) {
        auto* t = dynamic_cast<SettingThumbnail*>(request.client);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(shown.intersects(t->sceneBoundingRect())) << qPrintable(t->name());
    }
    EXPECT_FALSE(queued.size() > 20);
    factory()->setRenderRunningTest(nullptr);
    DrainFactory();
}

TEST_F(SettingsSceneViewTest, AfterScrollingTheVisibleThumbnailsArriveBeforeTheOnesAskedEarlier)
{
    BuildMany();
    scene->newImage();
    factory()->newImage();
    // The top page asks while renders are held, then the view scrolls to the bottom.
    factory()->setRenderRunningTest([] { return true; });
    scene->newImage();
    ASSERT_FALSE(factory()->queuedRequests().isEmpty());
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    scene->prioritizeVisibleItems();
    factory()->setRenderRunningTest(nullptr);

    // The turn of the event loop in which each thumbnail arrived.
    QList<SettingThumbnail*> all;
    for (const QString& id : scene->getOrder())
        all << scene->thumbnailFor(id);
    QHash<SettingThumbnail*, int> arrival;
    int turn = 0;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        ++turn;
        for (SettingThumbnail* t : all)
            if (!t->needsRender() && !arrival.contains(t))
                arrival.insert(t, turn);
        return !factory()->isScheduled() && !factory()->isProcessing();
    }));
    int lastVisible = 0, firstOther = std::numeric_limits<int>::max(), visible = 0, others = 0;
    for (auto it = arrival.constBegin(); it != arrival.constEnd(); ++it) {
        if (shown.intersects(it.key()->sceneBoundingRect())) {
            lastVisible = std::max(lastVisible, it.value());
            ++visible;
        } else {
            firstOther = std::min(firstOther, it.value());
            ++others;
        }
    }
    EXPECT_GT(visible, 0);
    EXPECT_GT(others, 0); // the top page asked first still arrives, after the visible ones
    EXPECT_LE(lastVisible, firstOther);
}

TEST_F(SettingsSceneViewTest, ResizingKeepsTheAnchorAtItsHeightAndCountsOnceSettled)
{
    BuildMany();
    view->verticalScrollBar()->setValue(300);
    SettingThumbnail* anchorThumb = nullptr;
    scene->startResize(QPoint(100, 150));
    anchorThumb = dynamic_cast<SettingThumbnail*>(scene->resizeAnchor());
    ASSERT_NE(anchorThumb, nullptr);
    const int before = view->mapFromScene(anchorThumb->scenePos()).y();
    _UIUsage.remove("VisualBrowser-NewSize");
    scene->setWidth(300);
    EXPECT_NEAR(view->mapFromScene(anchorThumb->scenePos()).y(), before, 1);
    scene->setWidth(360);
    EXPECT_NEAR(view->mapFromScene(anchorThumb->scenePos()).y(), before, 1);
    scene->endResize();
    EXPECT_EQ(scene->resizeAnchor(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([] { return _UIUsage.value("VisualBrowser-NewSize") > 0; }));
    QTest::qWait(120);
    EXPECT_EQ(_UIUsage.value("VisualBrowser-NewSize"), 1);
    DrainFactory();
}

TEST_F(SettingsSceneViewTest, CaptionsHoldTheirTextInTheViewsFont)
{
    // Names with descenders; three columns in name order, so "Sky" starts the second row.
    WritePresets({{"A", "Foliage"}, {"A", "Sky"}, {"A", "Grungy"}, {"A", "Quay"}});
    Build(400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    Category("A")->toggle();
    SettleAnimations();
    for (const int points : {9, 12, 20}) {
        QFont font = view->font();
        font.setPointSize(points);
        view->setFont(font);
        scene->setWidth(401);  // lay the grid out again in the new font
        scene->setWidth(400);
        const QFontMetricsF metrics(view->viewport()->font());
        for (const char* name : {"Foliage", "Sky", "Grungy", "Quay"}) {
            SettingName* caption = Thumb("A", name)->caption();
            // The text is drawn 3 pixels inside the caption's box; its line must fit there.
            EXPECT_GE(caption->boundingRect().adjusted(3, 3, -3, -3).height(), metrics.height())
                << points << " pt, " << name;
        }
        // The caption (not scaled with the thumbnails) ends above the next row.
        SettingName* firstRow = Thumb("A", "Quay")->caption();
        EXPECT_LE(firstRow->scenePos().y() + firstRow->boundingRect().height(), Thumb("A", "Sky")->scenePos().y())
            << points << " pt";
    }
    DrainFactory();
}
