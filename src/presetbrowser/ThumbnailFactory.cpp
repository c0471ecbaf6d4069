/*
 * Implements the thumbnail factory's request loop. getThumbnail queues a request and returns the
 * placeholder, schedule() arms a single-shot processQueue, and processThumbImage builds a render
 * configuration and starts it on m_driver. The driver thread posts its result back through a
 * queued finishThumbImage. That call releases finished flights in start order, returns their
 * filters to m_idleFilters and passes each one to deliver. Reads and takes of m_requests are
 * locked with m_listMutex, while m_flights, m_clients and the filter pool are used on the GUI
 * thread.
 */
#include "presetbrowser/ThumbnailFactory.h"

#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "filter/presets/SettingsManager.h"
#include "render/TWProcess.h"

#include <QGuiApplication>
#include <QImage>
#include <QMutexLocker>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// The factory while it exists; clients destroyed after it (at process exit) find none.
ThumbnailFactory* s_liveFactory = nullptr;
// How long a request waits when another render holds this thread.
constexpr int kRetryWhileOtherRenderMs = 5;

// Renders in flight: a thumbnail's stages are small, so one render leaves most of the pool idle
// between its stages; a few side by side keep it busy.
int DefaultRendersInFlight()
{
    // Half the ideal thread count, kept between 1 and 4: 8 threads give 4, 6 give 3, and 1 gives
    // 0, which is clamped up to 1.
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}
}  // namespace

// ---- FactoryClient -------------------------------------------------------------------------------

FactoryClient::FactoryClient()
{
    // getInstance builds the factory on the first call, so a client never registers with a missing
    // factory.
    ThumbnailFactory::getInstance()->registerClient(this);
}

FactoryClient::~FactoryClient()
{
    // s_liveFactory is null once the factory's destructor has run, so a client destroyed after it
    // skips unregistering.
    if (s_liveFactory)
        s_liveFactory->unregisterClient(this);
}

// ---- ThumbnailFactory --------------------------------------------------------------------------

ThumbnailFactory* ThumbnailFactory::getInstance()
{
    // Function-local static: built on the first call and destroyed at process exit.
    static ThumbnailFactory factory;
    return &factory;
}

ThumbnailFactory::ThumbnailFactory()
{
    s_liveFactory = this;
    // 0 selects DefaultRendersInFlight and sizes m_driver to match.
    setMaxRendersInFlight(0);
    // Records the screen origin of the main window, or (0,0) when none exists yet.
    reposition();
}

ThumbnailFactory::~ThumbnailFactory()
{
    // A render in flight stops at its next abort test; its result is never delivered.
    m_abort = true;
    // Blocks until every driver task has returned, so no task still runs while the factory's
    // members are destroyed.
    m_driver.waitForDone();
    s_liveFactory = nullptr;
}

void ThumbnailFactory::registerClient(FactoryClient* client)
{
    // Serials start at 1 and only rise, so a serial of 0 can only mean a client that was not
    // registered.
    client->m_serial = m_nextSerial++;
    m_clients.insert(client, client->m_serial);
}

void ThumbnailFactory::unregisterClient(FactoryClient* client)
{
    m_clients.remove(client);
    {
        QMutexLocker lock(&m_listMutex);
        // Drops every queued request of this client under the lock.
        m_requests.erase(std::remove_if(m_requests.begin(), m_requests.end(),
                                        [client](const QueueEntry& e) { return e.client == client; }),
                         m_requests.end());
    }
    // A started render is not cancelled. It is marked orphaned so it still finishes in order and
    // returns its filter, but deliver gives it to nobody.
    for (Flight& flight : m_flights)
        if (flight.entry.client == client)
            flight.orphaned = true;
}

void ThumbnailFactory::setMaxRendersInFlight(int count)
{
    // Non-positive counts fall back to the default: setMaxRendersInFlight(-3) on an 8-thread
    // machine gives 4.
    m_maxFlights = count > 0 ? count : DefaultRendersInFlight();
    // The pool gets one thread per allowed flight, so a started render never waits for a thread.
    m_driver.setMaxThreadCount(std::max(m_maxFlights, 1));
}

std::shared_ptr<Filter> ThumbnailFactory::takeFilter()
{
    // Reuses filters returned by finished flights, the most recently returned first; unusable ones
    // are discarded.
    while (!m_idleFilters.empty()) {
        std::shared_ptr<Filter> filter = std::move(m_idleFilters.back());
        m_idleFilters.pop_back();
        // A filter made before the render library's registration has no pipelines.
        if (filter && filter->Get8BitRenderPipeline())
            return filter;
    }
    // When no idle filter is usable, a new one is created.
    return GeneralFilter::CreateFilter(0);
}

void ThumbnailFactory::setRenderFunction(RenderFunction render)
{
    m_render = std::move(render);
}

