#pragma once

#include "worktime/all_sessions_day_section.h"
#include "backend/documents.h"
#include "worktime/sessions_csv.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tarvio {

class AllSessionsRow;
class LoadingWidget;

// "/all-sessions": the completed work sessions the signed-in user may see, one expandable
// section per day on which they ended (newest first), each session opening its details, and
// the whole list as a CSV file. A user whose role is exactly "admin" sees every session of the
// company, anybody else only their own. The list follows its query live.
class AllSessionsPage : public SignedInPage {
    Q_OBJECT
public:
    enum class ListState {
        // No query (yet): the company is being looked up, or the user has none.
        NoQuery,
        Waiting,
        Failed,
        Ready,
    };

    static constexpr int kMaxContentWidth = 900;
    // Day sections built at once; the rest follow in later turns of the event loop.
    static constexpr int kSectionsPerTurn = 40;
    static inline const QString kReportPrefix = QStringLiteral("all_sessions_report_");

    explicit AllSessionsPage(AppContext &context, QWidget *parent = nullptr);
    ~AllSessionsPage() override;

    // True until the company and role are known and the query (if any) is started.
    bool isStarting() const { return m_starting; }
    ListState listState() const { return m_state; }
    // What the card shows instead of sections ("" while sections or the spinner are shown).
    QString messageText() const;
    QList<AllSessionsDaySection *> sections() const;
    AllSessionsDaySection *section(const QDate &day) const;
    bool isDownloading() const { return m_downloading; }
    bool canDownload() const;
    QToolButton *downloadButton() const { return m_downloadButton; }

    // Every session of the latest snapshot, in the query's order, shown or not.
    QList<WorkSession> sessions() const;
    QCoro::Task<void> downloadReport();

Q_SIGNALS:
    void sessionsChanged();
    void downloadFinished();

private:
    struct Entry {
        WorkSession session;
        Timestamp version;
        QDate endDay;
    };
    struct RowData {
        Timestamp version;
        std::optional<SessionRowData> data;
        std::optional<QString> error;
    };
    using UserNames = QHash<QString, QString>;

    QWidget *buildBody();
    QWidget *buildDownloadAction();
    QCoro::Task<void> getAllSessions();
    void listen(const Query &query);
    void applySnapshot(const QuerySnapshot &snapshot);
    void applyError(const BackendError &error);
    void groupByEndDay();
    void syncSections();
    void scheduleSectionSync();
    void showState();
    void setDownloading(bool downloading);
    AllSessionsRow *createRow(const AllSessionsItem &item, QWidget *parent);
    void showRowData(AllSessionsRow *row, const RowData &rowData) const;
    QCoro::Task<void> resolveRow(AllSessionsItem item);
    sessions_csv::RowResolver rowResolver() const;

    Subscription m_subscription;
    bool m_starting = true;
    ListState m_state = ListState::NoQuery;
    QString m_error;
    QStringList m_order;
    QHash<QString, Entry> m_entries;
    QHash<QString, RowData> m_rowData;
    QHash<QString, QPointer<AllSessionsRow>> m_rowWidgets;
    // Shared with row resolutions still under way when the page goes.
    std::shared_ptr<UserNames> m_userNames;
    // Newest day first.
    std::map<QDate, QList<AllSessionsItem>, std::greater<QDate>> m_days;
    QMap<QDate, AllSessionsDaySection *> m_sections;
    bool m_sectionSyncScheduled = false;
    bool m_downloading = false;

    QLabel *m_message = nullptr;
    LoadingWidget *m_spinner = nullptr;
    QWidget *m_sectionsBox = nullptr;
    QVBoxLayout *m_sectionsLayout = nullptr;
    QToolButton *m_downloadButton = nullptr;
    LoadingWidget *m_downloadSpinner = nullptr;
};

} // namespace tarvio
