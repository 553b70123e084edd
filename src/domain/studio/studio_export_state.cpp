/*
 * Requests a payroll export, downloads an exported file and serves the export log.
 * StudioExportState::run() trims and checks the ids, awaits the service, then reports in two ways:
 * the returned Outcome, and the stored answer text and download address. downloadExportFile()
 * turns such an address into bytes with a name and MIME type. StudioLogsState wraps a live list
 * and its item model, and passes the list's changes on as its own signal.
 */
#include "domain/studio/studio_export_state.h"

#include "backend/backend.h"
#include "backend/files.h"
#include "domain/company/auth_service.h"
#include "domain/company/user_message.h"
#include "domain/studio/studio_ids.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

StudioExportState::StudioExportState(Backend &backend, QObject *parent)
    : QObject(parent), m_service(backend.functions()), m_backend(backend)
{
}

QString StudioExportState::periodOf(const QDate &day)
{
    // Both parts are zero-padded, so 9 January 2025 gives "2025-01". An invalid date gives an
    // empty string, which run() refuses as a blank field.
    return day.toString(u"yyyy-MM"_s);
}

QCoro::Task<QString> StudioExportState::loadCompanyId()
{
    const AuthService auth(m_backend);
    const std::optional<QString> companyId = co_await auth.companyId();
    co_return companyId.value_or(QString());
}

QCoro::Task<Outcome> StudioExportState::run(QString studioId, QString companyId, QString period, QString format)
{
    studioId = studioId.trimmed();
    companyId = companyId.trimmed();
    period = period.trimmed();
    // Reset ahead of the checks, so refused input does not leave the previous run's text or
    // address standing.
    m_answerText.reset();
    m_downloadUrl.reset();
    if (studioId.isEmpty() || companyId.isEmpty() || period.isEmpty())
        co_return Outcome{false, u"Compila Studio ID, Company ID e periodo."_s};
    // The Studio ID comes first in the list, so its message wins when both ids are bad.
    if (const auto problem = studio_ids::firstProblem({{studioId, u"Studio ID"_s}, {companyId, u"Company ID"_s}}))
        co_return Outcome{false, *problem};
    // The page, and this state with it, may be gone when the answer comes.
    const QPointer<StudioExportState> self(this);
    try {
        QCoro::Task<StudioExportResult> call = m_service.requestExport(companyId, format, period, studioId);
        const StudioExportResult result = co_await std::move(call);
        // A download address is offered as a button, never shown raw; the back end's message
        // (how many rows, or that there are none) is what the user reads.
        std::optional<QString> url;
        QString fileName;
        // An address that is not the back end's own is dropped without an error: the run still
        // succeeds and falls through to the message below.
        if (result.url && m_backend.files().isOwnUrl(*result.url)) {
            url = result.url;
            fileName = m_backend.files().refFromUrl(*url).name;
        }
        if (self) {
            m_answerText = result.message;
            m_downloadUrl = url;
        }
        if (url)
            co_return Outcome{true, u"Export generato: "_s + fileName};
        co_return Outcome{true, result.message.value_or(u"Export richiesto"_s)};
    } catch (const std::exception &error) {
        const QString text = userMessage(error);
        if (self)
            m_answerText = u"Errore: "_s + text;
        co_return Outcome{false, u"Errore export: "_s + text};
    }
}

namespace {

// The comparison is case-sensitive, so the extension must arrive in lower case, without its dot.
// Any other extension, or none, counts as plain text.
QString mimeTypeOf(const QString &extension)
{
    if (extension == u"csv")
        return u"text/csv"_s;
    if (extension == u"json")
        return u"application/json"_s;
    return u"text/plain"_s;
}

} // namespace

QCoro::Task<DownloadedFile> downloadExportFile(Backend &backend, QString url)
{
    Files &files = backend.files();
    const FileRef ref = files.refFromUrl(url);
    QByteArray bytes = co_await files.bytes(url);
    // Only the part after the last dot counts: "paghe.2025.CSV" has it at index 10 and gives
    // "csv". A name such as ".csv" has its only dot at 0, so it has no extension and becomes
    // text/plain.
    const qsizetype dot = ref.name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? ref.name.mid(dot + 1).toLower() : QString();
    co_return DownloadedFile{ref.name, extension, mimeTypeOf(extension), std::move(bytes)};
}

// The model is built on *m_logs, so m_logs must stay declared before m_model: members are
// initialised in declaration order.
StudioLogsState::StudioLogsState(Backend &backend, QObject *parent)
    : QObject(parent),
      m_service(backend.functions()),
      m_logs(new CompanyLiveList<ExportLog>(backend, StudioLogService::logsSource(), UnreadableDocuments::Skipped,
                                            this)),
      m_model(new LiveListModel<ExportLog>(*m_logs, &studioListCell<ExportLog>, this))
{
    connect(m_logs, &CompanyLiveListBase::changed, this, &StudioLogsState::changed);
}

QCoro::Task<void> StudioLogsState::start()
{
    return m_logs->start();
}

// The studio id comes from the record itself, so the address asked for belongs to the studio that
// the log entry names.
QCoro::Task<QString> StudioLogsState::fileUrlOf(ExportLog log) const
{
    return m_service.loggedFileUrl(log.studioId, log.id);
}

} // namespace tarvio
