#pragma once
// An opt-in trace of the link's traffic, for measuring where a run's time goes. With the
// environment variable LUMIVANE_LINK_TRACE set to anything but "" or "0" when a process starts,
// that process writes one line an event to standard error:
//
//   link-trace <pid> <monotonic microseconds> <event words>
//
// The server inherits the plug-in host's standard error and both read the same monotonic clock,
// so the lines of both sides interleave in time order (bench/plugin_road_phases.awk sums them up).
// Events: "send <selector>" (a one-way message is in the peer's queue), "call <selector>" and
// "reply <selector>" (a call's request went out, its answer came), "serve <selector>" and
// "served <selector>" (a request of the peer was taken from the queue, its handler has returned),
// and the named moments of each side ("spawn", "adapter", "render begin", ...). Off, a trace
// point costs one test of a flag. Qt-free, for both programs.

#include <cstdint>

bool LinkTraceOn();
// Writes one trace line; the text is printf-formatted. Nothing when the trace is off.
void LinkTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The clock of the trace lines, in microseconds.
int64_t LinkTraceNowUs();
