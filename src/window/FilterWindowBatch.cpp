// Batch images: the batch strip filled from the host's image list, switching the edited image,
// spreading changes and pasted parameters to the selected images, removing images, and the
// batch thumbnails rendered one per idle tick.
#include "window/FilterWindow.h"
#include "window/MultipleThumbnailsWidget.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "imageio/ImageIO.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "presetbrowser/PresetPanel.h"
#include "presetbrowser/SettingsWidget.h"
#include "presetbrowser/ThumbnailFactory.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "preview/ThumbnailWidget.h"
#include "render/RenderPipeline.h"
#include "window/PaneAutoHide.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

int LaunchModeOf(IHostAdapter* adapter)
{
    return adapter ? adapter->launchMode() : 1;
}

// A map the host keeps for an image it has only just added holds no look yet (at most the empty
// per-locale maps).
bool HoldsParameters(const FilterParametersMap& map)
{
    return map.contains(Keys::FiMO);
}

// The keys that name where a look came from rather than make it: the unsaved mark, the preset's
// names, its modified flag and the effect panels' preset references.
const int kNotOfTheLook[] = {Keys::FUsC, Keys::SEna, Keys::SEca, Keys::SEde, Keys::SEus, Keys::SEmo, Keys::SEls,
                             Keys::SElc, Keys::SEld, Keys::PRfo, Keys::PRgr, Keys::PRto, Keys::PRvi, Keys::PRcf,
                             Keys::PRsa, Keys::PRir, Keys::PRcz, Keys::PRcc, Keys::PRtx};

// Whether two parameter maps give an image the same look: the keys above do not count (a value
// set back by hand turns its panel's reference "custom", yet the image looks as it did).
bool SameLook(const FilterParametersMap& a, const FilterParametersMap& b)
{
    // Both maps walked in key order past the keys that do not belong to the look: no copies.
    const auto ignored = [](int key) {
        for (int k : kNotOfTheLook)
            if (key == k)
                return true;
        return false;
    };
    auto i = a.constBegin();
    auto j = b.constBegin();
    for (;;) {
        while (i != a.constEnd() && ignored(i.key()))
            ++i;
        while (j != b.constEnd() && ignored(j.key()))
            ++j;
        if (i == a.constEnd() || j == b.constEnd())
            return i == a.constEnd() && j == b.constEnd();
        if (i.key() != j.key() || !(i.value() == j.value()))
            return false;
        ++i;
        ++j;
    }
}

// Tells the preset panel that the current image changed (its thumbnails show that image).
void PresetPanelNewImage()
{
    if (!tempLeftWidget)
        return;
    if (auto* panel = qobject_cast<SettingsWidget*>(tempLeftWidget->Widget()))
        panel->newImage();
}

} // namespace

// --- the strip -----------------------------------------------------------------------------------

void FilterWindow::CreateBatchWidget()
{
    m_batchStrip = new MultipleThumbnailsWidget(this, 75, 0.0f, Qt::Horizontal, false, 0.0f, false,
                                                LaunchModeOf(Adapter()));
    m_batchStrip->setToolTip(
        tr("Select the photo to process. Use the %1 and Shift keys to select multiple photos.").arg(tr("Ctrl")));
    connect(m_batchStrip, &MultipleThumbnailsWidget::CurrentItemChangedSignal, this,
            &FilterWindow::UpdateForNewImageSelected);
    connect(m_batchStrip, &MultipleThumbnailsWidget::MaximumItemSizeChanged, this,
            &FilterWindow::MaximumItemSizeChanged);
    connect(m_batchStrip, &MultipleThumbnailsWidget::removeSelected, this, &FilterWindow::removeSelected);
    if (pGenFilter && pGenFilter->GetFilter())
        m_batchFilter = GeneralFilter::CreateFilter(pGenFilter->GetFilter()->GetFilterIndex());
}

void FilterWindow::MaximumItemSizeChanged(int)
{
    // Every thumbnail is rendered again at the new size.
    if (m_batchStrip)
        m_batchStrip->AddAllItemsToDirtyList();
}

int FilterWindow::StripRowOf(int id) const
{
    if (!m_batchStrip)
        return -1;
    for (int row = 0; row < m_batchStrip->count(); ++row)
        if (m_batchStrip->ItemId(row) == id)
            return row;
    return -1;
}

int FilterWindow::CurrentStripId() const
{
    if (!m_batchStrip || m_batchStrip->currentRow() < 0)
        return -1;
    return m_batchStrip->ItemId(m_batchStrip->currentRow());
}

