/*
 * Positions are taken from NMEA logs, a named pipe, fixed coordinates and the program's settings,
 * and the geofence built on top of LocationService is tested at its exact limit. Small helpers
 * make the settings and the NMEA sentences, and failureOf turns a failed task into its message so
 * that failures compare like values. Asynchronous calls are awaited one at a time, except for the
 * pipe, where the request has to be running before the data is sent. Logs, pipe and settings live
 * in one temporary folder, and the settings are cleared after each test.
 */
#include "domain/worktime/geofence_service.h"
#include "platform/location_service.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <sys/stat.h>
#include <limits>
#include <numbers>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

// Qt Test stores table cells as QVariant, so the enum must be a known metatype before it can be a
// column.
Q_DECLARE_METATYPE(PositionSourceSettings::Kind)

namespace {

const QString kServicesDisabled = u"I servizi di localizzazione sono disabilitati. Abilitali e riprova."_s;

// One NMEA sentence with its checksum (XOR of the characters between "$" and "*").
QByteArray sentence(const QByteArray &body)
{
    // For the body "AB" this is 41 xor 42 = 03 in hex, and the sentence becomes "$AB*03" with CR
    // LF.
    char checksum = 0;
    for (const char character : body)
        checksum ^= character;
    // The cast to unsigned keeps a negative char from being printed as a huge number, and the
    // padding keeps values below 16 at two digits.
    return '$' + body + '*' + QByteArray::number(quint8(checksum), 16).rightJustified(2, '0').toUpper()
        + "\r\n";
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A failed open gives an empty path, which the service treats as a missing source, so the
    // calling test fails at its own check.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return path;
}

PositionSourceSettings nmeaAt(const QString &path)
{
    PositionSourceSettings settings;
    settings.kind = PositionSourceSettings::Kind::Nmea;
    settings.nmeaPath = path;
    return settings;
}

PositionSourceSettings fixedAt(double latitude, double longitude)
{
    PositionSourceSettings settings;
    settings.kind = PositionSourceSettings::Kind::Fixed;
    settings.latitude = latitude;
    settings.longitude = longitude;
    return settings;
}

// Drops the result so that errorOf gets a Task<void> whatever T is. The task is taken by value and
// so lives in this coroutine's frame while it is awaited.
template<class T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// The message of what the task threw; "" when it succeeded or threw something else.
template<class Error, class T>
QString failureOf(QCoro::Task<T> task)
{
    // Error is named by the caller, while T follows from the task. Success leaves no exception and
    // gives a null string.
    const std::exception_ptr error = test::errorOf(discard(std::move(task)));
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const Error &expected) {
        return expected.message();
    } catch (...) {
    }
    // An exception that is not an Error gives this text, so it cannot pass for a success or for
    // the expected message.
    return u"(an error of another type)"_s;
}

// A latitude on the meridian of Greenwich exactly `meters` from (0, 0) by the service's own
// formula, so that the boundary is hit without rounding.
double latitudeAtExactly(double meters)
{
    // The length of an arc turned back into degrees: 1500 m give about 0.01349. Rounding can leave
    // this slightly off, and the loop corrects it.
    double latitude = meters / 6'371'000.0 * 180.0 / std::numbers::pi;
    for (int step = 0; step < 100'000; ++step) {
        const double distance = LocationService::calculateDistance(0, 0, latitude, 0);
        if (distance == meters)
            return latitude;
        // Moves to the neighbouring double, north when the distance is too short and towards the
        // equator when it is too long.
        latitude = std::nextafter(latitude, distance < meters ? 90.0 : 0.0);
    }
    // No latitude hit the distance exactly within the step limit; the caller must test for NaN.
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

class TestLocationService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void distance_data();
    void distance();
    void positionFromNmeaLog();
    void positionFromReceiverOnAPipe();
    void nmeaLogWithoutFixTimesOut();
    void missingNmeaSourceMeansServicesOff_data();
    void missingNmeaSourceMeansServicesOff();
    void fixedPosition();
    void settingsChooseTheSource_data();
    void settingsChooseTheSource();
    void desktopHasNoGeocoder();
    void geofenceBoundary();
    void geofenceFailsWithoutPosition();

private:
    // Shared by all tests of the run, so each file name in it is used for one purpose.
    QTemporaryDir m_dir;
};

