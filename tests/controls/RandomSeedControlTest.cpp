/*
 * Tests RandomSeedControl through FakeFilterWindow. The field takes 1 to 9999 in at most four
 * characters. Each button press draws a seed and reports it with one undo step. A push fills the
 * field without reporting, and typed text commits only when focus leaves. Invalid text brings back
 * the last seed, and a typed seed equal to the filter object's current seed is not reported.
 */
#include "controls/RandomSeedControl.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"

#include <QFontMetrics>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct SeedFixture : ::testing::Test
{
    FakeFilterWindow window;
    RandomSeedControl* seed = new RandomSeedControl(Keys::RndS);
    // A second focusable widget, so Leave can move focus out of the field and trigger the commit.
    QLineEdit* other = new QLineEdit;

    SeedFixture()
    {
        window.Register(seed);
        window.layout()->addWidget(other);
        ShowActive(window);
    }
    void Type(const QString& text)
    {
        seed->SeedEdit()->setFocus();
        // Selects the whole field so the typed keys replace the current seed instead of appending
        // to it.
        seed->SeedEdit()->selectAll();
        QTest::keyClicks(seed->SeedEdit(), text);
    }
    void Leave()
    {
        other->setFocus();
        QApplication::processEvents();
    }
};

TEST_F(SeedFixture, FieldTakesFourDigitsOfOneTo9999)
{
    const auto* v = qobject_cast<const QIntValidator*>(seed->SeedEdit()->validator());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->bottom(), 1);
    EXPECT_EQ(v->top(), 9999);
    EXPECT_EQ(seed->SeedEdit()->maxLength(), 4);
    // The field is sized to the width of "999900" in its own font, not to the four characters it
    // accepts.
    EXPECT_EQ(seed->SeedEdit()->width(),
              QFontMetrics(seed->SeedEdit()->font()).size(Qt::TextSingleLine, "999900").width());
    EXPECT_EQ(seed->Button()->text(), "Random Seed");
    EXPECT_EQ(seed->toolTip(), "Controls the random aspect of the filter");
}

TEST_F(SeedFixture, EveryPressReportsADrawnSeedAndOneStep)
{
    QSignalSpy values(seed, &ParameterControl::ValueChanged);
    QSignalSpy steps(seed, SIGNAL(AddUndoStep()));
    // Over 200 presses, every drawn seed must fall in 1 to 9998 even though the field accepts
    // 9999, and each press must add one step.
    for (int i = 0; i < 200; ++i)
        seed->Button()->click();
    ASSERT_EQ(values.count(), 200);
    EXPECT_EQ(steps.count(), 200);
    for (const auto& call : values) {
        const int s = call[1].toInt();
        EXPECT_GE(s, 1);
        EXPECT_LE(s, 9998);
    }
    EXPECT_EQ(seed->SeedEdit()->text(), QString::number(values.last()[1].toInt()));
    // By keyboard: the button takes focus and Space presses it.
    seed->Button()->setFocus();
    QTest::keyClick(seed->Button(), Qt::Key_Space);
    EXPECT_EQ(values.count(), 201);
}

TEST_F(SeedFixture, PushIsSilentAndReturnDoesNotCommit)
{
    window.Push({{Keys::RndS, 42}});
    EXPECT_EQ(seed->SeedEdit()->text(), "42");
    Type("1234");
    // Return does not commit; only the focus change in Leave does.
    QTest::keyClick(seed->SeedEdit(), Qt::Key_Return);
    EXPECT_TRUE(window.reports.isEmpty());
    Leave();
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second, QVariant(1234));
    EXPECT_EQ(window.undoSteps.size(), 1);
}

TEST_F(SeedFixture, BadTextRestoresTheLastSeedSilently)
{
    window.Push({{Keys::RndS, 42}});
    Type("0");
    Leave();
    EXPECT_EQ(seed->SeedEdit()->text(), "42");
    Type("");
    // The field is cleared as well, so an empty field is also restored to 42 without a report.
    seed->SeedEdit()->clear();
    Leave();
    EXPECT_EQ(seed->SeedEdit()->text(), "42");
    EXPECT_TRUE(window.reports.isEmpty());
}

TEST_F(SeedFixture, TypedSeedCommitsOnlyWhenItDiffersFromTheFilterObjects)
{
    // The typed seed is compared with the seed this filter object holds, not with the pushed 5.
    // Typing 77 equals it and reports nothing; typing 78 differs and is reported.
    GeneralFilter filter(nullptr, 0);
    filter.CurrentParameters().SetParameter(Keys::RndS, 77);
    window.Push({{Keys::RndS, 5}});  // the field may show another seed than the filter holds
    Type("77");
    Leave();
    EXPECT_TRUE(window.reports.isEmpty());
    Type("78");
    Leave();
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second, QVariant(78));
    EXPECT_EQ(seed->CurrentSeed(), 78);
}

}  // namespace