void FilterWindow::EnableBatchButtons()
{
    if (!m_batchStrip)
        return;
    const int row = m_batchStrip->currentRow();
    if (m_nextButton)
        m_nextButton->setEnabled(row < m_batchStrip->count() - 1);
    if (m_previousButton)
        m_previousButton->setEnabled(row > 0);
}

// --- images from the host ----------------------------------------------------------------------

void FilterWindow::updateImagesFromHost()
{
    IHostAdapter* adapter = Adapter();
    if (!adapter)
        return;
    filesAdded(adapter->GetAllIDs());
    UpdateWindowTitle(); // the images are open now: nothing of this run has changed them
    // In launch modes 1 and 2 with images the image switch tells the views; otherwise they
    // learn here that their image is the host's.
    if (adapter->GetAllIDs().isEmpty() || LaunchModeOf(adapter) == 3) {
        if (m_previewView)
            m_previewView->NewImage();
        if (m_navigator)
            m_navigator->NewImage();
        PresetPanelNewImage();
        TriggerRedraw(RedrawViewChanged);
        TriggerRedraw(RedrawParametersChanged);
    }
    // The host's FilesAdded and FilesRemoved reach filesAdded and filesRemoved through the
    // connections the constructor made.
}

void FilterWindow::filesAdded(QList<int> ids)
{
    IHostAdapter* adapter = Adapter();
    if (!adapter)
        return;
    if (!m_batchStrip) {
        // A window not yet built: the images still start with the parameters being edited.
        for (int id : ids) {
            if (!HoldsParameters(adapter->GetParametersMap(id))) {
                FilterParametersMap map;
                GetParametersMapForNewImage(map);
                adapter->SetParametersMap(id, map);
            }
            if (m_savedLooks.find(id) == m_savedLooks.end())
                MarkImageSaved(id); // opening an image is no change
        }
        UpdateOKCancelButtons();
        return;
    }
    // New items show a black square until their thumbnail is rendered.
    const int side = std::max(1, m_batchStrip->m_maximumItemSize);
    Image<unsigned char> placeholder(PixelOrganization::RGB(), IntRect(0, 0, side, side));
    placeholder.Fill(static_cast<unsigned char>(0), placeholder.Rect());
    const int itemsBefore = m_batchStrip->count();
    QList<int> added;
    for (int id : ids) {
        if (StripRowOf(id) >= 0)
            continue; // already shown (the host announced it before the images were loaded)
        m_thumbnailInfo[id] = ThumbnailInfo();
        if (!HoldsParameters(adapter->GetParametersMap(id))) {
            FilterParametersMap map;
            GetParametersMapForNewImage(map);
            adapter->SetParametersMap(id, map);
        }
        if (m_savedLooks.find(id) == m_savedLooks.end())
            MarkImageSaved(id); // opening an image is no change
        const QString name = QFileInfo(adapter->GetFileName(id)).fileName();
        m_batchStrip->AddThumbnailItem(id, placeholder, name, name);
        added.append(id);
    }
    if (!added.isEmpty() && Now() - m_filesAddedClock >= 3001) {
        // The first new image becomes the edited one, unless images arrive in quick succession.
        m_filesAddedClock = Now();
        UpdateForNewImageLoaded(0, added.first());
        m_batchStrip->SetCurrentRow(StripRowOf(added.first()), QItemSelectionModel::ClearAndSelect, false, false,
                                    false);
    }
    if (m_bottomPane)
        m_bottomPane->setVisible(adapter->MultipleFiles() && LaunchModeOf(adapter) != 3);
    if (itemsBefore == 0)
        m_batchStrip->SetSelectedStateForAllThumbnails(true);
    UpdateOKCancelButtons();
    EnableBatchButtons();
}

void FilterWindow::filesRemoved(QList<int> ids)
{
    for (int id : ids) {
        m_undo.erase(id);
        m_thumbnailInfo.erase(id);
        m_savedLooks.erase(id);
    }
    if (m_batchStrip)
        m_batchStrip->filesRemoved(ids);
    UpdateOKCancelButtons();
}

void FilterWindow::GetParametersMapForNewImage(FilterParametersMap& map)
{
    if (pGenFilter)
        map = pGenFilter->CurrentParameters();
}

// --- switching the edited image ------------------------------------------------------------------

void FilterWindow::UpdateForNewImageSelected(int previous, int current)
{
    m_previousImageIndex = previous;
    m_currentImageIndex = current;
    triggerNewImage();
}

