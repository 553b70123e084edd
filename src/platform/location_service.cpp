#include "platform/location_service.h"

#include "platform/character_device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <coroutine>
#include <memory>
#include <numbers>

namespace tarvio {

namespace {

constexpr int kRequestTimeoutMs = 5000;
// Some sources never answer a request at all; this bounds the wait beyond their own time limit.
constexpr int kGuardTimeoutMs = kRequestTimeoutMs + 1000;
constexpr double kEarthRadiusMeters = 6'371'000.0;

const QString kServicesDisabled =
    QStringLiteral("I servizi di localizzazione sono disabilitati. Abilitali e riprova.");
const QString kPermissionDenied =
    QStringLiteral("Permessi di localizzazione negati. Concedili dalle impostazioni e riprova.");
const QString kUnavailablePrefix = QStringLiteral("Posizione non disponibile: ");

// Mind that the source's errors start at AccessError = 0: a value-initialised error is no
// "no error".
struct PositionOutcome {
    std::optional<QGeoPositionInfo> position;
    QGeoPositionInfoSource::Error error = QGeoPositionInfoSource::NoError;
    bool timedOut = false;

    static PositionOutcome of(const QGeoPositionInfo &info)
    {
        return {info, QGeoPositionInfoSource::NoError, false};
    }
    static PositionOutcome failed(QGeoPositionInfoSource::Error error)
    {
        return {std::nullopt, error, false};
    }
    static PositionOutcome timeout() { return {std::nullopt, QGeoPositionInfoSource::NoError, true}; }
};

// Asks one source for one update and resumes with its first answer. The coroutine is resumed
// from a queued call, never from inside the source's signal, so it may delete the source. The
// awaiter is a handle on shared state because the coroutine machinery may copy it.
class PositionUpdateAwaiter {
public:
    explicit PositionUpdateAwaiter(QGeoPositionInfoSource *source)
        : m_state(std::make_shared<State>(source))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { m_state->start(handle); }
    PositionOutcome await_resume() const { return m_state->outcome; }

private:
    struct State {
        explicit State(QGeoPositionInfoSource *source) : source(source) {}
        ~State() { stop(); }

        void start(std::coroutine_handle<> waiting)
        {
            handle = waiting;
            connections.append(QObject::connect(
                source, &QGeoPositionInfoSource::positionUpdated, source,
                [this](const QGeoPositionInfo &info) { finish(PositionOutcome::of(info)); }));
            connections.append(QObject::connect(
                source, &QGeoPositionInfoSource::errorOccurred, source,
                [this](QGeoPositionInfoSource::Error error) { finish(PositionOutcome::failed(error)); }));
            guard.setSingleShot(true);
            connections.append(QObject::connect(&guard, &QTimer::timeout, source,
                                                [this] { finish(PositionOutcome::timeout()); }));
            guard.start(kGuardTimeoutMs);
            source->requestUpdate(kRequestTimeoutMs);
        }

        void finish(PositionOutcome result)
        {
            if (finished)
                return;
            finished = true;
            outcome = std::move(result);
            stop();
            const std::coroutine_handle<> waiting = handle;
            QTimer::singleShot(0, source, [waiting] { waiting.resume(); });
        }

        void stop()
        {
            guard.stop();
            for (const QMetaObject::Connection &connection : std::as_const(connections))
                QObject::disconnect(connection);
            connections.clear();
        }

        QGeoPositionInfoSource *source;
        std::coroutine_handle<> handle;
        QList<QMetaObject::Connection> connections;
        QTimer guard;
        PositionOutcome outcome;
        bool finished = false;
    };

