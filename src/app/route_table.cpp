/*
 * Resolves a route name and its argument to a page and builds that page. The lookup goes through a
 * fixed table first, then tries the name as an invitation address with a query. Building prefers a
 * page registered by a feature library and falls back on the pages made here or on a placeholder.
 * A row with a feature flag gets its page wrapped in a gate, which builds it later.
 */
#include "app/route_table.h"

#include "app/auth_wrapper.h"
#include "app/dashboard_page.h"
#include "domain/people/employee_profile_page_args.h"
#include "domain/people/invite_acceptance.h"
#include "shell/app_context.h"
#include "shell/feature_gate.h"
#include "shell/login_page.h"
#include "shell/placeholder_page.h"
#include "shell/route_pages.h"

#include <QLabel>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace tarvio {

namespace {

using Page = RouteTable::Page;

// One line of the route table. An empty gateFlag means that the page opens without asking for a
// flag; the title is UTF-8 and is used by the placeholder pages.
struct Row {
    const char *name;
    Page page;
    const char *gateFlag;
    const char *title;
};

// Compared in this order; the first equal name decides.
constexpr Row kRows[] = {
    {"/", Page::AuthWrapper, "", "Tarvio"},
    {"/login", Page::Login, "", "Accedi"},
    {"/dashboard", Page::Dashboard, "", "Dashboard"},
    {"/employees", Page::Employees, "employees", "Dipendenti"},
    {"/groups-and-locations", Page::GroupsAndLocations, "groupsLocations", "Gruppi e sedi"},
    {"/settings", Page::Settings, "", "Impostazioni"},
    {"/company-details", Page::CompanyDetails, "", "Profilo azienda"},
    {"/whatsapp-invite", Page::InviteLink, "whatsappInvite", "Inviti WhatsApp"},
    {"/weekly-report", Page::WeeklyReport, "weeklyReport", "Report settimanale"},
    {"/studio-module", Page::StudioModule, "", "Studio & Export"},
    {"/studio-mapping", Page::StudioMapping, "", "Mapping codici paghe"},
    {"/studio-logs", Page::StudioLogs, "", "Log export"},
    {"/studio-export", Page::StudioExport, "", "Export paghe"},
    {"/studio-templates", Page::StudioTemplates, "", "Template export"},
    {"/studio-team", Page::StudioTeam, "", "Team dello studio"},
    {"/all-sessions", Page::AllSessions, "", "Sessioni completate"},
    {"/meeting-organization", Page::MeetingOrganization, "meetingOrganization", "Organizzazione ritrovi"},
    {"/fuel-management", Page::FuelManagement, "fuelManagement", "Carburante e pedaggi"},
    {"/calendar", Page::Calendar, "calendar", "Calendario"},
    {"/map-selection", Page::MapSelection, "", "Selezione mappe"},
    {"/assigned-area", Page::AssignedArea, "assignedArea", "Area assegnata"},
    {"/profile", Page::Profile, "", "Profilo personale"},
    {"/feature-flags", Page::FeatureFlags, "", "Feature flags clienti"},
    {"/app-customization", Page::AppCustomization, "appCustomization", "Personalizzazione App"},
    {"/invite", Page::Invite, "", "Invito"},
    {"/employee-profile", Page::EmployeeProfile, "", "Profilo dipendente"},
    {"/sample-products", Page::SampleProducts, "rappresentanza", "Rappresentanza"},
};

// Fills in only what the row knows. The four empty values are the day, the invitation token, the
// company and the employee id, which the caller sets from the argument or the query.
RouteTable::Match matchOf(const Row &row)
{
    return {row.page, QString::fromLatin1(row.gateFlag), QString::fromUtf8(row.title), {}, {}, {}, {}};
}

// A page without a row, such as NoEmployeeSelected, gets the first row, so that "/" has to stay at
// the top of the table.
const Row &rowOf(Page page)
{
    for (const Row &row : kRows) {
        if (row.page == page)
            return row;
    }
    return kRows[0];
}

// Handles an invitation that carries a query; the bare "/invite" equals a table row and never gets
// here. For example "/invite?token=a%26b" gives the token "a&b" and no company.
std::optional<RouteTable::Match> matchInviteUri(const QString &name)
{
    const QUrl uri(name, QUrl::StrictMode);
    if (!uri.isValid() || uri.path() != u"/invite")
        return std::nullopt;
    const QUrlQuery query(uri);
    RouteTable::Match match = matchOf(rowOf(Page::Invite));
    match.inviteToken = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // Keeps a link without a company (no value) apart from one with an empty company (an empty
    // string).
    if (query.hasQueryItem(QStringLiteral("company")))
        match.inviteCompany = query.queryItemValue(QStringLiteral("company"), QUrl::FullyDecoded);
    return match;
}

// The page is returned without a parent, so whoever receives it must take it over; the label and
// the layout belong to the page.
QWidget *bareMessagePage(const QString &text)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("noEmployeePage"));
    auto *label = new QLabel(text, page);
    label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(label);
    return page;
}

} // namespace

