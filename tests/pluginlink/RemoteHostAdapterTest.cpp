// The render server's adapter against a scripted plug-in in the same process: records and their
// defaults, the request handlers, progress and abort, the detach deadline and the watchdog.
#include "ServerTestSupport.h"

#include "filter/params/ParameterKeys.h"
#include "pluginlink/ParameterRecordStream.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <random>

namespace {

// Uses lstat, which does not follow links, so a symbolic link counts as existing even when its
// target is gone; true only when the call succeeds.
bool Exists(const std::string& path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Unflattens a parameter stream and reads the new-layer key as an int; a stream without that key
// gives no value rather than zero, so a missing key cannot pass for setting 0.
std::optional<int> NewLayerValue(const std::vector<unsigned char>& stream)
{
    const FilterParametersMap map = UnflattenParameters(stream);
    if (!map.contains(Keys::NLnl))
        return std::nullopt;
    return map.value(Keys::NLnl).toInt();
}

// Counts the emissions of a signal and keeps the last list argument.
struct Count
{
    // Number of emissions seen since construction.
    int count = 0;
    QList<int> last;
    template <class Sender, class Signal>
    Count(Sender* sender, Signal signal)
    {
        // The sender is also the context object, so the connection ends with the sender and the
        // lambda's captured this must outlive neither.
        QObject::connect(sender, signal, sender, [this](auto... args) {
            ++count;
            // Only a one-argument signal fills last, by building a list from that single argument;
            // signals with no arguments only raise the count.
            if constexpr (sizeof...(args) == 1)
                last = QList<int>(args...);
        });
    }
};

} // namespace

// The three buffer files are looked up in the private folder as word, base digits and a trailing
// 0; OutData is expected to be mapped at exactly 2 MiB.
TEST(RemoteHostAdapter, ConstructionMakesItsBuffersAndPollsEveryTenMilliseconds)
{
    ServerFixture f;
    const std::string dir = f.folder.folder();
    // Each missing file is reported with its word so a failure names the buffer.
    for (const char* word : {"OutData", "CCOutBuffer", "CCInBuffer"})
        EXPECT_TRUE(Exists(dir + "/" + word + f.base() + "0")) << word;
    EXPECT_EQ(f.adapter->OutputBuffer().GetSize(), 2 * 1024 * 1024);
    EXPECT_EQ(f.adapter->PollInterval(), 10);
    EXPECT_EQ(f.adapter->launchMode(), 3);
}

// Every query is answered before any environment or image record has been delivered, and each
// value checked here is what the adapter gives with no record at all.
TEST(RemoteHostAdapter, AnswersWithoutRecordsAreTheDefaults)
{
    ServerFixture f(PeerOptions(), false);
    RemoteHostAdapter& a = *f.adapter;
    const PixelOrganization organization = a.GetInputOrganization(nullptr);
    EXPECT_EQ(organization.colorSpace, 666);
    EXPECT_EQ(organization.colorChannels, 0);
    EXPECT_FALSE(organization.hasOpacity);
    EXPECT_EQ(organization.opacityFormat, 1);
    EXPECT_EQ(organization.opacityLast, 1);
    EXPECT_EQ(organization.samplesPerPixel, 0);
    EXPECT_EQ(a.GetBytesPerChannel(), 0);
    EXPECT_EQ(a.GetLayerArea(), IntRect());
    EXPECT_EQ(a.GetCurrentFile(), -1);
    EXPECT_TRUE(a.GetAllIDs().isEmpty());
    EXPECT_EQ(a.GetRandomSeed(1), 0);
    EXPECT_FALSE(a.MultipleFiles());
    EXPECT_EQ(a.NumberOfFiles(), 0);
    EXPECT_FALSE(a.isStandAlone());
    EXPECT_FALSE(a.UniformlyMaxMask());
    EXPECT_FALSE(a.shouldReportSession());
    // Lab and 7s are planted so an untouched output can be told from a written one.
    ColorSpace space = ColorSpaceLab;
    short colour[4] = {7, 7, 7, 7};
    a.GetForegroundColor(space, colour);
    EXPECT_EQ(space, ColorSpaceLab) << "untouched without an environment";
    EXPECT_EQ(colour[0], 7);
    // An id with no image record is not stored: the file count stays 0.
    a.SetParametersMap(5, FilterParametersMap());
    EXPECT_EQ(a.NumberOfFiles(), 0) << "no record, nothing stored";
}

// The environment record is delivered before the image so the foreground colour, new-layer and
// action flags are in place when the image record arrives.
TEST(RemoteHostAdapter, EnvironmentAndImageRecordsFromTheWire)
{
    ServerFixture f(PeerOptions(), false);
    msgSendEnvironment environment;
    environment.outputOnNewLayer = 1;
    environment.playedBackInAction = 1;
    environment.foreground[0] = 12;
    environment.foreground[3] = 255;
    f.deliver(environment);
    // Connected before sendImage so the one FilesAdded of that image is counted, with its id 1 as
    // the last argument.
    Count added(f.adapter.get(), &IHostAdapter::FilesAdded);
    f.sendImage(300, 200, 16, true);

    RemoteHostAdapter& a = *f.adapter;
    EXPECT_TRUE(a.OutputOnNewLayerAvailable());
    EXPECT_TRUE(a.playedBackInAction());
    EXPECT_FALSE(a.inSmartLayer());
    ColorSpace space = ColorSpaceLab;
    short colour[4] = {};
    a.GetForegroundColor(space, colour);
    EXPECT_EQ(space, ColorSpaceRGB);
    EXPECT_EQ(colour[0], 12);
    EXPECT_EQ(colour[3], 255);

    EXPECT_EQ(a.GetCurrentFile(), 1);
    EXPECT_EQ(a.GetBytesPerChannel(), 2);
    // The adapter gives the rectangle as x, y, width, height from a 300 by 200 image, whatever the
    // wire order.
    EXPECT_EQ(a.GetLayerArea(), IntRect(0, 0, 300, 200)) << "left, right, top, bottom on the wire";
    // The expected name keeps the decomposed form, a plain a followed by a combining diaeresis, so
    // the adapter hands the name back in that form.
    EXPECT_EQ(a.GetDocumentName(), QString::fromUtf16(u"Ba\u0308ume.psd"));
    EXPECT_TRUE(a.MaskExists());
    EXPECT_EQ(a.GetRandomSeed(1), 10075);
    EXPECT_EQ(a.GetInputOrganization(nullptr).samplesPerPixel, 3);
    ASSERT_EQ(added.count, 1);
    EXPECT_EQ(added.last, QList<int>{1});

    // The plug-in's environment never allows removing images.
    Count removed(f.adapter.get(), &IHostAdapter::FilesRemoved);
    // removeFiles takes a non-const list, hence the named variable.
    QList<int> ids{1};
    a.removeFiles(ids);
    EXPECT_EQ(removed.count, 0);
    EXPECT_EQ(a.GetAllIDs(), QList<int>{1});
}

// The second image record has the same id and size as the first.
TEST(RemoteHostAdapter, ASecondImageForTheSameIdClearsItsParametersButKeepsTheCachedImage)
{
    ServerFixture f;
    f.startServing();
    f.sendImage(40, 30, 8);
    ASSERT_EQ(f.adapter->GetWholeImage(), TWResult_Success);
    // The cached whole image is kept as a handle so the second record can be shown not to replace
    // it.
    const auto cached = f.adapter->CachedWholeImage();
    FilterParametersMap map;
    map.insert(Keys::FiMO, 2);
    f.adapter->SetParametersMap(1, map);
    // Same id 1: the map set above loses its FiMO entry, but the cached image handle stays equal.
    f.sendImage(40, 30, 8);
    EXPECT_FALSE(f.adapter->GetParametersMap(1).contains(Keys::FiMO));
    EXPECT_EQ(f.adapter->CachedWholeImage(), cached);
}

// An update record for image 1 asks for 16-bit samples and a different area; the adapter is
// expected to keep the 8-bit 40 by 30 values of the first record.
TEST(RemoteHostAdapter, AnImageUpdateChangesNothingWithTheProductFilter)
{
    ServerFixture f;
    f.sendImage(40, 30, 8);
    msgSendOneImage update;
    // Only the selector and the fields below are set; everything else keeps the message's
    // defaults.
    update.selector = msgBase::kUpdateOneImage;
    update.imageId = 1;
    update.bytesPerChannel = 2;
    const int32_t area[4] = {5, 90, 5, 70};
    std::memcpy(update.layerArea, area, sizeof area);
    f.deliver(update);
    EXPECT_EQ(f.adapter->GetLayerArea(), IntRect(0, 0, 40, 30)) << "output-layer support 3";
    EXPECT_EQ(f.adapter->GetBytesPerChannel(), 1);
}

// No image has been sent, yet showUI is still emitted once.
TEST(RemoteHostAdapter, ShowUIBeforeAnyImageStillAsksForTheWindow)
{
    ServerFixture f;
    // Connected before the message so its one emission is counted.
    Count shown(f.adapter.get(), &IHostAdapter::showUI);
    f.deliver(msgShowUI());
    EXPECT_EQ(shown.count, 1);
    // The window's phase polls every 100 ms; a tick that served a request is followed soon.
    EXPECT_EQ(f.adapter->PollInterval(), 10);
    // The interval read before this tick is still 10 because the last tick served a request; after
    // an idle tick the window's 100 ms applies.
    f.tick();
    EXPECT_EQ(f.adapter->PollInterval(), 100);
    EXPECT_TRUE(f.adapter->shouldReportSession());
}

// The peer's options match the image record (64 by 48, 16-bit) so every pixel read it serves
// passes its size checks.
TEST(RemoteHostAdapter, ShowUIReadsTheImageThenAsksForTheWindow)
{
    PeerOptions options;
    options.depth = 16;
    options.width = 64;
    options.height = 48;
    ServerFixture f(options);
    f.startServing();
    f.sendImage(64, 48, 16);
    Count shown(f.adapter.get(), &IHostAdapter::showUI);
    f.deliver(msgShowUI());
    EXPECT_EQ(shown.count, 1);
    // After showUI the whole image has been read and a pyramid of at least one level built from
    // it.
    ASSERT_TRUE(f.adapter->CachedWholeImage());
    EXPECT_GT(f.adapter->Pyramid().LevelCount(), 0);
}

// The peer answers its first pixel read with the case's code instead of pixels. A -1 brings one
// critical message and a cancel; -128 brings the cancel alone. In both cases showUI is never
// emitted and the adapter records the failed read.
TEST(RemoteHostAdapter, AFailedReadAtShowUITellsTheUserAndCancels)
{
    struct Case {
        const char* why;
        int code;
        int criticals;
    };
    // Each case runs on a fresh fixture so counters and criticals start at zero.
    for (const Case& c : {Case{"a failure tells the user and cancels", -1, 1},
                          Case{"the host's cancel only cancels", -128, 0}}) {
        PeerOptions options;
        options.tileIndex = 1;
        options.tileCode = c.code;
        // tileIndex 1 makes the very first pixel request the scripted failure.
        ServerFixture f(options);
        f.startServing();
        f.sendImage(64, 48, 8);
        Count shown(f.adapter.get(), &IHostAdapter::showUI);
        f.deliver(msgShowUI());
        // The -128 cancel is queued, so one pass of the event loop is needed before the peer can
        // see it.
        QCoreApplication::processEvents(); // the queued cancel of -128
        // The peer serves on its own thread; the loop waits up to 30 s for its cancel counter to
        // rise before the checks read it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (f.peer.cancels == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(shown.count, 0) << c.why;
        EXPECT_EQ(f.criticals.size(), c.criticals) << c.why;
        EXPECT_EQ(f.peer.cancels.load(), 1) << c.why;
        EXPECT_TRUE(f.adapter->ImageReadFailed()) << c.why;
    }
}

// Run once for each new-layer setting. A SetParameters through a plug-in buffer reaches the filter
// object; the GetParameters answer carries the fixture's setting, never the 7 planted in the sent
// map.
TEST(RemoteHostAdapter, SetParametersReachTheFilterObjectAndGetParametersCarryTheNewLayerSetting)
{
    for (int setting : {0, 1}) {
        ServerFixture f;
        f.newLayerSetting = setting;
        f.sendImage(10, 10, 8);

        FilterParametersMap sent;
        f.filter->GetCurrentParameters(sent);
        // Reinserting FiMO with its own value makes sure the sent map holds the key the check
        // below compares.
        sent.insert(Keys::FiMO, sent.value(Keys::FiMO));
        sent.insert(Keys::NLnl, 7); // never handed back: the setting wins
        const std::vector<unsigned char> stream = FlattenParameters(sent);
        // A buffer of exactly the flattened stream's size, named with suffix 1, holds the stream
        // for the adapter to read.
        IPCMemoryBuffer in("SetParams", "1", static_cast<int32_t>(stream.size()), true);
        std::memcpy(in.GetAddress(), stream.data(), stream.size());
        msgSetParameters set;
        PutBufferName(set.bufferName, in.fileName());
        // The set reply's selector is expected to be 11.
        const auto setReply = f.call<msgSetParameters, msgSetParametersResponse>(set);
        EXPECT_EQ(setReply.selector, 11);
        EXPECT_EQ(f.adapter->GetParametersMap(1).value(Keys::FiMO), sent.value(Keys::FiMO));

        // The size answer fixes how big the output buffer must be; a buffer of that exact size is
        // then accepted with answer 0.
        const auto size = f.call<msgGetParametersSize, msgGetParametersSizeResponse>(msgGetParametersSize());
        ASSERT_GT(size.value, 0);
        IPCMemoryBuffer out("GetParams", "1", size.value, true);
        msgGetParameters get;
        PutBufferName(get.bufferName, out.fileName());
        const auto getReply = f.call<msgGetParameters, msgGetParametersResponse>(get);
        EXPECT_EQ(getReply.value, 0);
        const auto* bytes = static_cast<const unsigned char*>(out.GetAddress());
        const std::vector<unsigned char> back(bytes, bytes + size.value);
        // Whatever NLnl the sent map held, the stream read back has the fixture's setting.
        EXPECT_EQ(NewLayerValue(back), setting);

        // A buffer one byte short: nothing written, a non-zero answer.
        IPCMemoryBuffer tooSmall("GetParams", "2", size.value - 1, true);
        // Filled with 0xEE so any write by the adapter would show in the first byte.
        std::memset(tooSmall.GetAddress(), 0xEE, static_cast<size_t>(size.value - 1));
        PutBufferName(get.bufferName, tooSmall.fileName());
        const auto shortReply = f.call<msgGetParameters, msgGetParametersResponse>(get);
        EXPECT_NE(shortReply.value, 0);
        EXPECT_EQ(static_cast<const unsigned char*>(tooSmall.GetAddress())[0], 0xEE);

        // A name that is not the plug-in's buffer is never opened.
        PutBufferName(get.bufferName, "OutData" + f.base() + "0");
        const auto foreignReply = f.call<msgGetParameters, msgGetParametersResponse>(get);
        EXPECT_NE(foreignReply.value, 0);
    }
}

// Each case plants a SetParams and a GetParams file the adapter must refuse with -1, then a name
// with no file. The map stored for image 1 before the cases must be equal afterwards.
TEST(RemoteHostAdapter, ParameterBuffersThatCannotBeOpenedAreAnsweredMinusOneAndChangeNothing)
{
    ServerFixture f;
    f.sendImage(10, 10, 8);
    FilterParametersMap before;
    before.insert(Keys::FiMO, 1);
    f.adapter->SetParametersMap(1, before);
    const std::string folder = f.folder.folder();
    // Writes a file of fileBytes zero bytes whose start holds the size word, with exactly the
    // given permission bits.
    auto plant = [&](const std::string& name, int32_t sizeWord, size_t fileBytes, mode_t mode) {
        // A file shorter than the size word holds only the word's first bytes.
        std::vector<unsigned char> bytes(fileBytes, 0);
        // The word is cut to the file's length, so a 2-byte file holds only the word's first 2
        // bytes.
        std::memcpy(bytes.data(), &sizeWord, std::min<size_t>(fileBytes, sizeof sizeWord));
        const std::string path = folder + "/" + name;
        // The fchmod after open sets the mode exactly, since open's mode is reduced by the process
        // umask and 0644 might otherwise lose its other-readable bit.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::fchmod(fd, mode);
        ::close(fd);
    };
    struct Case {
        const char* why;
        int32_t sizeWord;
        size_t fileBytes;
        mode_t mode;
    };
    // 1 << 20 is far past a 64-byte file; -5 cannot be a length; 0644 lets others read the file; a
    // 2-byte file cannot hold a 4-byte word.
    const Case cases[] = {{"a size word past the end", 1 << 20, 64, 0600},
                          {"a negative size word", -5, 64, 0600},
                          {"readable by others", 8, 64, 0644},
                          {"shorter than its size word", 0, 2, 0600}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string suffix = std::to_string(++n);
        plant("SetParams" + suffix, c.sizeWord, c.fileBytes, c.mode);
        plant("GetParams" + suffix, c.sizeWord, c.fileBytes, c.mode);
        msgSetParameters set;
        PutBufferName(set.bufferName, "SetParams" + suffix);
        // Extra parentheses keep the comma of the template arguments out of the macro's argument
        // list.
        EXPECT_EQ((f.call<msgSetParameters, msgSetParametersResponse>(set).value), -1) << c.why;
        msgGetParameters get;
        PutBufferName(get.bufferName, "GetParams" + suffix);
        EXPECT_EQ((f.call<msgGetParameters, msgGetParametersResponse>(get).value), -1) << c.why;
    }
    // SetParams404 was never planted.
    msgSetParameters missing;
    PutBufferName(missing.bufferName, "SetParams404");
    EXPECT_EQ((f.call<msgSetParameters, msgSetParametersResponse>(missing).value), -1) << "no such file";
    // None of the refused requests changed the stored map.
    EXPECT_EQ(f.adapter->GetParametersMap(1), before) << "the parameters stay as they were";
}

// The reply's selector and the three support flags are fixed values for the product filter; the
// names are compared against the filter object's own.
TEST(RemoteHostAdapter, NewLayerFactsOfTheProductFilter)
{
    ServerFixture f;
    const auto reply = f.call<msgGetNewLayerParameters, msgGetNewLayerParametersResponse>(msgGetNewLayerParameters());
    EXPECT_EQ(reply.selector, 29);
    EXPECT_EQ(reply.supportIsNot2, 1);
    EXPECT_EQ(reply.supportIs3, 1);
    EXPECT_EQ(reply.supportIs4, 0);
    // strnlen stops at 32 so a name filling all 32 bytes with no terminator is still read; the
    // expected side is the UTF-8 name cut to 32 bytes.
    EXPECT_EQ(std::string(reply.filterName, strnlen(reply.filterName, 32)),
              f.filter->GetFilterName().toUtf8().left(32).toStdString());
    // 130 bytes are 65 UTF-16 units, read up to the first zero unit and compared with the name's
    // first 64 units.
    char16_t units[65] = {};
    std::memcpy(units, reply.layerName, 130);
    EXPECT_EQ(QString::fromUtf16(units), f.filter->GetNewLayerName().left(64));
}

// Before any stop, a progress update sends two messages, the first with value 36. Once a
// progress-and-abort message arrives, CheckAbort stays true on every call and later updates send
// nothing.
TEST(RemoteHostAdapter, AnyStopMessageMakesCheckAbortTrueForGoodWithoutSending)
{
    ServerFixture f(PeerOptions(), false);
    EXPECT_FALSE(f.adapter->CheckAbort());
    f.adapter->UpdateProgress(0.4567, QStringLiteral("ignored"));
    // Drains what the adapter sent to the plug-in; the text argument of the update has no bearing
    // on this count.
    std::vector<int32_t> sent = f.DrainApplicationMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], 36);

    // Only total is set; the message's selector is its default.
    msgProgressAndAbort stop;
    stop.total = 1000;
    f.deliver(stop);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(f.adapter->CheckAbort());
    // After the stop even a 0.9 update goes unsent.
    f.adapter->UpdateProgress(0.9, QString());
    EXPECT_TRUE(f.DrainApplicationMessages().empty());
}

