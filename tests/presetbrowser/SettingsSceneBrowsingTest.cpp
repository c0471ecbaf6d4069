// Filters, word search, selection and keys of the browser scene, over the factory presets of
// three categories and a temporary user folder (about 30 presets in 4 categories, plus recent).
#include "SceneFixture.h"

#include <QKeyEvent>
#include <QSignalSpy>

namespace {

// Copies each data file whose name starts with a wanted category and "__", and reports success
// when at least one file was copied.
bool CopyFactoryPresets(const QString& to, const QStringList& categories)
{
    const QDir data(QStringLiteral(LUMI_SOURCE_DATA_DIR "/Lumivane"));
    int copied = 0;
    for (const QString& file : data.entryList({"*.f1s"}, QDir::Files))
        for (const QString& c : categories)
            if (file.startsWith(c + "__"))
                copied += QFile::copy(data.filePath(file), to + "/" + file) ? 1 : 0;
    return copied > 0;
}

}  // namespace

class SettingsSceneBrowsingTest : public SceneFixture
{
protected:
    // Factory: "Black and White", "Color Film", "Toned Prints"; user: "My Looks" (one black and
    // white, one with "cyanotone" in its comment) and two recent presets.
    void BuildFixture()
    {
        ASSERT_TRUE(CopyFactoryPresets(FactoryPresets(), {"Black and White", "Color Film", "Toned Prints"}));
        WritePresets({{"My Looks", "Warm Tone"},
                      {"My Looks", "Night Walk", true, Keys::l4bw},
                      {"My Looks", "Blue Print", true, Keys::l4cf, "A cyanotone print; tone later"},
                      {"My Looks", "Soft Light Grain", true}});
        // The user folder gets "Warm Tone" too.
        WritePresets({{"My Looks", "Warm Tone", true}});
        // With the factory copy removed, "Warm Tone" exists only as a user preset.
        QFile::remove(FactoryPresets() + "/My Looks__Warm Tone.f1s");
        const QString recent = UserPresets() + "/Recently Used";
        QDir().mkpath(recent);
        // Two recent presets go into the "Recently Used" subfolder, one colour and one black and
        // white.
        ASSERT_TRUE(WritePreset(recent + "/2026_01_02_03_04_05.f1s", "2026_01_02_03_04_05", "Recently Used"));
        ASSERT_TRUE(WritePreset(recent + "/2026_01_02_03_04_06.f1s", "2026_01_02_03_04_06", "Recently Used", Keys::l4bw));
        Build(400);
        view->show();
    }

    // Takes the ids in scene order, keeping a thumbnail only when both it and its category are
    // visible.
    QStringList VisibleIds() const
    {
        QStringList ids;
        for (const QString& id : scene->getOrder())
            if (scene->thumbnailFor(id)->isVisible() && scene->categoryFor(id)->isVisible())
                ids << id;
        return ids;
    }
    // Returns the first thumbnail flagged as recent, or an empty id when none is.
    QString RecentId() const
    {
        for (const QString& id : scene->getOrder())
            if (scene->thumbnailFor(id)->data(SceneKeys::recs).toBool())
                return id;
        return {};
    }
};

TEST_F(SettingsSceneBrowsingTest, FilterTable)
{
    BuildFixture();
    const int total = scene->getOrder().size();
    ASSERT_GE(total, 30);
    store->SettingFavoriteChanged(Id("Color Film", "Cool Morning"));
    store->SettingFavoriteChanged(Id("My Looks", "Night Walk", true));
    // A recent preset that also counts as a user preset stays out of the user filter.
    scene->setSettingProperty(RecentId(), Keys::SEus, true);

    struct Case
    {
        void (SettingsScene::*slot)();
        std::function<bool(SettingThumbnail*)> shown;
        const char* why;
    };
    const Case cases[] = {
        {&SettingsScene::showAll, [](SettingThumbnail*) { return true; }, "all"},
        {&SettingsScene::showColor, [](SettingThumbnail* t) { return t->data(Keys::FiMO).toInt() == Keys::l4cf; },
         "colour film"},
        {&SettingsScene::showBlackAndWhite,
         [](SettingThumbnail* t) { return t->data(Keys::FiMO).toInt() == Keys::l4bw; }, "black and white"},
        {&SettingsScene::showFavorite, [](SettingThumbnail* t) { return t->data(SceneKeys::favs).toBool(); },
         "favourites"},
        {&SettingsScene::showUser,
         [](SettingThumbnail* t) { return t->data(Keys::SEus).toBool() && !t->data(SceneKeys::recs).toBool(); },
         "user presets, recent ones excluded"},
        {&SettingsScene::showRecent, [](SettingThumbnail* t) { return t->data(SceneKeys::recs).toBool(); }, "recent"},
    };
    // Each filter slot is run in turn, then every thumbnail's visibility is checked against that
    // filter's predicate.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        (scene.get()->*c.slot)();
        int shown = 0;
        for (const QString& id : scene->getOrder()) {
            SettingThumbnail* t = scene->thumbnailFor(id);
            EXPECT_EQ(t->isVisible(), c.shown(t)) << qPrintable(t->name());
            shown += t->isVisible();
        }
        EXPECT_GT(shown, 0);
        // Every filter except showAll must hide at least one preset, so a filter that shows
        // everything would fail here.
        if (c.slot != &SettingsScene::showAll) {
            EXPECT_LT(shown, total);
        }
    }
    SettleAnimations();
}