// Names are compared whole, so a query after any name but "/invite" matches nothing and the result
// is empty.
std::optional<RouteTable::Match> RouteTable::match(const RouteSettings &settings)
{
    for (const Row &row : kRows) {
        if (settings.name != QLatin1String(row.name))
            continue;
        Match match = matchOf(row);
        switch (row.page) {
        case Page::Calendar:
            // Only a real QDateTime is taken; an argument of another type, even a QDate, leaves
            // the day unset and the calendar still opens.
            if (settings.argument.metaType().id() == QMetaType::QDateTime)
                match.initialDay = settings.argument.toDateTime();
            break;
        case Page::Invite:
            // A present but empty company, unlike a link that names none, which leaves the value
            // unset.
            match.inviteCompany = QString();
            break;
        case Page::EmployeeProfile:
            match.employeeId = employeeIdOf(settings.argument);
            // Only the page changes here: the match keeps the title and the (empty) flag of the
            // employee profile row.
            if (match.employeeId.isEmpty())
                match.page = Page::NoEmployeeSelected;
            break;
        default:
            break;
        }
        return match;
    }
    return matchInviteUri(settings.name);
}

// Returns null for a name that resolves to nothing, so callers must be ready for it.
QWidget *RouteTable::build(AppContext &context, const RouteSettings &settings)
{
    const std::optional<Match> found = match(settings);
    if (!found)
        return nullptr;
    const Match route = *found;
    // The route and the settings are copied because a feature gate may run this after build has
    // returned. The context is held by reference and must outlive the gate.
    const auto buildPage = [&context, route, settings]() -> QWidget * {
        // A missing user id is answered here, before the page that would show that user; a link's
        // route carries its query, so its page is registered under the bare name.
        const QString name = route.page == Page::Invite ? QString::fromLatin1(rowOf(Page::Invite).name) : settings.name;
        const PageBuilder *registered =
            route.page == Page::NoEmployeeSelected ? nullptr : context.routePages().find(name);
        if (registered) {
            // The captured settings are const, so the page gets a changed copy: token and company
            // arrive already decoded, and it need not parse the name again.
            RouteSettings forPage = settings;
            if (route.page == Page::Invite)
                forPage.argument = QVariant::fromValue(InvitePageArgs{route.inviteToken, route.inviteCompany});
            return (*registered)(context, forPage);
        }
        // Reached when no library registered a page under this name, or when the employee id was
        // empty.
        switch (route.page) {
        case Page::AuthWrapper:
            return new AuthWrapper(context);
        case Page::Login: {
            auto *page = new LoginPage(context);
            // Reached by name (after sign-out or an invitation): it moves on to the dashboard itself.
            QObject::connect(page, &LoginPage::signedIn, page, [&context] {
                context.navigator().pushReplacementNamed(QStringLiteral("/dashboard"));
            });
            return page;
        }
        case Page::Dashboard:
            return new DashboardPage(context);
        case Page::NoEmployeeSelected:
            return bareMessagePage(QStringLiteral("Utente non selezionato."));
        case Page::Invite:
        case Page::Profile:
            // Neither of these is a page of the signed-in frame.
            return new PlaceholderPage(route.title);
        default:
            return new PlaceholderPage(route.title, &context);
        }
    };
    if (route.gateFlag.isEmpty())
        return buildPage();
    // The page itself is built only once the company's flags say the module is on.
    return new FeatureGate(context, route.gateFlag, buildPage);
}

// The returned function keeps a reference to the context. MyApp respects this by deleting the
// navigator, which holds the factory, before the context goes.
RouteFactory RouteTable::factory(AppContext &context)
{
    return [&context](const RouteSettings &settings) { return build(context, settings); };
}

} // namespace tarvio
