#pragma once

#include "shell/navigator.h"

#include <QDateTime>
#include <optional>

namespace tarvio {

class AppContext;

// Every page of the program is opened by name through this table.
class RouteTable {
public:
    enum class Page {
        AuthWrapper, Login, Dashboard, Employees, GroupsAndLocations, Settings, CompanyDetails,
        InviteLink, WeeklyReport, StudioModule, StudioMapping, StudioLogs, StudioExport,
        StudioTemplates, StudioTeam, AllSessions, MeetingOrganization, FuelManagement, Calendar,
        MapSelection, AssignedArea, Profile, FeatureFlags, AppCustomization, Invite,
        EmployeeProfile, NoEmployeeSelected, SampleProducts,
    };

    // What a route name and argument resolve to, before any page is built.
    struct Match {
        Page page;
        // The feature flag that must be on for the page ("" when none).
        QString gateFlag;
        QString title;
        std::optional<QDateTime> initialDay;
        QString inviteToken;
        std::optional<QString> inviteCompany;
        QString employeeId;
    };

    static std::optional<Match> match(const RouteSettings &settings);
    static QWidget *build(AppContext &context, const RouteSettings &settings);
    static RouteFactory factory(AppContext &context);
};

} // namespace tarvio
