/*
 * Asks the server's functions for studio exports and stored export files, and builds the query for
 * a studio's export log. Replies arrive as maps and are read through textOf, so an absent field
 * becomes none. StudioExportService works on Functions, while StudioLogService needs only
 * Documents.
 */
#include "domain/studio/studio_export_service.h"

#include "backend/functions.h"
#include "domain/studio/studio_link_service.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> textOf(const QVariantMap &reply, const QString &key)
{
    // A missing key gives an invalid QVariant, while a null sent by the server is a value of its
    // own kind; both count as none. An empty text is kept as a value.
    const QVariant value = reply.value(key);
    if (!value.isValid() || valueKind(value) == ValueKind::Null)
        return std::nullopt;
    return value.toString();
}

} // namespace

StudioExportResult StudioExportResult::fromReply(const QVariantMap &reply)
{
    // Either field may be none, and the caller gets both as they came.
    return {textOf(reply, u"url"_s), textOf(reply, u"message"_s)};
}

StudioExportService::StudioExportService(Functions &functions) : m_functions(&functions) {}

QVariantMap StudioExportService::exportArguments(const QString &companyId, const QString &format,
                                                 const QString &period, const QString &studioId)
{
    return {{u"studioId"_s, studioId}, {u"companyId"_s, companyId}, {u"period"_s, period}, {u"format"_s, format}};
}

QCoro::Task<StudioExportResult> StudioExportService::requestExport(QString companyId, QString format, QString period,
                                                                   QString studioId) const
{
    requireStudioIds({{studioId, u"Studio ID"_s}, {companyId, u"Company ID"_s}});
    if (!m_functions)
        throw BackendError(ErrorCode::Cancelled, u"Connessione chiusa"_s);
    QCoro::Task<QVariantMap> call =
        m_functions->call(u"studioExport"_s, exportArguments(companyId, format, period, studioId));
    const QVariantMap reply = co_await std::move(call);
    co_return StudioExportResult::fromReply(reply);
}

QCoro::Task<QString> StudioExportService::loggedFileUrl(QString studioId, QString logId) const
{
    if (!m_functions)
        throw BackendError(ErrorCode::Cancelled, u"Connessione chiusa"_s);
    const QVariantMap arguments{{u"studioId"_s, studioId}, {u"logId"_s, logId}};
    QCoro::Task<QVariantMap> call = m_functions->call(u"studioExportFile"_s, arguments);
    const QVariantMap reply = co_await std::move(call);
    const std::optional<QString> url = textOf(reply, u"url"_s);
    // Unlike requestExport, which passes a missing url on as none, this method promises an
    // address, so its absence is an error.
    if (!url)
        throw BackendError(ErrorCode::Internal, u"Il server non ha dato l'indirizzo del file."_s);
    co_return *url;
}

StudioLogService::StudioLogService(Documents &documents) : m_documents(&documents) {}

LiveListSource StudioLogService::logsSource()
{
    // The source supplies the documents and studio id, so no existing service is needed. Going
    // through logsQuery gives the live list the same order and limit as a direct query.
    return LiveListSource::studioQuery(u"exportLogs"_s, [](Documents &documents, const QString &studioId) {
        return StudioLogService(documents).logsQuery(studioId);
    });
}

Query StudioLogService::logsQuery(const QString &studioId) const
{
    // The studio id is part of the path, as in "studios/abc/exportLogs", so no filter by studio is
    // needed. Descending order before the limit keeps the latest kMaxLogs entries, not the oldest.
    return m_documents->collection(u"studios/"_s % studioId % u"/exportLogs"_s)
        .orderBy(u"createdAt"_s, true)
        .limit(kMaxLogs);
}

} // namespace tarvio
