// The batch strip: shadow, flick physics on a hand-driven clock, clicks and selection, removal,
// the dirty list, the icon placement and the stored height.
#include "window/MultipleThumbnailsWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Builds a w x h RGB byte image with every sample set to v. Each row is filled for w * PixelStep
// bytes, so all bytes of every pixel get v.
Image<unsigned char> Solid(int w, int h, unsigned char v)
{
    Image<unsigned char> image(PixelOrganization::RGB(), IntRect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
        std::fill_n(image.RowAddress(y), w * image.PixelStep(), v);
    return image;
}

// Fixture: a horizontal strip holding items with ids 10, 11, ... and names image0.jpg, image1.jpg,
// .... It is shown and laid out, with row 0 current and selected. launchMode is passed to the
// widget as its last argument.
struct Strip
{
    explicit Strip(int items = 5, int launchMode = 1)
        : widget(nullptr, 75, 0.0f, Qt::Horizontal, false, 0.0f, false, launchMode)
    {
        // The flick clock reads the fixture's now, so a test moves time by adding to now instead
        // of sleeping.
        widget.SetFlickClock([this] { return now; });
        widget.resize(300, 102);
        for (int i = 0; i < items; ++i)
            widget.AddThumbnailItem(10 + i, Solid(20, 20, 100), QStringLiteral("image%1.jpg").arg(i), QString());
        // Showing, laying out and processing events before use gives visualItemRect and the scroll
        // range real values for the tests.
        widget.show();
        widget.doItemsLayout();
        QCoreApplication::processEvents();
        // Row 0 becomes current with a fresh selection that holds only it.
        widget.SetCurrentRow(0, QItemSelectionModel::ClearAndSelect, false, false, true);
    }
    void Send(QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Every event lands at y 50 of the viewport, inside the 102-pixel-high strip; only x
        // varies between events.
        const QPointF p(x, 50);
        QMouseEvent e(type, p, widget.viewport()->mapToGlobal(p), button, buttons, mods);
        QApplication::sendEvent(widget.viewport(), &e);
    }
    void Press(int x) { Send(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton); }
    // A move names no button of its own but reports the left button as held, as during a drag.
    void Move(int x) { Send(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton); }
    void Release(int x, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Send(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton, mods);
    }
    void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A running scroll animation is stopped first, so the item cannot move between scrolling
        // to it and reading its rectangle.
        widget.ScrollAnimation()->stop();
        widget.scrollToItem(widget.item(row));
        const int x = widget.visualItemRect(widget.item(row)).center().x();
        Send(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton, mods);
        Send(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton, mods);
    }
    QList<int> Selected() const
    {
        // Sorted so that comparisons do not depend on the order in which the widget returns the
        // ids.
        QList<int> ids = widget.GetIDsOfSelectedItems();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Milliseconds on the hand-driven clock. It is declared before widget, so it is initialised
    // before the widget is built.
    qint64 now = 1000;
    MultipleThumbnailsWidget widget;
};

} // namespace

TEST(BatchStrip, ShadowIsTheBlurredMiddleSquare)
{
    // No items are needed, because the shadow belongs to the widget itself.
    Strip s(0);
    const QImage& shadow = s.widget.Shadow();
    ASSERT_EQ(shadow.size(), QSize(24, 24));
    // Symmetric, darkest in the middle, fading to nothing at the corners, black throughout.
    const int middle = qAlpha(shadow.pixel(12, 12));
    EXPECT_GT(middle, 0);
    EXPECT_LT(middle, 64);
    EXPECT_EQ(qAlpha(shadow.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shadow.pixel(9, 12)), qAlpha(shadow.pixel(14, 12)));
    EXPECT_GT(qAlpha(shadow.pixel(12, 12)), qAlpha(shadow.pixel(12, 4)));
    EXPECT_EQ(qRed(shadow.pixel(12, 12)), 0);
}

