#pragma once

#include <QCoroTask>
#include <QString>

namespace tarvio {

class Backend;

// The signed-in user's company id; throws CompanySettingsError "Company ID non disponibile."
// without one, so that a save that would write nothing says so.
QCoro::Task<QString> requireCompanyId(Backend &backend);

// Whether the signed-in user may manage what `permissionKey` grants: the key, else an
// administrator, else a super administrator, each asked only when the one before said no; a
// failed question counts as no.
QCoro::Task<bool> mayManageWith(Backend &backend, QString permissionKey);

} // namespace tarvio
