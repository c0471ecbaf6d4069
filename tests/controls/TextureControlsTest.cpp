/*
 * Checks the texture catalogue scan, the chooser with its popup, the popup's placement and the
 * textures tab. Catalogue writes images, preset files and thumbnails into a temporary folder, and
 * RegisterTextureKeys puts the keys and their defaults into the process-wide registry. FakeClock
 * replaces the popup's clock, so a test can step past the reopen guard by adding to now. TabWindow
 * answers each ValueChanged by asking the tab for one random texture per other batch image. That
 * yields picks only while a random press is running.
 */
#include "controls/IControlWindow.h"
#include "controls/SliderControl.h"
#include "controls/SliderEditBox.h"
#include "controls/TextureBrowser.h"
#include "controls/TextureDef.h"
#include "controls/TextureSwitchControl.h"
#include "controls/VignetteCenterControl.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/UIUsage.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"
#include "../support/EnvironmentGuard.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMoveEvent>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The keys the catalogue presets and the tab read, as the product registers them.
void RegisterTextureKeys()
{
    // The registry is one shared instance, so the first call registers and every later call
    // returns at the check.
    ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    if (registry.HasKey(Keys::TBLy))
        return;
    // Kinds 0, 1 and 2 map to TBLy, TDLy and TLLy. Each default is the kind's default texture
    // string read into a SingleLayer and written back, so it is in the layer's own text form.
    for (int kind = 0; kind < 3; ++kind) {
        SingleLayer layer;
        layer.SetValueWithText(GetDefaultTextureString(kind));
        const int key = kind == 0 ? Keys::TBLy : kind == 1 ? Keys::TDLy : Keys::TLLy;
        registry.AddParameter(key, QMetaType::QString, layer.GetValueAsText(), "Texture layer", 0, true);
    }
    registry.AddParameter(Keys::TLpr, QMetaType::Int, 25, "Protect Center", 0, true);
    registry.AddParameter(Keys::TxMO, QMetaType::QString, QString("Border"), "Texture Type", 0, false);
}

// A catalogue preset: name, category and kind, and the layer text under the kind's key.
void WritePreset(const QString& path, const QString& name, const QString& category, const QString& kind,
                 const QString& imageName)
{
    // Only the exact kinds LightLeak and DustScratch choose their own keys; every other kind,
    // lower-case border included, writes under TBLy.
    const int key = kind == "LightLeak" ? Keys::TLLy : kind == "DustScratch" ? Keys::TDLy : Keys::TBLy;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The language entry supplies name and category, the first param holds layer text beginning
    // with the image name, and the second gives the kind under TxMO. After arg(name, category),
    // each arg call fills the lowest remaining placeholder, so %3 to %6 take the key, image name,
    // TxMO and kind in turn.
    file.write(QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<setting set=\"Lumivane 5\" filter=\"Textures\" twxml_version=\"1\">\n"
                       " <languages><lang locale=\"en_us\" name=\"%1\" category=\"%2\" desc=\"\"/></languages>\n"
                       " <parameters>\n"
                       "  <param keyid=\"%3\">%4*^*2*^*1*^*0.8*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1.25</param>\n"
                       "  <param keyid=\"%5\">%6</param>\n"
                       " </parameters>\n"
                       "</setting>\n")
                   .arg(name, category)
                   .arg(key)
                   .arg(imageName)
                   .arg(Keys::TxMO)
                   .arg(kind)
                   .toUtf8());
}

void WriteImage(const QString& path, const char* format)
{
    // A failed ASSERT here ends only this helper, not the calling test.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    ASSERT_TRUE(image.save(path, format));
}

struct Catalogue
{
    // Removed with its contents when the Catalogue is destroyed.
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    // One texture of base name `base` with its image suffix; a thumbnail unless told otherwise.
    void Add(const QString& base, const QString& suffix, const QString& name, const QString& category,
             const QString& kind, bool thumbnail = true)
    {
        // The format follows the suffix: PNG for one ending in png in any case, JPG otherwise.
        WriteImage(Path(base + suffix), suffix.endsWith("png", Qt::CaseInsensitive) ? "PNG" : "JPG");
        // The preset is base plus .f1s and names the image as base plus suffix; the thumbnail is
        // base plus _thumb.png.
        WritePreset(Path(base + ".f1s"), name, category, kind, base + suffix);
        if (thumbnail)
            WriteImage(Path(base + "_thumb.png"), "PNG");
    }
};

QStringList Names(const QVector<TextureDef*>& defs)
{
    QStringList names;
    for (const TextureDef* def : defs)
        names << def->name;
    return names;
}

// ---------------------------------------------------------------------------------------------
// Catalogue

