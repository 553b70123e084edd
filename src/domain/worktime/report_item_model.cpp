/*
 * Flattens the grouped report of a ReportState into one vector of nodes and presents it to views
 * as a tree of months, weeks and sessions. A reload rebuilds the vector at construction and again
 * whenever the state signals a changed report. Each index carries its node's position in the
 * vector as internal id, so indexes, parents, row counts and data are all answered through the
 * same lookup. When a row is resolved, its session is found by version and announced as changed,
 * and the user name is read from the state on request.
 */
#include "domain/worktime/report_item_model.h"

namespace tarvio {

namespace {

QString timeText(const std::optional<QDateTime> &time, const QString &pattern)
{
    return time ? time->toString(pattern) : QStringLiteral("N/A");
}

} // namespace

// The state is held by reference and read again for reloads and user names, so it must outlive the
// model.
ReportItemModel::ReportItemModel(ReportState &state, QObject *parent) : QAbstractItemModel(parent), m_state(state)
{
    connect(&state, &ReportState::reportChanged, this, &ReportItemModel::reload);
    connect(&state, &ReportState::rowResolved, this, &ReportItemModel::showRowResolved);
    // The signal tells of later changes; the report the state already holds has to be loaded here.
    reload();
}

QString ReportItemModel::sessionTitle(const WorkSession &session)
{
    return timeText(session.startTime, QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" - ")
           + timeText(session.endTime, QStringLiteral("HH:mm"));
}

void ReportItemModel::reload()
{
    // Node ids are positions in the vector, so indexes handed out earlier mean nothing after a
    // rebuild. The reset makes views drop them.
    beginResetModel();
    m_nodes.clear();
    m_months.clear();
    m_sessionNodes.clear();
    const ReportPageModel &report = m_state.report();
    for (const QString &month : report.monthKeys()) {
        // addNode appends, so the size before the call is the id the month will get. The weeks
        // need it as their parent, and the sessions need the week's id in the same way.
        const int monthNode = int(m_nodes.size());
        addGroup(Kind::Month, month, ReportPageModel::formatMonth(month), report.monthEntries(month), -1);
        for (const QString &week : report.weekKeys(month)) {
            const QList<ReportEntry> entries = report.weekEntries(month, week);
            const int weekNode = int(m_nodes.size());
            addGroup(Kind::Week, week, ReportPageModel::formatWeek(week), entries, monthNode);
            for (const ReportEntry &entry : entries) {
                Node session;
                session.kind = Kind::Session;
                session.key = entry.session.id;
                session.title = sessionTitle(entry.session);
                session.entry = entry;
                m_sessionNodes.insert(entry.version, addNode(std::move(session), weekNode));
            }
        }
    }
    endResetModel();
}

void ReportItemModel::addGroup(Kind kind, const QString &key, const QString &label, const QList<ReportEntry> &entries,
                               int parent)
{
    const HoursAndMinutes total = ReportPageModel::totalOf(entries);
    Node group;
    group.kind = kind;
    group.key = key;
    group.title = ReportPageModel::summary(label, entries);
    group.sessions = int(entries.size());
    // Built from the rounded total, so the role agrees with the title: 7 h 45 m gives 465.
    group.minutes = total.hours * 60 + total.minutes;
    addNode(std::move(group), parent);
}

int ReportItemModel::addNode(Node node, int parent)
{
    const int id = int(m_nodes.size());
    // This reference may point into a node of the vector, and push_back can move the nodes. The id
    // must therefore be appended before the new node is pushed.
    QList<int> &siblings = parent < 0 ? m_months : m_nodes[size_t(parent)].children;
    node.parent = parent;
    // The row is the node's place among its siblings, stored so that parent() and
    // showRowResolved() can build an index without searching.
    node.row = int(siblings.size());
    siblings.append(id);
    m_nodes.push_back(std::move(node));
    return id;
}

void ReportItemModel::showRowResolved(const QString &version)
{
    const auto found = m_sessionNodes.constFind(version);
    // A version that is not in the present tree is ignored.
    if (found == m_sessionNodes.cend())
        return;
    const QModelIndex changed = createIndex(m_nodes[size_t(*found)].row, 0, quintptr(*found));
    // Of the roles, just the user name depends on the resolved row, so views need not fetch the
    // others again.
    Q_EMIT dataChanged(changed, changed, {UserNameRole});
}

const ReportItemModel::Node *ReportItemModel::nodeAt(const QModelIndex &index) const
{
    // Null stands for the invisible root as well as for an index of another model or an id out of
    // range; callers treat it as no node.
    if (!index.isValid() || index.model() != this || index.internalId() >= m_nodes.size())
        return nullptr;
    return &m_nodes[size_t(index.internalId())];
}

QModelIndex ReportItemModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex checks against rowCount and columnCount, which keeps the access to the children
    // below in range.
    if (!hasIndex(row, column, parent))
        return {};
    const Node *above = nodeAt(parent);
    const QList<int> &children = above ? above->children : m_months;
    return createIndex(row, column, quintptr(children.at(row)));
}

QModelIndex ReportItemModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeAt(child);
    // Months have parent -1 and so sit directly under the root, which Qt represents by an invalid
    // index.
    if (!node || node->parent < 0)
        return {};
    return createIndex(m_nodes[size_t(node->parent)].row, 0, quintptr(node->parent));
}

int ReportItemModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_months.size());
    const Node *node = nodeAt(parent);
    // Children hang from column 0, as Qt's tree convention has it. Sessions have an empty list and
    // give 0.
    return node && parent.column() == 0 ? int(node->children.size()) : 0;
}

int ReportItemModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ReportItemModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeAt(index);
    if (!node)
        return {};
    const bool session = node->kind == Kind::Session;
    switch (role) {
    case Qt::DisplayRole:
        return node->title;
    case KindRole:
        return QVariant::fromValue(node->kind);
    case KeyRole:
        return node->key;
    case VersionRole:
        return session ? QVariant(node->entry.version) : QVariant();
    case SessionCountRole:
        return session ? QVariant() : QVariant(node->sessions);
    case TotalMinutesRole:
        return session ? QVariant() : QVariant(node->minutes);
    case UserNameRole: {
        // The name is not copied into the node, so a lookup that ends after the reload shows up
        // without a rebuild. Until then the value is empty.
        const ReportState::RowState *row = session ? m_state.rowState(node->entry.version) : nullptr;
        return row && row->kind == ReportState::RowState::Kind::Resolved ? QVariant(row->data.userName) : QVariant();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ReportItemModel::roleNames() const
{
    // Starting from the base names keeps "display", through which QML reads the title.
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(KeyRole, "key");
    names.insert(VersionRole, "version");
    names.insert(SessionCountRole, "sessionCount");
    names.insert(TotalMinutesRole, "totalMinutes");
    names.insert(UserNameRole, "userName");
    return names;
}

const ReportEntry *ReportItemModel::entryAt(const QModelIndex &index) const
{
    const Node *node = nodeAt(index);
    // The pointer leads into the node vector and is valid until the next reload.
    return node && node->kind == Kind::Session ? &node->entry : nullptr;
}

} // namespace tarvio
