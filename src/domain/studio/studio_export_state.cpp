#include "domain/studio/studio_export_state.h"

#include "backend/backend.h"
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
    m_answerText.reset();
    if (studioId.isEmpty() || companyId.isEmpty() || period.isEmpty())
        co_return Outcome{false, u"Compila Studio ID, Company ID e periodo."_s};
    if (const auto problem = studio_ids::firstProblem({{studioId, u"Studio ID"_s}, {companyId, u"Company ID"_s}}))
        co_return Outcome{false, *problem};
    // The page, and this state with it, may be gone when the answer comes.
    const QPointer<StudioExportState> self(this);
    try {
        QCoro::Task<StudioExportResult> call = m_service.requestExport(companyId, format, period, studioId);
        const StudioExportResult result = co_await std::move(call);
        const std::optional<QString> answer = result.url ? result.url : result.message;
        if (self)
            m_answerText = answer;
        if (result.url)
            co_return Outcome{true, u"Export generato: "_s + *result.url};
        co_return Outcome{true, answer.value_or(u"Export richiesto"_s)};
    } catch (const std::exception &error) {
        const QString text = userMessage(error);
        if (self)
            m_answerText = u"Errore: "_s + text;
        co_return Outcome{false, u"Errore export: "_s + text};
    }
}

StudioLogsState::StudioLogsState(Backend &backend, QObject *parent)
    : QObject(parent),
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

} // namespace tarvio