// 0.4567 becomes 456.7 thousandths, sent as 456 of 1000, so the fraction is truncated, not
// rounded.
TEST(RemoteHostAdapter, ProgressIsSentInThousandthsTruncated)
{
    ServerFixture f(PeerOptions(), false);
    // The update goes straight to the plug-in's request queue, read raw below.
    f.adapter->UpdateProgress(0.4567, QString());
    unsigned char slot[768];
    size_t size = 0;
    // 768 bytes is enough for one request.
    ASSERT_TRUE(f.peer.peerChannel()->tryReceiveRequest(slot, 768, size));
    const auto* progress = reinterpret_cast<msgProgressAndAbort*>(slot);
    EXPECT_EQ(progress->done, 456);
    EXPECT_EQ(progress->total, 1000);
}

// A detach of 0 s sets no deadline; 600 s sets one that any later request clears; 1 s with the
// plug-in's channel taken over runs out, ending the process quietly and removing both request
// queues.
TEST(RemoteHostAdapter, DetachDeadlines)
{
    ServerFixture f(PeerOptions(), false);
    msgDetaching detach;
    // The value is the deadline in seconds.
    detach.value = 0;
    f.deliver(detach);
    EXPECT_FALSE(f.adapter->HasDetachDeadline()) << "0 s sets none";

    detach.value = 600;
    f.deliver(detach);
    EXPECT_TRUE(f.adapter->HasDetachDeadline());
    // HideUI is only an example of a request arriving after the detach.
    f.deliver(msgHideUI());
    EXPECT_FALSE(f.adapter->HasDetachDeadline()) << "a request after the detach clears it";

    // The queue paths are taken before the run ends, since both are removed by then.
    detach.value = 1;
    f.deliver(detach);
    const std::string ownQueue = f.adapter->ownChannel()->requestQueue().filePath();
    const std::string pluginQueue = f.adapter->peerChannel()->requestQueue().filePath();
    // The peer gives up its channel so the adapter owns and must release it.
    f.peer.giveUpOwnership();
    // 1.1 s is past the 1 s deadline; the next tick is the one that acts on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    f.tick();
    EXPECT_EQ(f.exits, 1);
    EXPECT_TRUE(f.criticals.isEmpty()) << "no message";
    EXPECT_FALSE(Exists(ownQueue));
    EXPECT_FALSE(Exists(pluginQueue)) << "the taken-over channel is released before the end";
}

