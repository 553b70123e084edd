#pragma once

#include "domain/worktime/report_state.h"
#include "worktime/sessions_csv.h"

#include "shell/signed_in_page.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <optional>

class QComboBox;
class QModelIndex;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace tarvio {

class ReportItemModel;
class ReportPageSessionRow;
class SessionDetailsBusyButton;

// The weekly report ("/weekly-report"): the company's completed sessions, narrowed by group,
// user and period, by month and by week with their hours, two car-use figures, the sessions of
// each week, and the CSV download. Administrators see everybody; whoever else may view reports
// sees their own sessions.
class ReportPage : public SignedInPage {
    Q_OBJECT
public:
    using Option = ReportOption;

    explicit ReportPage(AppContext &context, QWidget *parent = nullptr);
    ~ReportPage() override;

    bool isLoading() const { return m_loading; }
    bool isDownloading() const { return m_downloading; }
    const ReportState &state() const { return *m_state; }
    const ReportPageModel &report() const { return m_state->report(); }
    // What the result shows: months, weeks and sessions.
    const ReportItemModel &model() const { return *m_model; }
    QList<Option> groupOptions() const { return m_state->groupOptions(); }
    QList<Option> userOptions() const { return m_state->userOptions(); }
    std::optional<QDate> startDate() const { return m_startDate; }
    std::optional<QDate> endDate() const { return m_endDate; }

    // Sorted by label in plain code-unit order.
    static QList<Option> sortedOptions(QList<Option> options);

Q_SIGNALS:
    void filtersLoaded();
    // Every run of the query ends here, whether it found sessions or failed.
    void sessionsLoaded();
    void downloadFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildFilterSection();
    QWidget *buildDateField(const QString &label, bool isStart);
    QComboBox *buildCombo(const QString &objectName, int width);
    QWidget *labelled(const QString &label, QWidget *control);
    void fillFilterCombos();
    void showDate(bool isStart);
    void rebuildResult();
    QWidget *buildResult();
    QWidget *buildStatistics();
    QWidget *buildActions();
    QWidget *buildMonth(const QModelIndex &month);
    QWidget *buildWeek(const QModelIndex &week);
    ReportPageSessionRow *buildRow(const ReportEntry &entry);
    void showRowState(ReportPageSessionRow *row, const ReportState::RowState &state);
    void showResolvedRows(const QModelIndex &first, const QModelIndex &last);
    void showResolvedRow(const QString &version);
    void updateDownloadButton();

    QCoro::Task<void> start();
    QCoro::Task<void> loadFilters();
    QCoro::Task<void> loadSessions();
    QCoro::Task<void> downloadReport();
    QCoro::Task<void> pickDate(bool isStart);

    ReportState *m_state = nullptr;
    ReportItemModel *m_model = nullptr;
    bool m_loading = true;
    bool m_downloading = false;
    std::optional<QString> m_groupId;
    std::optional<QString> m_userId;
    std::optional<QDate> m_startDate;
    std::optional<QDate> m_endDate;
    QString m_exportFormat = QStringLiteral("csv");
    QHash<QString, QPointer<ReportPageSessionRow>> m_rowWidgets;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_noAccess = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    QComboBox *m_groupCombo = nullptr;
    QComboBox *m_userCombo = nullptr;
    QLineEdit *m_startField = nullptr;
    QLineEdit *m_endField = nullptr;
    QComboBox *m_formatCombo = nullptr;
    QPointer<QWidget> m_result;
    QPointer<SessionDetailsBusyButton> m_downloadButton;
};

} // namespace tarvio