void FilterWindow::UpdateForNewImageLoaded(int previous, int current)
{
    UpdateForNewImageSelected(previous, current);
}

bool FilterWindow::isAnyTWProcessRunning() const
{
    if (ThumbnailFactory::getInstance()->isProcessing() || m_inLowPriorityProcessing)
        return true;
    return m_preview
        && (m_preview->Renderer().LowResTile().isRunning() || m_preview->Renderer().FullResTile().isRunning());
}

void FilterWindow::triggerNewImage()
{
    IHostAdapter* adapter = Adapter();
    if (!adapter || m_currentImageIndex == adapter->GetCurrentFile())
        return;
    if (isAnyTWProcessRunning()) {
        // Never wait for a render: stop them all and come back once nothing runs.
        ThumbnailFactory::getInstance()->setAbort(true);
        m_lowPriorityAbort.setAbort(true);
        if (m_preview)
            m_preview->CancelAllProcessingNoWait();
        QTimer::singleShot(1, this, &FilterWindow::triggerNewImage);
        return;
    }
    ThumbnailFactory::getInstance()->setAbort(false);
    m_lowPriorityAbort.setAbort(false);
    if (m_currentImageIndex == -1)
        return;
    EnableBatchButtons();
    if (adapter->GetAllIDs().contains(m_currentImageIndex)) {
        if (adapter->SetCurrentImage(m_currentImageIndex, true)) {
            m_currentImageIndex = adapter->GetCurrentFile();
            const int id = m_currentImageIndex;
            if (pGenFilter) {
                const FilterParametersMap map = adapter->GetParametersMap(id);
                if (HoldsParameters(map))
                    pGenFilter->SetParameters(map);
            }
            // The image's own undo list; one it never had starts with its parameters (the steps
            // made before the first image arrived belong to that image).
            if (id >= 0 && pGenFilter && m_undo.find(id) == m_undo.end()) {
                UndoList list;
                auto host = m_undo.find(-1);
                if (host != m_undo.end() && !host->second.steps.isEmpty()) {
                    list = host->second;
                    m_undo.erase(host);
                } else {
                    list.steps.append(pGenFilter->CurrentParameters());
                    list.index = 0;
                }
                m_undo[id] = list;
            }
            CopyCurrentParametersToControls();
            UpdateWindowTitle();
        } else {
            adapter->SetCurrentImage(m_previousImageIndex, true);
        }
        // The adapter may have ended on another image than the one asked for (it drops files it
        // cannot read and goes on with the first that remains): the strip shows the edited one.
        const int edited = adapter->GetCurrentFile();
        if (m_batchStrip && edited >= 0 && CurrentStripId() != edited && StripRowOf(edited) >= 0)
            m_batchStrip->SetCurrentRow(StripRowOf(edited), QItemSelectionModel::ClearAndSelect, false, false, false);
        EnableBatchButtons();
        if (pGenFilter && pGenFilter->GetFilter()) {
            Filter& filter = *pGenFilter->GetFilter();
            const FilterParameters& parameters = pGenFilter->CurrentParameters();
            if (RenderPipeline<unsigned char>* pipeline = filter.Get8BitRenderPipeline()) {
                pipeline->FlushPipeline(true);
                pipeline->SetupPipeline(parameters);
            }
            if (RenderPipeline<unsigned short>* pipeline = filter.Get16BitRenderPipeline()) {
                pipeline->FlushPipeline(true);
                pipeline->SetupPipeline(parameters);
            }
        }
    }
    if (m_previewView)
        m_previewView->NewImage();
    if (m_navigator)
        m_navigator->NewImage();
    ThumbnailFactory::getInstance()->newImage();
    PresetPanelNewImage();
    UpdateSelectedSettingInTree();
    TriggerRedraw(RedrawViewChanged);
    TriggerRedraw(RedrawParametersChanged); // also restarts a redraw timer a postponed close stopped
    UpdateOKCancelButtons();
}

void FilterWindow::ForceReloadOfImages()
{
    TriggerRedraw(RedrawViewChanged);
    TriggerRedraw(RedrawParametersChanged);
    if (m_previewView)
        m_previewView->NewImage();
    if (m_navigator)
        m_navigator->NewImage();
    PresetPanelNewImage();
}

void FilterWindow::MoveNext()
{
    if (m_batchStrip)
        m_batchStrip->GotoNextImage();
}

