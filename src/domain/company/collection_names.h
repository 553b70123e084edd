#pragma once

#include <QString>

// The top-level collections the program reads and writes, named once. The server's access rules
// keep their own spelling: they must not depend on the client.
namespace tarvio::collections {

inline const QString kUsers = QStringLiteral("users");
inline const QString kCompanies = QStringLiteral("companies");
inline const QString kRoles = QStringLiteral("roles");
inline const QString kFeatureFlags = QStringLiteral("feature_flags");
inline const QString kDeviceRequests = QStringLiteral("deviceRequests");
inline const QString kGroups = QStringLiteral("groups");
inline const QString kEvents = QStringLiteral("events");
inline const QString kWorkSessions = QStringLiteral("workSessions");
inline const QString kGeofenceAlerts = QStringLiteral("geofenceAlerts");
inline const QString kLocations = QStringLiteral("locations");
inline const QString kClients = QStringLiteral("clients");
inline const QString kAppointments = QStringLiteral("appointments");
inline const QString kSampleProducts = QStringLiteral("sample_products");
inline const QString kWarehouseEntries = QStringLiteral("warehouse_entries");

} // namespace tarvio::collections
