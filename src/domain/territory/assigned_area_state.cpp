/*
 * Keeps a live list of the signed-in user's areas and feeds two list models from it. start()
 * subscribes, and each snapshot goes to take(), which replaces the areas, starts the clean-up,
 * drops a selection whose area is gone, refills both models and then signals; fail() empties the
 * same state instead. The selection is held as a document id, not as a pointer, because take()
 * replaces the list. StreetStatusDraft collects edits apart from all this, and a save shows up in
 * the list only with a later snapshot.
 */
#include "domain/territory/assigned_area_state.h"

#include "backend/accounts.h"
#include "backend/backend.h"
#include "domain/company/user_message.h"
#include "domain/territory/logging.h"
#include "protocol/timestamp.h"

#include <QPointer>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Cloud-style batches hold at most this many writes.
constexpr qsizetype kMaxBatchWrites = 500;

// Newest first; areas whose time is not known yet (or never was) after the dated ones.
bool newerFirst(const AssignedArea &left, const AssignedArea &right)
{
    // Exactly one side has a time here, and that one goes first. Past this test either both have a
    // time or neither does, so the dereferences below are valid.
    if (left.createdAt.has_value() != right.createdAt.has_value())
        return left.createdAt.has_value();
    if (left.createdAt && *left.createdAt != *right.createdAt)
        return *left.createdAt > *right.createdAt;
    // The id settles ties, so areas with equal or missing times keep the same order from one
    // snapshot to the next even though std::sort isn't stable.
    return left.id < right.id;
}

} // namespace

// Calling an empty std::function throws, so a missing clock is replaced here once and m_clock can
// be called without a test. The models are children of this object and are deleted with it.
AssignedAreaState::AssignedAreaState(Backend &backend, Clock clock, QObject *parent)
    : QObject(parent),
      m_backend(backend),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      m_areasModel(new AssignedAreasModel(this)),
      m_streetsModel(new AreaStreetsModel(this))
{
}

AssignedAreaState::~AssignedAreaState() = default;

void AssignedAreaState::start()
{
    const std::optional<User> user = m_backend.accounts().currentUser();
    if (!user) {
        m_phase = Phase::SignedOut;
        emit changed();
        return;
    }
    m_phase = Phase::Waiting;
    // Ordered here rather than by the query, so that an area without createdAt is listed too.
    m_subscription = m_backend.documents()
                         .collection(kAssignedAreasCollection)
                         .where(u"employeeId"_s, FilterOp::Equal, user->uid)
                         .listen(this, [this](const QuerySnapshot &snapshot) { take(snapshot); },
                                 [this](const BackendError &error) { fail(error); });
    emit changed();
}

// The pointer leads into m_areas and is valid only until the next snapshot or failure replaces or
// clears that list, so callers shouldn't keep it.
const AssignedArea *AssignedAreaState::selectedArea() const
{
    if (!m_selectedId)
        return nullptr;
    const auto found = std::find_if(m_areas.cbegin(), m_areas.cend(),
                                    [this](const AssignedArea &area) { return area.id == *m_selectedId; });
    return found == m_areas.cend() ? nullptr : &*found;
}

void AssignedAreaState::select(const QString &areaId)
{
    if (m_selectedId == areaId)
        return;
    const bool listed = std::any_of(m_areas.cbegin(), m_areas.cend(),
                                    [&](const AssignedArea &area) { return area.id == areaId; });
    // An id that isn't in the list leaves the present selection as it is, so m_selectedId doesn't
    // name an area the page can't show.
    if (!listed)
        return;
    m_selectedId = areaId;
    m_areasModel->setAreas(m_areas, m_selectedId);
    refreshStreets();
    emit selectionChanged();
    emit changed();
}

QString AssignedAreaState::areasHeading() const
{
    return u"Aree assegnate ("_s % QString::number(m_areas.size()) % u')';
}

void AssignedAreaState::take(const QuerySnapshot &snapshot)
{
    QList<AssignedArea> areas;
    areas.reserve(snapshot.docs().size());
    for (const DocumentSnapshot &document : snapshot.docs())
        areas.append(AssignedArea::fromData(document.id(), document.data()));
    std::sort(areas.begin(), areas.end(), newerFirst);
    m_areas = std::move(areas);
    m_phase = Phase::Ready;
    m_error.clear();
    // The task isn't awaited: it runs up to its first suspension and take() then goes on. When
    // nothing has expired it completes inside this call, so cleanupFinished is emitted before
    // changed.
    cleanupOld(snapshot.docs());
    // This has to follow the replacement of m_areas, because selectedArea() searches the new list
    // for the old id.
    const bool lostSelection = m_selectedId && !selectedArea();
    if (lostSelection)
        m_selectedId.reset();
    // Both models are filled before any signal goes out, so that a slot reading them sees the same
    // areas and selection as this object.
    m_areasModel->setAreas(m_areas, m_selectedId);
    refreshStreets();
    if (lostSelection)
        emit selectionChanged();
    emit changed();
}

void AssignedAreaState::fail(const BackendError &error)
{
    m_phase = Phase::Failed;
    m_error = u"Errore: "_s % userMessage(error);
    m_areas.clear();
    m_selectedId.reset();
    m_areasModel->setAreas(m_areas, m_selectedId);
    refreshStreets();
    emit changed();
}

void AssignedAreaState::refreshStreets()
{
    m_streetsModel->setArea(selectedArea());
}

