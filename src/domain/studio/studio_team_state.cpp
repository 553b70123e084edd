/*
 * Runs the decisions behind the team page: checking the member form, guarding the last owner,
 * writing or deleting the member and then renewing the claims. Saving and removing follow the same
 * path: find the studio, check against the live list, change the document, request the claims.
 * Problems come back as text to show, while a failure in the claims step is only logged. The live
 * list is both what the page shows and what the owner check counts.
 */
#include "domain/studio/studio_team_state.h"

#include "protocol/studio_access.h"

#include "backend/backend.h"
#include "domain/company/user_message.h"
#include "domain/studio/logging.h"
#include "domain/studio/studio_ids.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

MemberForm MemberForm::newMember()
{
    return {std::nullopt, QString(), QString(), u"collaborator"_s};
}

MemberForm MemberForm::of(const StudioMember &member)
{
    return {member.documentId, member.dialogMemberId(), member.email, member.role};
}

QString MemberForm::title() const
{
    return documentId ? u"Modifica membro"_s : u"Nuovo membro"_s;
}

std::optional<QString> MemberForm::memberIdProblem() const
{
    // Trimmed just as save() trims it, so the id checked is the id written.
    const QString id = memberId.trimmed();
    if (id.isEmpty())
        return u"Obbligatorio"_s;
    return studio_ids::problem(id, u"ID membro"_s);
}

const QList<StudioChoice> &memberRoleChoices()
{
    // The labels come from studioRoleLabel so that the dialog and the list name a role alike.
    static const QList<StudioChoice> choices{{studioRoleLabel(u"owner"_s), u"owner"_s},
                                             {studioRoleLabel(u"collaborator"_s), u"collaborator"_s}};
    return choices;
}

// The model is built on the member list, so m_members must stay declared before m_model. Both are
// children of this object and are deleted with it.
StudioTeamState::StudioTeamState(Backend &backend, QObject *parent)
    : QObject(parent),
      m_backend(backend),
      m_team(backend.documents()),
      m_claims(backend.functions()),
      m_members(new CompanyLiveList<StudioMember>(backend, StudioTeamService::membersSource(),
                                                  UnreadableDocuments::Skipped, this)),
      m_model(new LiveListModel<StudioMember>(*m_members, &studioListCell<StudioMember>, this))
{
    connect(m_members, &CompanyLiveListBase::changed, this, &StudioTeamState::changed);
}

QCoro::Task<void> StudioTeamState::start()
{
    return m_members->start();
}

QCoro::Task<std::optional<QString>> StudioTeamState::save(MemberForm form)
{
    if (const std::optional<QString> problem = form.memberIdProblem())
        co_return problem;
    // The studio comes from the live list, so none is known until the list has found it.
    const std::optional<QString> ownStudio = studioId();
    if (!ownStudio)
        co_return u"Nessuno studio associato all'utente corrente."_s;
    // Saving under the same id replaces the member's role; under another id the old one stays.
    if (form.documentId && form.documentId == form.memberId.trimmed()) {
        // Only this case changes an existing member's role, so only here can an edit take an owner
        // away.
        if (std::optional<QString> problem = lastOwnerProblem(*form.documentId, form.role.trimmed()))
            co_return problem;
    }
    // This object may be destroyed while the write is pending. The ids are therefore copied into
    // locals, and the pointer is tested before the object is used again.
    QPointer<StudioTeamState> self(this);
    const QString studioId = *ownStudio;
    const QString memberId = form.memberId.trimmed();
    const QString email = form.email.trimmed();
    // A blank e-mail becomes none, which the service stores as null, clearing an earlier address.
    std::optional<QString> storedEmail;
    if (!email.isEmpty())
        storedEmail = email;
    try {
        // The member id goes in twice, as document id and as uid. The last four parameters are all
        // strings, so a wrong order would still compile.
        QCoro::Task<void> writing =
            m_team.addOrUpdateMember(storedEmail, memberId, form.role.trimmed(), studioId, memberId);
        co_await std::move(writing);
    } catch (const std::exception &error) {
        co_return u"Errore salvataggio membro: "_s + userMessage(error);
    }
    // Runs only after the write has succeeded, since the claims are derived from the member
    // document. If the object is gone, the save still counts as done and this step is left out.
    if (self)
        co_await self->refreshClaims(studioId, memberId);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> StudioTeamState::remove(QString documentId)
{
    const std::optional<QString> ownStudio = studioId();
    if (!ownStudio)
        co_return u"Nessuno studio associato all'utente corrente."_s;
    // No new role stands for removal, which always takes the role away from an owner.
    if (std::optional<QString> problem = lastOwnerProblem(documentId, std::nullopt))
        co_return problem;
    QPointer<StudioTeamState> self(this);
    const QString studioId = *ownStudio;
    try {
        QCoro::Task<void> removing = m_team.deleteMember(studioId, documentId);
        co_await std::move(removing);
    } catch (const std::exception &error) {
        co_return u"Errore eliminazione membro: "_s + userMessage(error);
    }
    // Must follow the deletion: the same request takes claims away only once the document is gone.
    if (self)
        co_await self->refreshClaims(studioId, documentId);
    co_return std::nullopt;
}

std::optional<QString> StudioTeamState::lastOwnerProblem(const QString &documentId,
                                                         const std::optional<QString> &newRole) const
{
    int owners = 0;
    bool isOwner = false;
    // Counts the owners in the live list and notes whether the member in question is one. With A
    // as the only owner, making A a collaborator asks keepsAnOwner(1, true); removing a
    // collaborator asks keepsAnOwner(1, false).
    for (const StudioMember &member : m_members->records()) {
        if (!studio_access::isOwnerRole(member.role))
            continue;
        ++owners;
        isOwner = isOwner || member.documentId == documentId;
    }
    // An owner saved again as owner takes nothing away, so other fields of the last owner can
    // still be edited.
    const bool takesAnOwnerAway = isOwner && (!newRole || !studio_access::isOwnerRole(*newRole));
    if (studio_access::keepsAnOwner(owners, takesAnOwnerAway))
        return std::nullopt;
    return studio_access::kLastOwnerRefusal;
}

// The member's claims follow the member document; the user's own token is renewed, since the
// user may just have changed their own membership.
QCoro::Task<void> StudioTeamState::refreshClaims(QString studioId, QString memberId)
{
    // Taken before the first wait because this object may be destroyed during it; after that only
    // locals and parameters are used.
    QPointer<Accounts> accounts(&m_backend.accounts());
    try {
        QCoro::Task<void> claims = m_claims.setClaims(studioId, memberId);
        co_await std::move(claims);
        // The user may have signed out in the meantime. The argument true forces a new token, as a
        // cached one would still carry the old claims.
        if (accounts && accounts->currentUser()) {
            QCoro::Task<IdTokenResult> refresh = accounts->idTokenResult(true);
            co_await std::move(refresh);
        }
    } catch (const std::exception &error) {
        // The member document is already changed at this point, so the error is logged and not
        // passed on; otherwise a finished save would be reported as failed.
        qCDebug(lcStudio) << "claims of" << memberId << "not renewed:" << userMessage(error);
    }
}

} // namespace tarvio
