// The link against other users and malformed shared files or messages: the per-user folder,
// file and lock checks, another user's attempts (a child that drops to "nobody", where the
// test runs as root), and random slots fed to the application's endpoint.
#include "IpcTestSupport.h"
#include "PluginEndpoint.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/MessageQueue.h"
#include "pluginlink/ipc/ProxyBase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/wait.h>

namespace {

// Used only in branches that run as root, where chown and setuid to this id can succeed; each such
// branch gives ownership back to 0 afterwards.
constexpr uid_t kNobody = 65534;

// Writes the bytes as a whole file, creating or truncating it. The fchmod sets the mode exactly,
// because the mode given to open is reduced by the umask and is ignored when the file already
// exists. A failed assertion here returns only from this helper, so the calling test goes on.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes, mode_t mode = 0600)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::fchmod(fd, mode);
    ::close(fd);
}

// Lays out 32-bit words in host byte order from offset 0 and zero-fills the rest, so totalBytes
// must be at least four per word. Words({8}, 13) gives a size word of 8 followed by nine zero
// bytes. That matches the size-plus-5 length of buffer files, where 1024 gives 1029 in
// TransportTest.
std::vector<unsigned char> Words(std::initializer_list<int32_t> words, size_t totalBytes)
{
    std::vector<unsigned char> bytes(totalBytes, 0);
    size_t at = 0;
    for (int32_t word : words) {
        std::memcpy(bytes.data() + at, &word, 4);
        at += 4;
    }
    return bytes;
}

// True only when openExisting throws InterProcessException. Any other exception passes up to the
// test, and a buffer that opened is destroyed at once.
bool OpenFails(const std::string& name)
{
    try {
        IPCMemoryBuffer buffer(false);
        buffer.openExisting(name);
    } catch (const InterProcessException&) {
        return true;
    }
    return false;
}

} // namespace

TEST(Security, TheFolderIsRefusedWhenItIsOpenToOthersALinkOrAnotherUsers)
{
    PrivateSharedFolder folder;
    const std::string path = folder.folder();
    // Each fault is set up alone and undone before the next, so every throw comes from that one
    // fault. The first fault is a folder readable by others.
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    EXPECT_THROW(IPCGetSharedMemoryDir(), std::runtime_error);
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    EXPECT_NO_THROW(IPCGetSharedMemoryDir());

    // Handing the folder to another user needs root. It is then given back to root, which is the
    // test's own user in this branch.
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        EXPECT_THROW(IPCGetSharedMemoryDir(), std::runtime_error);
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    }

    // A link planted where the folder belongs.
    ASSERT_EQ(::rename(path.c_str(), (path + ".real").c_str()), 0);
    // The real folder keeps its private mode under the '.real' name, so only the link at the
    // expected path is at fault. Both are put back afterwards.
    ASSERT_EQ(::symlink((path + ".real").c_str(), path.c_str()), 0);
    EXPECT_THROW(IPCGetSharedMemoryDir(), std::runtime_error);
    ::unlink(path.c_str());
    ::rename((path + ".real").c_str(), path.c_str());
}

