/*
 * Tests the device check that runs at sign-in: the first device of an account is approved at once,
 * another one files a request and stays pending until that request is approved. Each Installation
 * pairs a preferences file with a machine description, and its fingerprint service yields the
 * identity that DeviceAccessService compares with the user document. The tests prepare documents
 * as the server, run a check, then read the documents back to see what was written. Fake machines
 * that fail, answer late or stay silent cover the cases where no description can be had.
 * Installations must go before the fixture whose directory holds their files.
 */
#include "platform/device_info.h"
#include "platform/preferences.h"
#include "domain/company/device_access_service.h"
#include "domain/company/device_fingerprint_service.h"
#include "support/app_fixture.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include <stdexcept>

using namespace tarvio;
using tarvio::test::AppFixture;
using tarvio::test::await;

namespace {

const QString kEmail = QStringLiteral("mario.rossi@example.com");

class FakeDeviceInfo : public DeviceInfo {
public:
    // Being a coroutine, it does not throw at the call: the exception is kept in the task and
    // comes out where the task is awaited.
    QCoro::Task<DeviceDetails> readMachine() const override
    {
        if (failing)
            throw std::runtime_error("device information unavailable");
        co_return DeviceDetails(details);
    }

    DeviceDetails details{QStringLiteral("machine-0001"), QStringLiteral("UFFICIO-PC"),
                          QStringLiteral("Windows"), 10, 19045};
    bool failing = false;
};

// Tells the reads of a machine that it goes.
class Farewell : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void said();
};

// A machine that answers after a delay, or never (a negative delay); a read still waiting when
// the machine goes ends then, unanswered.
class SlowDeviceInfo : public DeviceInfo {
public:
    // The limit belongs to the base class and bounds how long a caller waits; the delay is how
    // long this machine takes. A delay above the limit makes a late answer.
    SlowDeviceInfo(std::chrono::milliseconds limit, std::chrono::milliseconds delay) : m_delay(delay)
    {
        setAnswerLimit(limit);
    }
    // The waiting reads hear it through a queued call, delivered here while they can still go on.
    ~SlowDeviceInfo() override
    {
        Q_EMIT m_gone.said();
        QCoreApplication::sendPostedEvents(&m_gone, QEvent::MetaCall);
    }

    QCoro::Task<DeviceDetails> readMachine() const override
    {
        // Waits for the farewell, with the delay as timeout. A timeout gives an empty optional and
        // means the machine answers now; a value means it is being destroyed. A delay of -1 sets
        // no timeout, so just the farewell ends the wait.
        const auto gone = co_await qCoro(&m_gone, &Farewell::said, m_delay);
        if (gone)
            co_return DeviceDetails{};
        ++answers;
        co_return DeviceDetails{QStringLiteral("machine-0001"), QStringLiteral("LENTO-PC"),
                                QStringLiteral("Linux"), 6, 1};
    }
    // Counts reads that waited out their delay, not those ended by the farewell. It lets a test
    // see that a late answer has really come.
    mutable int answers = 0;

private:
    std::chrono::milliseconds m_delay;
    // Mutable because readMachine is const while waiting on a signal needs a non-const sender.
    mutable Farewell m_gone;
};

// One installation of the program: its own preferences file on a shared machine description.
struct Installation {
    Installation(const QString &fileName, const DeviceInfo &info)
        : prefs(fileName), fingerprints(info, prefs)
    {
    }

    // Must stay declared before fingerprints: members are built in this order, and the fingerprint
    // service is handed prefs in its constructor. Destruction runs the other way round.
    Preferences prefs;
    DeviceFingerprintService fingerprints;
};

// Gives nullopt when there was no error, so success and failure can be compared in one expression.
// An exception of neither kind caught here passes on to the caller.
std::optional<QString> exceptionText(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.message();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
}

