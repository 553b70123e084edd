#pragma once

#include "backend/documents.h"
#include "domain/company/company_live_list.h"

#include <QCoroTask>
#include <QPointer>

namespace tarvio {

class Functions;

// What "studioExport" answers; each text only when the reply held it.
struct StudioExportResult {
    std::optional<QString> url;
    std::optional<QString> message;

    static StudioExportResult fromReply(const QVariantMap &reply);
};

// Payroll exports, made by the back end ("studioExport").
class StudioExportService {
public:
    explicit StudioExportService(Functions &functions);

    static QVariantMap exportArguments(const QString &companyId, const QString &format, const QString &period,
                                       const QString &studioId);
    QCoro::Task<StudioExportResult> requestExport(QString companyId, QString format, QString period,
                                                  QString studioId) const;
    // The download address of the file a record of the studio's export log names
    // ("studioExportFile"); the server gives it to the studio's members only.
    QCoro::Task<QString> loggedFileUrl(QString studioId, QString logId) const;

private:
    QPointer<Functions> m_functions;
};

// The studio's export log: the 100 newest records of studios/{studioId}/exportLogs.
class StudioLogService {
public:
    static constexpr qint64 kMaxLogs = 100;

    explicit StudioLogService(Documents &documents);
    Query logsQuery(const QString &studioId) const;
    // The same, for a CompanyLiveList of the user's studio.
    static LiveListSource logsSource();

private:
    QPointer<Documents> m_documents;
};

} // namespace tarvio