TEST(Security, ThePrivateRuntimeFolderIsPreferredAndAFailureNamesTheFolderInTheWay)
{
    PrivateSharedFolder folder;
    const std::string runtime = folder.base() + "/run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // With a private runtime folder set, the shared folder is made inside it and named after the
    // application id, with mode 0700.
    const std::string inRuntime = runtime + "/" + kIPCApplicationId;
    EXPECT_EQ(IPCGetSharedMemoryDir(), inRuntime);
    struct stat info = {};
    ASSERT_EQ(::lstat(inRuntime.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // A runtime folder open to others, or a relative one, is not used: the temporary folder is.
    const std::string inTemporary = folder.base() + "/" + kIPCApplicationId + "-" + std::to_string(::getuid());
    // Opening the runtime folder to others sends the lookup to the fallback: the application id,
    // '-' and the user id under the base folder.
    ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
    EXPECT_EQ(IPCGetSharedMemoryDir(), inTemporary);
    ::setenv("XDG_RUNTIME_DIR", "run", 1);
    EXPECT_EQ(IPCGetSharedMemoryDir(), inTemporary);

    // Something in the way of the folder: the failure says which and why.
    ::unsetenv("XDG_RUNTIME_DIR");
    // The fallback folder made by the calls above is removed so that a plain file can take its
    // place.
    std::filesystem::remove_all(inTemporary);
    { std::ofstream planted(inTemporary); }
    // The message must give both the general failure and the path with its reason.
    try {
        IPCGetSharedMemoryDir();
        ADD_FAILURE() << "a file in the folder's place was accepted";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("Cannot create directory for shared memory file."), std::string::npos) << text;
        EXPECT_NE(text.find(inTemporary + " is in the way: not a folder"), std::string::npos) << text;
    }
    ::unlink(inTemporary.c_str());
}

TEST(Security, SharedFilesAreRefusedForModeOwnerLinksAndLyingSizes)
{
    PrivateSharedFolder folder;
    const std::string dir = folder.folder();
    // A 13-byte file whose size word says 8, with owner-only mode, is accepted. Each later case
    // differs from it in one respect.
    WriteBytes(dir + "/good", Words({8}, 13));
    EXPECT_FALSE(OpenFails("good"));

    WriteBytes(dir + "/open", Words({8}, 13), 0644);
    EXPECT_TRUE(OpenFails("open"));
    ASSERT_EQ(::symlink((dir + "/good").c_str(), (dir + "/link").c_str()), 0);
    EXPECT_TRUE(OpenFails("link"));
    // A second name for a file: writing through it would write into the other file.
    WriteBytes(dir + "/private", Words({8}, 13));
    // Once the file has a second name, both names are refused, so the refusal follows the file and
    // not the name used.
    ASSERT_EQ(::link((dir + "/private").c_str(), (dir + "/hardlink").c_str()), 0);
    EXPECT_TRUE(OpenFails("hardlink"));
    EXPECT_TRUE(OpenFails("private")) << "either name of the pair";
    if (::getuid() == 0) {
        WriteBytes(dir + "/theirs", Words({8}, 13));
        ASSERT_EQ(::chown((dir + "/theirs").c_str(), kNobody, kNobody), 0);
        EXPECT_TRUE(OpenFails("theirs"));
    }
    // Two bytes cannot hold even the 4-byte size word.
    WriteBytes(dir + "/short", {1, 2});
    EXPECT_TRUE(OpenFails("short"));
    // A size word of 1 << 20 in a 64-byte file is refused at open, and so is a negative one below.
    WriteBytes(dir + "/past", Words({1 << 20}, 64));
    EXPECT_TRUE(OpenFails("past")) << "a size word past the end would fault later, not now";
    WriteBytes(dir + "/negative", Words({-8}, 64));
    EXPECT_TRUE(OpenFails("negative"));
    // A name that leads out of the folder and a name that does not exist both fail the same way.
    EXPECT_TRUE(OpenFails("../escape"));
    EXPECT_TRUE(OpenFails("missing"));

    IPCMemoryBuffer small(false);
    // The second argument is the least size the opener accepts, and 9 is more than the 8 the file
    // claims.
    EXPECT_THROW(small.openExisting("good", 9), InterProcessException) << "smaller than the opener needs";
}

TEST(Security, AQueueWithABadHeaderIsRefusedBeforeUse)
{
    PrivateSharedFolder folder;
    struct Case {
        const char* why;
        std::vector<unsigned char> bytes;
    };
    // Header words 0 to 3 are payload size, slot count, slot size and read index, and each file is
    // the payload size plus 5 bytes. The zero-slot case is a 12-byte payload that holds only the
    // header.
    const std::vector<Case> cases = {
        {"slot count does not match the payload", Words({7732, 11, 768, 0}, 7737)},
        {"read index past the slots", Words({7732, 10, 768, 10}, 7737)},
        {"negative read index", Words({7732, 10, 768, -1}, 7737)},
        {"payload past the end of the file", Words({7732, 10, 768, 0}, 100)},
        {"zero slots", Words({12, 0, 768, 0}, 17)},
    };
    for (const Case& c : cases) {
        const std::string name = UniqueName("bad");
        // Companions made by a real queue, then its file replaced by the bad one.
        MessageQueue real(Create_Only(), name, 10, 768);
        // The real queue stays alive through the open, so its companion files exist and only the
        // queue file is at fault.
        WriteBytes(folder.folder() + "/" + name, c.bytes);
        EXPECT_THROW(MessageQueue(Open_Only(), name), InterProcessException) << c.why;
    }
}

TEST(Security, QueueLocksAreOpenedOnlyWhenTheyAreOursAndPrivate)
{
    PrivateSharedFolder folder;
    const std::string name = UniqueName("lock");
    NamedMutex created(Create_Only(), name);
    const std::string file = created.path();
    struct stat info = {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(file, folder.folder() + "/" + name);
    EXPECT_NO_THROW(NamedMutex(Open_Only(), name));
    // A name with a slash is refused at creation, not only at open.
    EXPECT_THROW(NamedMutex(Create_Only(), "a/b"), InterProcessException);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    EXPECT_THROW(NamedMutex(Open_Only(), name), InterProcessException);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
        EXPECT_THROW(NamedMutex(Open_Only(), name), InterProcessException);
        ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    }
    // A file of another size is no lock.
    IPCMemoryBuffer other(UniqueName("notalock"), std::string(), 8, false);
    // A private 8-byte buffer file under an existing name is refused as a lock.
    EXPECT_THROW(NamedMutex(Open_Only(), other.fileName()), InterProcessException);
}

TEST(Security, AnotherUserCannotOpenTheQueues)
{
    // Only root can setuid to another user, so the test is skipped otherwise.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // A shared temporary folder like /tmp, so the other user can make a folder of its own there.
    PrivateSharedFolder folder(01777);
    const std::string base = UniqueName("u");
    PluginEndpoint endpoint(base, static_cast<int>(::getpid()));
    const std::string request = endpoint.requestQueueName(::getpid());
    const std::string queueFile = endpoint.ownChannel()->requestQueue().filePath();
    const std::string lockFile = endpoint.ownChannel()->requestQueue().mutexPath();
    const std::string ourFolder = folder.folder();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is dropped first, because after setuid the process could no longer change it.
        // Exit code 10 marks a failed drop.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        // Each access that succeeds sets one bit, so exit code 0 means all four were refused.
        // _exit ends the child without running destructors or exit handlers.
        int reached = 0;
        try {
            MessageQueue queue(Open_Only(), request);
            reached |= 1;
        } catch (...) {
        }
        if (::open(queueFile.c_str(), O_RDWR) >= 0)
            reached |= 2;
        if (::open(lockFile.c_str(), O_RDWR) >= 0)
            reached |= 4;
        // Its own folder is not ours.
        try {
            // This lookup runs as nobody, so it gets a folder keyed to that user. A throw counts
            // as refused too.
            if (IPCGetSharedMemoryDir() == ourFolder)
                reached |= 8;
        } catch (...) {
        }
        ::_exit(reached);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 queue opened, 2 file opened, 4 lock opened, 8 same folder, 10 no drop";
    std::error_code ignored;
    // The child's lookup may have made nobody's fallback folder under the shared base. It is
    // removed here, and a failed removal is ignored.
    std::filesystem::remove_all(folder.base() + "/" + kIPCApplicationId + "-" + std::to_string(kNobody), ignored);
}

TEST(Security, RandomSlotsFedToTheApplicationsEndpointAreRejectedWithoutACrash)
{
    PrivateSharedFolder folder;
    const std::string base = UniqueName("z");
    // The plugin and application sides share the base name and pid. attach then joins the plugin
    // to the application's process.
    PluginEndpoint plugin(base, static_cast<int>(::getppid()));
    ClientProxy application(base, static_cast<int>(::getppid()));
    plugin.attach(application.processId());
    // The seed is fixed, so every run feeds the same 2000 slots.
    std::mt19937 random(1234);
    int refused = 0, pings = 0;
    for (int i = 0; i < 2000; ++i) {
        unsigned char slot[768];
        for (unsigned char& byte : slot)
            byte = static_cast<unsigned char>(random());
        // random() % 48 is 0..47, so the selector at the start of the slot is -4..43, negative
        // values included.
        int32_t selector = static_cast<int32_t>(random() % 48) - 4;
        std::memcpy(slot, &selector, 4);
        // Each slot is a full 768 bytes, and the send may wait up to 10 ms.
        ASSERT_TRUE(plugin.ownChannel()->timedSendRequest(slot, 768, 10));
        try {
            // The timeout is 0. A normal return counts as handled and any std::exception as
            // refused; a crash or any other exception ends the test.
            application.processIncomingRequest(0);
            ++pings;
        } catch (const std::exception&) {
            ++refused;
        }
        // Drain ping replies so the response queue never fills.
        unsigned char reply[768];
        size_t size = 0;
        // With timeout 0 this returns false as soon as the response queue is empty, which ends the
        // loop.
        while (plugin.ownChannel()->timedReceiveResponse(reply, 768, size, 0)) {
        }
    }
    // Every slot was either handled or refused, and at least one random selector was accepted.
    EXPECT_EQ(refused + pings, 2000);
    EXPECT_GT(pings, 0);
}
