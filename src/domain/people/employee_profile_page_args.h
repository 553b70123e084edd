#pragma once

#include <QMetaType>
#include <QString>

namespace tarvio {

// The argument of the employee detail page: whose profile to show.
struct EmployeeProfilePageArgs {
    QString userId;
};

} // namespace tarvio

Q_DECLARE_METATYPE(tarvio::EmployeeProfilePageArgs)
