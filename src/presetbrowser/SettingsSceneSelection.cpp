// The scene's selection, keyboard, filters and word search.
#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"
#include "presetbrowser/SettingsItems.h"
#include "presetbrowser/SettingsScene.h"
#include "presetbrowser/SettingsWidget.h"

#include <QGraphicsView>
#include <QKeyEvent>
#include <QSettings>
#include <QTimer>

// ---- selection ---------------------------------------------------------------------------------

void SettingsScene::SettingSelected(const QString& id)
{
    // Reselecting the current id does nothing at all: no store call, no undo step, and
    // m_goalColumn is left as it is.
    if (id == m_selectedId)
        return;
    // Set before MarkAsSelected because that method returns early, without setting it, when the id
    // has no thumbnail.
    m_selectedId = id;
    MarkAsSelected(id);
    // The store is told only once control is back in the event loop; forwardSelection reads
    // m_selectedId then, so several selections made before that moment each forward the latest id.
    QTimer::singleShot(0, this, &SettingsScene::forwardSelection);
    // Any selection change drops the column that Up and Down aim for; moveVertically puts it back
    // after its own call when needed.
    m_goalColumn = -1;
}

void SettingsScene::forwardSelection()
{
    store()->SettingSelected(m_selectedId, false);
    emit AddUndoStep();
}

// Shows id as selected without telling the store or adding an undo step; SettingSelected adds
// both, while the widget's MarkAsSelected uses this alone.
void SettingsScene::MarkAsSelected(const QString& id)
{
    adjustSelectionBorder();
    SettingThumbnail* t = thumbnailFor(id);
    // Without a thumbnail only a repaint happens: the border, the delete button and the usage
    // counts stay as they were.
    if (!t) {
        update();
        return;
    }
    m_selectedId = id;
    // Parenting the border to the thumbnail makes it move and hide together with that thumbnail
    // through later layout changes.
    m_selectionBorder->setParentItem(t);
    m_selectionBorder->show();
    CategoryObject* category = categoryFor(id);
    // A collapsed category is expanded first, and instead of scrolling now the scroll is marked
    // pending through m_ensureVisiblePending.
    if (category->isCollapsed()) {
        m_ensureVisiblePending = true;
        category->toggle();
    } else {
        scrollIntoView(t);
    }
    // The SEus flag tells user presets from factory ones; the two signals reach the widget's
    // enableDeleteButton and disableDeleteButton.
    if (t->data(Keys::SEus).toBool()) {
        ++_UIUsage[QStringLiteral("UserSettingsTried")];
        emit userSettingSelected();
    } else {
        ++_UIUsage[QStringLiteral("FactorySettingsTried")];
        emit factorySettingSelected();
    }
    update();
}

void SettingsScene::ensureSelectedIsVisiblef()
{
    // Nothing happens when nothing is selected or when the current filter hides the selected
    // thumbnail; its category is then not expanded either.
    SettingThumbnail* t = m_selectedId.isEmpty() ? nullptr : thumbnailFor(m_selectedId);
    if (!t || !isVisibleforFilter(t))
        return;
    CategoryObject* category = categoryFor(m_selectedId);
    if (category->isCollapsed())
        category->toggle();
    // While an animation runs the scroll is left pending rather than done at once.
    if (isAnimating())
        m_ensureVisiblePending = true;
    else
        scrollIntoView(t);
}

void SettingsScene::deselectSelectedSetting()
{
    m_selectedId.clear();
    if (m_selectionBorder) {
        m_selectionBorder->hide();
        // Detaching the border keeps it from following a thumbnail that is no longer selected.
        m_selectionBorder->setParentItem(nullptr);
    }
    // theWidget is null while no panel exists, so the scene still works without one.
    if (theWidget)
        theWidget->disableDeleteButton();
}

// ---- keyboard ----------------------------------------------------------------------------------

