#include "people/people_routes.h"

#include "domain/people/employee_profile_page_args.h"
#include "people/employee_profile_page.h"
#include "people/employees_page.h"
#include "shell/route_pages.h"

namespace tarvio {

void registerPeopleRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/employees"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new EmployeesPage(context);
    });
    // The route table shows "Utente non selezionato." itself when the argument names nobody.
    pages.add(QStringLiteral("/employee-profile"), [](AppContext &context, const RouteSettings &settings) -> QWidget * {
        return new EmployeeProfilePage(context, employeeIdOf(settings.argument));
    });
}

} // namespace tarvio