// For a run without and with the editor window: a live plug-in keeps restarting the silence clock,
// and a gone plug-in ends the run only after the silence time has passed.
TEST(RemoteHostAdapter, TheWatchdogEndsTheRunOnlyWhenThePluginIsGone)
{
    const QString message = QStringLiteral("An unexpected error has occurred.  The filter will now exit.");
    // A run that showed the editor window tells its user in a box; a window-less one has nobody
    // to close a box and writes the message as a console line.
    for (const bool window : {false, true}) {
        // The shared timings are changed only while the fixture is built and restored at once, so
        // the 50 ms is taken in at construction and other tests keep the defaults.
        ProtocolTimings& timings = ProtocolTimings::Current();
        const ProtocolTimings saved = timings;
        timings.silenceMs = 50;
        ServerFixture f(PeerOptions(), false);
        // From here on the adapter's own timings() copy is what the watchdog uses.
        timings = saved;
        if (window)
            f.deliver(msgShowUI());

        // 60 ms is past the 50 ms silence, yet the plug-in is alive, so no quit.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        f.tick();
        EXPECT_EQ(f.quits, 0) << "still running: the silence clock restarts";
        // From here the plug-in counts as gone for the fixture.
        f.pluginAlive = false;
        // However slowly this test runs, a silence of a minute is not over yet.
        f.adapter->timings().silenceMs = 60000;
        f.tick();
        EXPECT_EQ(f.quits, 0) << "not silent long enough yet";
        // Back to 50 ms; the 60 ms sleep below makes the silence long enough.
        f.adapter->timings().silenceMs = 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        f.tick();
        EXPECT_EQ(f.quits, 1);
        EXPECT_EQ(f.criticals, window ? QStringList{message} : QStringList()) << window;
        EXPECT_EQ(f.consoleLines, window ? QStringList() : QStringList{message}) << window;
        // An ended run also reports abort to the filter.
        EXPECT_TRUE(f.adapter->CheckAbort());
    }
}

