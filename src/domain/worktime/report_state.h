#pragma once

#include "backend/documents.h"
#include "domain/worktime/report_page_model.h"
#include "domain/worktime/session_row_data.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace tarvio {

class Backend;
class SessionLocationResolver;

// A choice of the group or user filter.
struct ReportOption {
    QString id;
    QString label;
};

// What the weekly report is narrowed to; empty ids and no dates mean no limit.
struct ReportFilters {
    QString groupId;
    QString userId;
    std::optional<QDate> startDate;
    std::optional<QDate> endDate;
};

// What the weekly report knows, without a widget: who may see which sessions, the choices of
// the filters, the queries of the completed sessions (in chunks the backend accepts), the
// months and weeks with their totals, and the row data resolved once per document version.
class ReportState : public QObject {
    Q_OBJECT
public:
    enum class Access { Unknown, Everybody, OwnSessions, None };
    Q_ENUM(Access)
    struct RowState {
        enum class Kind { Pending, Resolved, Failed };
        Kind kind = Kind::Pending;
        SessionRowData data;
        QString error;
    };

    // The backend takes at most this many values in one "in" condition.
    static constexpr qsizetype kUserIdsPerQuery = 30;

    ReportState(Backend &backend, SessionLocationResolver *resolver, QObject *parent = nullptr);
    ~ReportState() override;

    // Administrators see everybody; whoever else may view reports sees their own sessions.
    static Access accessOf(bool admin, bool mayViewReports);
    // Sorted by label in plain code-unit order.
    static QList<ReportOption> sortedOptions(QList<ReportOption> options);
    // The users whose sessions may be listed: none means everybody. `groupMembers` is given
    // when a group is chosen; an own-sessions reader never gets beyond their own id.
    static std::optional<QStringList> allowedUserIds(bool ownOnly, const QString &ownId, const QString &userFilter,
                                                     const std::optional<QStringList> &groupMembers);
    // The company's completed sessions that started within the filters' days.
    static Query sessionsQuery(Documents &documents, const QString &companyId, const ReportFilters &filters);
    // `base` narrowed to the users, at most `kUserIdsPerQuery` of them per query; no query for
    // an empty list, `base` itself when everybody may be listed.
    static QList<Query> userQueries(const Query &base, const std::optional<QStringList> &userIds);
    // What identifies one version of a document: its id and its update time.
    static QString versionOf(const DocumentSnapshot &snapshot);

    // Asks who the user is for the report; the answer is `access()`.
    QCoro::Task<void> decideAccess();
    // Reads the groups and the users of the filters; false when they could not be read.
    QCoro::Task<bool> loadFilters();
    // Reads the sessions the filters leave; on failure the report stays as it was.
    QCoro::Task<void> loadSessions(ReportFilters filters);

    Access access() const { return m_access; }
    bool maySeeSessions() const { return m_access == Access::Everybody || m_access == Access::OwnSessions; }
    const ReportPageModel &report() const { return m_report; }
    QList<ReportOption> groupOptions() const { return m_groupOptions; }
    QList<ReportOption> userOptions() const { return m_userOptions; }

    // What is known of the row of this version; null when nobody asked yet.
    const RowState *rowState(const QString &version) const;
    // Resolves the user's name and both places for the entry once; `rowResolved` tells the end.
    QCoro::Task<void> resolveRow(ReportEntry entry);
    // What the CSV needs of each row: what the rows already resolved, the rest resolved anew.
    SessionRowResolver csvRowResolver() const;

Q_SIGNALS:
    void reportChanged();
    void rowResolved(const QString &version);

private:
    Backend &m_backend;
    QPointer<SessionLocationResolver> m_resolver;
    Access m_access = Access::Unknown;
    ReportPageModel m_report;
    QList<ReportOption> m_groupOptions;
    QList<ReportOption> m_userOptions;
    QHash<QString, RowState> m_rows;
};

} // namespace tarvio
