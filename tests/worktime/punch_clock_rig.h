/*
 * Builds the surroundings of one WorkSessionControl for a test: a signed-in member, positions from
 * a fixed point or an NMEA log, and server functions with scripted answers. A test creates an
 * AppFixture, puts a PunchClockRig on it, registers answers and documents, signs the member in and
 * then calls open(), which makes the card the other methods work with. Data is written through the
 * fixture as the server, so the card meets it by way of the backend. A FunctionGate holds a server
 * answer back, letting a test look at the card while the call is still pending.
 */
#pragma once

#include "platform/preferences.h"
#include "protocol/timestamp.h"
#include "server/functions/function_registry.h"
#include "shell/app_context.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "shell/navigator.h"
#include "support/app_fixture.h"
#include "platform/location_service.h"
#include "domain/worktime/session_location_resolver.h"
#include "worktime/work_session_control.h"

#include <QCoroTask>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <coroutine>
#include <memory>
#include <numbers>

// What the punch clock's tests share: a signed-in member of one company, the holders the card
// reads, positions and server functions that answer as the test says.
namespace tarvio::test {

inline const QString kCompany = QStringLiteral("acme");
inline const QString kEmail = QStringLiteral("maria@acme.it");
inline constexpr double kHomeLatitude = 45.4642;
inline constexpr double kHomeLongitude = 9.19;
inline const QString kHomeAddress = QStringLiteral("Piazza del Duomo 1, 20121 Milano MI");

inline PositionSourceSettings fixedAt(double latitude, double longitude)
{
    PositionSourceSettings settings;
    settings.kind = PositionSourceSettings::Kind::Fixed;
    settings.latitude = latitude;
    settings.longitude = longitude;
    return settings;
}

inline PositionSourceSettings nmeaFile(const QString &path)
{
    PositionSourceSettings settings;
    settings.kind = PositionSourceSettings::Kind::Nmea;
    settings.nmeaPath = path;
    return settings;
}

// A latitude due north of home, as close to `meters` away as the distance formula allows
// without going beyond it.
inline double latitudeNorthOfHome(double meters)
{
    // Turns metres into degrees along a meridian: 100 m is 100 / 6371000 radians, about 0.000899
    // degrees, which gives a latitude near 45.465099.
    double latitude = kHomeLatitude + meters / 6'371'000.0 * 180.0 / std::numbers::pi;
    // Rounding can put the point a hair beyond `meters`, so it moves back one representable double
    // at a time. `meters` must not be negative, because the distance never drops below zero and
    // the loop would not end.
    while (LocationService::calculateDistance(kHomeLatitude, kHomeLongitude, latitude, kHomeLongitude) > meters)
        latitude = std::nextafter(latitude, kHomeLatitude);
    return latitude;
}

// Frames a sentence body, given without `$` and `*`. The checksum is the XOR of the body's bytes
// as two upper-case hex digits: "AB" gives 0x41 ^ 0x42 = 0x03, hence "$AB*03" and a line end.
inline QByteArray nmeaSentence(const QByteArray &body)
{
    char checksum = 0;
    for (const char c : body)
        checksum ^= c;
    return '$' + body + '*' + QByteArray::number(quint8(checksum), 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// An NMEA log of a receiver standing at home for two seconds.
inline QString writeHomeNmea(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // NMEA writes degrees and minutes together: 4527.8520 is 45 + 27.8520 / 60 = 45.4642, and
    // 00911.4000 is 9 + 11.4 / 60 = 9.19, the home constants. GGA has only a time of day, so RMC
    // supplies the date. Change the constants and these sentences together.
    for (const QByteArray &time : {QByteArray("101500.00"), QByteArray("101501.00")}) {
        file.write(nmeaSentence("GPGGA," + time + ",4527.8520,N,00911.4000,E,1,08,0.9,120.0,M,47.0,M,,"));
        file.write(nmeaSentence("GPRMC," + time + ",A,4527.8520,N,00911.4000,E,0.0,0.0,010524,,,A"));
    }
    return path;
}

// Counts from local midnight, so 34200 is 09:30 on a day without a clock change. A negative value
// lands on yesterday, and 86400 or more usually on tomorrow.
inline Timestamp todayAt(int secondsAfterMidnight)
{
    return Timestamp::fromDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)).addSecs(secondsAfterMidnight));
}