// A detached server waits for a replay; its host ending (normally or not) is the normal end of
// that wait: no message, the process ends, nothing of either channel stays.
TEST(RemoteHostAdapter, ADetachedServerWhoseHostEndedQuitsQuietlyWithoutLeavingItsChannels)
{
    // 20 ms of silence, restored after construction as in the watchdog test.
    ProtocolTimings& timings = ProtocolTimings::Current();
    const ProtocolTimings saved = timings;
    timings.silenceMs = 20;
    ServerFixture f(PeerOptions(), false);
    timings = saved;
    msgDetaching detach;
    detach.value = 600;
    f.deliver(detach);
    f.peer.giveUpOwnership();
    const std::string ownQueue = f.adapter->ownChannel()->requestQueue().filePath();
    const std::string pluginQueue = f.adapter->peerChannel()->requestQueue().filePath();
    // The host ends while the server waits after its detach with the plug-in's channel taken over.
    f.pluginAlive = false;
    // 30 ms exceeds the 20 ms silence so the next tick finds the host gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    f.tick();
    EXPECT_EQ(f.exits, 1);
    EXPECT_EQ(f.quits, 0);
    EXPECT_TRUE(f.criticals.isEmpty()) << f.criticals.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Exists(ownQueue));
    EXPECT_FALSE(Exists(pluginQueue));
}

