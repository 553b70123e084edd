#pragma once

#include "backend/documents.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvio {

// One colleague who answered "available" for an event.
struct ParticipantSummary {
    QString userId;
    QString displayName;
    bool hasCar = false;

    bool operator==(const ParticipantSummary &other) const = default;
};

// Who the event's colleagues are, read from their `users` documents.
namespace event_participants {

// Users are read by id in pieces of this size.
inline constexpr qsizetype kUsersPerRead = 10;

// Name and surname (trimmed, the empty ones left out), else the e-mail, else "Dipendente".
ParticipantSummary summaryOf(const DocumentSnapshot &user);

// The reads of the company's users among `ids`: one per piece of kUsersPerRead ids, in order.
QList<Query> userReads(Documents &documents, const QString &companyId, const QStringList &ids);

// The users of the company among `ids`, read in pieces one after the other, each once, sorted by
// display name code unit by code unit. Ids without a users document are left out. Throws when a
// read fails.
QCoro::Task<QList<ParticipantSummary>> userSummaries(Documents &documents, QString companyId, QStringList ids);

// The colleagues who answered "available" for the event; an empty list when that cannot be read
// (with a debug line).
QCoro::Task<QList<ParticipantSummary>> availableParticipants(Documents &documents, QString companyId,
                                                             QString eventId);

} // namespace event_participants

} // namespace tarvio
