#pragma once

#include "backend/documents.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvio {

// A meeting point, time and optional departure attached to one event, read from a
// `meeting_organizations` document.
struct MeetingOrganization {
    QString id;
    QString eventId;
    QString eventName;
    QString meetingPointAddress;
    // None when the document holds no position (null or missing), never 0.0 in its place.
    std::optional<double> meetingPointLat;
    std::optional<double> meetingPointLng;
    QDateTime meetingTime;
    std::optional<QDateTime> departureTime;
    // The event's groups, copied when the meeting was written.
    QStringList groupIds;

    // Throws FieldTypeError when a field has a type no writer gives it. A missing meeting time
    // reads as the moment of reading.
    static MeetingOrganization fromDocument(const DocumentSnapshot &document);

    bool operator==(const MeetingOrganization &other) const = default;
};

// The meetings of `documents` that read, in their order; one that does not is left out with a
// debug line.
QList<MeetingOrganization> readableMeetings(const QList<DocumentSnapshot> &documents);

} // namespace tarvio