void SettingsScene::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Save) {
        event->accept();
        store()->SaveCurrent(false);
        return;
    }
    // Other keys return without accept() or ignore(), leaving the event in the state it arrived
    // in.
    if (key != Qt::Key_Right && key != Qt::Key_Left && key != Qt::Key_Down && key != Qt::Key_Up)
        return;
    // A held arrow key moves only one step: its repeats are ignored and passed on.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    event->accept();
    switch (key) {
    case Qt::Key_Right: SelectNextSetting(); break;
    case Qt::Key_Left: SelectPreviousSetting(); break;
    case Qt::Key_Down: SelectSettingDown(); break;
    case Qt::Key_Up: SelectSettingUp(); break;
    default: break;
    }
}

bool SettingsScene::presetVisible(const QString& id) const
{
    // m_settings maps an id to its category item (first) and thumbnail (second); an unknown id
    // yields two null pointers and so counts as not visible.
    const auto entry = m_settings.value(id);
    return entry.first && entry.second && entry.first->isVisible() && entry.second->isVisible();
}

int SettingsScene::columnOf(const QString& id) const
{
    SettingThumbnail* t = thumbnailFor(id);
    // -1 for an unknown id never equals a real column.
    return t ? t->data(BrowserKeys::kccl).toInt() : -1;
}

void SettingsScene::SelectNextSetting()
{
    const QStringList order = getOrder();
    // With no selection indexOf gives -1, so the search starts at the first entry.
    const int from = order.indexOf(m_selectedId);
    for (int i = from + 1; i < order.size(); ++i)
        if (presetVisible(order[i])) {
            SettingSelected(order[i]);
            return;
        }
    // Wraps around from the top; this pass includes the selected entry itself, which
    // SettingSelected then ignores.
    for (int i = 0; i < order.size(); ++i)
        if (presetVisible(order[i])) {
            SettingSelected(order[i]);
            return;
        }
    // With no preset visible anywhere, pressHome reaches the panel's onHomePressed, which asks for
    // the neutral setting, and the filter falls back to All.
    emit pressHome();
    m_filter = 0;
    applyFilter(true);
    setFilterButtons();
}

void SettingsScene::SelectPreviousSetting()
{
    const QStringList order = getOrder();
    int from = order.indexOf(m_selectedId);
    // With no selection the search starts at the last entry; unlike SelectNextSetting, nothing
    // happens when no preset is visible.
    if (from < 0)
        from = order.size();
    for (int i = from - 1; i >= 0; --i)
        if (presetVisible(order[i])) {
            SettingSelected(order[i]);
            return;
        }
    for (int i = order.size() - 1; i >= 0; --i)
        if (presetVisible(order[i])) {
            SettingSelected(order[i]);
            return;
        }
}

void SettingsScene::SelectSettingDown()
{
    moveVertically(true);
}

void SettingsScene::SelectSettingUp()
{
    moveVertically(false);
}

// Up and Down keep the goal column G while moving: within the selected preset's category only a
// preset in column G is a target; in another category the first (down) or last (up) row that
// reaches column G, else the category's last (down) or first (up) preset.
void SettingsScene::moveVertically(bool down)
{
    const QStringList order = getOrder();
    // Nothing to move from without a selected thumbnail.
    if (m_selectedId.isEmpty() || !thumbnailFor(m_selectedId))
        return;
    // The goal is derived from the selection only on the first vertical move after any other kind
    // of selection change.
    if (m_goalColumn == -1)
        m_goalColumn = columnOf(m_selectedId);
    const int goal = m_goalColumn;
    CategoryObject* own = categoryFor(m_selectedId);
    const int from = order.indexOf(m_selectedId);
    const int n = order.size();

    // Returns the first visible preset in the goal column, in any category; inside the own
    // category nothing else counts. In another category each visible preset becomes the candidate,
    // returned once the next entry in order (visible or not) belongs to another category or the
    // list ends. Example, down with goal 2: a category holding b0 in column 0 and b1 in column 1
    // yields b1.
    auto walk = [&](int start, int end, int step) -> QString {
        QString target;
        for (int i = start; i != end; i += step) {
            const QString& id = order[i];
            if (!presetVisible(id))
                continue;
            CategoryObject* category = categoryFor(id);
            if (columnOf(id) == goal)
                return id;
            if (category == own)
                continue;
            target = id;
            const int neighbour = i + step;
            if (neighbour < 0 || neighbour >= n || categoryFor(order[neighbour]) != category)
                return target;
        }
        return target;
    };

    // Down searches after the selection and up before it; an empty result retries over the whole
    // order, wrapping around.
    QString target = down ? walk(from + 1, n, 1) : walk(from - 1, -1, -1);
    if (target.isEmpty())
        target = down ? walk(0, n, 1) : walk(n - 1, -1, -1);
    if (target.isEmpty())
        return;
    SettingSelected(target);
    // SettingSelected cleared m_goalColumn; landing in another column restores it, so the next Up
    // or Down aims for the goal again. Example: goal 2, landing in column 1 keeps 2; landing in
    // column 2 leaves -1, which gives 2 again next time.
    if (columnOf(target) != goal)
        m_goalColumn = goal;
}

