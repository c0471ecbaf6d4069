// Which program the plug-in starts as its server: LUMIVANE_SERVER, else the record its
// installation put beside the plug-in, else the configured prefix's program; and the alert
// when that program cannot be started.
#include "LinkTestSupport.h"

#include "photoshop/filter/FilterGlobals.h"
#include "photoshop/filter/ServerProxy.h"
#include "platform/hostapi/PluginServices.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Clears the server variable for one scope and puts the earlier value back at the end, so the
// program chosen below comes from the record or the configuration and not from the caller's
// environment.
struct NoServerVariable {
    NoServerVariable()
    {
        if (const char* old = std::getenv(kServerProgramVariable))
            saved = old;
        ::unsetenv(kServerProgramVariable);
    }
    ~NoServerVariable()
    {
        // An earlier empty value is not restored, so the variable then stays unset.
        if (!saved.empty())
            ::setenv(kServerProgramVariable, saved.c_str(), 1);
    }
    std::string saved;
};

// The mode is set after writing, so the file gets exactly these bits whatever the process's umask
// made of it on creation.
void Write(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644))
{
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

} // namespace

TEST(ServerProgram, TheRecordBesideThePlugInNamesItsInstallationsProgram)
{
    NoServerVariable clean;
    // The folder is named after the process id so that parallel runs do not share it, and it is
    // removed first in case an earlier run left it behind.
    const fs::path root = fs::temp_directory_path() / ("server-program-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "plugins");
    const std::string program = (root / "bin" / "lumivane5").string();
    Write(program, "#!/bin/sh\n", fs::perms(0755));
    const std::string plugIn = (root / "plugins" / "LumivaneFilter.so").string();
    Write(plugIn, "so");
    const fs::path record = root / "plugins" / kServerRecordName;

    std::string problem;
    // An empty plug-in path has no record beside it, so this is the configured program that the
    // record-less and refused cases must fall back to.
    const std::string configured = ServerProxy::ServerProgramFor(std::string(), problem);

    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string expected; // empty: the configured program
        const char* problem;  // nullptr: whatever the configured program's state is
        const char* refused = ""; // why the record was refused (after its name)
    };
    const Case cases[] = {
        {"no record: the configured program", [&] {}, std::string(), nullptr},
        {"the recorded program", [&] { Write(record, program + "\n"); }, program, ""},
        {"only the first line counts", [&] { Write(record, program + "\nsomething else\n"); }, program, ""},
        {"a recorded program that is gone is not replaced by another", [&] { Write(record, program + ".gone\n"); },
         program + ".gone", "not found"},
        {"a relative path is no program", [&] { Write(record, "bin/lumivane5\n"); }, "bin/lumivane5", "not an absolute path"},
        {"a link is not followed", [&] {
             // The link's target holds a valid record, so only the refusal of links can explain
             // the fallback.
             Write(root / "elsewhere", program + "\n");
             fs::create_symlink(root / "elsewhere", record);
         }, std::string(), nullptr, "a symbolic link, which is not followed"},
        {"a folder is no record", [&] { fs::create_directory(record); }, std::string(), nullptr, "not a regular file"},
        {"an empty record is refused", [&] { Write(record, ""); }, std::string(), nullptr, "empty"},
    };
    for (const Case& c : cases) {
        // Each case starts without a record, and remove_all takes away a folder or the link itself
        // rather than its target.
        fs::remove_all(record);
        c.prepare();
        std::string refused;
        const std::string chosen = ServerProxy::ServerProgramFor(plugIn, problem, &refused);
        // An empty expected value stands for the configured fallback.
        EXPECT_EQ(chosen, c.expected.empty() ? configured : c.expected) << c.what;
        if (c.problem)
            EXPECT_EQ(problem, c.problem) << c.what;
        // The refusal names the record, for the alert when the configured program fails too.
        EXPECT_EQ(refused, *c.refused ? record.string() + ": " + c.refused : std::string()) << c.what;
    }

    // A record that someone other than the plug-in's owner wrote is not trusted.
    if (::geteuid() == 0) {
        fs::remove_all(record);
        Write(record, program + "\n");
        // This needs root and gives the record an owner other than the process's own.
        ASSERT_EQ(::chown(record.c_str(), 4321, 4321), 0);
        std::string refused;
        // A refused record yields an empty program, and the reason goes into refused.
        EXPECT_EQ(ServerProxy::RecordedServerProgram(plugIn, refused), "");
        EXPECT_NE(refused.find("owner"), std::string::npos) << refused;
    }

    // LUMIVANE_SERVER still decides first.
    fs::remove_all(record);
    // A valid record is present, so the variable wins over a record that would otherwise be taken.
    Write(record, program + "\n");
    ::setenv(kServerProgramVariable, "/usr/bin/env", 1);
    EXPECT_EQ(ServerProxy::ServerProgramFor(plugIn, problem), "/usr/bin/env");
    ::unsetenv(kServerProgramVariable);
    // The whole temporary tree, with program, plug-in and record, goes at the end.
    fs::remove_all(root);
}

TEST(ServerProgram, AProgramThatCannotBeStartedIsAnAlert)
{
    struct Alerts {
        std::vector<std::string> shown;
        static void Show(void* context, const char* title, const char* text)
        {
            static_cast<Alerts*>(context)->shown.push_back(std::string(title) + ": " + text);
        }
    } alerts;
    // Value-initialised so that hooks left unset are null; the hooks are process-wide, hence the
    // reset once the run is done.
    LumiPluginServiceHooks hooks{};
    hooks.context = &alerts;
    hooks.showAlert = &Alerts::Show;
    LumiPlugin_SetServiceHooks(&hooks);
    PrivateSharedFolder folder;
    {
        // Points the server program at a path that does not exist, for this scope only.
        ServerEnvironment environment("/nonexistent/bin/lumivane5");
        FilterGlobals globals;
        // Starting the server fails, so connect throws after showing exactly one alert.
        EXPECT_THROW(globals.connect(), std::runtime_error);
    }
    LumiPlugin_SetServiceHooks(nullptr);
    ASSERT_EQ(alerts.shown.size(), 1u);
    // The alert text carries the path and the same reason ServerProgramFor reports for a missing
    // program.
    EXPECT_EQ(alerts.shown[0], "Error: Unable to launch server. /nonexistent/bin/lumivane5: not found.");
}
