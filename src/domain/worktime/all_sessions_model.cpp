/*
 * Shows the sessions of the state as a tree of two levels and one column. Each changed() of the
 * state rebuilds m_days inside a model reset, so rows and indexes refer to the same snapshot. The
 * level of an index lies in its internal id, which index() writes and the other methods read to
 * tell a day from a session.
 */
#include "domain/worktime/all_sessions_model.h"

namespace tarvio {

namespace {

// Sessions carry the position of their day plus one; days carry none.
constexpr quintptr kDayRow = 0;

} // namespace

AllSessionsModel::AllSessionsModel(AllSessionsState &state, QObject *parent)
    : QAbstractItemModel(parent), m_state(state)
{
    connect(&state, &AllSessionsState::changed, this, &AllSessionsModel::reload);
    // The state may already hold days, for which no further signal would come.
    reload();
}

QString AllSessionsModel::dayTitle(const QDate &day, qsizetype sessions)
{
    return day.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" (") + QString::number(sessions)
           + QStringLiteral(" sessioni)");
}

void AllSessionsModel::reload()
{
    beginResetModel();
    m_days.clear();
    m_days.reserve(qsizetype(m_state.days().size()));
    for (const auto &[day, items] : m_state.days())
        m_days.append(Day{day, items});
    endResetModel();
}

QModelIndex AllSessionsModel::index(int row, int column, const QModelIndex &parent) const
{
    // Checks the ranges through rowCount() and columnCount(), so a session as parent gets no
    // index.
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, kDayRow);
    // A session under the day at row 2 carries the id 3; the added one keeps sessions of the first
    // day apart from day rows.
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex AllSessionsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kDayRow)
        return {};
    // Undoes the shift: id 3 leads back to the day at row 2.
    return createIndex(int(child.internalId() - 1), 0, kDayRow);
}

int AllSessionsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_days.size());
    // Sessions are leaves, and only the first column has children.
    if (parent.column() != 0 || parent.internalId() != kDayRow)
        return 0;
    return int(m_days.at(parent.row()).items.size());
}

int AllSessionsModel::columnCount(const QModelIndex &) const
{
    return 1;
}

const AllSessionsItem *AllSessionsModel::itemAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() == kDayRow)
        return nullptr;
    // The pointer leads into m_days and holds until the next reload.
    return &m_days.at(qsizetype(index.internalId() - 1)).items.at(index.row());
}

const QList<AllSessionsItem> &AllSessionsModel::itemsOf(const QModelIndex &day) const
{
    // Static, so that the returned reference outlives the call when there is no day to point to.
    static const QList<AllSessionsItem> none;
    if (!day.isValid() || day.model() != this || day.internalId() != kDayRow)
        return none;
    return m_days.at(day.row()).items;
}

QVariant AllSessionsModel::data(const QModelIndex &index, int role) const
{
    // Parents are allowed here, since sessions have one.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (index.internalId() == kDayRow) {
        const Day &day = m_days.at(index.row());
        if (role == Qt::DisplayRole)
            return dayTitle(day.day, day.items.size());
        if (role == DayRole)
            return day.day;
        return {};
    }
    // Cannot be null: the index was checked above and day rows have already returned.
    const AllSessionsItem &item = *itemAt(index);
    switch (role) {
    case Qt::DisplayRole:
    case UserIdRole:
        return item.session.userId;
    case SessionIdRole:
        return item.session.id;
    case DayRole:
        return m_days.at(qsizetype(index.internalId() - 1)).day;
    case VersionRole:
        return item.version.micros();
    default:
        return {};
    }
}

QHash<int, QByteArray> AllSessionsModel::roleNames() const
{
    // Starts from the default names, so the standard roles stay available beside the added ones.
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(DayRole, "day");
    names.insert(SessionIdRole, "sessionId");
    names.insert(UserIdRole, "userId");
    names.insert(VersionRole, "version");
    return names;
}

} // namespace tarvio