void ThumbnailFactory::setRenderRunningTest(std::function<bool()> test)
{
    m_renderRunning = std::move(test);
}

IHostAdapter* ThumbnailFactory::adapter() const
{
    // Without pGenFilter there is no adapter, and therefore no current image.
    return pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
}

bool ThumbnailFactory::hasCurrentImage() const
{
    IHostAdapter* a = adapter();
    // GetCurrentFile() returning -1 means no image is open.
    return a && a->GetCurrentFile() != -1;
}

QList<ThumbnailFactory::QueueEntry> ThumbnailFactory::queuedRequests()
{
    QMutexLocker lock(&m_listMutex);
    // Returns a copy taken under the lock.
    return m_requests;
}

void ThumbnailFactory::schedule(int delayMs)
{
    // Only one single shot is pending at a time: after schedule(5), a schedule() does nothing
    // until processQueue clears the flag.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(delayMs, this, &ThumbnailFactory::processQueue);
}

QPixmap ThumbnailFactory::getThumbnail(FactoryClient* client, const QString& settingID, QSize size, int)
{
    // A new size rebuilds the reduced image before queueing, so the placeholder returned already
    // has the size asked for.
    if (size != m_defaultSize)
        setDefaultThumbnailSize(size);
    if (!hasCurrentImage())
        return m_placeholder;

    // A client has at most one pending request: the older one is dropped.
    m_requests.erase(std::remove_if(m_requests.begin(), m_requests.end(),
                                    [client](const QueueEntry& e) { return e.client == client; }),
                     m_requests.end());
    QueueEntry entry;
    entry.settingID = settingID;
    entry.client = client;
    // An unregistered client gets serial 0, which deliver never honours.
    entry.serial = m_clients.value(client, 0);
    entry.size = m_defaultSize;
    {
        QMutexLocker lock(&m_listMutex);
        // Prepended, so processQueue's takeFirst serves the most recent request first.
        m_requests.prepend(entry);
    }
    schedule();
    // The real thumbnail arrives later through yourImageIsReady.
    return m_placeholder;
}

void ThumbnailFactory::reposition()
{
    // Stays (0,0) when no window or screen is found.
    m_screenOrigin = QPoint(0, 0);
    QWidget* window = ProductInfo::Current().getMainWindow();
    if (!window)
        return;
    const QPoint global = window->mapToGlobal(QPoint(0, 0));
    // The origin of the screen under the window's top-left corner is passed to ColorCorrect for
    // the placeholder.
    if (QScreen* screen = QGuiApplication::screenAt(global))
        m_screenOrigin = screen->geometry().topLeft();
}

void ThumbnailFactory::setDefaultThumbnailSize(QSize size)
{
    reposition();
    m_defaultSize = size;
    // Dropped first, so the early grey return leaves no reduced image of the old size.
    m_reduced.reset();
    // Sizes below 1 become 1: the initial (-1,-1) gives a 1x1 image.
    const int w = std::max(1, size.width());
    const int h = std::max(1, size.height());
    IHostAdapter* a = adapter();
    if (!a || a->GetCurrentFile() == -1) {
        QImage grey(w, h, QImage::Format_RGB888);
        // With no open image, the placeholder is plain light grey.
        grey.fill(QColor(192, 192, 192));
        m_placeholder = QPixmap::fromImage(grey);
        return;
    }
    const PixelOrganization organization = a->GetInputOrganization(nullptr);
    auto reduced = std::make_shared<Image<unsigned char>>(organization, IntRect(0, 0, w, h));
    // Zeroed before reading, so pixels that ReadScaledInputPixels leaves unwritten are zero.
    reduced->Fill(0, reduced->Rect());
    a->ReadScaledInputPixels(*reduced, Vector2<int>(w, h), true);
    m_reduced = reduced;
    // The placeholder is the unrendered reduced image, colour-corrected for the window's screen.
    m_placeholder = colorCorrectToPixmap(*m_reduced, m_screenOrigin);
}

