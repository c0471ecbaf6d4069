// The preset panel: width and its setting, the resize handle, the command buttons, the column
// button, the filter buttons, the search field, the window's selection calls, and the pane's
// face (what stands out from its dark ground, with the pointer over it and without).
#include "SceneFixture.h"
#include "filter/UIUsage.h"
#include "FakeEditorWindow.h"
#include "presetbrowser/PresetBrowserWindow.h"
#include "presetbrowser/PresetPanel.h"
#include "presetbrowser/SettingsWidget.h"

#include <QDialog>
#include <QGraphicsSimpleTextItem>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QImage IconImage(const QIcon& icon)
{
    // The icon is drawn at 14 by 14 in ARGB32, so two icons can be compared pixel for pixel as
    // images.
    return icon.pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Relative luminance and contrast ratio of two opaque colours, as the accessibility guidelines
// define them (1:1 for equal colours up to 21:1 for black on white).
double Luminance(const QColor& c)
{
    // Each sRGB channel is made linear: values up to 0.04045 are divided by 12.92, and larger ones
    // go through ((v + 0.055) / 1.055)^2.4. White gives 1 and black gives 0.
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // The lighter colour always goes on top, so the argument order does not matter. White on black
    // gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A rendered piece of the pane: its ground is its most frequent colour (the face of a button,
// the pane behind a label); the marks on it are the pixels that contrast with that ground by at
// least `ratio`.
struct Face
{
    // The ground is the colour with the most pixels, not the colour behind the marks by position.
    QColor ground;
    // This counts pixels, not distinct colours.
    int marks = 0;
};

Face Measure(const QImage& rendered, double ratio)
{
    // Converting to RGB32 makes every pixel opaque, so equal colours share one hash key whatever
    // their alpha was.
    const QImage image = rendered.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    Face face;
    int most = 0;
    // The comparison is strict, so on a tie the colour met first in hash order stays the ground.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            face.ground = QColor(it.key());
        }
    // Example: 80 pixels of (25, 25, 25) and 20 white ones give that grey as the ground. White
    // against it has contrast 1.05 / (0.0097 + 0.05) ≈ 17.6, so at a ratio of 4.5 the marks count
    // is 20.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (Contrast(QColor(it.key()), face.ground) >= ratio)
            face.marks += it.value();
    return face;
}

}  // namespace

class SettingsWidgetTest : public SceneFixture
{
protected:
    void TearDown() override
    {
        // The drop target and the panel factory are cleared, and the panel deleted, before the
        // fixture's own teardown runs.
        SetPresetBrowserDropTarget(nullptr);
        SetPresetPanelFactory(nullptr);
        DeletePanel();
        SceneFixture::TearDown();
    }
    SettingsWidget* MakePanel()
    {
        // The panel has no parent and reads from this test's store, not the process's store.
        panel = new SettingsWidget(nullptr, store.get());
        return panel;
    }
    void DeletePanel()
    {
        // It returns when no panel exists, so it can be called more than once in a test.
        if (!panel)
            return;
        // The scene is taken before the panel goes, since it cannot be reached through the panel
        // afterwards.
        SettingsScene* s = panel->scene();
        delete panel;
        panel = nullptr;
        // The store's pointer is cleared before the scene is deleted, so the store holds no
        // pointer to a deleted scene.
        if (store)
            store->setScene(nullptr);
        delete s;  // the scene outlives its panel by design; the test ends its life
    }
    void Drag(int fromX, int toX)
    {
        QWidget* handle = panel->resizeHandle();
        // Only the global x differs between press and release, so the handle sees a horizontal
        // drag of toX − fromX. For example, Drag(1000, 1100) on a 300-wide panel asks for 400.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(fromX, 10), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(toX, 10), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(toX, 10), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &release);
    }
    void BuildStore()
    {
        // This gives two factory presets in Film and one user preset in Mine.
        WritePresets({{"Film", "Factory Look"}, {"Film", "Other Look"}, {"Mine", "My Look", true}});
        store = std::make_unique<SettingsManager>();
        // The factory renders through this store, which reads the presets just written.
        factory()->setStore(store.get());
    }