// The arguments are taken by value because the coroutine outlives the call. The update replaces
// the street's whole map, so `statuses` must hold the untouched entries too, not just the changed
// ones. m_areas isn't altered here.
QCoro::Task<Outcome> AssignedAreaState::saveStatuses(QString areaId, QString street,
                                                                        HouseStatuses statuses)
{
    const DocumentRef area = m_backend.documents().collection(kAssignedAreasCollection).doc(areaId);
    QList<std::pair<FieldPath, QVariant>> update = streetStatusUpdate(street, statuses);
    try {
        co_await area.update(std::move(update));
    } catch (const std::exception &error) {
        co_return Outcome{false, u"Errore: "_s % userMessage(error)};
    }
    co_return Outcome{true, {}};
}

QCoro::Task<void> AssignedAreaState::cleanupOld(QList<DocumentSnapshot> documents)
{
    // Only one clean-up runs at a time. Snapshots that arrive while it waits for a commit skip
    // theirs, so the same documents aren't queued for deletion twice.
    if (m_cleaningUp)
        co_return;
    // The object can be destroyed while a commit is awaited; the QPointer then becomes null, and
    // the members at the end are left alone.
    QPointer<AssignedAreaState> self(this);
    m_cleaningUp = true;
    const QDateTime now = m_clock();
    QList<DocumentRef> expired;
    for (const DocumentSnapshot &document : documents) {
        if (isExpiredArea(document.data(), now))
            expired.append(document.reference());
    }
    int deleted = 0;
    try {
        // With 1200 expired areas the batches hold 500, 500 and 200 deletions. With none the loop
        // is skipped and no batch is committed.
        for (qsizetype first = 0; first < expired.size(); first += kMaxBatchWrites) {
            WriteBatch batch(&m_backend.documents());
            for (const DocumentRef &ref : expired.mid(first, kMaxBatchWrites))
                batch.remove(ref);
            co_await batch.commit();
            // Counted only after the commit, so if the third of those batches fails, `deleted`
            // stays at 1000 and the first two still count.
            deleted += int(std::min(kMaxBatchWrites, expired.size() - first));
        }
    } catch (const std::exception &error) {
        // The next result of the list tries again.
        qCDebug(lcTerritory) << "old areas not deleted:" << error.what();
    }
    if (!self)
        co_return;
    m_deleted += deleted;
    // Reached after a failure too, since the exception is caught above; otherwise the flag would
    // stay set and block later clean-ups.
    m_cleaningUp = false;
    emit cleanupFinished();
}

// The rows copy the id and the finished title, so the model doesn't depend on the caller's list
// afterwards. The full reset means views drop their own current index, which is why the selection
// is given as a role.
void AssignedAreasModel::setAreas(const QList<AssignedArea> &areas, const std::optional<QString> &selected)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(areas.size());
    for (const AssignedArea &area : areas)
        m_rows.append({area.id, area.rowTitle()});
    m_selected = selected;
    endResetModel();
}

int AssignedAreasModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AssignedAreasModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case IdRole:
        return row.id;
    case SelectedRole:
        // Without a selection the optional is empty and compares unequal to any id, so no row is
        // marked.
        return m_selected == row.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> AssignedAreasModel::roleNames() const
{
    return {{Qt::DisplayRole, "title"}, {IdRole, "areaId"}, {SelectedRole, "selected"}};
}

// A null area empties the model. Subtitles are worked out here and not in data(), so changed
// statuses appear only after another call.
void AreaStreetsModel::setArea(const AssignedArea *area)
{
    beginResetModel();
    m_rows.clear();
    if (area) {
        m_rows.reserve(area->streets.size());
        for (const StreetRecord &record : area->streets)
            m_rows.append({record, area->subtitleOf(record)});
    }
    endResetModel();
}

// Null for a row out of range, such as the -1 of an invalid index. The pointer is valid until the
// next setArea().
const StreetRecord *AreaStreetsModel::recordAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row).record : nullptr;
}

int AreaStreetsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AreaStreetsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.record.name;
    case SubtitleRole:
    case Qt::ToolTipRole:
        return row.subtitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> AreaStreetsModel::roleNames() const
{
    return {{Qt::DisplayRole, "name"}, {SubtitleRole, "subtitle"}};
}

// The members are initialized in declaration order: the house numbers come from m_street, since
// `street` has been moved from by then, and m_stored copies `stored` before m_statuses takes it
// over.
StreetStatusDraft::StreetStatusDraft(StreetRecord street, HouseStatuses stored)
    : m_street(std::move(street)), m_numbers(offeredHouseNumbers(m_street)), m_stored(stored),
      m_statuses(std::move(stored))
{
}

// Compares what is shown, not the maps: choosing "assente" for a number without an entry is no
// change, and choosing the stored status again undoes an earlier change.
bool StreetStatusDraft::hasChoices() const
{
    return std::any_of(m_numbers.cbegin(), m_numbers.cend(), [this](const QString &number) {
        return statusOf(number) != m_stored.value(number, defaultHouseStatus());
    });
}

QString StreetStatusDraft::statusOf(const QString &houseNumber) const
{
    return m_statuses.value(houseNumber, defaultHouseStatus());
}

void StreetStatusDraft::choose(const QString &houseNumber, const QString &status)
{
    // The entry is stored even when it equals the default, so a number set to "assente" by hand is
    // written explicitly on saving.
    m_statuses.insert(houseNumber, status);
}

} // namespace tarvio