QPixmap ThumbnailFactory::colorCorrectToPixmap(Image<unsigned char>& image, QPoint position) const
{
    IHostAdapter* a = adapter();
    const int w = image.Width();
    const int h = image.Height();
    // An empty image gives a null pixmap, which deliver counts as no thumbnail.
    if (w <= 0 || h <= 0)
        return QPixmap();
    const PixelOrganization& org = image.Organization();
    // These organizations take the route through a four-bytes-per-pixel display buffer; the others
    // are corrected on a copy in their own format.
    if (org.hasOpacity || org.colorSpace == 4 || org.colorChannels != 3) {
        // The adapter writes blue, green, red, 255 per pixel, rows without gaps.
        QImage argb(w, h, QImage::Format_ARGB32);
        // Filled with 255, so without an adapter the result is opaque white.
        std::vector<unsigned char> display(static_cast<size_t>(w) * h * 4, 255);
        if (a)
            a->ColorCorrect(&image, position, display.data());
        // Copied row by row, because QImage rows may be padded while the buffer's rows are not.
        for (int y = 0; y < h; ++y)
            std::memcpy(argb.scanLine(y), display.data() + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4);
        return QPixmap::fromImage(argb);
    }
    // Correcting a copy leaves the caller's image unchanged.
    Image<unsigned char> copy(org, image.Rect());
    copy.CopyFrom(image, image.Rect());
    if (a)
        a->ColorCorrect(&copy, position, nullptr);
    // Wrapping the copy's rows; QPixmap::fromImage copies the pixels before the copy goes.
    QImage rgb(reinterpret_cast<const uchar*>(copy.Data()), w, h, copy.Buffer().RowBytes(), QImage::Format_RGB888);
    return QPixmap::fromImage(rgb.copy());
}

void ThumbnailFactory::newImage()
{
    {
        QMutexLocker lock(&m_listMutex);
        // Flights already started are left as they are.
        m_requests.clear();
    }
    // Also clears an abort set through setAbort.
    m_abort = false;
}

void ThumbnailFactory::processQueue()
{
    // Cleared first, so any schedule() called from here on can arm a new turn.
    m_scheduled = false;
    bool empty;
    {
        QMutexLocker lock(&m_listMutex);
        empty = m_requests.isEmpty();
    }
    // With every slot busy this returns without rescheduling, and finishThumbImage reschedules
    // when a render ends.
    if (empty || static_cast<int>(m_flights.size()) >= m_maxFlights)
        return;
    // Another render of the driver holds this thread (we are inside its event loop): never nest
    // into it; the request stays first in line and the queue is tried again shortly.
    const bool otherRender = m_renderRunning ? m_renderRunning() : TWProcess::RenderRunningOnThisThread();
    if (otherRender) {
        schedule(kRetryWhileOtherRenderMs);
        return;
    }
    QueueEntry entry;
    {
        QMutexLocker lock(&m_listMutex);
        // Takes the newest request.
        entry = m_requests.takeFirst();
    }
    processThumbImage(entry); // its end schedules the next turn
}