// The favourites filter opens the categories holding favourites and hides the rest; showAll later
// collapses only the categories the filter opened, so "Toned Prints", opened by hand, stays open.
TEST_F(SettingsSceneBrowsingTest, FavouritesFilterHidesAnUnmarkedFavouriteAtOnceAndAllCollapsesOnlyWhatItOpened)
{
    BuildFixture();
    CategoryObject* mine = Category("My Looks");
    CategoryObject* colour = Category("Color Film");
    CategoryObject* toned = Category("Toned Prints");
    store->SettingFavoriteChanged(Id("Color Film", "Cool Morning"));
    store->SettingFavoriteChanged(Id("Color Film", "Vivid Slide"));
    store->SettingFavoriteChanged(Id("My Looks", "Night Walk", true));
    toned->toggle();  // the user opens one by hand
    SettleAnimations();

    scene->showFavorite();
    SettleAnimations();
    EXPECT_FALSE(colour->isCollapsed());
    EXPECT_FALSE(mine->isCollapsed());
    EXPECT_FALSE(toned->isVisible());

    SettingThumbnail* vivid = Thumb("Color Film", "Vivid Slide");
    ASSERT_TRUE(vivid->isVisible());
    store->SettingFavoriteChanged(Id("Color Film", "Vivid Slide"));
    // Removing the mark hides the thumbnail at once, with no filter call needed.
    EXPECT_FALSE(vivid->isVisible());
    store->SettingFavoriteChanged(Id("My Looks", "Night Walk", true));
    EXPECT_FALSE(mine->isVisible());  // nothing of it left to show

    scene->showAll();
    SettleAnimations();
    EXPECT_TRUE(colour->isCollapsed());
    EXPECT_TRUE(mine->isCollapsed());
    EXPECT_FALSE(toned->isCollapsed());
}

TEST_F(SettingsSceneBrowsingTest, SearchTermsAndMatching)
{
    struct Split
    {
        QString text;
        QStringList terms;
        const char* why;
    };
    const Split splits[] = {
        {"\"soft light\" grain", {"soft light", "grain"}, "a phrase keeps its inner blank"},
        {"\"soft light \"", {"soft light "}, "a blank inside the closing quote stays"},
        {"\"\"", {}, "two quotes alone give nothing"},
        {"   ", {}, "blanks alone give nothing"},
        {"a.b", {"a", "b"}, "the full stop separates"},
        {"x\"a b\"", {"xa b"}, "an opened phrase keeps what came before"},
        {"\"a b", {"a b"}, "an unterminated phrase ends with the text"},
        {"a\tb", {"a\tb"}, "only blank and full stop separate"},
    };
    // Each text is split into search terms and compared in full with the expected list.
    for (const Split& s : splits)
        EXPECT_EQ(SettingsScene::SplitSearchTerms(s.text), s.terms) << s.why;

    struct Match
    {
        QString term, text;
        bool matches;
        const char* why;
    };
    const Match matches[] = {
        {"tone", "Warm tone", true, "at a word start"},
        {"TONE", "warm tone", true, "ignoring case"},
        {"tone", "cyanotone then tone", false, "only the first occurrence counts"},
        {"warm", "warm", true, "at the start of the text"},
        {"arm", "warm", false, "inside a word"},
        {"light", "soft-light", true, "after a character that is no letter or digit"},
        {"x", "abc", false, "absent"},
    };
    // Each term is matched against a text on its own; only the first occurrence decides.
    for (const Match& m : matches)
        EXPECT_EQ(SettingsScene::TermMatches(m.term, m.text), m.matches) << m.why;
}