bool isServerTime(const QVariant &value)
{
    // The type must be exactly Timestamp; a number or a date text in the field does not count,
    // even if it could be converted.
    return value.metaType() == QMetaType::fromType<Timestamp>() && value.value<Timestamp>().micros() > 0;
}

bool isUrlSafeBase64(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]+={0,2}$"));
    // The pattern alone would accept a wrong length, so the multiple of 4 is checked too. A
    // 32-byte hash gives 43 characters and one '=', 44 in all; 12 bytes give 16 with no padding.
    // Empty text passes the length test but fails the pattern.
    return text.size() % 4 == 0 && form.match(text).hasMatch();
}

} // namespace

// Both installations share m_machine and differ by their preferences file, which stands for the
// same computer with the program installed twice. A test that changes m_machine therefore changes
// what both of them read.
class TestDeviceAccess : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstSignInIsAllowedAndRecorded_data();
    void firstSignInIsAllowedAndRecorded();
    void approvedDeviceIsAllowedWithoutWriting();
    void otherDeviceFilesOneRequest();
    void refusedRequestKeepsRefusing_data();
    void refusedRequestKeepsRefusing();
    void approvedRequestReplacesTheDevice();
    void fingerprintWithoutDeviceInformation();
    void fingerprintHidesTheMachineId();
    void failingPreferencesEndTheCheck();
    void machineThatIsLateOrSilent_data();
    void machineThatIsLateOrSilent();
    void wronglyTypedFieldEndsTheCheck_data();
    void wronglyTypedFieldEndsTheCheck();

private:
    DeviceAccessState check(Installation &device);
    std::exception_ptr checkError(Installation &device);
    QString userPath() const { return QStringLiteral("users/") + m_uid; }
    // A request is stored under the fingerprint of the device that asks, so repeated checks from
    // one device meet the same document.
    QString requestPath(const QString &fingerprint) const
    {
        return userPath() + QStringLiteral("/deviceRequests/") + fingerprint;
    }
    // Two installations of the program; the first is bound to the account.
    QString bindFirstDevice();

    std::unique_ptr<AppFixture> m_app;
    FakeDeviceInfo m_machine;
    std::unique_ptr<Installation> m_first;
    std::unique_ptr<Installation> m_second;
    QString m_uid;
    User m_user;
};

void TestDeviceAccess::init()
{
    m_app = std::make_unique<AppFixture>();
    // Assigned in place, which restores the description and clears failing after a test that
    // changed them.
    m_machine = FakeDeviceInfo();
    m_first = std::make_unique<Installation>(m_app->dir.filePath(QStringLiteral("first.ini")), m_machine);
    m_second = std::make_unique<Installation>(m_app->dir.filePath(QStringLiteral("second.ini")), m_machine);
    m_uid = m_app->createMember(QStringLiteral("acme"), kEmail);
    m_user = m_app->signIn(kEmail);
}

void TestDeviceAccess::cleanup()
{
    // The preferences files lie in the fixture's directory, so their owners go first.
    m_first.reset();
    m_second.reset();
    m_app.reset();
}

DeviceAccessState TestDeviceAccess::check(Installation &device)
{
    // A new service for every check: whatever one check passes to the next has to go through the
    // documents or the preferences, as after a restart of the program.
    DeviceAccessService service(m_app->documents(), device.fingerprints);
    return await(service.ensureDeviceAuthorized(m_user));
}

std::exception_ptr TestDeviceAccess::checkError(Installation &device)
{
    DeviceAccessService service(m_app->documents(), device.fingerprints);
    // The wrapper drops the returned state, leaving a task that matters for its error alone. run
    // needs a name because the coroutine reaches its captures through the lambda object, which has
    // to live until the task ends.
    auto run = [&]() -> QCoro::Task<void> { co_await service.ensureDeviceAuthorized(m_user); };
    return test::errorOf(run());
}

