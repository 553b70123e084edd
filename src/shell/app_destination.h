#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <span>

namespace tarvio {

class FeatureFlagsProvider;

// One place of the program that the drawer and the dashboard's quick links lead to.
struct AppDestination {
    // Also the key of the company's saved drawer order.
    QStringView route;
    QStringView title;
    // Code point in the Material Icons font.
    char32_t icon = 0;
    QStringView description;
    bool showInQuickLinks = false;
    // For the quick links only: any one of them grants the link; none requires nothing.
    std::span<const QStringView> requiredPermissions;

    QString routeName() const { return route.toString(); }
    QString titleText() const { return title.toString(); }
    QString descriptionText() const { return description.toString(); }
    QStringList requiredPermissionList() const;
    // Whether someone holding `permissions` may see the quick link.
    bool isGrantedBy(const QStringList &permissions) const;
};

namespace destination_permissions {
inline constexpr QStringView kEmployeesView[] = {u"employees.view"};
inline constexpr QStringView kGroupsLocationsView[] = {u"groups_locations.view"};
inline constexpr QStringView kCalendarView[] = {u"calendar.view"};
inline constexpr QStringView kMeetingOrganizationView[] = {u"meeting_organization.view"};
inline constexpr QStringView kFuelView[] = {u"fuel.view"};
inline constexpr QStringView kReportsView[] = {u"reports.view"};
inline constexpr QStringView kEmployeesInvite[] = {u"employees.invite"};
inline constexpr QStringView kSettingsView[] = {u"settings.view"};
inline constexpr QStringView kCompanyDetailsView[] = {u"company_details.view"};
} // namespace destination_permissions

// In the order the drawer shows them when the company saved no order of its own.
inline constexpr std::array<AppDestination, 14> kDestinationCatalogue = {{
    {u"/dashboard", u"Dashboard", 0xF107, u"Riepilogo rapido e collegamenti alle funzioni principali.", false, {}},
    {u"/employees", u"Dipendenti", 0xF0D9, u"Gestisci anagrafiche, ruoli e inviti dei collaboratori.", true,
     destination_permissions::kEmployeesView},
    {u"/groups-and-locations", u"Gruppi e sedi", 0xF190, u"Organizza gruppi di lavoro e punti di ritrovo.", true,
     destination_permissions::kGroupsLocationsView},
    {u"/calendar", u"Calendario", 0xEF11, u"Consulta eventi e ritrovi programmati.", true,
     destination_permissions::kCalendarView},
    {u"/meeting-organization", u"Organizzazione ritrovi", 0xF02C, u"Pianifica e coordina i ritrovi con i team.",
     true, destination_permissions::kMeetingOrganizationView},
    {u"/fuel-management", u"Carburante e pedaggi", 0xF17C,
     u"Gestisci rifornimenti, carte carburante, distanze e costi pedaggio.", true, destination_permissions::kFuelView},
    {u"/weekly-report", u"Report settimanale", 0xF12A, u"Scarica i resoconti delle attivita svolte.", true,
     destination_permissions::kReportsView},
    {u"/whatsapp-invite", u"Inviti WhatsApp", 0xF1C6, u"Invita nuovi collaboratori condividendo link personalizzati.",
     true, destination_permissions::kEmployeesInvite},
    {u"/studio-module", u"Studio & Export", 0xF567,
     u"Gestione studio consulente, collegamento aziende, mapping ed export paghe.", true, {}},
    {u"/settings", u"Impostazioni", 0xF36E, u"Configura lingua, tema e preferenze aziendali.", true,
     destination_permissions::kSettingsView},
    {u"/company-details", u"Profilo azienda", 0xEE7A, u"Aggiorna dati legali e logo della tua azienda.", true,
     destination_permissions::kCompanyDetailsView},
    {u"/profile", u"Profilo personale", 0xE497, u"Aggiorna dati personali e documenti.", true, {}},
    {u"/sample-products", u"Rappresentanza", 0xF134, u"Gestisci appuntamenti e prodotti campione per i clienti.",
     true, destination_permissions::kEmployeesView},
    {u"/app-customization", u"Personalizzazione App", 0xEF02, u"Personalizza colori e logo dell'app.", true,
     destination_permissions::kCompanyDetailsView},
}};

// Added by the drawer outside the catalogue (the last one also by the dashboard).
inline constexpr AppDestination kMapSelectionDestination = {
    u"/map-selection", u"Selezione mappe", 0xF1AE, u"Scegli il rendering predefinito per Google Maps.", false,
    destination_permissions::kSettingsView};
inline constexpr AppDestination kAssignedAreaDestination = {
    u"/assigned-area", u"Area assegnata", 0xF04C0, u"Area di lavoro assegnata e vie incluse.", false, {}};
inline constexpr AppDestination kFeatureFlagsDestination = {
    u"/feature-flags", u"Feature flags clienti", 0xF44F, u"Gestisci le funzioni disponibili per ogni azienda.",
    false, {}};

QList<AppDestination> destinationCatalogue();

// The glyph to draw for a destination's icon in the Material Icons font installed here, which
// numbers its outlined variants differently; unknown code points are drawn as they are.
char32_t destinationGlyph(char32_t icon);

// The feature flag that switches a route on; none for routes that are always there.
std::optional<QString> featureFlagForRoute(QStringView route);

using FeatureTest = std::function<bool(const QString &flagKey)>;
bool isDestinationEnabledForFeatures(const AppDestination &destination, const FeatureTest &isFeatureEnabled);
bool isDestinationEnabledForFeatures(const AppDestination &destination, const FeatureFlagsProvider &flags);

// The routes of `order` first, in that order (a repeated route counts by its last place), then the
// other destinations in their given order; routes of `order` without a destination are ignored.
QList<AppDestination> applyDrawerOrdering(const QList<AppDestination> &destinations, const QStringList &order);

// Whether the page with route name `currentRoute` is the one `route` leads to; the start gate
// ("/") and pages without a route name count as the dashboard.
bool isSameRoute(const std::optional<QString> &currentRoute, QStringView route);

} // namespace tarvio