void TestLocationService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The default QSettings constructor finds its file through these two names, and setPath
    // affects only objects created later, so all three calls come before the first use.
    QCoreApplication::setOrganizationName(u"TarvioTest"_s);
    QCoreApplication::setApplicationName(u"tst_location_service"_s);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(u"settings"_s));
}

void TestLocationService::cleanup()
{
    // Runs after each table row too, so a source set by one row cannot leak into the "nothing set"
    // case.
    QSettings().clear();
}

void TestLocationService::distance_data()
{
    QTest::addColumn<double>("latitude1");
    QTest::addColumn<double>("longitude1");
    QTest::addColumn<double>("latitude2");
    QTest::addColumn<double>("longitude2");
    QTest::addColumn<double>("meters");

    QTest::newRow("same point") << 45.4642 << 9.19 << 45.4642 << 9.19 << 0.0;
    // 6,371,000 m times pi / 180 is 111,194.9 m; half the circumference in the last two rows is pi
    // times the radius, 20,015,086.8 m.
    QTest::newRow("one degree of longitude on the equator") << 0.0 << 0.0 << 0.0 << 1.0 << 111'195.0;
    QTest::newRow("0.01 degree of latitude") << 45.0 << 9.0 << 45.01 << 9.0 << 1'112.0;
    QTest::newRow("opposite points") << 0.0 << 0.0 << 0.0 << 180.0 << 20'015'087.0;
    // The antipode of 45, 9 has the latitude negated and the longitude shifted by 180, which gives
    // -45, -171.
    QTest::newRow("opposite points off the equator") << 45.0 << 9.0 << -45.0 << -171.0 << 20'015'087.0;
}

void TestLocationService::distance()
{
    QFETCH(double, latitude1);
    QFETCH(double, longitude1);
    QFETCH(double, latitude2);
    QFETCH(double, longitude2);
    QFETCH(double, meters);

    const double distance = LocationService::calculateDistance(latitude1, longitude1, latitude2, longitude2);
    // A NaN fails here as well, because comparing it with 1.0 is false.
    QVERIFY2(std::fabs(distance - meters) < 1.0, qPrintable(QString::number(distance, 'f', 3)));
    // The distance must not depend on the direction.
    QCOMPARE(LocationService::calculateDistance(latitude2, longitude2, latitude1, longitude1), distance);
}

void TestLocationService::positionFromNmeaLog()
{
    // NMEA packs degrees and minutes together: 4527.852 is 45 + 27.852 / 60 = 45.4642, and
    // 00911.400 is 9 + 11.4 / 60 = 9.19.
    const QByteArray log = sentence("GPGSV,1,1,00") // no fix yet
        + sentence("GPRMC,081500,A,4527.852,N,00911.400,E,000.0,000.0,050324,,")
        + sentence("GPGGA,081501,4527.852,N,00911.400,E,1,08,0.9,120.0,M,46.9,M,,");
    LocationService service(nmeaAt(writeFile(m_dir, u"milano.nmea"_s, log)));

    const ResolvedLocation location = test::await(service.getCurrentLocation());
    QCOMPARE(location.latitude, 45.4642);
    QCOMPARE(location.longitude, 9.19);
    QVERIFY(!location.address);
}