void ThumbnailFactory::processThumbImage(const QueueEntry& entry)
{
    IHostAdapter* a = adapter();
    // The entry is already out of the list, so in these cases it is dropped rather than requeued.
    if (m_abort || static_cast<int>(m_flights.size()) >= m_maxFlights || !a || !pGenFilter) {
        schedule(); // nothing rendered: the next request gets the next turn
        return;
    }

    // Everything the render needs is taken here, on the GUI thread; the driver thread gets its
    // own copies and a filter object that nothing else uses while the render runs.
    try {
        // A request made at another size rebuilds m_reduced at that size, which also resets the
        // default size and the placeholder.
        if (entry.size != m_defaultSize || !m_reduced)
            setDefaultThumbnailSize(entry.size);
        // An empty reduced image falls through to the failure delivery below.
        if (m_reduced && !m_reduced->IsEmpty()) {
            const PixelOrganization organization = a->GetInputOrganization(nullptr);
            const IntRect rect = m_reduced->Rect();
            auto input = std::make_shared<Image<unsigned char>>(organization, rect);
            auto output = std::make_shared<Image<unsigned char>>(organization, rect);
            // The driver gets its own copy, so a later size change that replaces m_reduced cannot
            // alter pixels the render reads.
            input->CopyFrom(*m_reduced, rect);

            std::shared_ptr<Filter> filter = takeFilter();
            // The preset is read into a local copy of the current parameters, so pGenFilter's own
            // parameters stay unchanged.
            FilterParametersMap merged = pGenFilter->CurrentParameters();
            (m_store ? m_store : SettingsManager::getInstance())->ReadSettings(entry.settingID, merged);
            // output starts with the input pixels.
            output->CopyFrom(*input, rect);
            // Uses the preset's random seed when present, otherwise 0.
            const int seed = merged.contains(Keys::RndS) ? merged.value(Keys::RndS).toInt() : 0;

            const IntRect layerArea = a->GetLayerArea();
            // Ratio of thumbnail width to layer width: a 120-pixel thumbnail of a 2400-pixel layer
            // gives 0.05; a zero layer width gives 1.0.
            const double scale = layerArea.Width() > 0 ? double(rect.Width()) / double(layerArea.Width()) : 1.0;
            const int mode = a->launchMode();
            // The scaled layer and selection areas both span the whole thumbnail rectangle.
            auto configuration = std::make_shared<TWProcess::ProcessConfiguration>(TWProcess::ProcessRequest{
                .delegate = this,
                .filter = filter,
                .scale = scale,
                .parameters = FilterParameters(merged),
                .standAlone = mode == 1 || mode == 2,
                .autoSelecting = a->AutoSelecting(),
                .organization = input->Organization(),
                .layerArea = layerArea,
                .selectionArea = a->GetSelectionBoundingBox(),
                .documentArea = a->GetDocumentArea(),
                .randomSeed = seed,
                .previewMode = PreviewParameters::PresetThumbnail,
                .inputBuffer = std::make_shared<TWImageBuffer>(input->Buffer()),
                .outputBuffer = std::make_shared<TWImageBuffer>(output->Buffer()),
                .scaledLayerArea = IntRect(0, 0, rect.Width(), rect.Height()),
                .scaledSelectionArea = IntRect(0, 0, rect.Width(), rect.Height())});

            Flight flight;
            // Ids only rise, so finishThumbImage can match a result to its flight after earlier
            // flights have left the deque.
            flight.id = m_nextFlight++;
            flight.entry = entry;
            flight.filter = filter;
            // Appended at the back, so m_flights stays in start order for in-order delivery.
            m_flights.push_back(flight);
            m_busy = true;
            const quint64 id = flight.id;
            // Copied, so a later setRenderFunction does not affect this render.
            RenderFunction render = m_render;
            // The shared pointers held by the lambda keep the buffers and the filter alive until
            // the task ends.
            m_driver.start([this, id, render, configuration, input, output, filter] {
                TWResult result = TWResult_Failure;
                try {
                    // Exceptions become results, so the task always posts its completion; a flight
                    // that never completes would hold back every later delivery.
                    result = render ? render(*configuration) : TWProcess::ProcessImage(*configuration);
                } catch (const std::bad_alloc&) {
                    result = TWResult_OutOfMemory;
                } catch (const std::exception&) {
                    result = TWResult_Failure;
                }
                // Queued to the factory's thread, carrying the output image.
                QMetaObject::invokeMethod(
                    this, [this, id, result, output] { finishThumbImage(id, result, output); }, Qt::QueuedConnection);
            });
            // If another slot is free, the next request starts now instead of after this render.
            if (static_cast<int>(m_flights.size()) < m_maxFlights)
                schedule(); // a driver is free: the next request gets the next turn
            return;
        }
    } catch (const std::bad_alloc&) {
        // The result is not a success, so deliver hands nothing to the client.
        deliver(entry, false, TWResult_OutOfMemory, nullptr);
        schedule();
        return;
    } catch (const std::exception&) {
    }
    // Reached after other exceptions or with an empty reduced image: the client gets nothing, and
    // the next turn is armed.
    deliver(entry, false, TWResult_Failure, nullptr);
    schedule();
}

void ThumbnailFactory::finishThumbImage(quint64 id, TWResult result, std::shared_ptr<Image<unsigned char>> output)
{
    // Marks the matching flight; an unknown id changes nothing.
    for (Flight& flight : m_flights)
        if (flight.id == id) {
            flight.done = true;
            flight.result = result;
            flight.output = std::move(output);
        }
    // In the order the renders started: a finished render waits for the ones before it.
    while (!m_flights.empty() && m_flights.front().done) {
        // With flights 1, 2 and 3 started, if 3 ends first it waits; 1's end then delivers only 1,
        // and 2's end delivers 2 and 3.
        const Flight flight = m_flights.front();
        m_flights.pop_front();
        // The filter goes back to the pool for a later render.
        m_idleFilters.push_back(flight.filter);
        m_busy = !m_flights.empty();
        deliver(flight.entry, flight.orphaned, flight.result, flight.output.get());
    }
    // A slot has been freed, so another turn is armed.
    schedule();
}

void ThumbnailFactory::deliver(const QueueEntry& entry, bool orphaned, TWResult result,
                               const Image<unsigned char>* output)
{
    QPixmap pixmap;
    // Only a successful render with output is converted; an abort set during the render discards
    // it.
    if (result == TWResult_Success && !m_abort && output) {
        try {
            // The copy is corrected, and the flight's output stays as it was.
            Image<unsigned char> finished(output->Organization(), output->Rect());
            finished.CopyFrom(*output, output->Rect());
            pixmap = colorCorrectToPixmap(finished, QPoint(0, 0));
        } catch (const std::exception&) {
            result = TWResult_Failure;
        }
    }
    FactoryClient* client = entry.client;
    // A client freed while its render ran, even one replaced by a new client at the same address,
    // no longer matches the recorded serial and gets nothing.
    const bool deliverIt = result == TWResult_Success && !pixmap.isNull() && !orphaned
                           && m_clients.value(client, 0) == entry.serial && entry.serial != 0;
    // The abort flag belongs to the renders in flight: the last one to end clears it.
    if (m_flights.empty())
        m_abort = false;
    if (deliverIt)
        client->yourImageIsReady(pixmap);
}
