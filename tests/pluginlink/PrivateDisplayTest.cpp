// The private display of the tests that need a real one: what it hands over is a display of its
// own server that accepts a connection, a start that is not one is tried again with its reason
// kept, and a display gone before its test ended fails the test and says how its server ended.
#include "support/PrivateDisplay.h"

#include <gtest/gtest-spi.h>

#include <filesystem>
#include <fstream>

namespace {

class PrivateDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (FindProgram("Xvfb").empty())
            GTEST_SKIP() << "Xvfb is not installed";
        char pattern[] = "/tmp/lumi-display-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        s_folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }

    // A stand-in for Xvfb: a shell script given "-displayfd N …" that runs body.
    static std::string FakeXvfb(const std::string& body)
    {
        const std::string path = s_folder + "/fake-xvfb";
        std::ofstream(path) << "#!/bin/sh\nfd=$2\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // Starts a display, kills its server, and waits for the fixture to see that end.
    static void KillTheServerOfADisplay(std::string* report)
    {
        PrivateDisplay display(FindProgram("Xvfb"), s_folder);
        ASSERT_FALSE(display.name().empty()) << display;
        ASSERT_EQ(::kill(display.pid(), SIGKILL), 0);
        for (int i = 0; i < 3000 && report->find("killed") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            *report = display.Report();
        }
    }

    static std::string s_folder;
};

std::string PrivateDisplayTest::s_folder;

TEST_F(PrivateDisplayTest, AServerKilledAfterItsNumberFailsTheTestAndNamesItsEnd)
{
    std::string report;
    EXPECT_NONFATAL_FAILURE(KillTheServerOfADisplay(&report), "was gone before its test ended");
    EXPECT_NE(report.find("the server was killed by signal 9 (Killed)"), std::string::npos) << report;
    EXPECT_NE(report.find("--- its error output (" + s_folder + "/xvfb-1.log) ---"), std::string::npos) << report;
}

TEST_F(PrivateDisplayTest, ADisplayHandedOverIsItsOwnServersAndEndsWithIt)
{
    pid_t server = -1;
    {
        PrivateDisplay display(FindProgram("Xvfb"), s_folder);
        ASSERT_FALSE(display.name().empty()) << display;
        server = display.pid();
        EXPECT_NE(display.Report().find("the display " + display.name() + " (Xvfb pid " + std::to_string(server) +
                                        "): the server is still running"),
                  std::string::npos)
            << display;
    }
    EXPECT_EQ(::kill(server, 0), -1) << "the server ended and was reaped with the display";
}

// A program that starts while another client of the display ends is not dropped: clients that
// come and go side by side (as xdotool's runs do beside a starting host) are each accepted. An X
// server that resets when its last client leaves drops some of these.
TEST_F(PrivateDisplayTest, ClientsThatComeAndGoSideBySideAreEachAccepted)
{
    const PrivateDisplay display(FindProgram("Xvfb"), s_folder);
    ASSERT_FALSE(display.name().empty()) << display;
    const int number = std::stoi(display.name().substr(1));
    constexpr int kClients = 4, kConnections = 200;
    std::vector<std::string> refusals[kClients];
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < kConnections; ++i)
                if (std::string why; !XConnectionAccepted(number, display.pid(), PrivateDisplay::kStartSeconds, why))
                    refusals[c].push_back(why);
        });
    for (std::thread& client : clients)
        client.join();
    for (int c = 0; c < kClients; ++c)
        EXPECT_TRUE(refusals[c].empty()) << refusals[c].size() << " of " << kConnections << " refused, the first: "
                                         << (refusals[c].empty() ? "" : refusals[c].front()) << "\n"
                                         << display;
}

// Starts that give no usable display: each is tried kStarts times, ended, and reported with its
// reason, its state and its error output; no name is handed over.
TEST_F(PrivateDisplayTest, UnusableStartsAreTriedAgainAndSayWhy)
{
    std::filesystem::create_directory(s_folder + "/other");
    PrivateDisplay other(FindProgram("Xvfb"), s_folder + "/other");
    ASSERT_FALSE(other.name().empty()) << other;
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ends before its number", "echo 'fatal: no screens' >&2; exit 3",
         {"Xvfb closed its report after \"\"", "the server exited with status 3", "fatal: no screens"}},
        {"a number without its newline (read short)", "printf 1 >&$fd; exit 0",
         {"Xvfb closed its report after \"1\"", "the server exited with status 0"}},
        {"not a number", "echo ':x' >&$fd; exec sleep 60",
         {"Xvfb reported \":x\n\", not a display number", "(ended now)"}},
        {"the number of another server's display", "echo " + other.name().substr(1) + " >&$fd; exec sleep 60",
         {"belongs to pid " + std::to_string(other.pid()) + ", not to this Xvfb",
          "the server is still running (ended now)"}},
        {"a number nobody listens on", "echo 65000 >&$fd; exec sleep 60",
         {"the display :65000 took no connection (@/tmp/.X11-unix/X65000: Connection refused; "}},
    };
    for (const Case& c : cases) {
        const PrivateDisplay display(FakeXvfb(c.script), s_folder);
        EXPECT_TRUE(display.name().empty()) << c.what;
        const std::string report = display.Report();
        EXPECT_NE(report.find("no display could be had in 3 starts"), std::string::npos) << c.what << "\n" << report;
        for (int start = 1; start <= PrivateDisplay::kStarts; ++start)
            EXPECT_NE(report.find("failed start " + std::to_string(start) + ": "), std::string::npos)
                << c.what << "\n" << report;
        for (const std::string& expected : c.expected)
            EXPECT_NE(report.find(expected), std::string::npos) << c.what << ": " << expected << "\n" << report;
    }
}

} // namespace