TEST(TextureCatalogueTest, ScanListsOneKindSortedByNameWithBothImageForms)
{
    RegisterTextureKeys();
    Catalogue c;
    c.Add("Frame", "_rgba.png", "Alpha", "Frames", "Border");
    WriteImage(c.Path("Frame_rgb.jpg"), "JPG");  // the same base in both forms: two entries
    // No thumbnail, for the icon check below.
    c.Add("Mount", "_rgb.jpg", "Beta", "Frames", "Border", false);
    WriteImage(c.Path("Mount_alpha.jpg"), "JPG");  // an alpha is never listed itself
    // A capitalised suffix is listed but not removed from the base name.
    WriteImage(c.Path("Caps_RGB.JPG"), "JPG");
    WritePreset(c.Path("Caps_RGB.JPG.f1s"), "Gamma", "Frames", "Border", "Caps_RGB.JPG");
    c.Add("Lower", "_rgb.jpg", "Delta", "Frames", "border");  // wrong case of the kind
    WriteImage(c.Path("Orphan_rgb.jpg"), "JPG");  // no preset: no kind
    // A different kind, listed only by its own scan.
    c.Add("Leak", "_rgb.jpg", "Leak", "Warm", "LightLeak");

    const QVector<TextureDef*> borders = TextureDef::Scan(c.dir.path(), "Border");
    // Mount_alpha, Lower, Orphan and Leak are absent, and entries sort by name.
    EXPECT_EQ(Names(borders), (QStringList{"Alpha", "Alpha", "Beta", "Gamma"}));
    ASSERT_EQ(borders.size(), 4);
    EXPECT_TRUE(borders[0]->imagePath.endsWith("/Frame_rgba.png"));  // PNG forms are listed first
    EXPECT_TRUE(borders[1]->imagePath.endsWith("/Frame_rgb.jpg"));
    // Both forms of Frame share the preset and the thumbnail found from the base name.
    EXPECT_EQ(borders[0]->thumbnailPath, borders[1]->thumbnailPath);
    EXPECT_EQ(borders[1]->presetPath, c.Path("Frame.f1s"));
    // The capitalised suffix stays in the base name, so the thumbnail is Caps_RGB.JPG_thumb.png.
    EXPECT_EQ(borders[3]->thumbnailPath, c.Path("Caps_RGB.JPG_thumb.png"));
    for (const TextureDef* def : borders) {
        EXPECT_EQ(def->textureType, "Border");
        EXPECT_EQ(def->category, "Frames");
        EXPECT_TRUE(def->paramsLoaded);
    }
    // The preset was read, so TBLy holds the layer text WritePreset wrote, starting with the image
    // name.
    EXPECT_TRUE(borders[0]->params.value(Keys::TBLy).toString().startsWith("Frame_rgba.png*^*"));

    // The thumbnail is read once: a missing one stays missing after it appears on disk.
    TextureDef* beta = borders[2];
    EXPECT_TRUE(beta->Icon().isNull());
    WriteImage(c.Path("Mount_thumb.png"), "PNG");
    EXPECT_TRUE(beta->Icon().isNull());
    EXPECT_FALSE(borders[0]->Icon().isNull());

    // An entry without a name sorts before every named one.
    TextureDef nameless("", "", "");
    nameless.paramsLoaded = true;
    EXPECT_TRUE(TextureDef::deRefLessThan(&nameless, beta));
    EXPECT_FALSE(TextureDef::deRefLessThan(beta, &nameless));
    qDeleteAll(borders);

    const QVector<TextureDef*> leaks = TextureDef::Scan(c.dir.path(), "LightLeak");
    EXPECT_EQ(Names(leaks), QStringList{"Leak"});
    qDeleteAll(leaks);
    // A missing folder and an empty path both give an empty list.
    EXPECT_TRUE(TextureDef::Scan(c.Path("missing"), "Border").isEmpty());
    EXPECT_TRUE(TextureDef::Scan(QString(), "Border").isEmpty());
}

TEST(TextureCatalogueTest, NoFactoryFolderMeansNoCatalogueAtTheRoot)
{
    EnvironmentGuard env;
    // With the factory folder pointing nowhere, CatalogueFolder is empty, and a chooser built
    // without a folder lists nothing and shows no name.
    env.Set("LUMIVANE_APPDATA", std::string("/nonexistent/lumivane-factory"));
    EXPECT_EQ(TextureDef::CatalogueFolder(), "");
    TextureSwitchControl chooser(Keys::TBLy, "Choose a border", "Border");
    EXPECT_TRUE(chooser.Popup()->Textures().isEmpty());
    EXPECT_EQ(chooser.NameLabel()->text(), "");
}

// ---------------------------------------------------------------------------------------------
// Chooser

