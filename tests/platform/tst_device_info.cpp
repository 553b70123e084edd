/*
 * Version strings of several systems are split into a major and a build number from a table, and
 * the details read from the running machine are compared with what QSysInfo reports. The first
 * test needs no object, as versionNumbers is called on the class; the second awaits the
 * asynchronous read().
 */
#include "platform/device_info.h"
#include "support/await.h"

#include <QSysInfo>
#include <QTest>

using tarvio::SystemDeviceInfo;

class TestDeviceInfo : public QObject {
    Q_OBJECT

private slots:
    void versionNumbers_data();
    void versionNumbers();
    void readsThisMachine();
};

void TestDeviceInfo::versionNumbers_data()
{
    QTest::addColumn<QString>("kernelVersion");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("build");
    // On Windows the build is the third number, 19045 here; elsewhere it is the second, so
    // "6.1.0-18-amd64" gives 6 and 1.
    QTest::newRow("Windows 10") << QStringLiteral("10.0.19045") << true << 10 << 19045;
    QTest::newRow("Windows 11 keeps kernel 10") << QStringLiteral("10.0.22631") << true << 10 << 22631;
    QTest::newRow("Debian kernel") << QStringLiteral("6.1.0-18-amd64") << false << 6 << 1;
    QTest::newRow("two numbers only") << QStringLiteral("23.4") << false << 23 << 4;
    // With no third number the Windows build falls back to 0 and does not take the second one.
    QTest::newRow("Windows without build") << QStringLiteral("10.0") << true << 10 << 0;
    // Text without numbers yields 0 for both values instead of an error.
    QTest::newRow("unreadable") << QStringLiteral("unknown") << false << 0 << 0;
    QTest::newRow("empty") << QString() << true << 0 << 0;
}

void TestDeviceInfo::versionNumbers()
{
    QFETCH(QString, kernelVersion);
    QFETCH(bool, windows);
    QFETCH(int, major);
    QFETCH(int, build);

    const auto [readMajor, readBuild] = SystemDeviceInfo::versionNumbers(kernelVersion, windows);

    QCOMPARE(readMajor, major);
    QCOMPARE(readBuild, build);
}

void TestDeviceInfo::readsThisMachine()
{
    // The expected id below comes from the same call, so without one there is nothing to compare.
    if (QSysInfo::machineUniqueId().isEmpty())
        QSKIP("this machine has no machine id");
    SystemDeviceInfo info;

    const tarvio::DeviceDetails details = tarvio::test::await(info.read());

    QCOMPARE(details.deviceId, QString::fromLatin1(QSysInfo::machineUniqueId()));
    QCOMPARE(details.computerName, QSysInfo::machineHostName());
#ifdef Q_OS_LINUX
    QCOMPARE(details.systemName, QStringLiteral("Linux"));
#elif defined(Q_OS_WIN)
    QCOMPARE(details.systemName, QStringLiteral("Windows"));
#endif
    // Zero is what an unreadable version gives, so this shows that the real one was understood.
    QVERIFY(details.majorVersion > 0);
}

QTEST_GUILESS_MAIN(TestDeviceInfo)
#include "tst_device_info.moc"