// The expansion from before the search is kept: "Black and White", opened by hand, stays open
// after clearing, while the categories the search opened collapse again.
TEST_F(SettingsSceneBrowsingTest, SearchShowsMatchesAndClearingRestoresTheExpansionOfBefore)
{
    BuildFixture();
    CategoryObject* bw = Category("Black and White");
    bw->toggle();
    SettleAnimations();
    const QStringList before = VisibleIds();

    // Nothing to search for: nothing changes.
    for (const QString& text : {QString("\"\""), QString("   ")}) {
        scene->filterTextChanged(text);
        EXPECT_EQ(VisibleIds(), before) << qPrintable(text);
        EXPECT_FALSE(Category("Color Film")->isAnimating());
    }

    scene->filterTextChanged("tone");
    SettleAnimations();
    EXPECT_TRUE(Thumb("My Looks", "Warm Tone", true)->isVisible());
    EXPECT_TRUE(Thumb("Toned Prints", "Selenium Toned")->isVisible());  // "tone" starts "Toned"
    EXPECT_FALSE(Thumb("My Looks", "Blue Print", true)->isVisible());  // first inside "cyanotone"
    EXPECT_FALSE(Thumb("Color Film", "Vivid Slide")->isVisible());
    EXPECT_FALSE(Category("Toned Prints")->isCollapsed());  // found categories open

    scene->filterTextChanged("\"soft light\" grain");
    SettleAnimations();
    EXPECT_TRUE(Thumb("My Looks", "Soft Light Grain", true)->isVisible());
    // Both terms match "Classic Grain" as well, either in its name or in the text searched along
    // with it.
    EXPECT_TRUE(Thumb("Black and White", "Classic Grain")->isVisible());

    scene->filterTextChanged("");
    SettleAnimations();
    EXPECT_EQ(VisibleIds(), before);
    EXPECT_FALSE(bw->isCollapsed());
    EXPECT_TRUE(Category("Toned Prints")->isCollapsed());
    EXPECT_TRUE(Category("My Looks")->isCollapsed());
}

// A filter chosen during a search is applied first, and the search is then run again within what
// the filter shows.
TEST_F(SettingsSceneBrowsingTest, AFilterChangeDuringASearchAppliesTheFilterThenTheSearch)
{
    BuildFixture();
    scene->filterTextChanged("soft");
    scene->showBlackAndWhite();
    SettleAnimations();
    const QStringList shown = VisibleIds();
    EXPECT_TRUE(shown.contains(Id("Black and White", "Soft Skin")));
    EXPECT_FALSE(Thumb("Color Film", "Soft Portrait")->isVisible());
    for (const QString& id : shown) {
        SettingThumbnail* t = scene->thumbnailFor(id);
        EXPECT_EQ(t->data(Keys::FiMO).toInt(), Keys::l4bw) << qPrintable(t->name());
        // The text searched is the category name, the preset name and the tooltip, joined by
        // blanks.
        const QString searched = scene->categoryFor(id)->name() + " " + t->name() + " " + t->toolTip();
        EXPECT_TRUE(SettingsScene::TermMatches("soft", searched)) << qPrintable(t->name());
    }
    scene->showAll();
    SettleAnimations();
    // The search for "soft" still holds after showAll, so "Vivid Slide" stays hidden.
    EXPECT_TRUE(Thumb("Color Film", "Soft Portrait")->isVisible());
    EXPECT_FALSE(Thumb("Color Film", "Vivid Slide")->isVisible());
}

TEST_F(SettingsSceneBrowsingTest, RightAndLeftWrapAndRightWithNothingVisibleGoesHome)
{
    BuildFixture();
    const QStringList visible = VisibleIds();
    // Selecting from the last visible preset lets Right wrap to the first one and Left wrap back
    // again.
    scene->SettingSelected(visible.last());
    scene->SelectNextSetting();
    EXPECT_EQ(scene->selectedID(), visible.first());
    scene->SelectPreviousSetting();
    EXPECT_EQ(scene->selectedID(), visible.last());

    QSignalSpy home(scene.get(), &SettingsScene::pressHome);
    scene->showFavorite();  // no favourites: nothing visible
    ASSERT_TRUE(VisibleIds().isEmpty());
    // With nothing visible, Right emits pressHome, and the filter goes back to 0, showing
    // everything again.
    scene->SelectNextSetting();
    EXPECT_EQ(home.count(), 1);
    EXPECT_EQ(scene->filter(), 0);
    EXPECT_EQ(VisibleIds(), visible);
    SettleAnimations();
}