    SettingsWidget* panel = nullptr;
};

TEST_F(SettingsWidgetTest, PreferredWidthComesFromTheSettingAndIsStoredAtClose)
{
    BuildStore();
    QSettings settings;
    // With the setting removed, the width falls back to 450.
    settings.remove("FilterDialog/SettingsWidgetWidth");
    EXPECT_EQ(MakePanel()->sizeHint().width(), 450);
    EXPECT_EQ(panel->minimumWidth(), 100);
    panel->resize(333, 500);
    // Deleting the panel stores its width, here 333.
    DeletePanel();
    EXPECT_EQ(QSettings().value("FilterDialog/SettingsWidgetWidth").toInt(), 333);
    EXPECT_EQ(MakePanel()->sizeHint().width(), 333);
    DeletePanel();
    // A stored 40 is below the 100 minimum, so the size hint is raised to 100.
    QSettings().setValue("FilterDialog/SettingsWidgetWidth", 40);
    EXPECT_EQ(MakePanel()->sizeHint().width(), 100);
}

TEST_F(SettingsWidgetTest, ShownBeforeAnyImageTheThumbnailsGetASize)
{
    BuildStore();
    MakePanel();
    // Before the panel is shown no size has been worked out, and the width is negative.
    EXPECT_LT(panel->scene()->thumbWidth(), 0);
    panel->show();
    EXPECT_DOUBLE_EQ(panel->scene()->thumbWidth(), 80);
    // Showing the panel sizes the thumbnails at 80 by 80 × 200 / 300 ≈ 53.33.
    EXPECT_DOUBLE_EQ(panel->scene()->thumbHeight(), 80 * 200.0 / 300.0);
}

TEST_F(SettingsWidgetTest, HandleDragsBetween300AndTheWindowsLimit)
{
    BuildStore();
    MakePanel()->resize(450, 600);
    panel->show();
    // A drag of −900 from 450 is clamped at 300.
    Drag(1000, 100);  // far to the left
    EXPECT_EQ(panel->width(), 300);
    EXPECT_EQ(panel->sizeHint().width(), 300);
    // Without a maximum the panel cannot grow past 300 even when dragged to the right.
    Drag(1000, 1020);  // without a window's limit nothing grows
    EXPECT_EQ(panel->width(), 300);
    panel->setMaximumPanelWidth(600);  // the window's maxSettingWidth()
    Drag(1000, 1100);
    // With a maximum of 600, a drag of +100 from 300 gives 400, and a drag of +2000 stops at 600.
    EXPECT_EQ(panel->width(), 400);
    Drag(1000, 3000);
    EXPECT_EQ(panel->width(), 600);
    EXPECT_EQ(panel->scene()->resizeAnchor(), nullptr);  // released
}

TEST_F(SettingsWidgetTest, DeleteButtonHiddenForFactoryPresetsWithTheOtherButtonsInPlace)
{
    BuildStore();
    MakePanel()->resize(450, 600);
    panel->show();
    QCoreApplication::processEvents();
    // The button geometries are taken while Delete is shown, so they can prove that hiding it
    // moves no other button.
    const QRect newButton = panel->newPresetButton()->geometry();
    const QRect reset = panel->resetButton()->geometry();
    ASSERT_TRUE(panel->deleteButton()->isVisible());

    // A factory preset cannot be deleted, so selecting it hides the Delete button.
    panel->scene()->MarkAsSelected(store->getSettingID("Film", "Factory Look", false));
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->deleteButton()->isVisible());
    EXPECT_EQ(panel->newPresetButton()->geometry(), newButton);
    EXPECT_EQ(panel->resetButton()->geometry(), reset);

    panel->scene()->MarkAsSelected(store->getSettingID("Mine", "My Look", true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->deleteButton()->isVisible());
    EXPECT_EQ(panel->newPresetButton()->geometry(), newButton);

    // With nothing selected, Delete is hidden too.
    panel->deselectSelectedSetting();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->deleteButton()->isVisible());
    EXPECT_EQ(panel->newPresetButton()->geometry(), newButton);

    // Command tips.
    EXPECT_EQ(panel->deleteButton()->toolTip(), "Delete the selected preset");
    EXPECT_EQ(panel->newPresetButton()->toolTip(), "Create a new preset");
    EXPECT_EQ(panel->resetButton()->toolTip(), "Reset controls to their default values");
    EXPECT_EQ(panel->collapseAllButton()->toolTip(), "Collapse all preset categories");
}