void FilterWindow::MovePrevious()
{
    if (m_batchStrip)
        m_batchStrip->GotoPreviousImage();
}

void FilterWindow::SelectAllNone()
{
    if (!m_batchStrip)
        return;
    if (m_batchStrip->selectedItems().size() == 1)
        m_batchStrip->SetSelectedStateForAllThumbnails(true);
    else
        m_batchStrip->ClearSelection();
}

void FilterWindow::removeSelected()
{
    IHostAdapter* adapter = Adapter();
    if (m_batchStrip && adapter) {
        QList<int> ids = m_batchStrip->GetIDsOfSelectedItems();
        if (!ids.isEmpty()) {
            adapter->removeFiles(ids); // its FilesRemoved takes the items out of the strip
            m_batchStrip->filesRemoved(ids); // finds none of them and so makes the first image current
        }
    }
    UpdateOKCancelButtons();
}

// --- spreading parameters ------------------------------------------------------------------------

void FilterWindow::PropagateParameters(const FilterParameters& source, FilterParameters& destination, int)
{
    destination = source;
}

void FilterWindow::StoreImageParameters(int id, FilterParametersMap map)
{
    IHostAdapter* adapter = Adapter();
    if (!adapter)
        return;
    map.insert(Keys::FUsC, DiffersFromSavedLook(id, map));
    adapter->SetParametersMap(id, map);
}

bool FilterWindow::DiffersFromSavedLook(int id, const FilterParametersMap& map) const
{
    const auto saved = m_savedLooks.find(id);
    return saved == m_savedLooks.end() || !SameLook(map, saved->second);
}

bool FilterWindow::CurrentLookUnsaved() const
{
    IHostAdapter* adapter = Adapter();
    const FilterParameters* current = Current();
    return !adapter || !current || DiffersFromSavedLook(adapter->GetCurrentFile(), *current);
}

void FilterWindow::TakeBackSavedMarks(int id)
{
    FilterParameters* current = Current();
    const auto saved = m_savedLooks.find(id);
    if (!current || saved == m_savedLooks.end())
        return;
    QList<int> changed;
    for (int key : kNotOfTheLook) {
        const auto value = saved->second.constFind(key);
        if (key == Keys::FUsC || value == saved->second.constEnd() || current->value(key) == *value)
            continue;
        current->SetParameter(key, *value);
        changed.append(key);
    }
    if (changed.isEmpty())
        return;
    SetModifiedFlag(current->GetParameter<bool>(Keys::SEmo));
    // The panels take their preset references back; nothing of it is a change of the user's.
    const bool copying = m_copyingToControls;
    m_copyingToControls = true;
    for (int key : changed)
        emit CurrentParametersChanged(key, current->value(key));
    m_copyingToControls = copying;
    UpdateSelectedSettingInTree();
}

void FilterWindow::MarkImageSaved(int id)
{
    IHostAdapter* adapter = Adapter();
    if (!adapter)
        return;
    FilterParametersMap map = adapter->GetParametersMap(id);
    map.insert(Keys::FUsC, false);
    adapter->SetParametersMap(id, map);
    m_savedLooks[id] = map;
}

void FilterWindow::PropagateParametersToAllSelectedImagesInBatch(const FilterParameters& parameters)
{
    IHostAdapter* adapter = Adapter();
    if (!m_batchStrip || !adapter)
        return;
    std::vector<int> ids;
    m_batchStrip->AddSelectedItemsToDirtyList(ids);
    if (pGenFilter && adapter->GetCurrentFile() >= 0)
        StoreImageParameters(adapter->GetCurrentFile(), pGenFilter->CurrentParameters());
    // Images that take the same map with the same saved flag share one stored map: each slider
    // step then stores the look into every selected image without copying it per image.
    FilterParametersMap lastTaken;
    FilterParametersMap lastStored;
    bool lastUnsaved = false;
    bool haveLast = false;
    for (int id : ids) {
        FilterParameters map = adapter->GetParametersMap(id);
        PropagateParameters(parameters, map, id);
        const bool unsaved = DiffersFromSavedLook(id, map);
        if (haveLast && unsaved == lastUnsaved && map.isSharedWith(lastTaken)) {
            adapter->SetParametersMap(id, lastStored);
            continue;
        }
        lastTaken = map;
        map.insert(Keys::FUsC, unsaved);
        lastStored = map;
        lastUnsaved = unsaved;
        haveLast = true;
        adapter->SetParametersMap(id, map);
    }
}