    std::shared_ptr<State> m_state;
};

// A log file is replayed at the pace of its own time stamps; a receiver on a serial line (or a
// pipe that relays one) is read as it delivers.
std::unique_ptr<QGeoPositionInfoSource> createNmeaSource(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    std::unique_ptr<QNmeaPositionInfoSource> source;
    QIODevice *device = nullptr;
    if (QFileInfo(path).isFile()) {
        source = std::make_unique<QNmeaPositionInfoSource>(QNmeaPositionInfoSource::SimulationMode);
        device = new QFile(path, source.get());
    } else if (CharacterDevice::isCharacterDeviceOrPipe(path)) {
        source = std::make_unique<QNmeaPositionInfoSource>(QNmeaPositionInfoSource::RealTimeMode);
        device = new CharacterDevice(path, source.get());
    } else {
        return nullptr;
    }
    if (!device->open(QIODevice::ReadOnly))
        return nullptr;
    source->setDevice(device);
    return source;
}

std::unique_ptr<QGeoPositionInfoSource> createSource(const PositionSourceSettings &settings)
{
    std::unique_ptr<QGeoPositionInfoSource> source;
    if (settings.kind == PositionSourceSettings::Kind::Nmea)
        source = createNmeaSource(settings.nmeaPath);
    else
        source.reset(QGeoPositionInfoSource::createDefaultSource(nullptr));
    // Every method the platform has: satellite where there is a receiver, networks otherwise;
    // the desk computers this runs on rarely have a receiver of their own.
    if (source)
        source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    return source;
}

QString sourceErrorReason(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("tempo scaduto.");
    case QGeoPositionInfoSource::UnknownSourceError:
        return QStringLiteral("errore della sorgente di posizione.");
    default:
        return QStringLiteral("errore sconosciuto.");
    }
}

// The source's answer as a position, or the failure the caller shows.
QGeoCoordinate coordinateOf(const PositionOutcome &outcome)
{
    if (outcome.timedOut || outcome.error == QGeoPositionInfoSource::UpdateTimeoutError)
        throw PositionPlatformError(kUnavailablePrefix
                                        + sourceErrorReason(QGeoPositionInfoSource::UpdateTimeoutError),
                                    true);
    // Closed means the platform's location services were switched off meanwhile; access means
    // the desktop's privacy settings refuse this program.
    if (outcome.error == QGeoPositionInfoSource::ClosedError)
        throw LocationServiceException(kServicesDisabled);
    if (outcome.error == QGeoPositionInfoSource::AccessError)
        throw LocationServiceException(kPermissionDenied);
    if (outcome.error != QGeoPositionInfoSource::NoError)
        throw PositionPlatformError(kUnavailablePrefix + sourceErrorReason(outcome.error));
    if (!outcome.position || !outcome.position->isValid() || !outcome.position->coordinate().isValid())
        throw PositionPlatformError(kUnavailablePrefix + QStringLiteral("posizione non valida."));
    return outcome.position->coordinate();
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

LocationServiceException::LocationServiceException(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString LocationServiceException::message() const
{
    return QString::fromStdString(what());
}

PositionPlatformError::PositionPlatformError(const QString &message, bool noSourceAnswered)
    : std::runtime_error(message.toStdString()), m_noSourceAnswered(noSourceAnswered)
{
}

QString positionSourceHint()
{
    QString file = QSettings().fileName();
    const QString home = QDir::homePath();
    if (file.startsWith(home + u'/'))
        file = u'~' + file.mid(home.size());
    return QStringLiteral("Nessuna sorgente di posizione ha risposto: su un computer senza ricevitore"
                          " indica la sorgente nella sezione [location] di %1.")
        .arg(file);
}

QString PositionPlatformError::message() const
{
    return QString::fromStdString(what());
}

PositionSourceSettings PositionSourceSettings::fromSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("location"));
    PositionSourceSettings result;
    const QString kind = settings.value(QStringLiteral("source")).toString().trimmed().toLower();
    if (kind == u"nmea")
        result.kind = Kind::Nmea;
    else if (kind == u"fixed")
        result.kind = Kind::Fixed;
    result.nmeaPath = settings.value(QStringLiteral("nmeaPath")).toString();
    result.latitude = settings.value(QStringLiteral("latitude")).toDouble();
    result.longitude = settings.value(QStringLiteral("longitude")).toDouble();
    return result;
}

LocationService::LocationService(QObject *parent) : QObject(parent)
{
}

LocationService::LocationService(PositionSourceSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
}

// Qt 6.4 has no permission API: on the desktop a program may always ask for the position, and
// a refusal of the system's privacy settings arrives as the source's access error.
QCoro::Task<ResolvedLocation> LocationService::getCurrentLocation()
{
    const PositionSourceSettings settings = m_settings.value_or(PositionSourceSettings::fromSettings());
    ResolvedLocation location;
    if (settings.kind == PositionSourceSettings::Kind::Fixed) {
        location.latitude = settings.latitude;
        location.longitude = settings.longitude;
    } else {
        const std::unique_ptr<QGeoPositionInfoSource> source = createSource(settings);
        if (!source)
            throw LocationServiceException(kServicesDisabled);
        const PositionOutcome outcome = co_await PositionUpdateAwaiter(source.get());
        const QGeoCoordinate coordinate = coordinateOf(outcome);
        location.latitude = coordinate.latitude();
        location.longitude = coordinate.longitude();
    }
    location.address = co_await reverseGeocodeCoordinates(location.latitude, location.longitude);
    co_return location;
}

double LocationService::calculateDistance(double latitude1, double longitude1, double latitude2,
                                          double longitude2)
{
    const double deltaLatitude = radians(latitude2 - latitude1);
    const double deltaLongitude = radians(longitude2 - longitude1);
    const double sinLatitude = std::sin(deltaLatitude / 2);
    const double sinLongitude = std::sin(deltaLongitude / 2);
    // Rounding can lift `a` a hair above 1 for opposite points, where the root would fail.
    double a = sinLatitude * sinLatitude
        + std::cos(radians(latitude1)) * std::cos(radians(latitude2)) * sinLongitude * sinLongitude;
    if (a > 1.0)
        a = 1.0;
    return 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a)) * kEarthRadiusMeters;
}

// The desktop offers no geocoding service. A build for a platform that has one would ask its
// QGeoCodingManager here and give the trimmed address text, or none on any failure.
QCoro::Task<std::optional<ResolvedLocation>> LocationService::geocodeAddress(QString address)
{
    Q_UNUSED(address);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> LocationService::reverseGeocodeCoordinates(double latitude,
                                                                              double longitude)
{
    Q_UNUSED(latitude);
    Q_UNUSED(longitude);
    co_return std::nullopt;
}

} // namespace tarvio
