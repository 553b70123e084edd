#pragma once

#include "worktime/all_sessions_day_section.h"
#include "domain/worktime/all_sessions_state.h"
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

class AllSessionsModel;
class AllSessionsRow;
class LoadingWidget;

// "/all-sessions": the completed work sessions the signed-in user may see, one expandable
// section per day on which they ended (newest first), each session opening its details, and
// the whole list as a CSV file. What is shown and who may see it is `AllSessionsState`'s; the
// page builds the widgets of what it holds.
class AllSessionsPage : public SignedInPage {
    Q_OBJECT
public:
    using ListState = AllSessionsState::ListState;

    static constexpr int kMaxContentWidth = 900;
    // Day sections built at once; the rest follow in later turns of the event loop.
    static constexpr int kSectionsPerTurn = 40;
    static inline const QString kReportPrefix = QStringLiteral("all_sessions_report_");

    explicit AllSessionsPage(AppContext &context, QWidget *parent = nullptr);
    ~AllSessionsPage() override;

    // True until the company and role are known and the query (if any) is started.
    bool isStarting() const { return m_state->isStarting(); }
    ListState listState() const { return m_state->listState(); }
    AllSessionsState &state() const { return *m_state; }
    // What the sections show: the days and their sessions.
    const AllSessionsModel &model() const { return *m_model; }
    // What the card shows instead of sections ("" while sections or the spinner are shown).
    QString messageText() const;
    QList<AllSessionsDaySection *> sections() const;
    AllSessionsDaySection *section(const QDate &day) const;
    bool isDownloading() const { return m_downloading; }
    bool canDownload() const;
    QToolButton *downloadButton() const { return m_downloadButton; }

    // Every session of the latest snapshot, in the query's order, shown or not.
    QList<WorkSession> sessions() const { return m_state->sessions(); }
    QCoro::Task<void> downloadReport();

Q_SIGNALS:
    void sessionsChanged();
    void downloadFinished();

private:
    QWidget *buildBody();
    QWidget *buildDownloadAction();
    void applyState();
    void syncSections();
    void scheduleSectionSync();
    void showState();
    void setDownloading(bool downloading);
    AllSessionsRow *createRow(const AllSessionsItem &item, QWidget *parent);
    void showRowData(AllSessionsRow *row, const AllSessionsState::RowData &rowData) const;
    void showResolvedRow(const QString &sessionId);

    AllSessionsState *m_state = nullptr;
    AllSessionsModel *m_model = nullptr;
    QHash<QString, QPointer<AllSessionsRow>> m_rowWidgets;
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