// The plug-in waits for the link's end after its quit, not for the application's: the quit
// removes at once the files of the link this side owns (its channel and buffers, and the
// plug-in's channel once taken over), not the plug-in's own; the mappings stay.
TEST(RemoteHostAdapter, TheQuitRemovesTheLinksFilesThisSideOwnsAtOnce)
{
    // Run without and with the plug-in's channel taken over.
    for (const bool takenOver : {false, true}) {
        ServerFixture f(PeerOptions(), false);
        if (takenOver) {
            msgDetaching detach;
            detach.value = 600;
            f.deliver(detach);
            f.peer.giveUpOwnership();
        }
        Count ended(f.adapter.get(), &IHostAdapter::exitApplication);
        const std::string ownQueue = f.adapter->ownChannel()->requestQueue().filePath();
        const std::string pluginQueue = f.adapter->peerChannel()->requestQueue().filePath();
        const std::string dir = f.folder.folder();
        f.deliver(msgQuit());
        EXPECT_EQ(ended.count, 1) << takenOver;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            left.push_back(entry.path().filename().string());
        // The plug-in's queue file name is used to build the names of the files expected to
        // remain.
        const std::string pluginQueueName = std::filesystem::path(pluginQueue).filename().string();
        std::vector<std::string> expected;
        if (!takenOver) {
            // Each queue comes with a mutex and two condition files under the same name plus a
            // suffix.
            for (const char* companion : {"", "_mutex", "_sentCond", "_receivedCond"}) {
                expected.push_back(pluginQueueName + companion);
                // The response queue's name is the request queue's name with its first 8
                // characters replaced by twipcrsp.
                expected.push_back("twipcrsp" + pluginQueueName.substr(8) + companion);
            }
        }
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << (takenOver ? "taken over" : "the plug-in's own") << " " << ownQueue;
        // The output buffer's mapping survives the quit even though its file has been removed.
        EXPECT_EQ(f.adapter->OutputBuffer().GetSize(), 2 * 1024 * 1024) << "still mapped";
    }
}

