#pragma once
// The one renderer of preset thumbnails in the process.
//
// Thumbnail items are its clients (FactoryClient): each asks for the thumbnail of one preset at
// one size (getThumbnail) and at once gets a placeholder, the current image reduced to the
// thumbnail size and colour-corrected for the screen. The factory keeps the requests in one list,
// newest first, and renders one request per turn of the event loop (a zero-delay single shot):
// it merges the preset into a copy of the current parameters, runs the render driver on the
// reduced image with a filter object of its own, and hands the pixmap to the client that asked,
// if that very client still exists.
//
// Threads: requests, the list, the reduced image and delivery live on the GUI thread. A turn
// takes the first request, prepares its input and parameters there and hands the render to a
// driver thread of the factory's own (whose stages run on the global thread pool); the GUI thread
// never waits for it. The finished image comes back by a queued call, is colour-corrected and
// delivered, and the next turn is scheduled. A few renders are in flight at a time (each with a
// filter object of its own), taken from the list in its order; their thumbnails are delivered in
// that same order, a render that ends early waiting for the ones started before it. A
// processQueue() while every driver is busy returns without rescheduling (a render's end
// reschedules). A render of another caller running on
// this thread (a batch thumbnail, for instance) is never nested into: the request stays first in
// the list and the queue is tried again a few milliseconds later.
//
// Delivery: a client's destructor removes its queued requests and orphans its request in flight;
// each client carries a serial number, so a new client built at a freed client's address never
// receives the thumbnail meant for the old one.

#include "imaging/Image.h"
#include "imaging/TWResult.h"
#include "render/ProgressAbortDelegate.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class Filter;
class IHostAdapter;
namespace TWProcess {
class ProcessConfiguration;
}

class FactoryClient
{
public:
    // Registers with the factory (building it when needed).
    FactoryClient();
    // Unregisters, drops the client's queued requests and orphans one in flight.
    virtual ~FactoryClient();
    FactoryClient(const FactoryClient&) = delete;
    FactoryClient& operator=(const FactoryClient&) = delete;

    // Called on the GUI thread with the finished thumbnail.
    virtual void yourImageIsReady(QPixmap pixmap) = 0;

private:
    friend class ThumbnailFactory;
    quint64 m_serial = 0;
};

class ThumbnailFactory : public QObject, public ProgressAbortDelegate
{
    Q_OBJECT
    Q_INTERFACES(ProgressAbortDelegate)
public:
    struct QueueEntry
    {
        QString settingID;
        FactoryClient* client = nullptr;  // not owned
        quint64 serial = 0;               // the client's serial when it asked
        QSize size;                       // the default thumbnail size when it asked
    };

    static ThumbnailFactory* getInstance();

    // Queues a request (dropping the client's older one) and returns the placeholder. With no
    // current image nothing is queued and the placeholder is light grey. The int is unused.
    QPixmap getThumbnail(FactoryClient* client, const QString& settingID, QSize size, int unused = -1);
    // A new thumbnail size: rebuilds the reduced source image and the placeholder.
    void setDefaultThumbnailSize(QSize size);
    QSize defaultThumbnailSize() const { return m_defaultSize; }
    QPixmap getDefaultPixmap() const { return m_placeholder; }
    // Forgets every queued request (the current image changed) and clears the abort flag.
    void newImage();
    void setAbort(bool abort) { m_abort = abort; }
    bool isProcessing() const { return m_busy; }

    bool CheckAbort() override { return m_abort; }
    void UpdateProgress(double, const QString&) override {}
    void UpdateFileProgress(int, int) override {}

    // --- inspection and seams for tests ---
    QList<QueueEntry> queuedRequests();
    bool isScheduled() const { return m_scheduled; }
    bool isAborting() const { return m_abort; }
    // The render driver call (TWProcess::ProcessImage by default; called on the driver thread)
    // and the question whether another render runs on this thread
    // (TWProcess::RenderRunningOnThisThread). Null restores.
    using RenderFunction = std::function<TWResult(TWProcess::ProcessConfiguration&)>;
    void setRenderFunction(RenderFunction render);
    void setRenderRunningTest(std::function<bool()> test);
    // How many renders may be in flight at once (at least 1); 0 restores the default.
    void setMaxRendersInFlight(int count);
    // The preset store the presets are read from (the process's one store unless set).
    void setStore(class SettingsManager* store) { m_store = store; }

public slots:
    // Renders at most one request.
    void processQueue();

private:
    friend class FactoryClient;
    ThumbnailFactory();
    ~ThumbnailFactory() override;

    void registerClient(FactoryClient* client);
    void unregisterClient(FactoryClient* client);
    void schedule(int delayMs = 0);
    void processThumbImage(const QueueEntry& entry);
    // On the GUI thread, queued from a driver thread: records one render's result and delivers
    // every finished one at the head of the renders in flight.
    void finishThumbImage(quint64 flight, TWResult result, std::shared_ptr<Image<unsigned char>> output);
    void deliver(const QueueEntry& entry, bool orphaned, TWResult result, const Image<unsigned char>* output);
    std::shared_ptr<Filter> takeFilter();
    void reposition();
    QPixmap colorCorrectToPixmap(Image<unsigned char>& image, QPoint position) const;
    IHostAdapter* adapter() const;
    bool hasCurrentImage() const;

    QList<QueueEntry> m_requests;
    QMutex m_listMutex;
    bool m_scheduled = false;
    QSize m_defaultSize{-1, -1};
    std::shared_ptr<Image<unsigned char>> m_reduced;
    QPixmap m_placeholder;
    QHash<FactoryClient*, quint64> m_clients;  // registered client -> its serial
    quint64 m_nextSerial = 1;
    std::atomic<bool> m_abort{false}; // read by the render on the driver thread
    bool m_busy = false; // renders in flight
    struct Flight
    {
        quint64 id = 0;
        QueueEntry entry;
        std::shared_ptr<Filter> filter;
        bool orphaned = false; // the client went while it rendered
        bool done = false;
        TWResult result = TWResult_Failure;
        std::shared_ptr<Image<unsigned char>> output;
    };
    std::deque<Flight> m_flights; // oldest first
    quint64 m_nextFlight = 1;
    int m_maxFlights = 1;
    std::vector<std::shared_ptr<Filter>> m_idleFilters;
    QPoint m_screenOrigin;
    RenderFunction m_render;
    std::function<bool()> m_renderRunning;
    class SettingsManager* m_store = nullptr;
    QThreadPool m_driver; // one thread: the render in flight
};
