#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>
#include <stdexcept>

namespace tarvio {

struct ResolvedLocation {
    double latitude = 0.0;
    double longitude = 0.0;
    std::optional<QString> address;
};

// A failure meant for the user: callers show message() unchanged.
class LocationServiceException : public std::runtime_error {
public:
    explicit LocationServiceException(const QString &message);
    QString message() const;
};

// Any other failure of the position platform (time limit, failed update), with an Italian text.
class PositionPlatformError : public std::runtime_error {
public:
    explicit PositionPlatformError(const QString &message, bool noSourceAnswered = false);
    QString message() const;
    // No source gave a position in time: on a desk computer the usual sign of a missing receiver.
    bool noSourceAnswered() const { return m_noSourceAnswered; }

private:
    bool m_noSourceAnswered = false;
};

// Where a newcomer gives the program another position source: the "[location]" group of the
// program's settings file, named as the user finds it.
QString positionSourceHint();

// Where positions come from. Read from the program's settings (QSettings group "location"):
// "source" = "system" (Qt Positioning's default source, the default), "nmea" (an NMEA log file
// or serial device named by "nmeaPath") or "fixed" ("latitude"/"longitude", for a desk computer
// without a receiver).
struct PositionSourceSettings {
    enum class Kind { System, Nmea, Fixed };
    Kind kind = Kind::System;
    QString nmeaPath;
    double latitude = 0.0;
    double longitude = 0.0;

    static PositionSourceSettings fromSettings();
};

// The one place that asks the device for its position and measures distances. Keeps no state.
class LocationService : public QObject {
    Q_OBJECT
public:
    explicit LocationService(QObject *parent = nullptr);
    LocationService(PositionSourceSettings settings, QObject *parent = nullptr);

    // Throws LocationServiceException (services off, permission refused) or
    // PositionPlatformError (time limit of 5 s, failed update).
    QCoro::Task<ResolvedLocation> getCurrentLocation();
    // Haversine distance in metres on a sphere of 6,371,000 m.
    static double calculateDistance(double latitude1, double longitude1, double latitude2,
                                    double longitude2);
    // The platform geocoders; the desktop has none, so these give no result. Never throw.
    QCoro::Task<std::optional<ResolvedLocation>> geocodeAddress(QString address);
    QCoro::Task<std::optional<QString>> reverseGeocodeCoordinates(double latitude, double longitude);

private:
    // Without settings of its own the service reads the program's settings at every request.
    std::optional<PositionSourceSettings> m_settings;
};

} // namespace tarvio
