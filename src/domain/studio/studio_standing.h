#pragma once

#include "protocol/studio_access.h"

#include <QCoroTask>
#include <QString>

namespace tarvio {

class Backend;

// Who the signed-in user is to studios and companies, read once when a studio page opens, so
// that the page offers only what the back end lets through (studio_access).
class StudioStanding {
public:
    static QCoro::Task<StudioStanding> load(Backend &backend);

    studio_access::Standing toward(const QString &companyId, const QString &studioId) const;
    // The member document id the back end finds the user under in their own studio, "" when none.
    QString ownMemberId() const { return m_memberId; }
    QString uid() const { return m_uid; }

private:
    QString m_companyId;
    bool m_companyAdmin = false;
    bool m_superAdmin = false;
    QString m_studioId;
    QString m_memberId;
    QString m_uid;
    bool m_studioOwner = false;
};

} // namespace tarvio
