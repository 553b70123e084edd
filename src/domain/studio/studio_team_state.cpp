#include "domain/studio/studio_team_state.h"

#include "backend/backend.h"
#include "domain/studio/studio_claim.h"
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
    const QString id = memberId.trimmed();
    if (id.isEmpty())
        return u"Obbligatorio"_s;
    return studio_ids::problem(id, u"ID membro"_s);
}

const QList<StudioChoice> &memberRoleChoices()
{
    static const QList<StudioChoice> choices{{u"Owner / Admin"_s, u"owner"_s}, {u"Collaboratore"_s, u"collaborator"_s}};
    return choices;
}

StudioTeamState::StudioTeamState(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend), m_team(backend.documents()), m_claims(backend.functions())
{
}

QCoro::Task<void> StudioTeamState::start()
{
    QPointer<StudioTeamState> self(this);
    const std::optional<QString> studioId = co_await signedInStudioId(m_backend);
    if (!self)
        co_return;
    m_loading = false;
    m_studioId = studioId;
    if (studioId && !studio_ids::problem(*studioId, u"Studio ID"_s))
        m_members.listen(m_team.membersQuery(*studioId), this, [this] { Q_EMIT changed(); });
    Q_EMIT changed();
}

StudioTeamState::View StudioTeamState::view() const
{
    if (m_loading)
        return View::Loading;
    if (!m_studioId || m_members.status() == StudioRecordList<StudioMember>::Status::Idle)
        return View::NoStudio;
    switch (m_members.status()) {
    case StudioRecordList<StudioMember>::Status::Failed:
        return View::Failed;
    case StudioRecordList<StudioMember>::Status::Ready:
        return View::Ready;
    default:
        return View::Waiting;
    }
}

QCoro::Task<std::optional<QString>> StudioTeamState::save(MemberForm form)
{
    if (const std::optional<QString> problem = form.memberIdProblem())
        co_return problem;
    if (!m_studioId)
        co_return u"Nessuno studio associato all'utente corrente."_s;
    QPointer<StudioTeamState> self(this);
    const QString studioId = *m_studioId;
    const QString memberId = form.memberId.trimmed();
    const QString email = form.email.trimmed();
    std::optional<QString> storedEmail;
    if (!email.isEmpty())
        storedEmail = email;
    try {
        QCoro::Task<void> writing =
            m_team.addOrUpdateMember(storedEmail, memberId, form.role.trimmed(), studioId, memberId);
        co_await std::move(writing);
    } catch (const std::exception &error) {
        co_return u"Errore salvataggio membro: "_s + userMessage(error);
    }
    if (self)
        co_await self->refreshClaims(memberId);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> StudioTeamState::remove(QString documentId)
{
    if (!m_studioId)
        co_return u"Nessuno studio associato all'utente corrente."_s;
    QPointer<StudioTeamState> self(this);
    const QString studioId = *m_studioId;
    try {
        QCoro::Task<void> removing = m_team.deleteMember(studioId, documentId);
        co_await std::move(removing);
    } catch (const std::exception &error) {
        co_return u"Errore eliminazione membro: "_s + userMessage(error);
    }
    if (self)
        co_await self->refreshClaims(documentId);
    co_return std::nullopt;
}

// The member's claims follow the member document; the user's own token is renewed, since the
// user may just have changed their own membership.
QCoro::Task<void> StudioTeamState::refreshClaims(QString memberId)
{
    QPointer<Accounts> accounts(&m_backend.accounts());
    try {
        QCoro::Task<void> claims = m_claims.setClaims(*m_studioId, memberId);
        co_await std::move(claims);
        if (accounts && accounts->currentUser()) {
            QCoro::Task<IdTokenResult> refresh = accounts->idTokenResult(true);
            co_await std::move(refresh);
        }
    } catch (const std::exception &error) {
        qCDebug(lcStudio) << "claims of" << memberId << "not renewed:" << userMessage(error);
    }
}

} // namespace tarvio
