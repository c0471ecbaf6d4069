#pragma once
// Waits for a condition while the event loop turns (replies, timers), for gtest: the QTRY_*
// macros of QtTest report to a QtTest run, which these tests are not.
#include <QTest>

#define LUMI_EXPECT_SOON(condition) EXPECT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 10000)) << #condition
#define LUMI_ASSERT_SOON(condition) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 10000)) << #condition
