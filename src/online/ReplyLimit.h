#pragma once
// A bound on what a reply of an online service may bring. A reply whose body grows beyond the
// bound, or that announces a longer body (Content-Length), is aborted: the request ends with
// QNetworkReply::OperationCanceledError and ReplyTooLarge says why. Bodies are counted as the
// reply hands them out (after any decompression).
//
// The bound holds at the transport, whatever the thread that owns the reply is doing: the reply's
// read buffer is limited to kReplyReadBufferBytes, so the network thread stops taking bytes from
// the socket while that much waits unread, and every piece is moved into the reply's gathered
// body (and counted) as it arrives. A reply so never holds more than its bound plus one buffer,
// even while the event loop is blocked for seconds; the rest waits in the sender's socket.
//
// A reply that ends before its headers did (its transfer deadline passed, or it was aborted) also
// has its connection cut: the network thread reads header lines a byte at a time for as long as
// the sender keeps them coming, without turning to its own events, so it would neither see the
// abort nor let its access manager go (the manager waits 5 s for it at its end); it would keep
// reading, and the header would grow in memory, for as long as the sender likes. The connections
// cut are this process's TCP connections to the reply's server (its address, or the addresses its
// host name resolves to) and port that hold bytes not read yet; see CutStalledConnections.
// Connections to other servers are left alone, whatever their port. A limited reply from the same
// server may lose its connection to the cut: with a length announced it fails (Qt's "Connection
// closed"); one whose body ends at the close of its connection, and which ran while a connection to
// its server was cut, fails the same way (QNetworkReply::RemoteHostClosedError), never taken as
// whole with part of its body.
//
// The bounds lie far above anything the services send: a news feed of a few dozen items, an
// API answer of a few thousand photo sets, a report service's short answer or probe page.

#include <QByteArray>
#include <QtGlobal>

class QNetworkReply;
class QUrl;

namespace lumi::online {

inline constexpr qint64 kMaxFeedBytes = qint64(4) << 20;
inline constexpr qint64 kMaxFlickrReplyBytes = qint64(16) << 20;
inline constexpr qint64 kMaxReportReplyBytes = qint64(1) << 20;
// What the network layer may hold of a limited reply that has not been gathered yet.
inline constexpr qint64 kReplyReadBufferBytes = qint64(64) << 10;

// Limits reply (just made by an access manager) to maxBytes: gathers its body as it arrives and
// aborts it once the body, or the length it announces, goes beyond maxBytes. Whoever reads the
// body takes it with TakeReplyBody (readAll on the reply finds nothing).
void LimitReplySize(QNetworkReply* reply, qint64 maxBytes);
// The body gathered so far, and whatever has arrived since; the reply's gathered body is empty
// afterwards. Empty for a reply aborted as too large.
QByteArray TakeReplyBody(QNetworkReply* reply);
// Cuts this process's TCP connections to url's server and port that hold bytes not read yet, and
// returns how many (none when url's host name cannot be resolved); the server's addresses are the
// host itself when it is an address, what its name resolves to otherwise (looked up here). Each is
// shut both ways and what it holds unread is dropped, so that whoever reads it finds its end (and
// its sender gets a reset); the descriptors stay open for their owners to close. What
// LimitReplySize does for a reply that ends before its headers.
int CutStalledConnections(const QUrl& url);
// Whether LimitReplySize aborted reply.
bool ReplyTooLarge(const QNetworkReply* reply);

} // namespace lumi::online
