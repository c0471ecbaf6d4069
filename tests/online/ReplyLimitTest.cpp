// The bound on a reply's body while the thread that owns the reply is blocked: the server runs on a
// thread of its own and streams as fast as the client takes, and the bytes that enter this process
// (the kernel's count of what its network thread's reads returned) are measured across the block.
#include "online/ReplyLimit.h"

#include "ServerThread.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include <chrono>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

namespace {

using lumi::online::kReplyReadBufferBytes;

// Bytes each network thread of this process (by its task id) has taken in through read calls so
// far. The process's own count would take in whatever else it reads meanwhile, such as the tables
// of connections that another test's cut of stalled connections reads for a few seconds after it.
QHash<QString, qint64> BytesReadByNetworkThreads()
{
    QHash<QString, qint64> bytes;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile io(tasks.filePath(task + QStringLiteral("/io")));
        // The network access manager's thread, by the name it gives the system (cut to 15 bytes).
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("QNetworkAccess") ||
            !io.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                bytes.insert(task, line.mid(6).trimmed().toLongLong());
    }
    return bytes;
}

// What the network threads took in since before (a thread that has ended since counts nothing).
qint64 BytesReadSince(const QHash<QString, qint64>& before)
{
    qint64 taken = 0;
    const QHash<QString, qint64> now = BytesReadByNetworkThreads();
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        taken += it.value() - before.value(it.key(), 0);
    return taken;
}

TEST(ReplyLimit, AReplyHoldsNoMoreThanItsBoundAndOneBufferWhileTheEventLoopIsBlocked)
{
    constexpr qint64 kBound = qint64(1) << 20;
    constexpr qint64 kEndless = qint64(1) << 40;
    const QByteArray start = "<?xml version=\"1.0\"?>\n<rss>";
    HttpReply endless = HttpReply::Xml(start);
    endless.streamBytes = kEndless; // ends only when the client goes away; length not announced
    HttpReply lying = endless;
    lying.announceStream = true; // Content-Length: about 10^12
    HttpReply withinBound = endless;
    withinBound.streamBytes = kBound - start.size(); // exactly the bound, many buffers long
    withinBound.announceStream = true;
    struct Case
    {
        const char* what;
        HttpReply reply;
        bool tooLarge;
    };
    for (const Case& c : {Case{"endless", endless, true}, Case{"lying length", lying, true},
                          Case{"at the bound", withinBound, false}}) {
        SCOPED_TRACE(c.what);
        ServerThread server(c.reply);
        ASSERT_TRUE(server.Listening());
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(server.BaseUrl().resolved(QUrl(QStringLiteral("/feed.xml")))));
        lumi::online::LimitReplySize(reply, kBound);

        // The event loop of the reply's thread stops for 3 s just as the reply begins. The network
        // thread may not have named itself yet: a thread not seen before counts all it read.
        const QHash<QString, qint64> before = BytesReadByNetworkThreads();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const qint64 takenInWhileBlocked = BytesReadSince(before);
        EXPECT_LE(takenInWhileBlocked, kBound + kReplyReadBufferBytes);

        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        const qint64 takenInAltogether = BytesReadSince(before);
        EXPECT_EQ(lumi::online::ReplyTooLarge(reply), c.tooLarge);
        const QByteArray body = lumi::online::TakeReplyBody(reply);
        if (c.tooLarge) {
            EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
            EXPECT_TRUE(body.isEmpty());
            // Cut short soon after the bound: what the network thread read ahead while the reply's
            // thread was slow to take it counts here too (0.8 MiB once under a sanitizer); a reply
            // read on would reach hundreds of MiB in that time.
            EXPECT_LE(takenInAltogether, 4 * kBound);
        } else {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
            EXPECT_EQ(body.size(), kBound);
            EXPECT_TRUE(body.startsWith(start));
        }
        std::cout << c.what << ": taken in while blocked " << takenInWhileBlocked << " bytes, altogether "
                  << takenInAltogether << " bytes\n";
        delete reply;
    }
}

} // namespace
