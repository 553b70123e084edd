#pragma once

#include "backend/documents.h"
#include "domain/worktime/session_row_data.h"
#include "protocol/timestamp.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarvio {

class Backend;
class SessionLocationResolver;

// One session of a day as the list knows it: the model and the version of its document.
struct AllSessionsItem {
    WorkSession session;
    Timestamp version;
};

// What the completed-sessions page shows, without a widget: who may see which sessions (the
// query), the live list with its documents decoded once per version, the days they ended on,
// the resolved row data and the user names read once per user.
//
// A long history is shown in two steps: the newest sessions first, from one ordered query with
// a limit, showing only the days that query holds completely; then the full live list, which
// replaces it. Until the full list is there the state stays `Waiting`.
class AllSessionsState : public QObject {
    Q_OBJECT
public:
    enum class ListState {
        // No query (yet): the company is being looked up, or the user has none.
        NoQuery,
        Waiting,
        Failed,
        Ready,
    };
    struct RowData {
        Timestamp version;
        std::optional<SessionRowData> data;
        std::optional<QString> error;
    };
    // Newest day first.
    using Days = std::map<QDate, QList<AllSessionsItem>, std::greater<QDate>>;

    // Enough sessions for the days of a first screen in a company of some fifty people.
    static constexpr qint64 kFirstScreenSessions = 800;

    AllSessionsState(Backend &backend, SessionLocationResolver *resolver, QObject *parent = nullptr);
    ~AllSessionsState() override;

    // The completed sessions of the company; only the user's own unless the role is exactly
    // "admin" (no other role, permission or claim widens the list). None without a company.
    static std::optional<Query> sessionsQuery(Documents &documents, const std::optional<QString> &companyId,
                                              const std::optional<QString> &role,
                                              const std::optional<QString> &userId);
    // The days of `sessions` (in their order within each day); sessions without an end are left out.
    static Days groupByEndDay(const QList<AllSessionsItem> &sessions);
    // Of a list cut at `limit` sessions ordered by end, newest first, the days it surely holds
    // whole: the oldest day may go on below the cut, and a session's wall-clock day may differ
    // from the order of its instant by the company's offset, so the day after it is left out too.
    static Days wholeDays(Days days, qsizetype sessions, qint64 limit);

    // Looks up the company and the role, shows the newest sessions, then follows the full list.
    QCoro::Task<void> start();

    bool isStarting() const { return m_starting; }
    ListState listState() const { return m_state; }
    QString errorText() const { return m_error; }
    const Days &days() const { return m_days; }
    // Every session of the full list, in the query's order, shown or not.
    QList<WorkSession> sessions() const;
    bool isEmpty() const { return m_order.isEmpty(); }

    // The row data known for this version of the session, resolving them when nobody has yet.
    const RowData &rowData(const AllSessionsItem &item);
    // What is known of the session's row, resolved or under way; null when nothing is.
    const RowData *knownRowData(const QString &sessionId) const;
    // What the CSV needs of each row: what the list already resolved, the rest resolved anew.
    SessionRowResolver rowResolver() const;
    // The rows known without waiting: resolved before, or with the user's name read and both
    // places stored or looked up already.
    KnownSessionRow knownRows() const;
    // Reads the names of the users of `sessions` not known yet, all at once.
    QCoro::Task<void> prefetchUserNames(QList<WorkSession> sessions);

Q_SIGNALS:
    void changed();
    void rowDataChanged(const QString &sessionId);

private:
    struct Entry {
        WorkSession session;
        Timestamp version;
        QDate endDay;
    };
    using UserNames = QHash<QString, QString>;

    QCoro::Task<void> showNewest(Query query);
    void listen(const Query &query);
    void applySnapshot(const QuerySnapshot &snapshot);
    void applyError(const BackendError &error);
    void startAgainOnReconnection();
    QList<AllSessionsItem> rememberNewest(const QuerySnapshot &snapshot);
    void regroup();
    QCoro::Task<void> resolveRow(AllSessionsItem item);
    QHash<QString, SessionRowData> resolvedRows() const;

    Backend &m_backend;
    QPointer<SessionLocationResolver> m_resolver;
    Subscription m_subscription;
    QMetaObject::Connection m_restart;
    bool m_starting = true;
    bool m_complete = false;
    ListState m_state = ListState::NoQuery;
    QString m_error;
    QStringList m_order;
    QHash<QString, Entry> m_entries;
    QHash<QString, RowData> m_rowData;
    // Shared with row resolutions still under way when the state goes.
    std::shared_ptr<UserNames> m_userNames;
    Days m_days;
};

} // namespace tarvio