QString TestDeviceAccess::bindFirstDevice()
{
    // Relies on the account having no approved device yet, in which case the asking device is
    // approved directly. An empty result means that the binding failed.
    if (check(*m_first) != DeviceAccessState::Allowed)
        return {};
    return await(m_first->fingerprints.getFingerprint());
}

void TestDeviceAccess::firstSignInIsAllowedAndRecorded_data()
{
    QTest::addColumn<bool>("withUserDocument");
    QTest::addColumn<QVariant>("approvedBefore");
    QTest::newRow("no approvedDeviceId") << true << QVariant();
    QTest::newRow("empty approvedDeviceId") << true << QVariant(QString());
    // A null inside a valid QVariant, so the test writes it to the document. The plain QVariant()
    // of the first row is invalid and means that the field is left out.
    QTest::newRow("null approvedDeviceId") << true << QVariant::fromValue(nullptr);
    QTest::newRow("no users document") << false << QVariant();
}

void TestDeviceAccess::firstSignInIsAllowedAndRecorded()
{
    QFETCH(bool, withUserDocument);
    QFETCH(QVariant, approvedBefore);
    if (!withUserDocument)
        m_app->removeAsServer(userPath());
    else if (approvedBefore.isValid())
        m_app->mergeAsServer(userPath(), {{QStringLiteral("approvedDeviceId"), approvedBefore}});

    QCOMPARE(check(*m_first), DeviceAccessState::Allowed);

    const QVariantMap user = m_app->readAsServer(userPath()).value_or(QVariantMap());
    QCOMPARE(user.value(QStringLiteral("approvedDeviceId")).toString(),
             await(m_first->fingerprints.getFingerprint()));
    // Built from system, computer name and version: "Windows", "UFFICIO-PC", 10 and 19045 become
    // this text.
    QCOMPARE(user.value(QStringLiteral("approvedDeviceInfo")).toString(),
             QStringLiteral("Windows UFFICIO-PC 10.19045"));
    QVERIFY(isServerTime(user.value(QStringLiteral("deviceApprovedAt"))));
    // The approval is merged into an existing document, so companyId survives. Where there was no
    // document, the new one has no companyId and the value reads as empty.
    QCOMPARE(user.value(QStringLiteral("companyId")).toString(),
             withUserDocument ? QStringLiteral("acme") : QString());
}

void TestDeviceAccess::approvedDeviceIsAllowedWithoutWriting()
{
    bindFirstDevice();
    const QVariantMap before = m_app->readAsServer(userPath()).value_or(QVariantMap());

    QCOMPARE(check(*m_first), DeviceAccessState::Allowed);

    // The whole document is compared, so even a renewed deviceApprovedAt would be noticed.
    QCOMPARE(m_app->readAsServer(userPath()).value_or(QVariantMap()), before);
}

