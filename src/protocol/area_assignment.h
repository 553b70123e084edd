#pragma once

#include <QLatin1StringView>

// Who may assign work areas to employees, and see every area of a company: its administrators
// (a super administrator counts as one) and the holders of this permission. One rule for both
// sides: the server's access rules enforce it, and the map page offers the assignment only to
// those it lets through, so nobody draws and picks a colleague only to be refused.
namespace tarvio::area_assignment {

inline constexpr QLatin1StringView kPermission{"employees.manage"};

} // namespace tarvio::area_assignment