struct FakeClock
{
    // Installs a clock that returns now, captured through this; the destructor resets it to
    // nullptr before the captured object goes away.
    FakeClock() { TextureSwitchPopup::Clock = [this] { return now; }; }
    ~FakeClock() { TextureSwitchPopup::Clock = nullptr; }
    // In milliseconds; tests step past the reopen guard by adding 1000.
    qint64 now = 100000;
};

struct ChooserFixture : ::testing::Test
{
    ChooserFixture()
    {
        RegisterTextureKeys();
        // Four Warm entries, one Red entry in PNG form, and one in a lower-case warm category.
        catalogue.Add("Warm1", "_rgb.jpg", "Amber", "Warm", "LightLeak");
        catalogue.Add("Warm2", "_rgb.jpg", "Blush", "Warm", "LightLeak");
        catalogue.Add("Warm3", "_rgb.jpg", "Copper", "Warm", "LightLeak");
        catalogue.Add("Warm4", "_rgb.jpg", "Dawn", "Warm", "LightLeak");
        catalogue.Add("Red1", "_rgba.png", "Ember", "Red", "LightLeak");
        catalogue.Add("Odd", "_rgb.jpg", "Fog", "warm", "LightLeak");  // differs only in case: its own category
        // The folder is passed in, so the chooser scans the temporary catalogue.
        chooser = std::make_unique<TextureSwitchControl>(Keys::TLLy, "Choose a light leak effect", "LightLeak",
                                                         catalogue.dir.path());
        clock.now += 1000;  // past the guard that follows construction
        (new QVBoxLayout(&window))->addWidget(chooser.get());
        ShowActive(window);
    }
    ~ChooserFixture() override
    {
        chooser->Popup()->hide();
    }
    TextureDef* Entry(const QString& name)
    {
        for (TextureDef* def : chooser->Popup()->Textures())
            if (def->name == name)
                return def;
        return nullptr;
    }
    // Finds a row by its tooltip, which holds the texture's name.
    QListWidgetItem* Item(const QString& name)
    {
        QListWidget* list = chooser->Popup()->TextureList();
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->toolTip() == name)
                return list->item(row);
        return nullptr;
    }
    void Open()
    {
        // A plain click on the control opens the popup once the guard has passed.
        QTest::mouseClick(chooser.get(), Qt::LeftButton);
        ASSERT_TRUE(chooser->Popup()->IsOpen());
    }

    // Members are built in declaration order, so the fake clock is in place before the chooser
    // exists. They are destroyed in reverse, so the chooser goes first and the clock last.
    FakeClock clock;
    Catalogue catalogue;
    QWidget window;
    std::unique_ptr<TextureSwitchControl> chooser;
};

TEST_F(ChooserFixture, ShowsTheFirstByNameAndListsCategories)
{
    // The first entry by name, Amber, is shown from the start, with its icon.
    EXPECT_EQ(chooser->NameLabel()->text(), "Amber");
    EXPECT_FALSE(chooser->IconLabel()->pixmap().isNull());
    EXPECT_EQ(chooser->GetKeys(), QVector<int>{Keys::TLLy});
    EXPECT_EQ(chooser->objectName(), "textureSwitchControl");
    EXPECT_EQ(chooser->Button()->objectName(), "textureSwitchButton");
    Open();
    QListWidget* categories = chooser->Popup()->CategoryList();
    QStringList texts;
    for (int row = 0; row < categories->count(); ++row)
        texts << categories->item(row)->text();
    // All comes first, then the categories in order, with "warm" apart from "Warm"; All lists all
    // six textures.
    EXPECT_EQ(texts, (QStringList{"All", "Red", "Warm", "warm"}));
    EXPECT_EQ(chooser->Popup()->TextureList()->count(), 6);
}

