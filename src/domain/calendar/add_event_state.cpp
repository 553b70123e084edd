#include "domain/calendar/add_event_state.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"

namespace tarvio {

using namespace Qt::StringLiterals;

AddEventState::AddEventState(Backend &backend, QObject *parent)
    : QObject(parent),
      m_backend(backend),
      m_locations(backend, LiveListSource::companyCollection(collections::kLocations), UnreadableDocuments::Skipped),
      m_groups(backend, LiveListSource::companyCollection(collections::kGroups), UnreadableDocuments::Skipped),
      m_users(backend, LiveListSource::companyCollection(collections::kUsers), UnreadableDocuments::Skipped)
{
}

AddEventState::~AddEventState() = default;

void AddEventState::start()
{
    m_locations.startSoon();
    m_groups.startSoon();
    m_users.startSoon();
}

bool AddEventState::isLoading() const
{
    return m_locations.isWaiting() || m_groups.isWaiting() || m_users.isWaiting();
}

QCoro::Task<Outcome> AddEventState::addEvent(AddEventForm form)
{
    // The dialog may close, and its state go, while the write runs: nothing of this object is
    // read after the first co_await.
    Backend &backend = m_backend;
    try {
        // A server that cannot be reached is said as such, not as a user without a company.
        const std::optional<QString> reachable = co_await AuthService(backend).reachableCompanyId();
        const QString companyId = requireCompanyId(reachable, noCompanyWords::kNotFound);
        const QVariantMap fields = form.eventFields(companyId);
        co_await backend.documents().collection(collections::kEvents).add(fields);
    } catch (const std::exception &error) {
        co_return Outcome{false, u"Errore: "_s + userMessage(error)};
    }
    co_return Outcome{true, {}};
}

} // namespace tarvio
