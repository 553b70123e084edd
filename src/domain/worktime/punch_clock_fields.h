#pragma once

#include "domain/worktime/company_time.h"
#include "platform/location_service.h"
#include "protocol/field_path.h"

#include <QDateTime>
#include <QList>
#include <QVariant>
#include <optional>
#include <utility>

namespace tarvio {

// The fields of one write of a work session, in the order the writer puts them.
using SessionFields = QList<std::pair<QString, QVariant>>;

// What a start or a stop knows when it writes: who, where and when.
struct PunchMoment {
    QString userName;
    ResolvedLocation position;
    TimezoneSnapshot zone;
    QDateTime nowUtc;
};

struct SessionStart {
    QString userId;
    QString companyId;
    PunchMoment moment;
    bool carUsed = false;
};

namespace punch_clock_fields {

inline const QString kActive = QStringLiteral("active");
inline const QString kCompleted = QStringLiteral("completed");

SessionFields start(const SessionStart &start);
SessionFields stop(const PunchMoment &moment);
SessionFields carUsed(const QDateTime &nowUtc);
// `address` is written only when there is one; a missing warning is written as null.
SessionFields startPatch(const std::optional<QString> &address, const std::optional<QString> &warning,
                         bool hasCarProvider);
SessionFields stopPatch(const std::optional<QString> &address, const std::optional<QString> &warning);

QVariantMap toMap(const SessionFields &fields);
QList<std::pair<FieldPath, QVariant>> toUpdate(const SessionFields &fields);

} // namespace punch_clock_fields
} // namespace tarvio