// A plug-in endpoint is created with the parent's pid as a live process and destroyed at the end
// of the block, so its request queue vanishes while that process lives on; after the 20 ms silence
// the next message check must quit once.
TEST(RemoteHostAdapter, AVanishedRequestQueueCountsAsThePluginGone)
{
    ProtocolTimings& timings = ProtocolTimings::Current();
    const ProtocolTimings saved = timings;
    timings.silenceMs = 20;
    PrivateSharedFolder folder;
    const std::string base = UniqueDigits();
    int quits = 0;
    std::unique_ptr<RemoteHostAdapter> adapter;
    {
        // The parent's pid keeps the process check passing, so only the vanished channel can end
        // the run.
        PluginEndpoint plugin(base, static_cast<int>(::getppid())); // a live process, then its channel goes
        RemoteHostAdapter::Environment environment;
        environment.showCritical = [](const QString&) {};
        environment.quitEventLoop = [&quits] { ++quits; };
        // The adapter is built while the endpoint exists; its channel is gone once the block ends.
        adapter = std::make_unique<RemoteHostAdapter>(QString::fromStdString(base), ::getppid(), environment);
    }
    timings = saved;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Called directly through the meta-object system instead of waiting for a timer.
    QMetaObject::invokeMethod(adapter.get(), "processClientMessage", Qt::DirectConnection);
    EXPECT_EQ(quits, 1);
}

