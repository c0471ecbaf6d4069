#pragma once
// What held the GUI thread longest: an application whose notify() times every event it delivers
// on the GUI thread. Each delivery from the event loop itself (depth 0) is one "dispatch"; the
// tracer keeps the longest dispatches since the last Reset(), each named by its event type and
// receiver (class and object name) and by the chain of nested deliveries inside it that took
// longest (a paint inside an update request, a slot's nested event, ...). The start and end are
// CLOCK_MONOTONIC nanoseconds (QElapsedTimer's clock on Linux), so the samples of a profiler that
// records that clock (perf record -k CLOCK_MONOTONIC) can be cut to the window of a stall.
//
// Time spent outside any delivery (the benchmark's own direct calls, the event loop's polling) is
// not a dispatch; the benchmarks' tickers measure the gaps as a whole.
//
// Benchmark use only: it allocates a little per delivery that outlasts its parent's longest child.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

class GuiStallTracer : public QApplication
{
public:
    struct Dispatch
    {
        double ms = 0;
        double cpuMs = 0; // the GUI thread's own CPU time in it (the rest it waited or was not scheduled)
        qint64 startNs = 0; // CLOCK_MONOTONIC
        qint64 endNs = 0;
        QString what;
    };

    GuiStallTracer(int& argc, char** argv, int keep = 3) : QApplication(argc, argv), m_keep(std::max(1, keep)) {}

    static qint64 MonotonicNs()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    void Reset()
    {
        m_longest.clear();
        m_busiest = Dispatch();
    }
    // The longest dispatches since the last Reset, longest first.
    const std::vector<Dispatch>& Longest() const { return m_longest; }
    // The dispatch that took the most CPU time of the GUI thread since the last Reset (under load
    // the longest ones are often only waiting for a core).
    const Dispatch& Busiest() const { return m_busiest; }
    // The longest one, or an empty record.
    Dispatch Worst() const { return m_longest.empty() ? Dispatch() : m_longest.front(); }

    static qint64 ThreadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    // What was delivered to whom; the receiver may be gone by the time it is described.
    struct Delivery
    {
        const QMetaObject* meta = nullptr;
        QPointer<QObject> receiver;
        int type = 0;
    };

    static QString Describe(const Delivery& delivery)
    {
        const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        const char* type = types.valueToKey(delivery.type);
        QString text = type ? QString::fromLatin1(type) : QStringLiteral("event %1").arg(delivery.type);
        text += QStringLiteral(" to ");
        text += QString::fromLatin1(delivery.meta->className());
        const QObject* receiver = delivery.receiver.data();
        if (!receiver)
            return text + QStringLiteral(" (deleted)");
        if (!receiver->objectName().isEmpty())
            text += QStringLiteral(" \"%1\"").arg(receiver->objectName());
        if (const auto* timer = qobject_cast<const QTimer*>(receiver))
            text += QStringLiteral(" (%1 ms)").arg(timer->interval());
        if (const QObject* parent = receiver->parent())
            text += QStringLiteral(" in %1").arg(QString::fromLatin1(parent->metaObject()->className()));
        return text;
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread() || !receiver || !event)
            return QApplication::notify(receiver, event);
        const Delivery delivery{receiver->metaObject(), receiver, int(event->type())};
        m_frames.push_back(Frame());
        const bool top = m_frames.size() == 1;
        const qint64 cpuStart = top ? ThreadCpuNs() : 0;
        const qint64 start = MonotonicNs();
        const bool result = QApplication::notify(receiver, event);
        const qint64 end = MonotonicNs();
        const qint64 cpuEnd = top ? ThreadCpuNs() : 0;
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        const qint64 ns = end - start;
        if (!m_frames.empty()) {
            // Nested: the parent remembers its longest child's chain.
            Frame& parent = m_frames.back();
            if (ns > parent.longestChildNs) {
                parent.longestChildNs = ns;
                parent.chain = Describe(delivery) + QStringLiteral(" [%1 ms]").arg(ns / 1e6, 0, 'f', 1);
                if (!frame.chain.isEmpty())
                    parent.chain += QStringLiteral(" > ") + frame.chain;
            }
            return result;
        }
        const double ms = ns / 1e6;
        const double cpuMs = (cpuEnd - cpuStart) / 1e6;
        const bool longest = m_longest.size() < size_t(m_keep) || ms > m_longest.back().ms;
        if (longest || cpuMs > m_busiest.cpuMs) {
            Dispatch d;
            d.ms = ms;
            d.cpuMs = cpuMs;
            d.startNs = start;
            d.endNs = end;
            d.what = Describe(delivery);
            if (!frame.chain.isEmpty())
                d.what += QStringLiteral(" > ") + frame.chain;
            if (cpuMs > m_busiest.cpuMs)
                m_busiest = d;
            if (!longest)
                return result;
            m_longest.push_back(std::move(d));
            std::sort(m_longest.begin(), m_longest.end(), [](const Dispatch& a, const Dispatch& b) { return a.ms > b.ms; });
            if (m_longest.size() > size_t(m_keep))
                m_longest.pop_back();
        }
        return result;
    }

    // One line per kept dispatch, then the busiest, on stdout, each prefixed by label.
    void Print(const char* label) const
    {
        for (const Dispatch& d : m_longest)
            PrintOne(label, d);
        if (m_busiest.cpuMs > 0)
            PrintOne("  most CPU", m_busiest);
    }
    static void PrintOne(const char* label, const Dispatch& d)
    {
        std::printf("  %s: %.1f ms (CPU %.1f ms) [%.6f..%.6f s] %s\n", label, d.ms, d.cpuMs, d.startNs / 1e9,
                    d.endNs / 1e9, qPrintable(d.what));
    }

private:
    struct Frame
    {
        qint64 longestChildNs = 0;
        QString chain;
    };
    int m_keep;
    std::vector<Frame> m_frames;
    std::vector<Dispatch> m_longest;
    Dispatch m_busiest;
};
