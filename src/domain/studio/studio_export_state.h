#pragma once

#include "domain/company/user_message.h"
#include "domain/studio/studio_export_service.h"
#include "domain/studio/studio_lists.h"
#include "domain/studio/studio_records.h"

#include <QDate>
#include <QObject>

namespace tarvio {

class Backend;

// An exported file fetched from its download address, as the desktop saves it.
struct DownloadedFile {
    QString name;
    QString extension;
    QString mimeType;
    QByteArray bytes;
};
// Throws for an address that is not one of the back end's, or a file that is gone.
QCoro::Task<DownloadedFile> downloadExportFile(Backend &backend, QString url);

// The export page's decisions without widgets: the prefill, one export at a time and what is
// shown of its answer.
class StudioExportState : public QObject {
    Q_OBJECT
public:
    explicit StudioExportState(Backend &backend, QObject *parent = nullptr);

    // "2025-03" for any day of March 2025.
    static QString periodOf(const QDate &day);
    QCoro::Task<QString> loadCompanyId();

    // Nothing is sent while a field is blank; ids are checked before they go out. The period
    // goes as typed (trimmed): the back end judges it. The outcome's message is the message bar's.
    QCoro::Task<Outcome> run(QString studioId, QString companyId, QString period, QString format);
    // The text under the button after the latest run: the back end's message or the error, none
    // for nothing.
    const std::optional<QString> &answerText() const { return m_answerText; }
    // Where the latest run's file can be downloaded, when the server handed back one of its own.
    const std::optional<QString> &downloadUrl() const { return m_downloadUrl; }

private:
    std::optional<QString> m_answerText;
    std::optional<QString> m_downloadUrl;
    StudioExportService m_service;
    Backend &m_backend;
};

// The export log page's decisions: the studio from the user's claim and its newest exports, with
// their item model.
class StudioLogsState : public QObject {
    Q_OBJECT
public:
    using View = StudioListView;

    explicit StudioLogsState(Backend &backend, QObject *parent = nullptr);

    QCoro::Task<void> start();
    View view() const { return studioListView(*m_logs); }
    QList<ExportLog> logs() const { return m_logs->records(); }
    // One row per export, with the roles of studio_list_roles.
    QAbstractItemModel &model() const { return *m_model; }
    QString errorText() const { return u"Errore: " + m_logs->error(); }
    // Where the file of `log` can be downloaded; throws the server's refusal.
    QCoro::Task<QString> fileUrlOf(ExportLog log) const;

Q_SIGNALS:
    void changed();

private:
    StudioExportService m_service;
    CompanyLiveList<ExportLog> *m_logs;
    LiveListModel<ExportLog> *m_model;
};

} // namespace tarvio
