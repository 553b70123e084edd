#pragma once

#include "domain/studio/studio_export_state.h"
#include "studio/studio_page_parts.h"

#include <QCoroTask>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarvio {

// "/studio-export": asks the back end for a company's payroll export of one month, and shows
// what it answered. The form is hidden behind a spinner while the export runs.
class StudioExportPage : public StudioWorkingPage {
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 720;

    explicit StudioExportPage(AppContext &context, QWidget *parent = nullptr);

    QLineEdit *studioField() const { return m_studioId; }
    QLineEdit *companyField() const { return m_companyId; }
    QLineEdit *periodField() const { return m_period; }
    QComboBox *formatField() const { return m_format; }
    // The text under the button, "" when there is none.
    QString resultText() const;
    // Saves the last export's file; shown only when the back end gave one.
    QPushButton *downloadButton() const { return m_download; }
    QCoro::Task<void> runExport();

private:
    QWidget *buildContent();

    std::unique_ptr<StudioExportState> m_state;
    QLineEdit *m_studioId = nullptr;
    QLineEdit *m_companyId = nullptr;
    QLineEdit *m_period = nullptr;
    QComboBox *m_format = nullptr;
    QLabel *m_result = nullptr;
    QPushButton *m_download = nullptr;
    QString m_fileUrl;
};

// "/studio-logs": the newest exports of the user's studio, newest first.
class StudioLogsPage : public StudioWorkingPage {
    Q_OBJECT
public:
    explicit StudioLogsPage(AppContext &context, QWidget *parent = nullptr);

    StudioLogsState &state() const { return *m_state; }
    QList<QWidget *> logRows() const;

private:
    void showState();
    // Fetches the logged file's download address from the server, then saves the file.
    QCoro::Task<void> saveLoggedFile(ExportLog log);

    std::unique_ptr<StudioLogsState> m_state;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace tarvio