TEST_F(ChooserFixture, HoverPreviewsThenOneClickChoosesAndLaterHoverIsSilent)
{
    QSignalSpy selected(chooser.get(), &TextureSwitchControl::TextureSelected);
    QSignalSpy saved(chooser.get(), &TextureSwitchControl::saveCurrentState);
    QSignalSpy restored(chooser.get(), &TextureSwitchControl::restoreConfig);
    Open();
    // Opening emits saveCurrentState once.
    EXPECT_EQ(saved.size(), 1);
    TextureSwitchPopup* popup = chooser->Popup();
    // Each hover emits TextureSelected with the key, the layer text and false for a preview, and
    // the name label follows the last preview.
    for (const char* name : {"Blush", "Copper", "Ember"})
        popup->OnListItemEntered(Item(name));
    ASSERT_EQ(selected.size(), 3);
    for (const QList<QVariant>& call : selected) {
        EXPECT_EQ(call[0].toInt(), Keys::TLLy);
        EXPECT_FALSE(call[2].toBool());
    }
    EXPECT_TRUE(selected[2][1].toString().startsWith("Red1_rgba.png*^*"));
    EXPECT_EQ(chooser->NameLabel()->text(), "Ember");

    // A click emits with true for a choice.
    popup->OnItemClicked(Item("Dawn"));
    ASSERT_EQ(selected.size(), 4);
    EXPECT_TRUE(selected[3][2].toBool());
    popup->OnListItemEntered(Item("Amber"));  // during the fade-out
    EXPECT_EQ(selected.size(), 4);
    popup->close();
    EXPECT_TRUE(restored.isEmpty());  // a choice: nothing to restore

    // Past the guard again, a hover followed by a close without a choice restores once.
    clock.now += 1000;
    Open();
    popup->OnListItemEntered(Item("Blush"));
    popup->close();  // as a click outside
    EXPECT_EQ(saved.size(), 2);
    EXPECT_EQ(restored.size(), 1);
}

TEST_F(ChooserFixture, NoReopenWhileOpenOrWithin301Milliseconds)
{
    QSignalSpy saved(chooser.get(), &TextureSwitchControl::saveCurrentState);
    Open();
    QTest::mouseClick(chooser.get(), Qt::LeftButton);  // while open
    // A click on the open popup neither reopens it nor saves again.
    EXPECT_EQ(saved.size(), 1);
    chooser->Popup()->close();
    // 300 ms after closing is still inside the guard; one more millisecond, 301 in all, lets Space
    // open the popup and save a second time.
    clock.now += 300;
    QTest::mouseClick(chooser.get(), Qt::LeftButton);
    EXPECT_FALSE(chooser->Popup()->IsOpen());
    clock.now += 1;
    QTest::keyClick(chooser.get(), Qt::Key_Space);  // the keyboard opens it as a press does
    EXPECT_TRUE(chooser->Popup()->IsOpen());
    EXPECT_EQ(saved.size(), 2);
}

TEST_F(ChooserFixture, MovingTheWindowHidesThePopupKeepingThePreview)
{
    QSignalSpy restored(chooser.get(), &TextureSwitchControl::restoreConfig);
    Open();
    chooser->Popup()->OnListItemEntered(Item("Copper"));
    // A move of the top-level window closes the popup.
    QMoveEvent move(QPoint(40, 40), QPoint(0, 0));
    QApplication::sendEvent(&window, &move);
    EXPECT_FALSE(chooser->Popup()->IsOpen());
    EXPECT_TRUE(restored.isEmpty());  // neither a choice nor a close: the preview stays
    EXPECT_EQ(chooser->NameLabel()->text(), "Copper");
}

TEST_F(ChooserFixture, KeyboardInThePopupPreviewsChoosesAndCloses)
{
    QSignalSpy selected(chooser.get(), &TextureSwitchControl::TextureSelected);
    QSignalSpy restored(chooser.get(), &TextureSwitchControl::restoreConfig);
    // Return on the control opens the popup; each Right moves through the list and previews.
    QTest::keyClick(chooser.get(), Qt::Key_Return);
    TextureSwitchPopup* popup = chooser->Popup();
    ASSERT_TRUE(popup->IsOpen());
    QTest::keyClick(popup, Qt::Key_Right);
    QTest::keyClick(popup, Qt::Key_Right);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_FALSE(selected[1][2].toBool());
    // Escape closes the popup without a choice, so it restores once.
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->IsOpen());
    EXPECT_EQ(restored.size(), 1);

    // Past the guard, Space opens the popup, Right previews a third time, and Return chooses,
    // sending true.
    clock.now += 1000;
    QTest::keyClick(chooser.get(), Qt::Key_Space);
    QTest::keyClick(popup, Qt::Key_Right);
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_EQ(selected.size(), 4);
    EXPECT_TRUE(selected[3][2].toBool());
}