void FilterWindow::BatchPasteOperation(const FilterParameters& parameters)
{
    PropagateParametersToAllSelectedImagesInBatch(parameters);
    IHostAdapter* adapter = Adapter();
    if (pGenFilter && adapter && adapter->GetCurrentFile() >= 0) {
        const FilterParametersMap map = adapter->GetParametersMap(adapter->GetCurrentFile());
        if (HoldsParameters(map))
            pGenFilter->SetParameters(map);
    }
    CopyCurrentParametersToControls();
    TriggerRedraw(RedrawParametersChanged);
}

// --- batch thumbnails ----------------------------------------------------------------------------

void FilterWindow::SetSourceImageAttributes(int id, const ThumbnailInfo& info)
{
    auto it = m_thumbnailInfo.find(id);
    if (it != m_thumbnailInfo.end())
        it->second = info;
}

ThumbnailInfo FilterWindow::GetSourceImageAttributes(int id) const
{
    auto it = m_thumbnailInfo.find(id);
    return it != m_thumbnailInfo.end() ? it->second : ThumbnailInfo();
}

void FilterWindow::LowPriorityProcessing()
{
    // One thumbnail at a time: the one started last is still rendering (or, with the
    // environment's render, its render waits in a nested event loop where the timer ticks again).
    if (m_inLowPriorityProcessing)
        return;
    m_inLowPriorityProcessing = true;
    ProcessOneDirtyThumbnail();
    if (!m_batchThumbnailJob)
        m_inLowPriorityProcessing = false;
}

namespace {

// What the thumbnail's render asks of the host adapter, answered without it: the image's file
// name, seed and the auto-selection flag as they were when the render started, and the image read
// from its file the way the stand-alone adapter reads it (the only adapter with batch thumbnails).
// A read that fails is only noted: the adapter reports it on the GUI thread afterwards.
class FileReadingAdapter : public IHostAdapter
{
public:
    FileReadingAdapter(const QString& fileName, int seed, bool autoSelecting)
        : m_fileName(fileName), m_seed(seed), m_autoSelecting(autoSelecting)
    {
    }
    std::shared_ptr<TWImageBuffer> ReadImageFromDisk(int, PixelOrganization& organization) override
    {
        try {
            ImageIO reader;
            reader.ReadImage(m_fileName);
            if (std::shared_ptr<TWImageBuffer> image = reader.InputImage()) {
                organization = PixelOrganization(PixelOrganization::kColorSpaceRGB, 3, image->SamplesPerPixel() == 4);
                return image;
            }
        } catch (...) {
        }
        readFailed = true;
        return nullptr;
    }
    QString GetFileName(int) override { return m_fileName; }
    int GetRandomSeed(int) override { return m_seed; }
    bool AutoSelecting() override { return m_autoSelecting; }
    IntRect GetLayerArea() override { return IntRect(); }
    void ConvertColor(ColorSpace, const short* in, ColorSpace, short* out) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    int GetCurrentFile() override { return -1; }
    FilterParametersMap GetParametersMap(int) const override { return FilterParametersMap(); }
    QList<int> GetAllIDs() override { return {}; }