// ---- columns, collapse -------------------------------------------------------------------------

void SettingsScene::toggleNumberOfColumns()
{
    // Any count other than 3 becomes 3, and the new count is stored under
    // FilterDialog/PresetNumberColumns at every switch.
    m_columns = m_columns == 3 ? 2 : 3;
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    settings.setValue(QStringLiteral("PresetNumberColumns"), m_columns);
    // After the relayout, the selection border and the scroll position are brought in line with
    // the thumbnails' new places.
    recalculateLayout();
    prioritizeVisibleItems();
    adjustSelectionBorder();
    ensureSelectedIsVisiblef();
}

void SettingsScene::collapseAll()
{
    // Only expanded categories are toggled, since toggle flips whichever state a category is in.
    for (CategoryObject* c : m_categories)
        if (!c->isCollapsed())
            c->toggle();
}

// ---- filters -----------------------------------------------------------------------------------

void SettingsScene::setFilterButtons()
{
    if (theWidget)
        theWidget->setFilterButton();
}

void SettingsScene::showAll()
{
    m_filter = 0;
    applyFilter(true);
    setFilterButtons();
}

void SettingsScene::showColor()
{
    m_filter = 1;
    // Color and B&W share filter 1 and differ only in the mode that the FiMO value is compared
    // with.
    m_filterMode = Keys::l4cf;
    applyFilter(true);
    setFilterButtons();
}

void SettingsScene::showBlackAndWhite()
{
    m_filter = 1;
    m_filterMode = Keys::l4bw;
    applyFilter(true);
    setFilterButtons();
}

void SettingsScene::showFavorite()
{
    m_filter = 2;
    applyFilter(true);
    setFilterButtons();
}

void SettingsScene::showUser()
{
    m_filter = 3;
    applyFilter(true);
    setFilterButtons();
}

void SettingsScene::showRecent()
{
    m_filter = 4;
    applyFilter(true);
    setFilterButtons();
}

bool SettingsScene::isVisibleforFilter(SettingThumbnail* t) const
{
    // Filter codes: 0 all, 1 film mode, 2 favorites, 3 user presets that are not recent, 4 recent;
    // any other value shows everything.
    switch (m_filter) {
    case 1: return t->data(Keys::FiMO).toInt() == m_filterMode;
    case 2: return t->data(SceneKeys::favs).toBool();
    case 3: return t->data(Keys::SEus).toBool() && !t->data(SceneKeys::recs).toBool();
    case 4: return t->data(SceneKeys::recs).toBool();
    default: return true;
    }
}