TEST_F(ChooserFixture, SelectTextureFromFileMatchesTheEndOfThePathSilently)
{
    QSignalSpy selected(chooser.get(), &TextureSwitchControl::TextureSelected);
    // The match is on the end of the image path, and a path with no match keeps the current
    // texture. None of these selections emit TextureSelected, nor does SelectTexture with nullptr.
    chooser->SelectTextureFromFile("Warm3_rgb.jpg");
    EXPECT_EQ(chooser->NameLabel()->text(), "Copper");
    chooser->SelectTextureFromFile("nothing_rgb.jpg");
    EXPECT_EQ(chooser->NameLabel()->text(), "Copper");
    chooser->SelectTextureFromFile("");  // every path ends with it: the first by name
    EXPECT_EQ(chooser->NameLabel()->text(), "Amber");
    EXPECT_TRUE(selected.isEmpty());
    chooser->SelectTexture(nullptr);
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(ChooserFixture, RandomDrawsEveryOtherMemberOfTheCategory)
{
    EXPECT_EQ(chooser->GetRandomTextureDef(), nullptr);  // nothing selected yet
    chooser->SelectTextureFromFile("Red1_rgba.png");
    EXPECT_EQ(chooser->GetRandomTextureDef(), nullptr);  // the only one of its category
    chooser->SelectTextureFromFile("Odd_rgb.jpg");
    EXPECT_EQ(chooser->GetRandomTextureDef(), nullptr);  // "warm" is not "Warm"

    // Only other members of the selected category, matched with case, are drawn: from Amber, 300
    // draws give exactly Blush, Copper and Dawn.
    chooser->SelectTextureFromFile("Warm1_rgb.jpg");
    QSet<QString> seen;
    for (int i = 0; i < 300; ++i) {
        TextureDef* def = chooser->GetRandomTextureDef();
        ASSERT_NE(def, nullptr);
        EXPECT_NE(def->name, "Amber");
        EXPECT_EQ(def->category, "Warm");
        seen.insert(def->name);
    }
    EXPECT_EQ(seen, (QSet<QString>{"Blush", "Copper", "Dawn"}));  // the last candidate too

    chooser->SelectTextureFromFile("Warm2_rgb.jpg");
    seen.clear();
    // From another member: the three others.
    for (int i = 0; i < 100; ++i)
        seen.insert(chooser->GetRandomTextureDef()->name);
    // From Blush, the draws likewise cover exactly the three others.
    EXPECT_EQ(seen.size(), 3);
}

TEST(TextureSwitchPopupTest, PlacementTriesBothCornerPairsThenTheBottomRight)
{
    const QRect screen(0, 0, 1000, 800);  // right 999, bottom 799
    const QSize size(300, 200);
    // In every case the numbers treat a as the button's top-left corner and b as its bottom-right.
    // Below is (a.x, b.y); right-aligned puts x at b.x - 300, so 919 - 300 = 619; above puts y at
    // a.y - 200, so 650 - 200 = 450. When nothing fits, the popup goes to (999 - 300, 799 - 200) =
    // (699, 599).
    struct Case { QPoint a, b, expected; const char* why; };
    const Case cases[] = {
        {{100, 100}, {219, 219}, {100, 219}, "below, left edges aligned"},
        {{800, 100}, {919, 219}, {619, 219}, "right edge at the button's right edge"},
        {{800, 650}, {919, 769}, {619, 450}, "above, right-aligned near the bottom-right corner"},
        {{100, 650}, {219, 769}, {100, 450}, "above, left-aligned"},
        {{-50, 100}, {250, 219}, {-50, 219}, "first attempt keeps x even left of the area"},
        {{100, 50}, {900, 760}, {699, 599}, "neither fits: the bottom-right corner"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureSwitchPopup::Placement(c.a, c.b, size, screen), c.expected) << c.why;
    // Below fails but the mirrored pair fits: right of the button, top edges aligned.
    EXPECT_EQ(TextureSwitchPopup::Placement({50, 30}, {350, 760}, {300, 200}, screen), QPoint(350, 30));
}

// ---------------------------------------------------------------------------------------------
// Textures tab

SingleLayer Layer(const QVariant& text)
{
    // Parses layer text into a SingleLayer so tests can check its fields.
    SingleLayer layer;
    layer.SetValueWithText(text.toString());
    return layer;
}

// The window: reports, steps, and the batch images' random picks asked while a random press runs.
class TabWindow : public FakeFilterWindow, public IControlWindow
{
public:
    // The tests need no preview view, so none is given.
    QGraphicsView* FirstPreviewView() const override { return nullptr; }
    TextureBrowser* tab = nullptr;
    int otherImages = 0;
    QList<QPair<int, QString>> batchPicks;

    // Connected to the tab's ValueChanged in the fixture. While randomPickActive is set, it calls
    // GetRandomTexture once per other image and records every pick with a nonzero key; otherwise
    // it does nothing.
    void OnReport()
    {
        if (!tab || !tab->randomPickActive)
            return;
        for (int image = 0; image < otherImages; ++image) {
            int key = 0;
            QString text;
            tab->GetRandomTexture(key, text);
            if (key != 0)
                batchPicks.append({key, text});
        }
    }
};

struct TabFixture : ::testing::Test
{
    TabFixture()
    {
        RegisterTextureKeys();
        // The tab is built with the window as its parent.
        tab = new TextureBrowser(&window);
        clock.now += 1000;  // past the guard that follows construction
        window.tab = tab;
        window.Register(tab);
        // Every report from the tab lets the window ask for its batch picks.
        QObject::connect(tab, &ParameterControl::ValueChanged, &window, [this] { window.OnReport(); });
        ShowActive(window);
    }
    ~TabFixture() override
    {
        // Hides the three choosers' popups, indices 0 to 2.
        for (int i = 0; i < 3; ++i)
            tab->Chooser(i)->Popup()->hide();
    }

    // Declared first, so the fake clock exists before the window and the tab are built.
    FakeClock clock;
    TabWindow window;
    TextureBrowser* tab = nullptr;
};

TEST_F(TabFixture, KeysGroupsAndButtonsOverTheFactoryCatalogue)
{
    // The three layer keys, then TLop, TLpr and TLcp.
    EXPECT_EQ(tab->GetKeys(), (QVector<int>{Keys::TBLy, Keys::TDLy, Keys::TLLy, Keys::TLop, Keys::TLpr, Keys::TLcp}));
    EXPECT_EQ(tab->Group(TextureBrowser::Border)->title(), "Border");
    EXPECT_EQ(tab->Group(TextureBrowser::LightLeak)->title(), "Light Effects");
    // The doubled ampersand is how a Qt title shows a literal &.
    EXPECT_EQ(tab->Group(TextureBrowser::Dust)->title(), "Dust && Scratches");
    // Light effects have no invert button, only a placeholder dummyBtn in their group.
    EXPECT_EQ(tab->InvertButton(TextureBrowser::LightLeak), nullptr);
    EXPECT_EQ(tab->Group(TextureBrowser::LightLeak)->findChildren<QPushButton*>("dummyBtn").size(), 1);
    EXPECT_EQ(tab->RandomButton(TextureBrowser::Border)->objectName(), "textureFlipBtn");
    EXPECT_EQ(tab->RandomButton(TextureBrowser::Border)->iconSize(), QSize(24, 24));
    EXPECT_FALSE(tab->Chooser(TextureBrowser::Dust)->Popup()->Textures().isEmpty());
    // Zoom shows two decimals and opacity a whole percentage.
    EXPECT_EQ(tab->ZoomSlider(TextureBrowser::Border)->EditBox()->text(), "1.00");
    EXPECT_EQ(tab->OpacitySlider(TextureBrowser::Dust)->EditBox()->text(), "100");

    const int reports = window.reports.size();
    // Neither the push nor a direct SetValueWithKey of TLop reports anything.
    window.Push({{Keys::TLop, 40}, {Keys::TLcp, QString("0.1 0.2")}});
    static_cast<ParameterControl*>(tab)->SetValueWithKey(Keys::TLop, 40);
    EXPECT_EQ(window.reports.size(), reports);
    EXPECT_EQ(window.reportsWhilePushing, 0);
    window.Push({{Keys::TLpr, 70}});
    // The protect slider shows the pushed TLpr.
    EXPECT_EQ(tab->ProtectSlider()->EditBox()->text(), "70");
}

TEST_F(TabFixture, OnOffStateOfDustLightEffectsAndBorderDrivesTheWidgets)
{
    SingleLayer dust = Layer(ParameterTypeRegistry::single.GetDefaultValueForKey(Keys::TDLy));
    SingleLayer leak = Layer(ParameterTypeRegistry::single.GetDefaultValueForKey(Keys::TLLy));
    SingleLayer border = Layer(ParameterTypeRegistry::single.GetDefaultValueForKey(Keys::TBLy));
    // Dust and light effects off, border on.
    dust.enabled = false;
    leak.enabled = false;
    border.enabled = true;
    window.Push({{Keys::TDLy, dust.GetValueAsText()}, {Keys::TLLy, leak.GetValueAsText()},
                 {Keys::TBLy, border.GetValueAsText()}});
    EXPECT_FALSE(tab->Group(TextureBrowser::Dust)->isChecked());
    EXPECT_FALSE(tab->Chooser(TextureBrowser::Dust)->isEnabled());
    EXPECT_FALSE(tab->RandomButton(TextureBrowser::Dust)->isEnabled());
    EXPECT_FALSE(tab->OpacitySlider(TextureBrowser::Dust)->isEnabled());
    EXPECT_FALSE(tab->ProtectSlider()->isEnabled());  // the border never counts
    EXPECT_FALSE(tab->ProtectLocation()->isEnabled());
    EXPECT_TRUE(tab->Group(TextureBrowser::Border)->isChecked());

    // Checking the light effect group and calling its handler enables the protect slider, switches
    // the layer on and adds a step.
    tab->Group(TextureBrowser::LightLeak)->setChecked(true);
    tab->DoLLEnableChecked(true);
    EXPECT_TRUE(tab->ProtectSlider()->isEnabled());
    EXPECT_TRUE(tab->LayerValue(TextureBrowser::LightLeak).enabled);
    EXPECT_EQ(window.undoSteps.size(), 1);

    // The user switches the dust on: counted, reported with a step.
    const int on = _UIUsage.value("TextureDSEnabled");
    // setChecked alone only changes the box; emitting clicked stands in for the user's click. That
    // path enables the dust chooser and writes the enabled layer into the window's current values.
    tab->Group(TextureBrowser::Dust)->setChecked(true);
    emit tab->Group(TextureBrowser::Dust)->clicked(true);
    EXPECT_TRUE(tab->LayerValue(TextureBrowser::Dust).enabled);
    EXPECT_TRUE(tab->Chooser(TextureBrowser::Dust)->isEnabled());
    EXPECT_EQ(_UIUsage.value("TextureDSEnabled"), on + 1);
    EXPECT_EQ(window.undoSteps.size(), 2);
    EXPECT_TRUE(Layer(window.current.value(Keys::TDLy)).enabled);
}

TEST_F(TabFixture, PushedLightLeakShowsItsValuesAndKeepsTheRememberedOnes)
{
    SingleLayer leak = Layer(ParameterTypeRegistry::single.GetDefaultValueForKey(Keys::TLLy));
    // Opacity 0.6 and zoom 1.2 should appear as 60 and 1.20.
    leak.opacity = 0.6f;
    leak.zoom = 1.2f;
    leak.enabled = true;
    QSignalSpy reports(tab, &ParameterControl::ValueChanged);
    QSignalSpy steps(tab, &TextureBrowser::AddUndoStep);
    // Set straight on the tab rather than through the window's push, the layer text is reported
    // once as given, with one step.
    static_cast<ParameterControl*>(tab)->SetValueWithKey(Keys::TLLy, leak.GetValueAsText());
    EXPECT_EQ(tab->OpacitySlider(TextureBrowser::LightLeak)->EditBox()->text(), "60");
    EXPECT_EQ(tab->ZoomSlider(TextureBrowser::LightLeak)->EditBox()->text(), "1.20");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0][1].toString(), leak.GetValueAsText());
    EXPECT_EQ(steps.size(), 1);

    // The remembered zoom and opacity (1 and 100 %) still go to a texture taken from the chooser.
    TextureSwitchControl* chooser = tab->Chooser(TextureBrowser::LightLeak);
    // DoSetup is called so the popup's list can be used directly.
    chooser->Popup()->DoSetup();
    chooser->Popup()->OnListItemEntered(chooser->Popup()->TextureList()->item(1));
    EXPECT_FLOAT_EQ(tab->LayerValue(TextureBrowser::LightLeak).zoom, 1.0f);
    EXPECT_FLOAT_EQ(tab->LayerValue(TextureBrowser::LightLeak).opacity, 1.0f);
}