void TestDeviceAccess::otherDeviceFilesOneRequest()
{
    const QString approved = bindFirstDevice();

    QCOMPARE(check(*m_second), DeviceAccessState::Pending);

    const QString fingerprint = await(m_second->fingerprints.getFingerprint());
    // Same machine, yet another fingerprint: part of it belongs to the installation and not to the
    // computer.
    QVERIFY(fingerprint != approved);
    const QVariantMap request = m_app->readAsServer(requestPath(fingerprint)).value_or(QVariantMap());
    QCOMPARE(request.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
    QCOMPARE(request.value(QStringLiteral("fingerprint")).toString(), fingerprint);
    QCOMPARE(request.value(QStringLiteral("deviceInfo")).toString(), QStringLiteral("Windows UFFICIO-PC 10.19045"));
    QVERIFY(isServerTime(request.value(QStringLiteral("requestedAt"))));
    const QVariantMap user = m_app->readAsServer(userPath()).value_or(QVariantMap());
    // Filing a request adds the pending fields beside the approval and leaves the approved device
    // in force.
    QCOMPARE(user.value(QStringLiteral("approvedDeviceId")).toString(), approved);
    QCOMPARE(user.value(QStringLiteral("pendingDeviceId")).toString(), fingerprint);
    QCOMPARE(user.value(QStringLiteral("pendingDeviceInfo")).toString(), QStringLiteral("Windows UFFICIO-PC 10.19045"));

    // The machine has been renamed meanwhile: the request stays as first filed.
    m_machine.details.computerName = QStringLiteral("RINOMINATO");
    QCOMPARE(check(*m_second), DeviceAccessState::Pending);
    // Comparing the whole map covers requestedAt as well as the old computer name, so a request
    // filed anew would fail here.
    QCOMPARE(m_app->readAsServer(requestPath(fingerprint)).value_or(QVariantMap()), request);
}

void TestDeviceAccess::refusedRequestKeepsRefusing_data()
{
    QTest::addColumn<QVariant>("status");
    QTest::newRow("status missing") << QVariant();
    QTest::newRow("rejected") << QVariant(QStringLiteral("rejected"));
    // The status is compared exactly: this spelling does not count as approval.
    QTest::newRow("Approved in capitals") << QVariant(QStringLiteral("Approved"));
}

void TestDeviceAccess::refusedRequestKeepsRefusing()
{
    QFETCH(QVariant, status);
    const QString approved = bindFirstDevice();
    const QString fingerprint = await(m_second->fingerprints.getFingerprint());
    // Deliberately unlike a request the service files: another description and no requestedAt. If
    // a check rewrote it, the comparison at the end would show that.
    QVariantMap request{{QStringLiteral("fingerprint"), fingerprint},
                        {QStringLiteral("deviceInfo"), QStringLiteral("altro")}};
    if (status.isValid())
        request.insert(QStringLiteral("status"), status);
    m_app->setAsServer(requestPath(fingerprint), request);

    // Run twice, since the first check must not turn the request into something that the second
    // one accepts.
    QCOMPARE(check(*m_second), DeviceAccessState::Pending);
    QCOMPARE(check(*m_second), DeviceAccessState::Pending);

    QCOMPARE(m_app->readAsServer(requestPath(fingerprint)).value_or(QVariantMap()), request);
    QCOMPARE(m_app->readAsServer(userPath())->value(QStringLiteral("approvedDeviceId")).toString(), approved);
}

void TestDeviceAccess::approvedRequestReplacesTheDevice()
{
    const QString formerFingerprint = bindFirstDevice();
    QCOMPARE(check(*m_second), DeviceAccessState::Pending);
    const QString fingerprint = await(m_second->fingerprints.getFingerprint());
    QVariantMap request = m_app->readAsServer(requestPath(fingerprint)).value_or(QVariantMap());
    request.insert(QStringLiteral("status"), QStringLiteral("approved"));
    m_app->setAsServer(requestPath(fingerprint), request);

    QCOMPARE(check(*m_second), DeviceAccessState::Allowed);

    // The request is used up by the approval: the fingerprint moves into approvedDeviceId and the
    // request document is deleted, while pendingDeviceId keeps its value.
    QVERIFY(!m_app->readAsServer(requestPath(fingerprint)));
    const QVariantMap user = m_app->readAsServer(userPath()).value_or(QVariantMap());
    QCOMPARE(user.value(QStringLiteral("approvedDeviceId")).toString(), fingerprint);
    QVERIFY(isServerTime(user.value(QStringLiteral("deviceApprovedAt"))));
    QCOMPARE(user.value(QStringLiteral("pendingDeviceId")).toString(), fingerprint);

    // With the request gone, this result rests on approvedDeviceId alone. An account has one
    // approved device, so the former one now has to file a request of its own.
    QCOMPARE(check(*m_second), DeviceAccessState::Allowed);
    QCOMPARE(check(*m_first), DeviceAccessState::Pending);
    QVERIFY(m_app->readAsServer(requestPath(formerFingerprint)));
}

void TestDeviceAccess::fingerprintWithoutDeviceInformation()
{
    m_machine.failing = true;

    QCOMPARE(check(*m_first), DeviceAccessState::Allowed);

    const QString fingerprint = m_first->prefs.text(DeviceFingerprintService::kPreferenceKey).value_or(QString());
    QVERIFY2(isUrlSafeBase64(fingerprint), qPrintable(fingerprint));
    const QString joined = QString::fromUtf8(QByteArray::fromBase64(fingerprint.toLatin1(), QByteArray::Base64UrlEncoding));
    // '|' is not in the Base64 alphabet, so the split is unambiguous: first the machine part, then
    // the installation's own part, whose 16 characters encode 12 bytes.
    const QStringList parts = joined.split(u'|');
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(1).size(), 16);
    QVERIFY(isUrlSafeBase64(parts.at(0)));
    QCOMPARE(m_app->readAsServer(userPath())->value(QStringLiteral("approvedDeviceInfo")).toString(),
             QStringLiteral("Unknown device"));

    // The machine now describes itself, but the installation keeps its fingerprint.
    m_machine.failing = false;
    // The fingerprint comes from the preferences. Computing it again from the machine id that is
    // now readable would give another value, and the approved device would no longer be
    // recognised.
    QCOMPARE(await(m_first->fingerprints.getFingerprint()), fingerprint);
    QCOMPARE(check(*m_first), DeviceAccessState::Allowed);
}