TEST_F(SettingsSceneBrowsingTest, SelectingAppliesOnceAndDeletingTheSelectedSelectsTheFirstVisible)
{
    BuildFixture();
    QSignalSpy undo(scene.get(), &SettingsScene::AddUndoStep);
    const QString id = Id("Color Film", "Moody Dark");
    scene->SettingSelected(id);
    // Selecting the preset that is already selected applies nothing again, so after processing
    // events there is exactly one undo step.
    scene->SettingSelected(id);  // a click on the selected preset
    ProcessEventsUntil([&] { return undo.count() > 0; });
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(scene->selectionBorder()->parentItem(), scene->thumbnailFor(id));

    scene->RemoveSetting(id, true);
    // Removing the selected preset moves the selection to the first preset still visible.
    EXPECT_EQ(scene->selectedID(), VisibleIds().first());
    SettleAnimations();
}

TEST_F(SettingsSceneBrowsingTest, TheSaveKeySavesTheCurrentSettingsAsAUserPreset)
{
    BuildFixture();
    SettingsManager::SetPresetPropertiesPrompt([](PresetPropertiesRequest& r) {
        r.name = "From The Key";
        r.category = "Keyed";
        return true;
    });
    QKeyEvent save(QEvent::KeyPress, Qt::Key_Save, Qt::NoModifier);
    QCoreApplication::sendEvent(scene.get(), &save);
    // The prompt is cleared right after the key is sent, so the default prompt is back for what
    // follows.
    SettingsManager::SetPresetPropertiesPrompt(nullptr);
    EXPECT_TRUE(save.isAccepted());
    EXPECT_FALSE(store->getSettingID("Keyed", "From The Key", true).isEmpty());
    // An auto-repeated arrow is left alone.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    const QString selected = scene->selectedID();
    QCoreApplication::sendEvent(scene.get(), &repeated);
    EXPECT_FALSE(repeated.isAccepted());
    EXPECT_EQ(scene->selectedID(), selected);
    SettleAnimations();
}

class SettingsSceneKeysTest : public SceneFixture
{
};

// With three columns, A holds "a1" to "a3" in row 0 and "a4" and "a5" in row 1, B holds "b1" to
// "b3" and C holds "c1".
TEST_F(SettingsSceneKeysTest, DownKeepsTheGoalColumnAcrossCategories)
{
    // A: a1 a2 a3 / a4 a5;  B: b1 b2 b3;  C: c1.
    WritePresets({{"A", "a1"}, {"A", "a2"}, {"A", "a3"}, {"A", "a4"}, {"A", "a5"}, {"B", "b1"}, {"B", "b2"},
                  {"B", "b3"}, {"C", "c1"}});
    Build(400);
    scene->SettingSelected(Id("A", "a3"));
    // Columns count from 0, so "a3", the third in its row, is column 2.
    ASSERT_EQ(Thumb("A", "a3")->data(BrowserKeys::kccl).toInt(), 2);

    struct Step
    {
        bool down;
        QString category, name;
        const char* why;
    };
    const Step steps[] = {
        {true, "B", "b3", "the next row of A has no column 2: B's first row, column 2"},
        {true, "C", "c1", "a category of one preset: that preset"},
        {true, "A", "a3", "aiming for column 2 again, wrapping round"},
        {false, "C", "c1", "up from A's first row: the last category's only preset"},
        {false, "B", "b3", "up into B: its row that reaches column 2"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        QKeyEvent key(QEvent::KeyPress, s.down ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        QCoreApplication::sendEvent(scene.get(), &key);
        EXPECT_TRUE(key.isAccepted());
        EXPECT_EQ(scene->selectedID(), Id(s.category, s.name));
        // Kept only where the target lies in another column; otherwise taken from the target.
        const int column = scene->thumbnailFor(scene->selectedID())->data(BrowserKeys::kccl).toInt();
        // For example, on "c1" (column 0) the goal stays 2, while on "b3" or "a3" (column 2) it is
        // -1.
        EXPECT_EQ(scene->goalColumn(), column == 2 ? -1 : 2);
    }
    // Left and Right forget the goal column.
    scene->SelectNextSetting();
    EXPECT_EQ(scene->goalColumn(), -1);
    SettleAnimations();
}