// A receiver on a serial line delivers as it goes: the position comes when its sentences do.
void TestLocationService::positionFromReceiverOnAPipe()
{
    const QString pipe = m_dir.filePath(u"receiver"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    LocationService service(nmeaAt(pipe));
    // The request comes first because opening a pipe for writing blocks until someone has it open
    // for reading. In the other order this thread would wait for a reader it had not started yet.
    QCoro::Task<ResolvedLocation> request = service.getCurrentLocation();

    QFile receiver(pipe);
    // Without buffering, the sentences go into the pipe at the write and not at a later flush.
    QVERIFY(receiver.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    receiver.write(sentence("GPGGA,093000,4151.367,N,01229.784,E,1,07,1.1,21.0,M,48.0,M,,")
                   + sentence("GPRMC,093000,A,4151.367,N,01229.784,E,000.0,000.0,050324,,")
                   + sentence("GPGGA,093001,4151.367,N,01229.784,E,1,07,1.1,21.0,M,48.0,M,,")
                   + sentence("GPRMC,093001,A,4151.367,N,01229.784,E,000.0,000.0,050324,,"));

    const ResolvedLocation location = test::await(std::move(request));
    QCOMPARE(location.latitude, 41.0 + 51.367 / 60);
    QCOMPARE(location.longitude, 12.0 + 29.784 / 60);
}

void TestLocationService::nmeaLogWithoutFixTimesOut()
{
    // The V marks the fix as invalid, and the position fields are empty. The log can be read but
    // never gives a position, which ends in a time-out and not in the "services disabled" error.
    const QByteArray log = sentence("GPRMC,081500,V,,,,,,,050324,,");
    LocationService service(nmeaAt(writeFile(m_dir, u"nofix.nmea"_s, log)));

    QCOMPARE(failureOf<PositionPlatformError>(service.getCurrentLocation()),
             u"Posizione non disponibile: tempo scaduto."_s);
}

void TestLocationService::missingNmeaSourceMeansServicesOff_data()
{
    QTest::addColumn<QString>("path");
    // All three rows must fail the same way: a path that cannot serve as a source is reported as
    // location services being off.
    QTest::newRow("missing file") << m_dir.filePath(u"absent.nmea"_s);
    QTest::newRow("no path") << QString();
    QTest::newRow("a folder") << m_dir.path();
}

void TestLocationService::missingNmeaSourceMeansServicesOff()
{
    QFETCH(QString, path);
    LocationService service(nmeaAt(path));
    QCOMPARE(failureOf<LocationServiceException>(service.getCurrentLocation()), kServicesDisabled);
}

void TestLocationService::fixedPosition()
{
    LocationService given(fixedAt(41.9028, 12.4964));
    const ResolvedLocation location = test::await(given.getCurrentLocation());
    QCOMPARE(location.latitude, 41.9028);
    QCOMPARE(location.longitude, 12.4964);
    QVERIFY(!location.address);

    // Without settings of its own the service follows the program's settings at each request.
    LocationService configured;
    // The service above was created before any of these values was stored.
    QSettings settings;
    settings.setValue(u"location/source"_s, u"fixed"_s);
    settings.setValue(u"location/latitude"_s, 44.4949);
    settings.setValue(u"location/longitude"_s, 11.3426);
    settings.sync();
    QCOMPARE(test::await(configured.getCurrentLocation()).latitude, 44.4949);
    // Text in place of a number, as a hand-edited file would hold it. The new result also shows
    // that the settings of the first request were not kept.
    settings.setValue(u"location/latitude"_s, u"45.07"_s);
    settings.sync();
    QCOMPARE(test::await(configured.getCurrentLocation()).latitude, 45.07);
}

void TestLocationService::settingsChooseTheSource_data()
{
    QTest::addColumn<QVariant>("source");
    QTest::addColumn<PositionSourceSettings::Kind>("kind");

    // An invalid QVariant stands for a key that is not written at all.
    QTest::newRow("nothing set") << QVariant() << PositionSourceSettings::Kind::System;
    QTest::newRow("system") << QVariant(u"system"_s) << PositionSourceSettings::Kind::System;
    QTest::newRow("nmea") << QVariant(u"nmea"_s) << PositionSourceSettings::Kind::Nmea;
    // Spaces around the name and its case do not count.
    QTest::newRow("fixed in capitals") << QVariant(u" FIXED "_s) << PositionSourceSettings::Kind::Fixed;
    // An unknown name falls back to the system source and raises no error.
    QTest::newRow("unknown name") << QVariant(u"gps"_s) << PositionSourceSettings::Kind::System;
}

void TestLocationService::settingsChooseTheSource()
{
    QFETCH(QVariant, source);
    QFETCH(PositionSourceSettings::Kind, kind);

    QSettings settings;
    if (source.isValid())
        settings.setValue(u"location/source"_s, source);
    // The path and coordinates are set in each row, since they must be read back whatever kind is
    // chosen.
    settings.setValue(u"location/nmeaPath"_s, u"/var/log/gps.nmea"_s);
    settings.setValue(u"location/latitude"_s, 45.5);
    settings.setValue(u"location/longitude"_s, -9.25);
    settings.sync();

    const PositionSourceSettings read = PositionSourceSettings::fromSettings();
    QCOMPARE(read.kind, kind);
    QCOMPARE(read.nmeaPath, u"/var/log/gps.nmea"_s);
    QCOMPARE(read.latitude, 45.5);
    QCOMPARE(read.longitude, -9.25);
}

void TestLocationService::desktopHasNoGeocoder()
{
    LocationService service(fixedAt(45.4642, 9.19));
    // Having no geocoder shows as an empty result in both directions, not as an exception.
    QVERIFY(!test::await(service.geocodeAddress(u"Piazza del Duomo, Milano"_s)));
    QVERIFY(!test::await(service.reverseGeocodeCoordinates(45.4642, 9.19)));
}

void TestLocationService::geofenceBoundary()
{
    // The device stands at (0, 0), so the point checked on the meridian alone determines the
    // distance.
    LocationService location(fixedAt(0.0, 0.0));
    GeofenceService geofence(&location);
    const double edge = latitudeAtExactly(GeofenceService::kRadiusMeters);
    QVERIFY(!std::isnan(edge));

    const QDateTime before = QDateTime::currentDateTime();
    const GeofenceEvent atEdge = test::await(geofence.checkPosition(edge, 0.0));
    // The limit itself counts as inside.
    QCOMPARE(atEdge.distance, 1500.0);
    QCOMPARE(atEdge.status, GeofenceStatus::Inside);
    // The event carries the position of the device, not the point it was checked against.
    QCOMPARE(atEdge.location.latitude, 0.0);
    QVERIFY(atEdge.timestamp >= before && atEdge.timestamp <= QDateTime::currentDateTime());

    // The next double to the north must already be outside, which leaves no tolerance at the
    // limit.
    const GeofenceEvent pastEdge = test::await(geofence.checkPosition(std::nextafter(edge, 90.0), 0.0));
    QVERIFY(pastEdge.distance > 1500.0);
    QCOMPARE(pastEdge.status, GeofenceStatus::Outside);

    // 0.018 degrees times 111,195 m is about 2,001 m.
    const GeofenceEvent far = test::await(geofence.checkPosition(0.018, 0.0)); // about 2 km
    QCOMPARE(far.status, GeofenceStatus::Outside);

    // Comparisons with NaN are false, so an unknown distance ends up outside only if the test asks
    // for "within the radius"; asking for "beyond the radius" would let it in.
    const GeofenceEvent unknown =
        test::await(geofence.checkPosition(std::numeric_limits<double>::quiet_NaN(), 0.0));
    QVERIFY(std::isnan(unknown.distance));
    QCOMPARE(unknown.status, GeofenceStatus::Outside);
}

void TestLocationService::geofenceFailsWithoutPosition()
{
    LocationService location(nmeaAt(m_dir.filePath(u"absent.nmea"_s)));
    GeofenceService geofence(&location);
    // The geofence must pass on the location service's own exception, type and message unchanged,
    // and not report a status.
    QCOMPARE(failureOf<LocationServiceException>(geofence.checkPosition(45.0, 9.0)), kServicesDisabled);
}

QTEST_GUILESS_MAIN(TestLocationService)
#include "tst_location_service.moc"
