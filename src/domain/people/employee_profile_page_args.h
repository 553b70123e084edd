#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace tarvio {

// The argument of the employee detail page: whose profile to show.
struct EmployeeProfilePageArgs {
    QString userId;
};

} // namespace tarvio

Q_DECLARE_METATYPE(tarvio::EmployeeProfilePageArgs)

namespace tarvio {

// The user id a route argument names: the id of an EmployeeProfilePageArgs, or a plain text;
// empty for anything else.
inline QString employeeIdOf(const QVariant &argument)
{
    if (argument.metaType() == QMetaType::fromType<EmployeeProfilePageArgs>())
        return argument.value<EmployeeProfilePageArgs>().userId;
    if (argument.metaType().id() == QMetaType::QString)
        return argument.toString();
    return QString();
}

} // namespace tarvio
