#pragma once

#include <QDateTime>
#include <QStringList>
#include <optional>

namespace tarvio {

class DocumentSnapshot;

// One work session as every list, the details dialog and the report read it. A plain value:
// read once from its document, never changed afterwards, no link to the backend.
struct WorkSession {
    QString id;
    QString userId;
    // Company wall-clock times, as date-times of the device's local zone.
    std::optional<QDateTime> startTime;
    std::optional<QDateTime> endTime;
    std::optional<QString> startLocation;
    std::optional<QString> endLocation;
    std::optional<QString> startAddress;
    std::optional<QString> endAddress;
    std::optional<double> startLatitude;
    std::optional<double> startLongitude;
    std::optional<double> endLatitude;
    std::optional<double> endLongitude;
    bool hasCarProvider = false;
    bool carUsed = false;
    std::optional<QDateTime> carUsedAt;
    QStringList carReceiptUrls;

    // Tolerates older layouts and mixed value types; never fails.
    static WorkSession fromSnapshot(const DocumentSnapshot &snapshot);
    static WorkSession fromData(const QString &id, const QVariantMap &data);

    // Worked hours: whole minutes between start and end, divided by 60.
    std::optional<double> duration() const;
    // carUsedAt, else startTime, plus seven days.
    std::optional<QDateTime> carUploadDeadline() const;
    bool canUploadReceipts(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
};

} // namespace tarvio