TEST_F(TabFixture, SliderValuesSetTheLayerAndBecomeTheRememberedValues)
{
    // 37 percent gives opacity 0.37, reported under TLLy, with no step for a slider value.
    tab->OpacitySlider(TextureBrowser::LightLeak)->EmitValueChanged(37);
    EXPECT_FLOAT_EQ(tab->LayerValue(TextureBrowser::LightLeak).opacity, 0.37f);
    EXPECT_EQ(window.reports.last().first, Keys::TLLy);
    EXPECT_TRUE(window.undoSteps.isEmpty());
    emit tab->OpacitySlider(TextureBrowser::LightLeak)->ValueChanged(0, QVariant(0.5));  // wrong type: ignored
    EXPECT_FLOAT_EQ(tab->LayerValue(TextureBrowser::LightLeak).opacity, 0.37f);

    // The dust zoom of 1.4 must survive every way a texture can arrive.
    tab->ZoomSlider(TextureBrowser::Dust)->EmitValueChanged(1.4);
    TextureSwitchControl* chooser = tab->Chooser(TextureBrowser::Dust);
    TextureSwitchPopup* popup = chooser->Popup();
    auto zoom = [this] { return tab->LayerValue(TextureBrowser::Dust).zoom; };
    tab->Chooser(TextureBrowser::Dust)->OnChangeTextureClicked();
    popup->OnListItemEntered(popup->TextureList()->item(0));
    EXPECT_FLOAT_EQ(zoom(), 1.4f);  // hover
    popup->close();
    EXPECT_FLOAT_EQ(zoom(), 1.4f);  // restore
    popup->OnItemClicked(popup->TextureList()->item(1));
    EXPECT_FLOAT_EQ(zoom(), 1.4f);  // click
    QTest::mouseClick(tab->RandomButton(TextureBrowser::Dust), Qt::LeftButton);
    EXPECT_FLOAT_EQ(zoom(), 1.4f);  // random
    // The zoom is the last field of the layer text, so the window's TDLy value ends with *^*1.4.
    EXPECT_TRUE(window.current.value(Keys::TDLy).toString().endsWith("*^*1.4"));
}