void SettingsScene::applyFilter(bool ensureVisible)
{
    // Every thumbnail is first reset from the filter alone, which undoes hiding left by an earlier
    // search; a non-empty search then narrows that set again.
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
        if (SettingThumbnail* t = it.value().second)
            t->setVisible(isVisibleforFilter(t));
    if (!m_searchText.isEmpty())
        filterTextChanged(m_searchText);
    recalculateLayout();
    // Favorites, User and Recent expand each visible collapsed category and record it; the other
    // filters collapse only the recorded ones still open, then forget them. The isCollapsed check
    // keeps a category recorded twice from being flipped back open.
    if (m_filter == 2 || m_filter == 3 || m_filter == 4) {
        for (CategoryObject* c : m_categories)
            if (c->isVisible() && c->isCollapsed()) {
                m_autoExpanded.append(c);
                c->toggle();
            }
    } else {
        for (CategoryObject* c : m_autoExpanded)
            if (!c->isCollapsed())
                c->toggle();
        m_autoExpanded.clear();
    }
    prioritizeVisibleItems();
    setFocusItem(nullptr);
    // filterTextChanged passes false here, so clearing a search does not scroll to the selection.
    if (ensureVisible)
        ensureSelectedIsVisiblef();
}

// ---- search ------------------------------------------------------------------------------------

QStringList SettingsScene::SplitSearchTerms(const QString& text)
{
    // Space and dot split terms; a double quote opens or closes a phrase kept as typed, spaces and
    // dots included. Example: red "warm tone".bw gives red, warm tone and bw. An unclosed phrase
    // is kept, trimmed, at the end.
    QStringList terms;
    QString current;
    bool phrase = false;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('"')) {
            if (phrase && !current.isEmpty())
                terms << current;
            if (phrase)
                current.clear();
            phrase = !phrase;
        } else if (phrase) {
            current += ch;
        } else if (ch == QLatin1Char(' ') || ch == QLatin1Char('.')) {
            if (!current.trimmed().isEmpty())
                terms << current.trimmed();
            current.clear();
        } else {
            current += ch;
        }
    }
    if (!current.trimmed().isEmpty())
        terms << current.trimmed();
    return terms;
}

bool SettingsScene::TermMatches(const QString& term, const QString& text)
{
    // Only the first case-insensitive occurrence is tested: it must open the text or follow a
    // character that is neither letter nor digit, so "tone" matches "Warm tone" while "one" does
    // not.
    const int at = text.indexOf(term, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    return at == 0 || !text.at(at - 1).isLetterOrNumber();
}

void SettingsScene::filterTextChanged(const QString& text)
{
    m_searchText = text.trimmed();
    // Only a truly empty field ends the search: the filter alone is reapplied, then each category
    // saved at the search's start is toggled where its state now differs. A saved true means
    // expanded, so equality with isCollapsed marks a difference.
    if (text.isEmpty()) {
        applyFilter(false);
        for (auto it = m_expandedBeforeSearch.cbegin(); it != m_expandedBeforeSearch.cend(); ++it) {
            CategoryObject* c = it.key();
            if (it.value() == c->isCollapsed())
                c->toggle();
        }
        m_expandedBeforeSearch.clear();
        return;
    }
    // Whitespace alone, or text yielding no terms such as "", leaves visibility unchanged.
    if (m_searchText.isEmpty())
        return;
    const QStringList terms = SplitSearchTerms(m_searchText);
    if (terms.isEmpty())
        return;
    // States are saved once, at the start of a search, so later keystrokes do not overwrite them;
    // a category without a grid counts as collapsed.
    if (m_expandedBeforeSearch.isEmpty())
        for (CategoryObject* c : m_categories)
            m_expandedBeforeSearch.insert(c, c->grid() && !c->isCollapsed());
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it) {
        SettingThumbnail* t = it.value().second;
        // Thumbnails hidden by the filter stay hidden; all others are checked again, so one hidden
        // by an earlier keystroke can reappear.
        if (!t || !isVisibleforFilter(t))
            continue;
        const QString searched =
            it.value().first->name() + QLatin1Char(' ') + t->name() + QLatin1Char(' ') + t->toolTip();
        bool found = false;
        // Terms are alternatives: one matching term in the category name, preset name or tooltip
        // keeps the thumbnail shown.
        for (const QString& term : terms)
            if (TermMatches(term, searched)) {
                found = true;
                break;
            }
        t->setVisible(found);
    }
    recalculateLayout();
    // Every category still visible after the relayout is expanded so that its hits show.
    for (CategoryObject* c : m_categories)
        if (c->isVisible() && c->isCollapsed())
            c->toggle();
    prioritizeVisibleItems();
}