// A delivered thumbnail is composed on the driver's thread: the picture is the one the strip
// paints itself, pixel for pixel, and one of another item size is composed again when applied.
TEST(BatchStrip, PictureComposedOffTheGuiThreadIsTheStripsOwn)
{
    Strip s(1);
    // The widget's item size is read directly. The photo is made 20 pixels narrower and half as
    // high, so it fits the square.
    const int size = s.widget.m_maximumItemSize;
    ASSERT_GT(size, 40);
    Image<unsigned char> photo(PixelOrganization::RGB(), IntRect(0, 0, size - 20, size / 2));
    for (int y = 0; y < photo.Height(); ++y)
        for (int x = 0; x < photo.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                photo.PixelAddress(x, y)[c] = static_cast<unsigned char>((x * 7 + y * 3 + c * 50) % 256);
    QImage picture;
    QImage tooLarge;
    // The composer is captured by value and run on a plain std::thread, as a driver thread would
    // run it. picture and tooLarge are only read after join.
    std::thread driver([&, compose = s.widget.ThumbnailComposer()] {
        picture = compose(photo);
        // This picture is one pixel wider than the item size, so the composer must give a null
        // image, just as GenerateThumbnailPixmap does for an oversized picture.
        tooLarge = compose(Solid(size + 1, 10, 50));
    });
    driver.join();
    // The reference is the strip's own pixmap of the same photo, made on the GUI thread. Both
    // sides are converted to premultiplied ARGB, so their formats do not affect the comparison.
    const QImage own = s.widget.GenerateThumbnailPixmap(photo, size).toImage();
    ASSERT_EQ(picture.size(), QSize(size, size));
    EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              own.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_TRUE(tooLarge.isNull());

    // Applied: the item shows it; a picture of an old item size is made again at the current one.
    s.widget.UpdateThumbnailPicture(10, picture, photo, false);
    EXPECT_EQ(s.widget.item(0)->icon().pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              own.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // A half-size picture does not match the current item size. The strip must compose the icon
    // again from the image passed with it, a 20 x 20 solid of 30, not from the picture.
    s.widget.UpdateThumbnailPicture(10, picture.scaled(size / 2, size / 2), Solid(20, 20, 30), false);
    const QImage redone = s.widget.item(0)->icon().pixmap(QSize(size, size)).toImage();
    EXPECT_EQ(redone.size(), QSize(size, size));
    EXPECT_EQ(redone.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              s.widget.GenerateThumbnailPixmap(Solid(20, 20, 30), size).toImage().convertToFormat(
                  QImage::Format_ARGB32_Premultiplied));
}

TEST(BatchStrip, IconPlacementAndFit)
{
    Strip s(0);
    // 100 x 60 in a 120 square sits at (10, 30), shadow around it, transparent far corners.
    const QImage icon = s.widget.GenerateThumbnailPixmap(Solid(100, 60, 200), 120).toImage();
    ASSERT_EQ(icon.size(), QSize(120, 120));
    EXPECT_EQ(qAlpha(icon.pixel(10, 30)), 255);
    EXPECT_EQ(qAlpha(icon.pixel(109, 89)), 255);
    // Column 9 at row 50 is just left of the picture, inside its shadow, so it is partly but not
    // fully transparent.
    EXPECT_LT(qAlpha(icon.pixel(9, 50)), 255);
    EXPECT_GT(qAlpha(icon.pixel(9, 50)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    // Larger than the square: no icon.
    EXPECT_TRUE(s.widget.GenerateThumbnailPixmap(Solid(121, 60, 200), 120).isNull());

    IntRect result;
    double scale = 0;
    // The 0.9 factors reduce the 120 square to 108. A 4000 x 3000 area fits by width: 108 / 4000 =
    // 0.027, and 3000 * 0.027 = 81.
    MultipleThumbnailsWidget::ComputeBestFittingThumbnailArea(IntRect(0, 0, 4000, 3000), 0.9, 0.9,
                                                              Vector2<int>(120, 120), result, scale);
    EXPECT_DOUBLE_EQ(scale, 0.027);
    EXPECT_EQ(result, IntRect(0, 0, 108, 81));
    // A sliver keeps at least one pixel.
    MultipleThumbnailsWidget::ComputeBestFittingThumbnailArea(IntRect(0, 0, 10000, 1), 1.0, 1.0,
                                                              Vector2<int>(120, 120), result, scale);
    EXPECT_EQ(result.Height(), 1);
}

TEST(BatchStrip, DragThresholdAndPullBackPastTheStart)
{
    Strip s;
    // The scroll range is 0..1000, yet the expectations below need values under 0 while the row is
    // pulled past its start.
    s.widget.OnRangeChanged(0, 1000);
    QScrollBar* bar = s.widget.horizontalScrollBar();
    bar->setValue(0);
    s.Press(100);
    s.Move(110);
    EXPECT_EQ(bar->value(), 0) << "10 px does not scroll";
    s.Move(111);
    // The first move beyond 10 px starts the drag. Past the start the row follows a third of the
    // distance, so 11 px gives -11 / 3, which is -3 in integer division.
    EXPECT_EQ(bar->value(), -11 / 3) << "11 px starts the drag";
    s.Move(190);
    // 90 px from the press gives -90 / 3 = -30.
    EXPECT_EQ(bar->value(), -30) << "90 px past the start moves the row 30";
    s.now += 500; // a pause before the release: no glide, only the spring back
    s.Release(190);
    QPropertyAnimation* animation = s.widget.ScrollAnimation();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    // The spring back runs for 250 ms from -30 to 0. Jumping the animation to its end must put the
    // bar at 0.
    EXPECT_EQ(animation->duration(), 250);
    EXPECT_EQ(animation->endValue().toInt(), 0);
    EXPECT_EQ(animation->startValue().toInt(), -30);
    animation->setCurrentTime(250);
    EXPECT_EQ(bar->value(), 0);
}

TEST(BatchStrip, FlickGlidesOnlyWhenReleasedSoon)
{
    // The same flick is released once 50 ms and once 101 ms after the last move.
    for (int pause : {50, 101}) {
        SCOPED_TRACE(pause);
        Strip s;
        s.widget.OnRangeChanged(0, 1000);
        QScrollBar* bar = s.widget.horizontalScrollBar();
        bar->setValue(500);
        s.Press(200);
        s.now += 10;
        s.Move(180);
        s.now += 10;
        s.Move(160);
        s.now += 10;
        // Dragging 60 px to the left scrolls the row forward by 60: 500 + 60 = 560, the start of
        // the animation.
        s.Move(140); // 60 px in 30 ms: 2 px/ms to the left
        s.now += pause;
        s.Release(140);
        QPropertyAnimation* animation = s.widget.ScrollAnimation();
        // In both runs the animation starts where the drag left the bar and lasts 500 ms. Only its
        // end depends on the pause.
        EXPECT_EQ(animation->startValue().toInt(), 560);
        EXPECT_EQ(animation->duration(), 500);
        // Up to 100 ms after the last move the flick keeps its speed and glides on; after a longer
        // pause the end equals the start.
        if (pause <= 100)
            EXPECT_EQ(animation->endValue().toInt(), 560 + 250); // 500 * 2 * 0.25
        else
            EXPECT_EQ(animation->endValue().toInt(), 560);
    }
}

TEST(BatchStrip, ClicksAndSelection)
{
    Strip s;
    // The signal carries the previous and the new item id as its first two arguments.
    QSignalSpy changed(&s.widget, &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    s.Click(0); // the only selected, current item
    EXPECT_EQ(changed.count(), 0);

    s.Click(2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 10);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 12);
    EXPECT_EQ(s.Selected(), QList<int>({12}));

    // Shift extends the selection from the current row 2 through row 4 without moving the current
    // row.
    s.Click(4, Qt::ShiftModifier);
    EXPECT_EQ(s.widget.currentRow(), 2);
    EXPECT_EQ(s.Selected(), QList<int>({12, 13, 14}));

    s.Click(2, Qt::ControlModifier); // Ctrl on the current item: nothing
    EXPECT_EQ(s.Selected(), QList<int>({12, 13, 14}));
    // Ctrl toggles row 3 out of the selection. No Ctrl or Shift click changed the current item, so
    // the signal count stays at 1.
    s.Click(3, Qt::ControlModifier);
    EXPECT_EQ(s.Selected(), QList<int>({12, 14}));
    EXPECT_EQ(changed.count(), 1);

    s.widget.SetSelectedStateForAllThumbnails(true);
    EXPECT_EQ(s.Selected().size(), 5);
    s.widget.ClearSelection();
    // ClearSelection keeps the current item, id 12, selected.
    EXPECT_EQ(s.Selected(), QList<int>({12}));

    // Arrow keys step, stopping at the ends.
    QTest::keyClick(&s.widget, Qt::Key_Right);
    QTest::keyClick(&s.widget, Qt::Key_Right);
    QTest::keyClick(&s.widget, Qt::Key_Right);
    // From row 2, three Right presses would reach row 5, but the strip stops at the last row, 4.
    // Up then steps back one row in this horizontal strip.
    EXPECT_EQ(s.widget.currentRow(), 4);
    QTest::keyClick(&s.widget, Qt::Key_Up);
    EXPECT_EQ(s.widget.currentRow(), 3);
}

TEST(BatchStrip, Removal)
{
    Strip s;
    QSignalSpy changed(&s.widget, &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    // The removal takes the current item, id 10, and id 11 with it. The next remaining item, id
    // 12, becomes current and is the only one selected.
    s.widget.filesRemoved({10, 11});
    EXPECT_EQ(s.widget.count(), 3);
    EXPECT_EQ(s.widget.currentRow(), 0);
    EXPECT_EQ(s.widget.ItemId(0), 12);
    EXPECT_EQ(s.Selected(), QList<int>({12}));

    changed.clear();
    // Removing every remaining item emits one change, with both ids given as 0, and leaves nothing
    // to take from the dirty list.
    s.widget.filesRemoved({12, 13, 14});
    EXPECT_EQ(s.widget.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(s.widget.TakeOneDirtyIndex(), -1) << "removed items leave the dirty list";
}

TEST(BatchStrip, RemovingOtherImagesKeepsTheCurrentOneAndTheSelection)
{
    Strip s;
    // Row 2 (id 12) is current, and row 0 (id 10) is added to the selection.
    s.widget.SetCurrentRow(2, QItemSelectionModel::ClearAndSelect, false, false, true);
    s.widget.item(0)->setSelected(true);
    QSignalSpy changed(&s.widget, &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    // Before the current image, after it, and both at once.
    s.widget.filesRemoved({11});
    s.widget.filesRemoved({14});
    s.widget.filesRemoved({10, 13});
    // None of the removals touches the current item, so no signal is emitted. Id 10 went with the
    // last removal, which leaves only 12 selected.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(s.widget.count(), 1);
    EXPECT_EQ(s.widget.ItemId(s.widget.currentRow()), 12);
    EXPECT_EQ(s.Selected(), QList<int>({12}));

    Strip t;
    t.widget.SetCurrentRow(2, QItemSelectionModel::ClearAndSelect, false, false, true);
    t.widget.item(4)->setSelected(true);
    // Removing an item before the current one shifts the rows, yet id 12 stays current and id 14
    // stays selected.
    t.widget.filesRemoved({11});
    EXPECT_EQ(t.widget.ItemId(t.widget.currentRow()), 12);
    EXPECT_EQ(t.Selected(), QList<int>({12, 14}));
}

TEST(BatchStrip, DirtyListNearestFirst)
{
    Strip s(8);
    // Row 4 (id 14) becomes current. The loop then empties whatever the dirty list already holds.
    s.widget.SetCurrentRow(4, QItemSelectionModel::ClearAndSelect, false, false, false);
    while (s.widget.TakeOneDirtyIndex() >= 0) {
    }
    // Seen from row 4, id 11 is three rows away, 16 is two and 13 is one, so they come out as 13,
    // 16, 11. Adding 16 a second time keeps a single entry.
    s.widget.AddOneImageIDToDirtyList(11);
    s.widget.AddOneImageIDToDirtyList(16);
    s.widget.AddOneImageIDToDirtyList(13);
    s.widget.AddOneImageIDToDirtyList(16); // no item twice
    EXPECT_EQ(s.widget.TakeOneDirtyIndex(), 13);
    EXPECT_EQ(s.widget.TakeOneDirtyIndex(), 16);
    EXPECT_EQ(s.widget.TakeOneDirtyIndex(), 11);
    EXPECT_EQ(s.widget.TakeOneDirtyIndex(), -1);

    s.widget.SetSelectedStateForAllThumbnails(false);
    s.widget.item(1)->setSelected(true);
    s.widget.item(5)->setSelected(true);
    std::vector<int> ids{99};
    // The vector ends up holding only the selected ids 11 and 15, so the 99 it held before is
    // gone. Id 15, one row from the current row 4, is taken first.
    s.widget.AddSelectedItemsToDirtyList(ids);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{11, 15}));
    EXPECT_EQ(s.widget.TakeOneDirtyIndex(), 15);
}

// Scrolled away from the current image, the strip renders what it shows first (nearest to the
// current image first), then the rest, nearest first.
TEST(BatchStrip, DirtyListVisibleFirst)
{
    Strip s(12);
    // Row 0 is current. Every item is then marked dirty and the strip is scrolled to its last
    // item, so row 0 is out of view.
    s.widget.SetCurrentRow(0, QItemSelectionModel::ClearAndSelect, false, false, false);
    while (s.widget.TakeOneDirtyIndex() >= 0) {
    }
    s.widget.AddAllItemsToDirtyList();
    s.widget.scrollToItem(s.widget.item(s.widget.count() - 1));
    QCoreApplication::processEvents();
    // The visible rows are found independently of the widget, by intersecting each item's
    // rectangle with the viewport.
    const QRect shown = s.widget.viewport()->rect();
    QList<int> visibleRows;
    for (int row = 0; row < s.widget.count(); ++row)
        if (shown.intersects(s.widget.visualItemRect(s.widget.item(row))))
            visibleRows.append(row);
    ASSERT_FALSE(visibleRows.isEmpty());
    ASSERT_FALSE(visibleRows.contains(0));
    QList<int> taken;
    // The ids start at 10, so id - 10 is the row.
    for (int id = s.widget.TakeOneDirtyIndex(); id >= 0; id = s.widget.TakeOneDirtyIndex())
        taken.append(id - 10);
    QList<int> expected = visibleRows; // ascending: nearest to row 0 first
    // The remaining rows follow in ascending order, which is nearest first when counting from row
    // 0.
    for (int row = 0; row < s.widget.count(); ++row)
        if (!visibleRows.contains(row))
            expected.append(row);
    EXPECT_EQ(taken, expected);
}

TEST(BatchStrip, HeightSettingAndContextMenuMode)
{
    // A stored height of 30 comes back as a preferred height of 50, and the settings hold 50 once
    // the strip is destroyed.
    QSettings().setValue(QStringLiteral("FilterDialog/BatchWidgetHeight"), 30);
    {
        Strip s(0);
        EXPECT_EQ(s.widget.PreferredHeight(), 50);
        EXPECT_EQ(s.widget.sizeHint().height(), 50);
        EXPECT_EQ(s.widget.contextMenuPolicy(), Qt::CustomContextMenu);
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/BatchWidgetHeight")).toInt(), 50);
    QSettings().remove(QStringLiteral("FilterDialog/BatchWidgetHeight"));
    {
        // With launch mode 2 and no stored height, the preferred height is 200 and the context
        // menu is not custom.
        Strip s(0, 2);
        EXPECT_EQ(s.widget.PreferredHeight(), 200);
        EXPECT_NE(s.widget.contextMenuPolicy(), Qt::CustomContextMenu);
    }
}