TEST_F(TabFixture, RandomOrientationIsNeverBothFlips)
{
    SingleLayer layer;
    // Bit 1 marks a vertical flip and bit 2 a horizontal one, so seen[3] counts layers flipped
    // both ways.
    int seen[4] = {};
    for (int i = 0; i < 300; ++i) {
        tab->RandomizeTexureOrientation(&layer);
        ++seen[(layer.flipVertically ? 1 : 0) | (layer.flipHorizontally ? 2 : 0)];
    }
    EXPECT_EQ(seen[3], 0);
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

TEST_F(TabFixture, UndoStepsOnlyForAClickARandomPressAndButtons)
{
    TextureSwitchControl* chooser = tab->Chooser(TextureBrowser::LightLeak);
    TextureSwitchPopup* popup = chooser->Popup();
    const QString before = tab->LayerValue(TextureBrowser::LightLeak).GetValueAsText();
    // Hovering three rows sends previews to the window; closing without a click restores the value
    // and adds no step.
    chooser->OnChangeTextureClicked();
    for (int row = 0; row < 3; ++row)
        popup->OnListItemEntered(popup->TextureList()->item(row));
    EXPECT_NE(window.current.value(Keys::TLLy).toString(), before);  // previews reach the window
    popup->close();
    EXPECT_TRUE(window.undoSteps.isEmpty());
    EXPECT_EQ(window.current.value(Keys::TLLy).toString(), before);  // and go back

    // Past the guard, a click on row 2 chooses that texture with one step and switches the layer
    // on.
    clock.now += 1000;
    chooser->OnChangeTextureClicked();
    popup->OnItemClicked(popup->TextureList()->item(2));
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_TRUE(tab->LayerValue(TextureBrowser::LightLeak).enabled);

    // A random press and a horizontal flip each add a step, and the flip is counted in _UIUsage.
    QTest::mouseClick(tab->RandomButton(TextureBrowser::LightLeak), Qt::LeftButton);
    EXPECT_EQ(window.undoSteps.size(), 2);
    const int flips = _UIUsage.value("TextureLeakHFlip");
    QTest::mouseClick(tab->FlipHButton(TextureBrowser::LightLeak), Qt::LeftButton);
    EXPECT_EQ(window.undoSteps.size(), 3);
    EXPECT_EQ(_UIUsage.value("TextureLeakHFlip"), flips + 1);
}

TEST_F(TabFixture, RandomPressesGiveEachBatchImageItsOwnPick)
{
    int key = -1;
    QString text = "x";
    // Outside a random press, GetRandomTexture clears both outputs, overwriting -1 and "x".
    tab->GetRandomTexture(key, text);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(text, "");

    // The window's push shows the layer's texture in the chooser; its category is the pool.
    SingleLayer leak = Layer(ParameterTypeRegistry::single.GetDefaultValueForKey(Keys::TLLy));
    leak.enabled = true;
    // The layer is on, and the push makes the chooser show the default texture, whose category
    // becomes the pool.
    window.Push({{Keys::TLLy, leak.GetValueAsText()}});
    window.otherImages = 3;
    const int randoms = _UIUsage.value("TextureLeakRandom");
    // During the press randomPickActive is set, so each report makes TabWindow ask for three
    // picks; afterwards it is cleared again.
    QTest::mouseClick(tab->RandomButton(TextureBrowser::LightLeak), Qt::LeftButton);
    EXPECT_EQ(_UIUsage.value("TextureLeakRandom"), randoms + 1);
    EXPECT_FALSE(tab->randomPickActive);
    ASSERT_GE(window.batchPicks.size(), 3);
    for (const auto& [pickKey, pickText] : window.batchPicks) {
        EXPECT_EQ(pickKey, Keys::TLLy);
        const SingleLayer layer = Layer(pickText);
        // Every pick is a factory light effect image, whose name starts with LightLeak_, and none
        // is flipped both ways.
        EXPECT_TRUE(layer.GetFilename().startsWith("LightLeak_")) << pickText.toStdString();
        EXPECT_FALSE(layer.flipHorizontally && layer.flipVertically);
    }
    // Outside a random press the window asks nothing.
    window.batchPicks.clear();
    // A flip press runs outside a random press, so TabWindow records nothing.
    QTest::mouseClick(tab->FlipVButton(TextureBrowser::LightLeak), Qt::LeftButton);
    EXPECT_TRUE(window.batchPicks.isEmpty());
}

}  // namespace