// Holds the server functions that wait on it until the test opens it. The waiting ones resume
// from the event loop, never from inside open().
class FunctionGate {
public:
    struct Awaiter {
        FunctionGate *gate;
        // Once the gate is open a caller passes straight through without suspending.
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiting.append(handle); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{this}; }
    qsizetype waitingCount() const { return m_waiting.size(); }
    void open()
    {
        // The flag goes up before the handles are handed out, so a function that waits again after
        // resuming is not queued a second time. Emptying the list by exchange means that another
        // open() cannot resume the same handle twice.
        m_open = true;
        for (const std::coroutine_handle<> handle : std::exchange(m_waiting, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }

private:
    bool m_open = false;
    QList<std::coroutine_handle<>> m_waiting;
};

// Members are built in declaration order, which matters here: the context takes the address of
// `preferences`, so that must come first. The fixture is only referenced and has to outlive the
// rig.
struct PunchClockRig {
    explicit PunchClockRig(AppFixture &fixture)
        : fixture(fixture),
          preferences(fixture.dir.filePath(QStringLiteral("punch.ini"))),
          context(AppContext::Services{fixture.backend.get(), &preferences, nullptr, nullptr})
    {
        // The lambdas capture a reference to the backend object itself, not to this local name, so
        // they stay valid after the constructor returns, for as long as the fixture keeps its
        // backend.
        Backend &backend = *fixture.backend;
        context.registerHolder<FeatureFlagsProvider>([&backend](AppContext &) { return new FeatureFlagsProvider(backend); });
        context.registerHolder<CompanySettingsProvider>(
            [&backend](AppContext &) { return new CompanySettingsProvider(backend); });
        context.registerHolder<SessionLocationResolver>(
            [&backend](AppContext &) { return new SessionLocationResolver(&backend.functions()); });
        navigator.setTransitionDuration(0);
        // Each route becomes an empty widget whose object name is the route, so a test can tell
        // where the card navigated without building real pages. The factory has to be set before
        // the first push below.
        navigator.setRouteFactory([](const RouteSettings &settings) -> QWidget * {
            auto *page = new QWidget;
            page->setObjectName(settings.name);
            return page;
        });
        context.setNavigator(&navigator);
        navigator.pushNamed(QStringLiteral("/dashboard"));
    }

    // Destroys the card while the context, navigator and preferences it was built on still exist.
    ~PunchClockRig() { host.reset(); }

    // The card alone in a window `width` wide; its live query has answered when it returns.
    WorkSessionControl *open(const PositionSourceSettings &position, int width = 1024)
    {
        // A second call replaces the host, which deletes the earlier card with it, so pointers
        // from a previous open() must not be kept.
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        WorkSessionControlOptions options;
        options.positionSource = position;
        card = new WorkSessionControl(context, host.get(), options);
        layout->addWidget(card);
        layout->addStretch(1);
        host->resize(width, 700);
        host->show();
        return card;
    }

    void resize(int width)
    {
        host->resize(width, 700);
        // Waits for the layout to give the card its new width; with side margins of 11, a host of
        // 1024 leaves 1002. Needs an earlier open(). A failed comparison returns only from this
        // helper, and the calling test goes on.
        QTRY_COMPARE(card->width(), width - 2 * host->layout()->contentsMargins().left());
    }

    // A member with a name and a company, signed in; the company's car meetings as given.
    QString signInMember(bool carMeeting = true, const QVariantMap &fields = {})
    {
        QVariantMap user{{QStringLiteral("name"), QStringLiteral(" Maria ")},
                         {QStringLiteral("surname"), QStringLiteral("Rossi")}};
        // Given fields replace the defaults of the same key and add the rest.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            user.insert(it.key(), it.value());
        const QString uid = fixture.createMember(kCompany, kEmail, user);
        setCarMeeting(carMeeting);
        fixture.signIn(kEmail);
        return uid;
    }

    void setCarMeeting(bool on)
    {
        fixture.setAsServer(QStringLiteral("feature_flags/") + kCompany,
                            {{QStringLiteral("flags"), QVariantMap{{QStringLiteral("carMeeting"), on}}}});
    }

    // "reverseGeocodeCoordinates" names `address` for every position; with a gate it answers
    // only once the gate opens.
    void answerReverseGeocoding(const QString &address, FunctionGate *gate = nullptr)
    {
        fixture.core().functions().addAsync(
            QStringLiteral("reverseGeocodeCoordinates"),
            [address, gate](FunctionContext, QVariantMap) -> QCoro::Task<QVariantMap> {
                // `address` and `gate` live in the lambda object and not in the coroutine frame,
                // so the registered function must stay in place while a call is suspended here.
                // The gate must outlive the wait too.
                if (gate)
                    co_await gate->wait();
                co_return QVariantMap{{QStringLiteral("formattedAddress"), address}};
            });
    }

    // "geocodeAddress" knows these places; any other address is not found.
    void answerGeocoding(const QHash<QString, std::pair<double, double>> &places)
    {
        fixture.core().functions().add(
            QStringLiteral("geocodeAddress"), [places](const FunctionContext &, const QVariantMap &arguments) {
                // The lookup needs the exact address text; the pair holds latitude first, then
                // longitude.
                const auto place = places.constFind(arguments.value(QStringLiteral("address")).toString());
                if (place == places.constEnd())
                    throw BackendError(ErrorCode::NotFound, QStringLiteral("Indirizzo non trovato"));
                return QVariantMap{{QStringLiteral("latitude"), place->first},
                                   {QStringLiteral("longitude"), place->second}};
            });
    }

    void addEvent(const QString &id, int secondsAfterMidnight, const QVariantMap &fields)
    {
        QVariantMap event{{QStringLiteral("companyId"), kCompany},
                          {QStringLiteral("start"), QVariant::fromValue(todayAt(secondsAfterMidnight))},
                          {QStringLiteral("employeeIds"), QVariantList()},
                          {QStringLiteral("visibilityType"), QStringLiteral("private")},
                          {QStringLiteral("groupIds"), QVariantList()}};
        // Without overrides the event is private and lists no employees or groups; `fields` can
        // replace any of these, the start included.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            event.insert(it.key(), it.value());
        fixture.setAsServer(QStringLiteral("events/") + id, event);
    }

    QList<StoredDocument> documentsOf(const QString &collection)
    {
        QuerySpec spec;
        spec.collectionPath = collection;
        // Asks as the server, not as the signed-in member, and straight from the backend's store,
        // so a test sees what was really written.
        return fixture.core().documents().query(Caller::server(), spec);
    }

    AppFixture &fixture;
    Preferences preferences;
    AppContext context;
    Navigator navigator;
    std::unique_ptr<QWidget> host;
    // The host owns the card; this pointer turns null when the card is deleted.
    QPointer<WorkSessionControl> card;
};

} // namespace tarvio::test
