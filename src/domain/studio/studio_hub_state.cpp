/*
 * Follows the studio links of the company id typed into a field, and saves or removes single
 * links. Typed text passes through setCompanyFilter() and a timer to applyCompanyFilter(), which
 * checks the id, clears the live list and restarts it. linksChanged then tells the page to read
 * linksView() and linksText() again. saveLink() and removeLink() leave the list alone: they write
 * through the link service and turn its exceptions into an Outcome.
 */
#include "domain/studio/studio_hub_state.h"

#include "protocol/studio_access.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/user_message.h"
#include "domain/studio/studio_ids.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

StudioHubState::StudioHubState(Backend &backend, QObject *parent)
    : QObject(parent),
      m_backend(backend),
      m_service(backend.documents()),
      m_links(new CompanyLiveList<StudioLink>(backend, StudioLinkService::companyLinksSource(),
                                              UnreadableDocuments::Skipped, this)),
      m_linksModel(new LiveListModel<StudioLink>(*m_links, &studioListCell<StudioLink>, this))
{
    connect(m_links, &CompanyLiveListBase::changed, this, &StudioHubState::linksChanged);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { applyCompanyFilter(m_pendingFilter); });
}

QCoro::Task<QString> StudioHubState::loadCompanyId()
{
    const AuthService auth(m_backend);
    const std::optional<QString> companyId = co_await auth.companyId();
    co_return companyId.value_or(QString());
}

void StudioHubState::setCompanyFilter(const QString &text)
{
    m_pendingFilter = text;
    // Starting a running timer restarts it, so the pause counts from the latest change: edits at
    // 0, 200 and 400 ms lead to one call at about 700 ms, with the last text.
    m_debounce.start();
}

void StudioHubState::applyCompanyFilter(const QString &text)
{
    // A direct call overrides a change still waiting for the timer; otherwise that older text
    // would replace this one moments later.
    m_debounce.stop();
    const QString companyId = text.trimmed();
    // The same id is skipped only while the list is listening, so applying it again can restart a
    // list that is not.
    if (companyId == m_listedCompanyId && m_links->isListening())
        return;
    m_listedCompanyId = companyId;
    // An empty field is no problem here, although studio_ids::problem() would report it as
    // missing: linksView() shows the hint for it instead.
    m_idProblem = companyId.isEmpty() ? QString() : studio_ids::problem(companyId, u"Company ID"_s).value_or(QString());
    // The links of the previous id go at once, and any answer still coming for it is dropped.
    m_links->clear();
    if (!companyId.isEmpty() && m_idProblem.isEmpty())
        m_links->startFor(companyId, CompanyLiveListBase::OnUserChange::KeepOwner);
    // The hint and the id's problem are kept here and not in the list, so a change of them has to
    // be announced here too.
    Q_EMIT linksChanged();
}

StudioHubState::LinksView StudioHubState::linksView() const
{
    // The id is judged before the list's state, because the list is not started for an empty or
    // bad id and its state would say nothing about the text typed.
    if (m_listedCompanyId.isEmpty())
        return LinksView::Hint;
    if (!m_idProblem.isEmpty())
        return LinksView::BadId;
    switch (m_links->state()) {
    case CompanyLiveListBase::State::Failed:
        return LinksView::Failed;
    case CompanyLiveListBase::State::Ready:
        return LinksView::Ready;
    case CompanyLiveListBase::State::Waiting:
        break;
    }
    return LinksView::Waiting;
}

QString StudioHubState::linksText() const
{
    switch (linksView()) {
    case LinksView::Hint:
        return u"Inserisci un Company ID per vedere i collegamenti esistenti."_s;
    case LinksView::BadId:
        return m_idProblem;
    case LinksView::Failed:
        return u"Errore: "_s + m_links->error();
    case LinksView::Ready:
        // Empty text means that there are rows to show; the waiting view below has no text either.
        return links().isEmpty() ? u"Nessun collegamento registrato."_s : QString();
    case LinksView::Waiting:
        break;
    }
    return {};
}

QCoro::Task<Outcome> StudioHubState::saveLink(QString companyId, QString studioId, QString studioName,
                                                              StudioPermissions permissions)
{
    companyId = companyId.trimmed();
    studioId = studioId.trimmed();
    if (companyId.isEmpty() || studioId.isEmpty())
        co_return Outcome{false, u"Inserisci Company ID e Studio ID"_s};
    if (const auto problem = studio_ids::firstProblem({{companyId, u"Company ID"_s}, {studioId, u"Studio ID"_s}}))
        co_return Outcome{false, *problem};
    // Trimmed before it is measured, so surrounding spaces do not count towards the limit. The
    // size is in UTF-16 units, not visible characters.
    const QString name = studioName.trimmed();
    if (name.size() > studio_access::kMaxStudioNameLength)
        co_return Outcome{false, studio_access::kStudioNameTooLong};
    // A blank name stays none, which createLink() stores as null instead of an empty string.
    std::optional<QString> storedName;
    if (!name.isEmpty())
        storedName = name;
    try {
        QCoro::Task<void> saving = m_service.createLink(companyId, permissions, studioId, storedName);
        co_await std::move(saving);
    } catch (const std::exception &error) {
        co_return Outcome{false, u"Errore creazione collegamento: "_s + userMessage(error)};
    }
    co_return Outcome{true, u"Collegamento creato/aggiornato"_s};
}

// The ids are passed on untrimmed. deleteLink() checks them and throws for a bad one, which ends
// up in the same error Outcome as a failed commit.
QCoro::Task<Outcome> StudioHubState::removeLink(QString companyId, QString studioId)
{
    try {
        QCoro::Task<void> removing = m_service.deleteLink(companyId, studioId);
        co_await std::move(removing);
    } catch (const std::exception &error) {
        co_return Outcome{false, u"Errore rimozione collegamento: "_s + userMessage(error)};
    }
    co_return Outcome{true, u"Collegamento rimosso"_s};
}

} // namespace tarvio
