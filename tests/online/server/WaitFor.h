#pragma once
// Waits for a condition while the event loop turns (replies, timers), for gtest: the QTRY_*
// macros of QtTest report to a QtTest run, which these tests are not.
#include <QTest>

// How long a condition may take to come true. Generous: on a loaded machine (the whole suite in
// parallel beside other builds) every hand-over between the test's thread, the network thread and
// the render threads waits for its turn, and a three-image render-and-upload run took over 13 s
// there. Only a wait that fails takes this long.
inline constexpr int kSoonMs = 60000;

#define LUMI_EXPECT_SOON(condition) EXPECT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, kSoonMs)) << #condition
#define LUMI_ASSERT_SOON(condition) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, kSoonMs)) << #condition