    bool readFailed = false;

private:
    QString m_fileName;
    int m_seed;
    bool m_autoSelecting;
};

// The thread batch thumbnails render from: one, so that a thumbnail's driver never takes a thread
// of the global pool its own tasks run on.
QThreadPool& BatchThumbnailDriver()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

struct FilterWindow::BatchThumbnailJob
{
    int id = -1;
    ThumbnailInfo info;
    BatchThumbnailOutcome outcome;
    bool readFailed = false;
    QImage picture; // the rendered image as the strip shows it
    QFuture<void> future;
};

void FilterWindow::ProcessOneDirtyThumbnail()
{
    IHostAdapter* adapter = Adapter();
    const int mode = LaunchModeOf(adapter);
    if (m_batchThumbnailJob || StopPropagatingSettings || !m_batchStrip || !adapter || (mode != 1 && mode != 2)
        || adapter->NumberOfFiles() < 2)
        return;
    const int id = m_batchStrip->TakeOneDirtyIndex();
    if (id == -1)
        return;
    ThumbnailInfo info = GetSourceImageAttributes(id);
    const int size = m_batchStrip->m_maximumItemSize;
    if (m_environment.renderBatchThumbnail) {
        const BatchThumbnailOutcome outcome = m_environment.renderBatchThumbnail(
            *adapter, m_batchFilter, id, adapter->GetParametersMap(id), Vector2<int>(size, size), info,
            m_lowPriorityAbort);
        ApplyBatchThumbnail(id, outcome, info);
        return;
    }

    // The read, the reduction and the render run on the thumbnail driver; the outcome comes back
    // through the event loop.
    auto job = std::make_shared<BatchThumbnailJob>();
    job->id = id;
    job->info = info;
    auto reader = std::make_shared<FileReadingAdapter>(adapter->GetFileName(id), adapter->GetRandomSeed(id),
                                                       adapter->AutoSelecting());
    const FilterParametersMap parameters = adapter->GetParametersMap(id);
    m_batchThumbnailJob = job;
    m_inLowPriorityProcessing = true;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, job] {
        watcher->deleteLater();
        FinishBatchThumbnail(job);
    });
    // The picture with its shadow is composed there too: the GUI thread only adopts it.
    job->future = QtConcurrent::run(&BatchThumbnailDriver(), [job, reader, filter = m_batchFilter, parameters, size,
                                                              abort = &m_lowPriorityAbort,
                                                              compose = m_batchStrip->ThumbnailComposer()] {
        try {
            job->outcome = RenderBatchThumbnail(*reader, filter, job->id, parameters, Vector2<int>(size, size),
                                                job->info, *abort);
        } catch (...) {
            job->outcome = BatchThumbnailOutcome();
            job->outcome.renderResult = ResultFromException(std::current_exception());
        }
        job->readFailed = reader->readFailed;
        if (job->outcome.kind == BatchThumbnailOutcome::Rendered && job->outcome.image)
            job->picture = compose(*job->outcome.image);
    });
    watcher->setFuture(job->future);
}

void FilterWindow::WaitForBatchThumbnail()
{
    // The render uses this window's abort flag: it stops at its next poll.
    if (!m_batchThumbnailJob)
        return;
    m_lowPriorityAbort.setAbort(true);
    m_batchThumbnailJob->future.waitForFinished();
    m_batchThumbnailJob.reset();
    m_inLowPriorityProcessing = false;
}

void FilterWindow::FinishBatchThumbnail(const std::shared_ptr<BatchThumbnailJob>& job)
{
    if (m_batchThumbnailJob != job)
        return;
    m_batchThumbnailJob.reset();
    m_inLowPriorityProcessing = false;
    IHostAdapter* adapter = Adapter();
    if (!adapter || !m_batchStrip || !adapter->GetAllIDs().contains(job->id))
        return; // the image has left the batch meanwhile
    if (job->readFailed) {
        // The adapter reports a file it cannot read itself, and lets the image go; a file that
        // reads now is simply rendered again later.
        PixelOrganization organization(PixelOrganization::kColorSpaceAny, 0, false);
        if (adapter->ReadImageFromDisk(job->id, organization)) {
            m_batchStrip->AddOneImageIDToDirtyList(job->id);
            return;
        }
        BatchThumbnailOutcome unreadable;
        unreadable.kind = BatchThumbnailOutcome::Unreadable;
        ApplyBatchThumbnail(job->id, unreadable, job->info);
        return;
    }
    ApplyBatchThumbnail(job->id, job->outcome, job->info, std::move(job->picture));
}

void FilterWindow::ApplyBatchThumbnail(int id, const BatchThumbnailOutcome& outcome, const ThumbnailInfo& info,
                                       QImage picture)
{
    IHostAdapter* adapter = Adapter();
    if (!adapter || !m_batchStrip)
        return;
    if (outcome.kind == BatchThumbnailOutcome::Unreadable) {
        // The adapter reports a file it cannot read itself; a read that failed after that (out of
        // memory, an unsupported sample size) is reported here, before the image leaves.
        if (!outcome.message.isEmpty())
            ShowWarning(outcome.message);
        QList<int> ids{id};
        adapter->removeFiles(ids);
        // When the adapter's removal has already taken the item out, a second pass would only
        // make the first image current and drop the selection.
        if (m_batchStrip && StripRowOf(id) >= 0)
            m_batchStrip->filesRemoved(ids);
        return;
    }
    SetSourceImageAttributes(id, info);
    if (outcome.kind == BatchThumbnailOutcome::Rendered && outcome.image)
        m_batchStrip->UpdateThumbnailPicture(id, std::move(picture), *outcome.image, true);
    else
        m_batchStrip->AddOneImageIDToDirtyList(id); // aborted, refused or failed: again on a later tick
}