void TestDeviceAccess::fingerprintHidesTheMachineId()
{
    int calls = 0;
    // The third argument replaces the source of random bytes, so the result can be calculated in
    // advance. Repeated 0xfb bytes encode to "-_v7", which contains both characters that set
    // URL-safe Base64 apart from the standard form.
    DeviceFingerprintService fingerprints(m_machine, m_first->prefs, [&calls](int count) {
        ++calls;
        return QByteArray(count, char(0xfb));
    });

    const QString fingerprint = await(fingerprints.getFingerprint());

    const QByteArray hashedId = QCryptographicHash::hash("machine-0001", QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding);
    // The layout being fixed here: the encoded SHA-256 of the machine id, '|', the 12 encoded
    // random bytes, and the whole encoded once more.
    const QByteArray joined = hashedId + "|" + QByteArray(12, char(0xfb)).toBase64(QByteArray::Base64UrlEncoding);
    QCOMPARE(fingerprint, QString::fromLatin1(joined.toBase64(QByteArray::Base64UrlEncoding)));
    QCOMPARE(calls, 1);
    QVERIFY(!QByteArray::fromBase64(fingerprint.toLatin1(), QByteArray::Base64UrlEncoding).contains("machine-0001"));
}

void TestDeviceAccess::failingPreferencesEndTheCheck()
{
    m_first->prefs.setFailing(true);

    const std::optional<QString> failure = exceptionText(checkError(*m_first));

    // Unlike a machine that fails to describe itself, preferences that fail stop the check with an
    // error, and no approval reaches the user document.
    QVERIFY(failure);
    QVERIFY(!failure->isEmpty());
    QVERIFY(!m_app->readAsServer(userPath())->contains(QStringLiteral("approvedDeviceId")));
}

void TestDeviceAccess::machineThatIsLateOrSilent_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("fingerprintKept");
    QTest::addColumn<QString>("description");
    // An empty description: the check fails and writes nothing.
    QTest::newRow("answers within the limit") << 5000 << 50 << false << QStringLiteral("Linux LENTO-PC 6.1");
    QTest::newRow("never answers") << 100 << -1 << false << QString();
    // The answer comes about 500 ms after the limit, when the check has already failed.
    QTest::newRow("answers after the limit") << 100 << 600 << false << QString();
    // With a fingerprint already stored, the silent machine costs nothing but the description, and
    // the check still allows the device.
    QTest::newRow("never answers, fingerprint kept") << 100 << -1 << true << QStringLiteral("Unknown device");
}

