#pragma once

#include "domain/studio/studio_lists.h"
#include "domain/studio/studio_records.h"
#include "domain/studio/studio_team_service.h"

#include <QObject>

namespace tarvio {

class Backend;

// The member dialog's values: what it starts with and what "Salva" writes.
struct MemberForm {
    // The document the dialog edits, none for a new member.
    std::optional<QString> documentId;
    QString memberId;
    QString email;
    // "collaborator" for a new member; the stored role (trimmed, possibly "" or another value,
    // which the dialog shows as no choice) until a choice is made.
    QString role;

    static MemberForm newMember();
    static MemberForm of(const StudioMember &member);
    // "Nuovo membro" or "Modifica membro".
    QString title() const;
    // "Obbligatorio" for a blank member id, else the id's problem, else none.
    std::optional<QString> memberIdProblem() const;
};

// The roles offered: label and stored value, "collaborator" first chosen.
const QList<StudioChoice> &memberRoleChoices();

// The studio team page's decisions without widgets: the studio from the user's claim, the live
// members (the latest saved first) with their item model, and saving or removing a member together with the
// claims request.
class StudioTeamState : public QObject {
    Q_OBJECT
public:
    using View = StudioListView;

    explicit StudioTeamState(Backend &backend, QObject *parent = nullptr);

    // Reads the studio and follows its members.
    QCoro::Task<void> start();

    View view() const { return studioListView(*m_members); }
    std::optional<QString> studioId() const { return m_members->ownerId(); }
    QList<StudioMember> members() const { return m_members->records(); }
    // One row per member, with the roles of studio_list_roles.
    QAbstractItemModel &model() const { return *m_model; }
    QString errorText() const { return u"Errore: " + m_members->error(); }

    // Writes the member, then asks for its claims and refreshes the user's own token; a failed
    // claims request or refresh is no failure of the save. Answers the error to show, or none.
    QCoro::Task<std::optional<QString>> save(MemberForm form);
    // Removes the member and asks for the studio's claims to be taken away again.
    QCoro::Task<std::optional<QString>> remove(QString documentId);
    // The refusal when writing `newRole` to the member `documentId` (none: removing it) would
    // leave the studio without an owner, as the list shows it; else none.
    std::optional<QString> lastOwnerProblem(const QString &documentId, const std::optional<QString> &newRole) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> refreshClaims(QString studioId, QString memberId);

    Backend &m_backend;
    StudioTeamService m_team;
    ClaimsService m_claims;
    CompanyLiveList<StudioMember> *m_members;
    LiveListModel<StudioMember> *m_model;
};

} // namespace tarvio
