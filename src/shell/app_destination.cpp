/*
 * Decides which app destinations a user may see and in what order. Permissions and feature flags
 * are two independent tests, and a caller that wants both must apply both. Feature flags are found
 * through a fixed table from route to flag, and the drawer order comes from a list of routes that
 * need not be complete. None of the functions changes its input; they return copies or answers.
 */
#include "shell/app_destination.h"

#include "ui/material_icon.h"

#include "domain/company/feature_flags_provider.h"

#include <QHash>

#include <algorithm>

namespace tarvio {

namespace {

struct RouteFlag {
    QStringView route;
    QStringView flag;
};

// The flag cannot be derived from the route, as /sample-products shows, so a new switchable page
// needs its own row. A route without a row counts as enabled.
constexpr RouteFlag kRouteFlags[] = {
    {u"/employees", u"employees"},
    {u"/groups-and-locations", u"groupsLocations"},
    {u"/calendar", u"calendar"},
    {u"/meeting-organization", u"meetingOrganization"},
    {u"/fuel-management", u"fuelManagement"},
    {u"/weekly-report", u"weeklyReport"},
    {u"/whatsapp-invite", u"whatsappInvite"},
    {u"/studio-module", u"studioModule"},
    {u"/map-selection", u"mapSelection"},
    {u"/assigned-area", u"assignedArea"},
    {u"/sample-products", u"rappresentanza"},
    {u"/app-customization", u"appCustomization"},
};

} // namespace

char32_t destinationGlyph(char32_t icon)
{
    return installedMaterialGlyph(icon);
}

QStringList AppDestination::requiredPermissionList() const
{
    QStringList keys;
    for (QStringView key : requiredPermissions)
        keys << key.toString();
    return keys;
}

// One matching permission is enough, not all of them, and a destination that lists none is open to
// everyone.
bool AppDestination::isGrantedBy(const QStringList &permissions) const
{
    if (requiredPermissions.empty())
        return true;
    return std::any_of(requiredPermissions.begin(), requiredPermissions.end(),
                       [&permissions](QStringView key) { return permissions.contains(key); });
}

QList<AppDestination> destinationCatalogue()
{
    return QList<AppDestination>(kDestinationCatalogue.begin(), kDestinationCatalogue.end());
}

// Compares the whole route, so "/employees/12" does not find the entry for "/employees".
std::optional<QString> featureFlagForRoute(QStringView route)
{
    for (const RouteFlag &entry : kRouteFlags) {
        if (entry.route == route)
            return entry.flag.toString();
    }
    return std::nullopt;
}

// Without a flag for the route the answer is true and the feature test is not called.
bool isDestinationEnabledForFeatures(const AppDestination &destination, const FeatureTest &isFeatureEnabled)
{
    const std::optional<QString> flag = featureFlagForRoute(destination.route);
    return !flag || isFeatureEnabled(*flag);
}

bool isDestinationEnabledForFeatures(const AppDestination &destination, const FeatureFlagsProvider &flags)
{
    return isDestinationEnabledForFeatures(destination,
                                           [&flags](const QString &key) { return flags.isFeatureEnabled(key); });
}

// Listed routes come first in the given order, and the rest follow in their existing order. With
// destinations A, B, C and the order [C], C ranks 0, A ranks 1 and B ranks 2, giving C, A, B.
// Routes in the order that match no destination have no effect.
QList<AppDestination> applyDrawerOrdering(const QList<AppDestination> &destinations, const QStringList &order)
{
    if (order.isEmpty() || destinations.size() < 2)
        return destinations;
    const qsizetype orderLength = order.size();
    QHash<QString, qsizetype> orderRank;
    // A route listed twice keeps its last position, since insert() replaces the earlier rank.
    for (qsizetype i = 0; i < orderLength; ++i)
        orderRank.insert(order.at(i), i);
    QHash<QString, qsizetype> fallbackRank;
    // Starting at orderLength puts each unlisted destination behind every listed one.
    for (qsizetype i = 0; i < destinations.size(); ++i)
        fallbackRank.insert(destinations.at(i).routeName(), orderLength + i);
    const auto rankOf = [&](const AppDestination &destination) -> qsizetype {
        const QString route = destination.routeName();
        if (const auto listed = orderRank.constFind(route); listed != orderRank.cend())
            return *listed;
        return fallbackRank.value(route, orderLength);
    };
    QList<AppDestination> sorted = destinations;
    // Destinations that share a route have equal ranks; the stable sort keeps them in their
    // incoming order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const AppDestination &a, const AppDestination &b) { return rankOf(a) < rankOf(b); });
    return sorted;
}

// No current route, or "/", counts as the dashboard, so "/dashboard" matches then and any other
// route does not. Otherwise the two must be identical.
bool isSameRoute(const std::optional<QString> &currentRoute, QStringView route)
{
    if (!currentRoute || *currentRoute == u"/")
        return route == u"/dashboard";
    return *currentRoute == route;
}

} // namespace tarvio
