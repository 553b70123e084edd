#pragma once

#include "domain/people/invite_link_request.h"
#include "domain/people/profile_group_choices.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace tarvio {

class Backend;

// The reads and the call of the invite links page.
class InviteLinkService {
public:
    explicit InviteLinkService(Backend &backend) : m_backend(&backend) {}

    // The name the page proposes: the company's "name", else the user's "companyName", else
    // their display name, trimmed; "" when there is none. A failed read counts as none.
    QCoro::Task<QString> proposedCompanyName() const;
    // The groups of the signed-in user's company (none without a company); failures pass on.
    QCoro::Task<QList<GroupOption>> companyGroups() const;
    // "createInviteLink"; failures pass on as the backend reports them.
    QCoro::Task<InviteLinkResult> createLink(InviteLinkForm form) const;

private:
    Backend *m_backend;
};

} // namespace tarvio