// However slow the machine, the check ends; without a fingerprint it ends refused, since a
// stand-in made now would name this machine apart from itself for good.
void TestDeviceAccess::machineThatIsLateOrSilent()
{
    QFETCH(int, limitMs);
    QFETCH(int, delayMs);
    QFETCH(bool, fingerprintKept);
    QFETCH(QString, description);
    const QVariantMap before = m_app->readAsServer(userPath()).value_or(QVariantMap());
    // Declared before the installation, so that it outlives the fingerprint service that reads
    // from it.
    SlowDeviceInfo machine{std::chrono::milliseconds(limitMs), std::chrono::milliseconds(delayMs)};
    Installation slow(m_app->dir.filePath(QStringLiteral("slow.ini")), machine);
    if (fingerprintKept)
        slow.prefs.setText(DeviceFingerprintService::kPreferenceKey, QStringLiteral("a2VwdA=="));

    const std::exception_ptr error = checkError(slow);

    const QVariantMap user = m_app->readAsServer(userPath()).value_or(QVariantMap());
    const std::optional<QString> fingerprint = slow.prefs.text(DeviceFingerprintService::kPreferenceKey);
    if (description.isEmpty()) {
        // The timeout has to be told apart from other failures by its own message. Neither the
        // user document nor the preferences may change, so a later check can start afresh.
        QCOMPARE(exceptionText(error), std::optional(QStringLiteral("Il dispositivo non ha risposto in tempo.")));
        QCOMPARE(user, before);
        QVERIFY(!fingerprint);
    } else {
        QCOMPARE(exceptionText(error), std::nullopt);
        QCOMPARE(user.value(QStringLiteral("approvedDeviceInfo")).toString(), description);
        QVERIFY(fingerprint);
        QCOMPARE(user.value(QStringLiteral("approvedDeviceId")).toString(), *fingerprint);
    }
    // An answer after the limit changes nothing any more.
    if (delayMs > limitMs) {
        QTRY_COMPARE(machine.answers, 1);
        QCOMPARE(m_app->readAsServer(userPath()).value_or(QVariantMap()), user);
    }
}

void TestDeviceAccess::wronglyTypedFieldEndsTheCheck_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    // A wrong type is an error and is not taken for a missing value, unlike the empty and null
    // approvedDeviceId, which lead to a first approval.
    QTest::newRow("approvedDeviceId number") << QStringLiteral("approvedDeviceId") << QVariant(qint64(42));
    QTest::newRow("approvedDeviceId map")
        << QStringLiteral("approvedDeviceId") << QVariant(QVariantMap{{QStringLiteral("id"), QStringLiteral("x")}});
    QTest::newRow("status bool") << QStringLiteral("status") << QVariant(true);
}

void TestDeviceAccess::wronglyTypedFieldEndsTheCheck()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    // The status is looked at once another device is approved, so the first one is bound
    // beforehand and the second one asks. The approvedDeviceId rows need no such preparation.
    if (field == u"status") {
        bindFirstDevice();
        const QString fingerprint = await(m_second->fingerprints.getFingerprint());
        m_app->setAsServer(requestPath(fingerprint), {{field, value}});
    } else {
        m_app->mergeAsServer(userPath(), {{field, value}});
    }
    const QVariantMap userBefore = m_app->readAsServer(userPath()).value_or(QVariantMap());

    const std::optional<QString> failure = exceptionText(checkError(*m_second));

    QVERIFY(failure);
    // The message has to name the faulty field, so that the document can be corrected.
    QVERIFY2(failure->contains(field), qPrintable(*failure));
    QCOMPARE(m_app->readAsServer(userPath()).value_or(QVariantMap()), userBefore);
}

// Nothing here needs a GUI, but the application object is still required: timers, queued calls and
// awaited tasks depend on its event loop.
QTEST_GUILESS_MAIN(TestDeviceAccess)
#include "tst_device_access.moc"