TEST_F(SettingsWidgetTest, ColumnButtonOffersTheOtherLayoutAndStartsUncounted)
{
    BuildStore();
    struct Case
    {
        QVariant stored;
        int columns;
        const char* tip;
    };
    // A stored 5 is not a valid layout and gives 2 columns, while a missing setting gives 3. The
    // tip always offers the layout that is not showing.
    const Case cases[] = {
        {3, 3, "Show thumbnails in two columns"},
        {2, 2, "Show thumbnails in three columns"},
        {5, 2, "Show thumbnails in three columns"},
        {QVariant(), 3, "Show thumbnails in two columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        if (c.stored.isValid())
            QSettings().setValue("FilterDialog/PresetNumberColumns", c.stored);
        else
            QSettings().remove("FilterDialog/PresetNumberColumns");
        _UIUsage.remove("ToggleNumberColumns");
        MakePanel();
        EXPECT_EQ(panel->scene()->numberOfColumns(), c.columns);
        EXPECT_EQ(panel->columnsButton()->toolTip(), c.tip);
        // Building the panel and applying the stored setting does not count as a use of the
        // button.
        EXPECT_FALSE(_UIUsage.contains("ToggleNumberColumns"));
        DeletePanel();
    }
    MakePanel();
    const int before = panel->scene()->numberOfColumns();
    panel->columnsButton()->click();
    EXPECT_NE(panel->scene()->numberOfColumns(), before);
    // One click counts once, and the new column count is written back to the settings.
    EXPECT_EQ(_UIUsage.value("ToggleNumberColumns"), 1);
    EXPECT_EQ(QSettings().value("FilterDialog/PresetNumberColumns").toInt(), panel->scene()->numberOfColumns());
}

TEST_F(SettingsWidgetTest, ExactlyOneFilterButtonIsCheckedAfterEachFilter)
{
    BuildStore();
    MakePanel();
    // "B&&W" is the button's raw text: in Qt a doubled ampersand shows a single "&" rather than
    // marking a shortcut key.
    const QStringList texts = {"All", "Color", "B&&W", "Favorites", "User", "Recent"};
    const QList<QPushButton*> buttons = panel->filterButtons();
    ASSERT_EQ(buttons.size(), texts.size());
    for (int i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        EXPECT_EQ(buttons[i]->text(), texts[i]);
        buttons[i]->click();
        // After each click exactly one button is checked: the one just clicked.
        for (int j = 0; j < buttons.size(); ++j)
            EXPECT_EQ(buttons[j]->isChecked(), i == j) << j;
    }
    // showAllf checks "All" and sets the scene's filter to 0.
    panel->showAllf();
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_EQ(panel->scene()->filter(), 0);
    EXPECT_EQ(buttons[2]->toolTip(), "Show presets that emulate Black & White film");
}

TEST_F(SettingsWidgetTest, SearchFieldButtonAndEnter)
{
    BuildStore();
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    MakePanel();
    layout->addWidget(panel);
    auto* ok = new QPushButton("OK");
    // The default OK button lets the test see whether Return or Enter in the field leaks out and
    // presses it.
    ok->setDefault(true);
    layout->addWidget(ok);
    QSignalSpy pressed(ok, &QPushButton::clicked);
    dialog.show();

    LineEditWithButton* field = panel->searchField();
    // While the field is empty its button shows the search icon; once text is typed it shows the
    // clear icon.
    EXPECT_EQ(IconImage(field->clearButton()->icon()), IconImage(QIcon(":/icons/search.png")));
    field->setFocus();
    QTest::keyClicks(field, "grain");
    EXPECT_EQ(IconImage(field->clearButton()->icon()), IconImage(QIcon(":/icons/clear.png")));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    // Neither key presses OK nor closes the dialog.
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(dialog.result(), 0);
    field->clearButton()->click();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(IconImage(field->clearButton()->icon()), IconImage(QIcon(":/icons/search.png")));
    layout->removeWidget(panel);
    // The panel is detached from the dialog, so destroying the dialog at the end of the test does
    // not delete it; TearDown does.
    panel->setParent(nullptr);
}

TEST_F(SettingsWidgetTest, MarkingAPresetTheStoreLacksOnlyDeselects)
{
    BuildStore();
    MakePanel();
    QSignalSpy neutral(panel, &SettingsWidget::LoadNeutralSetting);
    QSignalSpy undo(panel, &SettingsWidget::AddUndoStep);
    // A preset the store has is marked as normal, as a baseline for the cases below.
    panel->MarkAsSelected("Film", "Factory Look", false);
    EXPECT_EQ(panel->scene()->selectedID(), store->getSettingID("Film", "Factory Look", false));
    struct Case
    {
        QString category, name;
        bool user;
        const char* why;
    };
    const Case cases[] = {
        {"Film", "Deleted Look", false, "a preset that was deleted or renamed"},
        {"Film", "Factory Look", true, "the wrong user flag"},
        {"Elsewhere", "From Another Machine", true, "a preset of another machine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case first selects the known preset, so clearing the selection is seen as the
        // missing preset's effect.
        panel->MarkAsSelected("Film", "Factory Look", false);
        panel->MarkAsSelected(c.category, c.name, c.user);
        EXPECT_TRUE(panel->scene()->selectedID().isEmpty());
        EXPECT_FALSE(panel->deleteButton()->isVisible());
    }
    QCoreApplication::processEvents();
    // Marking, even when it fails, emits neither LoadNeutralSetting nor AddUndoStep.
    EXPECT_EQ(neutral.count(), 0);
    EXPECT_EQ(undo.count(), 0);  // marking applies nothing
    // The reset button and the scene's way home do load the neutral preset.
    panel->resetButton()->click();
    // The reset button is what emits LoadNeutralSetting.
    EXPECT_EQ(neutral.count(), 1);
}

TEST_F(SettingsWidgetTest, TheWindowBuildsThePanelThroughTheFactoryAndIsWiredByName)
{
    BuildStore();
    // The factory's panel uses the process's store; point it at this test's folders.
    RegisterPresetBrowserPanel();
    FakeEditorWindow window;
    const PresetPanelFactory& make = RegisteredPresetPanelFactory();
    ASSERT_TRUE(make);
    // tempLeftWidget takes the panel the registered factory built for the window.
    tempLeftWidget = make(&window);
    ASSERT_NE(tempLeftWidget, nullptr);
    auto* built = dynamic_cast<SettingsWidget*>(tempLeftWidget);
    ASSERT_NE(built, nullptr);
    // The factory parents the panel's widget to the window.
    EXPECT_EQ(tempLeftWidget->Widget()->parentWidget(), &window);
    // The scene is pointed at this test's store instead of the process's store.
    built->scene()->setStore(store.get());

    // The emitted undo step and the reset click should each reach the window once.
    emit built->AddUndoStep();
    built->resetButton()->click();
    EXPECT_EQ(window.undoSteps, 1);
    EXPECT_EQ(window.neutralLoads, 1);
    // A drop handed to DeliverDroppedUrls reaches the window's list of dropped files.
    EXPECT_TRUE(DeliverDroppedUrls({QUrl::fromLocalFile("/tmp/x.jpg")}));
    EXPECT_EQ(window.dropped.size(), 1);

    // The thumbnails follow the adapter's new image.
    ASSERT_LT(built->scene()->thumbWidth(), 0);
    m_adapter.layer = IntRect(0, 0, 100, 300);
    emit m_adapter.ImagePyramidDone();
    // The adapter's ImagePyramidDone signal resizes the thumbnails: a 100 by 300 layer gives 20 by
    // 60, as in the scene tests.
    EXPECT_DOUBLE_EQ(built->scene()->thumbWidth(), 20);
    EXPECT_DOUBLE_EQ(built->scene()->thumbHeight(), 60);

    SettingsScene* s = built->scene();
    delete built;
    // Deleting the panel clears tempLeftWidget.
    EXPECT_EQ(tempLeftWidget, nullptr);
    // The factory's panel attached its scene to the process's store, so that link is cleared
    // before the scene is deleted.
    SettingsManager::getInstance()->setScene(nullptr);
    delete s;
}

TEST_F(SettingsWidgetTest, TitleAndToolButtonsStandOutFromTheDarkGroundWithThePointerOverThemOrNot)
{
    BuildStore();
    MakePanel()->resize(450, 600);
    panel->show();
    // A user preset is selected so that the Delete button is visible and gets measured too.
    panel->scene()->MarkAsSelected(store->getSettingID("Mine", "My Look", true));  // shows the delete button
    QCoreApplication::processEvents();
    auto piece = [this](QWidget* w) { return panel->grab(QRect(w->mapTo(panel, QPoint(0, 0)), w->size())).toImage(); };

    // The title: light text on the pane's ground, most of its letters' pixels at text contrast.
    const Face title = Measure(piece(panel->title()), 4.5);
    // The title's ground is the pane's (25, 25, 25).
    EXPECT_EQ(title.ground, QColor(25, 25, 25));
    // At least 150 pixels must reach 4.5:1 against that ground.
    EXPECT_GE(title.marks, 150);

    struct Button
    {
        const char* name;
        QToolButton* button;
    };
    const Button buttons[] = {
        {"delete", panel->deleteButton()},     {"new", panel->newPresetButton()},
        {"reset", panel->resetButton()},       {"collapse all", panel->collapseAllButton()},
        {"columns", panel->columnsButton()},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        ASSERT_TRUE(b.button->isVisible());
        // Setting WA_UnderMouse draws the hovered face without moving the pointer; it is cleared
        // again afterwards.
        b.button->setAttribute(Qt::WA_UnderMouse, false);
        const QImage normal = piece(b.button);
        b.button->setAttribute(Qt::WA_UnderMouse, true);
        const QImage hovered = piece(b.button);
        b.button->setAttribute(Qt::WA_UnderMouse, false);
        // The pointer shows (the hovered face is drawn), and the icon's strokes stay on it.
        EXPECT_NE(hovered, normal);
        for (const QImage& image : {normal, hovered}) {
            const Face face = Measure(image, 4.5);
            // In both states the ground must be dark, with a luminance under 0.05.
            EXPECT_LT(Luminance(face.ground), 0.05) << qPrintable(face.ground.name());
            EXPECT_GE(face.marks, 8) << qPrintable(face.ground.name());  // the minus: 12 by 2 pixels
        }
    }
}

TEST_F(SettingsWidgetTest, AnOpenCategorysFrameRunsBelowTheDescendersOfItsName)
{
    // Both category names are drawn in the panel's font, and the check below is made on each open
    // category.
    WritePresets({{"Upgraded", "Old Look", true}, {"Film", "Factory Look"}});
    store = std::make_unique<SettingsManager>();
    factory()->setStore(store.get());
    MakePanel()->resize(450, 600);
    panel->show();
    QCoreApplication::processEvents();
    int checked = 0;
    for (CategoryObject* c : panel->scene()->categories()) {
        SCOPED_TRACE(c->name().toStdString());
        for (QGraphicsItem* child : c->childItems()) {
            const auto* title = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(child);
            if (!title)
                continue;
            // The title's box reaches down to the font's full descent; the grid's frame is a
            // one-pixel line centred on the grid's top.
            EXPECT_GE(c->grid()->y() - 0.5, title->mapRectToParent(title->boundingRect()).bottom());
            ++checked;
        }
    }
    // Each of the two categories has exactly one text item among its children.
    EXPECT_EQ(checked, 2);
}
