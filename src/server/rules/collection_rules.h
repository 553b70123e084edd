#pragma once

#include "server/rules/access_subject.h"

namespace tarvio::access {

// The rules the table of collections names, each in the file of its area of collections, and what
// other areas use of them.

// ---- users/{uid} (user_rules.cpp)
bool readUser(const Request &request);
bool listUsers(const Request &request);
bool writeUser(const Request &request);
bool ownRequest(const Request &request);
bool pendingRequest(const Request &request);

// ---- companies/{companyId}, its subcollections and feature_flags/{companyId} (company_rules.cpp)
bool pathMember(const Request &request);
bool pathAdmin(const Request &request);
bool companyManager(const Request &request);
bool listOwnOrAll(const Request &request);
bool changesRolePermissions(const Request &request);

// ---- workSessions (work_session_rules.cpp)
bool readSession(const Request &request);
bool listSessions(const Request &request);
bool startSession(const Request &request);
std::optional<Timestamp> receiptDeadline(const QVariantMap &session);
bool updateSession(const Request &request);
bool raiseAlert(const Request &request);

// ---- events/{eventId}/availability/{uid} (calendar_rules.cpp)
bool eventMember(const Request &request);
bool ownAvailability(const Request &request);

// ---- companies/{companyId}/fuel_entries, fuel_cards (fuel_rules.cpp)
bool fuelManager(const Request &request);
bool writesFuelEntry(const Request &request);

// ---- studios/{studioId}/..., the company's studio links and exportTemplates (studio_rules.cpp)
bool studioMember(const Request &request);
bool studioOwner(const Request &request);
bool studioTeamWriter(const Request &request);
bool studioSideLinkCreator(const Request &request);
bool studioSideLinkWriter(const Request &request);
bool studioSideLinkRemover(const Request &request);
bool writesBoundedMapping(const Request &request);
bool studioSideLinkReader(const Request &request);
bool companySideLinkReader(const Request &request);
bool companySideLinkWriter(const Request &request);
bool companySideLinkRemover(const Request &request);
bool readTemplate(const Request &request);
bool listTemplates(const Request &request);
bool writeOwnTemplate(const Request &request);

// ---- assignedAreas/{id} (assigned_area_rules.cpp)
bool readArea(const Request &request);
bool listAreas(const Request &request);
bool createArea(const Request &request);
bool recordsStreetStatuses(const Request &request);
bool removeExpiredArea(const Request &request);

// ---- field sales (sales_rules.cpp)
std::optional<qint64> integerField(const QVariantMap *data, const QString &field);
bool productWrites(const Request &request);
bool ledgerEntryCreates(const Request &request);

} // namespace tarvio::access
