/*
 * Tests the small Qt-side helpers. These cover thread-safe console lines, a millisecond timer with
 * an injectable clock, localised string lookup from .strings files under the AppData search path,
 * and conversions between the project's geometry types and Qt's. The tests that change global
 * state put it back afterwards: captured stderr, the default locale and the AppData search paths.
 */
#include "imaging/qt/Console.h"
#include "imaging/qt/GeometryConversions.h"
#include "imaging/qt/StringResource.h"
#include "imaging/qt/TWTimer.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Console, OneLinePerCallFromAnyThread)
{
    testing::internal::CaptureStderr();
    TW_WriteToConsole("plain");
    TW_WriteToConsole(std::string("std"));
    TW_WriteToConsole(QString::fromUtf8("Qt \u00e9t\u00e9")); // non-ASCII text is kept
    // A null C string writes nothing, not even a newline, as the captured text shows.
    TW_WriteToConsole(static_cast<const char*>(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain\nstd\nQt \u00e9t\u00e9\n");

    testing::internal::CaptureStderr();
    // Four threads each write 200 lines of 40 x's. The output must be exactly 800 whole lines, so
    // each call writes its text and newline without interleaving.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                TW_WriteToConsole(std::string(40, 'x'));
        });
    for (auto& t : threads)
        t.join();
    const std::string out = testing::internal::GetCapturedStderr();
    const std::string line = std::string(40, 'x') + "\n";
    ASSERT_EQ(out.size(), 800 * line.size());
    for (size_t i = 0; i < out.size(); i += line.size())
        ASSERT_EQ(out.compare(i, line.size(), line), 0) << "interleaved at " << i;
}

namespace {
std::uint64_t s_now = 0;
// The fake clock is read through a function pointer. Its ticks are microseconds to the timer,
// since 5000 ticks count as 5 ms.
std::uint64_t fakeClock() { return s_now; }
} // namespace

TEST(TWTimerTest, AccumulatesRestartsAndResets)
{
    s_now = 1000000;
    TWTimer t(&fakeClock);
    EXPECT_EQ(t.TimeElapsed(), 0u);
    t.Start();
    s_now += 5000;
    t.Stop();
    t.Start();
    s_now += 3000;
    t.Stop();
    // Time is summed only while running: 5 ms plus 3 ms.
    EXPECT_EQ(t.TimeElapsed(), 8u);
    t.Stop(); // a second Stop adds nothing
    s_now += 7000;
    EXPECT_EQ(t.TimeElapsed(), 8u);

    TWTimer r(&fakeClock);
    r.Start();
    s_now += 5000;
    r.Start(); // running: restarts from 0
    s_now += 2999;
    EXPECT_EQ(r.TimeElapsed(), 2u); // truncated milliseconds
    r.Reset();
    s_now += 1000;
    EXPECT_EQ(r.TimeElapsed(), 1u);
    EXPECT_TRUE(r.IsRunning());

    TWTimer never(&fakeClock);
    // Stop on a timer that was never started counts nothing.
    never.Stop(); // never started: nothing counted
    EXPECT_EQ(never.TimeElapsed(), 0u);

    TWTimer real;
    real.Start();
    // The default-constructed timer uses the real clock. The bound only checks that the value is
    // sane.
    EXPECT_LT(real.TimeElapsed(), 1000000u);
}

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, because the locale subfolders do not exist in a fresh
    // temporary directory.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(StringResource, LocalisedLookupWithFallbacks)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString comp = root.path() + "/Strings/com.tesselwick.filter";
    // The base table has block and line comments and an entry with an escaped quote and \n. The
    // entry must come back unescaped.
    writeFile(comp + "/Localizable.strings",
              "/* base table */\n\"string_1\" = \"Base one\";\n\"string_2\" = \"Base two\";\n"
              "// comment\n\"string_4\"=\"Quote \\\" and\\nline\";\n");
    writeFile(comp + "/de-de/Localizable.strings", "\"string_1\" = \"Eins \xc3\xbc\";\n");
    writeFile(comp + "/en-us/Localizable.strings", "\"string_2\" = \"US two\";\n\"string_3\" = \"US three\";\n");
    const QStringList oldPaths = QDir::searchPaths("AppData");
    QDir::setSearchPaths("AppData", {root.path()});
    // The default locale selects the de-de folder first. Both it and the search path are reset at
    // the end.
    QLocale::setDefault(QLocale("de_DE"));

    EXPECT_EQ(GetStringResource(1, "com.tesselwick.filter"), "Eins \xc3\xbc"); // user's locale
    EXPECT_EQ(GetStringResource(2, "com.tesselwick.filter"), "US two");        // en-us fallback
    EXPECT_EQ(GetStringResource(3, "com.tesselwick.filter"), "US three");
    EXPECT_EQ(GetStringResource(4, "com.tesselwick.filter"), "Quote \" and\nline"); // base table
    // An id missing from every table gives "can't find". An unknown component, a path or null
    // gives "string not found".
    EXPECT_EQ(GetStringResource(5, "com.tesselwick.filter"), "can't find");
    EXPECT_EQ(GetStringResource(1, "com.tesselwick.other"), "string not found");
    EXPECT_EQ(GetStringResource(1, "../Strings/com.tesselwick.filter"), "string not found");
    EXPECT_EQ(GetStringResource(1, ".."), "string not found");
    EXPECT_EQ(GetStringResource(1, nullptr), "string not found");

    QLocale::setDefault(QLocale::c());
    QDir::setSearchPaths("AppData", oldPaths);
}

TEST(GeometryConversions, CoordinatesAreKeptNotSizes)
{
    // QRect(0, 0, 10, 10) has right edge 9. The conversion keeps edge coordinates, so corners
    // round-trip while widths differ by one.
    const IntRect r = toIntRect(QRect(0, 0, 10, 10));
    EXPECT_EQ(r, IntRect(0, 0, 9, 9));
    const QRect q = toQRect(IntRect(0, 0, 10, 10));
    EXPECT_EQ(q.width(), 11);
    EXPECT_EQ(q.right(), 10);
    EXPECT_EQ(toIntRect(toQRect(IntRect(-3, 4, 7, 20))), IntRect(-3, 4, 7, 20));
    EXPECT_EQ(toIntVector2(QPoint(-2, 5)), Vector2<int>(-2, 5));
    EXPECT_EQ(toDoubleVector2(QPointF(0.25, -1.5)), Vector2<double>(0.25, -1.5));
    EXPECT_EQ(toQPointF(Vector2<double>(0.1, 2)), QPointF(0.1, 2));
    // A float vector is widened to double, so 0.1f arrives as its float value and not as 0.1.
    EXPECT_EQ(toQPointF(Vector2<float>(0.1f, 2.f)).x(), static_cast<double>(0.1f));
}
