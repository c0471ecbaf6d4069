#pragma once
// A bound on what a reply of an online service may bring. A reply whose body grows beyond the
// bound, or that announces a longer body (Content-Length), is aborted as it comes: the request
// ends with QNetworkReply::OperationCanceledError and ReplyTooLarge says why. Every piece that
// arrives is counted, read or not, so a reply nobody reads before it finishes holds at most the
// bound and one piece. Bodies are counted as the reply hands them out (after any decompression).
//
// The bounds lie far above anything the services send: a news feed of a few dozen items, an
// API answer of a few thousand photo sets, a report service's short answer or probe page.

#include <QtGlobal>

class QNetworkReply;

namespace lumi::online {

inline constexpr qint64 kMaxFeedBytes = qint64(4) << 20;
inline constexpr qint64 kMaxFlickrReplyBytes = qint64(16) << 20;
inline constexpr qint64 kMaxReportReplyBytes = qint64(1) << 20;

// Watches reply (from now on) and aborts it once it outgrows maxBytes. Bytes a caller reads
// on the way (readyRead) count too when it hands them to CountReadBytes.
void LimitReplySize(QNetworkReply* reply, qint64 maxBytes);
// For callers that read as the body arrives: adds bytes to the body read so far; beyond the bound
// LimitReplySize set the reply is marked too large and, unless it has finished, aborted (which
// emits its finished signal before this returns). True while the reply is within its bound.
bool CountReadBytes(QNetworkReply* reply, qint64 bytes);
// Whether LimitReplySize (or CountReadBytes) aborted reply.
bool ReplyTooLarge(const QNetworkReply* reply);

} // namespace lumi::online
