/*
 * Tests ComboBox, which remembers the last index it accepted and reports accepted changes through
 * sanitizedCurrentIndexChanged, and ComboNoWheel, a ComboBox that lets wheel events pass. When the
 * box falls to no current entry, it sets the remembered index back. Changes made while signals are
 * blocked do not enter that memory. A fresh box with nothing remembered stays empty and emits
 * nothing.
 */
#include "controls/ComboBox.h"

#include <QApplication>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Records what the box accepted.
struct Sanitized
{
    explicit Sanitized(ComboBox* box)
    {
        // Each accepted index is appended in the order the box reports it.
        QObject::connect(box, &ComboBox::sanitizedCurrentIndexChanged, [this](int i) { seen.append(i); });
    }
    QList<int> seen;
};

ComboBox* Filled(ComboBox* box)
{
    box->addItems({"a", "b", "c"});
    return box;
}

TEST(ComboBoxTest, LosingTheCurrentEntryRestoresTheLastOneFirst)
{
    ComboBox box;
    Filled(&box);
    box.setCurrentIndex(2);
    QList<int> seenLater;
    QObject::connect(&box, &QComboBox::currentIndexChanged, [&](int i) { seenLater.append(i); });
    Sanitized sanitized(&box);
    // Index -1 means no current entry; the box has remembered 2 and sets it back.
    box.setCurrentIndex(-1);
    EXPECT_EQ(box.currentIndex(), 2);
    EXPECT_EQ(sanitized.seen, QList<int>({2}));
    EXPECT_EQ(seenLater, QList<int>({2, -1}));  // the restoring index arrives before the -1
}

TEST(ComboBoxTest, FreshBoxStaysEmptyWithoutASignal)
{
    ComboBox box;
    Sanitized sanitized(&box);
    box.setCurrentIndex(-1);
    EXPECT_EQ(box.currentIndex(), -1);
    // With no remembered index there is nothing to restore, so no sanitized signal is emitted.
    EXPECT_EQ(sanitized.seen.size(), 0);
    EXPECT_EQ(box.LastIndex(), -1);
}

TEST(ComboBoxTest, BlockedChangesBypassTheMemory)
{
    ComboBox box;
    Filled(&box);  // the first entry becomes current and is accepted
    box.setCurrentIndex(1);
    Sanitized sanitized(&box);
    box.blockSignals(true);
    box.setCurrentIndex(2);
    box.blockSignals(false);
    EXPECT_EQ(sanitized.seen.size(), 0);
    EXPECT_EQ(box.LastIndex(), 1);
    // Clearing removes every entry, so no index can be restored and the box stays at -1.
    box.clear();  // no current entry; the remembered one no longer exists either
    EXPECT_EQ(box.currentIndex(), -1);
}

TEST(ComboBoxTest, NoWheelLeavesTheEntryAndTheEvent)
{
    ComboNoWheel box;
    Filled(&box);
    box.setCurrentIndex(1);
    EXPECT_STREQ(box.metaObject()->className(), "ComboNoWheel");
    EXPECT_NE(qobject_cast<ComboBox*>(&box), nullptr);
    // A delta of -120 is one downward wheel notch, which a plain QComboBox would turn into a
    // change of entry.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Accepting first means the later check shows that the box itself marked the event ignored.
    wheel.accept();
    QApplication::sendEvent(&box, &wheel);
    EXPECT_FALSE(wheel.isAccepted());  // Qt passes it on to the page
    EXPECT_EQ(box.currentIndex(), 1);
}

}  // namespace