// The editor window is found by its FilterWindow object name; another window is made active first
// so the activation is visible.
TEST(RemoteHostAdapter, BringToFrontActivatesTheEditorWindow)
{
    ServerFixture f(PeerOptions(), false);
    QWidget other;
    other.show();
    QWidget window;
    window.setObjectName(QStringLiteral("FilterWindow"));
    window.show();
    // Makes the other window active so the check shows the message moved it.
    other.activateWindow();
    f.deliver(msgBringToFront());
    // Activation is handled through the event loop, so events are processed before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);
}

// Feeds 3000 random 768-byte requests, each with a real selector in its first 4 bytes, and accepts
// either handling or a std::exception; any other exception or a crash ends the test.
TEST(RemoteHostAdapter, RandomRequestsOfEverySelectorAreSurvived)
{
    ProtocolTimings& timings = ProtocolTimings::Current();
    const ProtocolTimings saved = timings;
    // Short reply and send waits, restored after construction, keep each failed call of the
    // adapter brief.
    timings.replyPeriodMs = 20;
    timings.sendWaitMs = 20;
    ServerFixture f;
    timings = saved;
    f.pluginAlive = false; // calls the adapter makes fail at once instead of waiting for an answer
    // The selectors the random requests are drawn from.
    const std::vector<int32_t> selectors = {2, 3, 4, 7, 8, 9, 10, 12, 14, 21, 22, 25, 27, 28, 36};
    // A fixed seed makes every run send the same 3000 requests.
    std::mt19937 random(99);
    int handled = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        unsigned char slot[768];
        for (unsigned char& byte : slot)
            byte = static_cast<unsigned char>(random());
        // Only the first 4 bytes are overwritten; the rest of the slot stays random.
        const int32_t selector = selectors[random() % selectors.size()];
        std::memcpy(slot, &selector, 4);
        ASSERT_TRUE(f.peer.ownChannel()->timedSendRequest(slot, 768, 100));
        try {
            // Argument 0 is passed to processIncomingRequest for every request.
            f.adapter->processIncomingRequest(0);
            ++handled;
        } catch (const std::exception&) {
            ++refused;
        }
        unsigned char reply[768];
        size_t size = 0;
        // Replies are drained with a zero wait so none piles up in the queue for the next round.
        while (f.peer.ownChannel()->timedReceiveResponse(reply, 768, size, 0)) {
        }
        f.DrainApplicationMessages();
    }
    // Holds whenever the loop finishes, so the test passes on surviving all 3000.
    EXPECT_EQ(handled + refused, 3000);
}
