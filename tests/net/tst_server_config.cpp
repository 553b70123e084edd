// How tarvio-server reads its configuration and which configurations it refuses to start with.
#include "net/network_server.h"
#include "net/server_config.h"
#include "protocol/backend_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the call and turns its outcome into a value: Ok when it returns, the error's own code when
// it throws a BackendError. Nothing else is caught, so an exception of another type still fails
// the test. The message is written only on the error path and keeps its former content after Ok.
ErrorCode errorOf(const std::function<void()> &call, QString *message = nullptr)
{
    try {
        call();
    } catch (const BackendError &error) {
        if (message)
            *message = error.message();
        return error.code();
    }
    return ErrorCode::Ok;
}

// Sets an environment variable for the lifetime of the object.
class ScopedVariable {
public:
    // Keeps the pointer, not a copy of the name, so the name must outlive the object; the string
    // literals used here do.
    ScopedVariable(const char *name, const QByteArray &value) : m_name(name) { qputenv(name, value); }
    // Runs at the end of the scope, also when a failed QCOMPARE returns early, so the value cannot
    // reach the tests that load a configuration later in the same process.
    ~ScopedVariable() { qunsetenv(m_name); }

private:
    const char *m_name;
};

} // namespace

namespace tarvio {
// Stands in the namespace of ErrorCode because QCOMPARE finds it there by argument-dependent
// lookup; a failed comparison then prints the names of the codes. Qt Test frees the returned
// string.
inline char *toString(const ErrorCode &code)
{
    return QTest::toString(errorCodeName(code));
}
} // namespace tarvio

// The tests follow the two stages of refusal. ServerConfig::load() rejects a value it cannot use
// with InvalidArgument, and validate() rejects usable values that do not go together with
// FailedPrecondition. NetworkServer::openSocket() repeats the second kind of refusal and adds the
// failures of the files themselves.
class TestServerConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so m_file is back at the
    // common name after a test that pointed it elsewhere.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(u"tarvio-server.conf"_s);
    }

    void defaultsAndFileValues()
    {
        write("[server]\ndataDirectory=dati\n");
        ServerConfig config = ServerConfig::load(m_file);
        QCOMPARE(config.address, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(config.port, quint16(8765));
        QCOMPARE(config.engineKind, ServerConfig::EngineKind::Sqlite);
        QVERIFY(!config.allowPlainRemote);
        QVERIFY(!config.usesTls());
        // Relative to the configuration file, wherever the service was started from.
        QCOMPARE(config.dataDirectory, m_dir.filePath(u"dati"_s));
        QCOMPARE(config.effectivePublicUrl(8765), u"http://127.0.0.1:8765"_s);

        // This text differs in length from the first one, so the settings' cache notices the
        // change even within one tick of the clock.
        write("[server]\naddress=::1\nport=9000\ndataDirectory=/srv/tarvio\npublicUrl=https://tarvio.example.com/\n"
              "[engine]\nkind=postgresql\nconnection=host=db dbname=tarvio\n"
              "[tls]\ncertificate=cert.pem\nprivateKey=/etc/tarvio/key.pem\n");
        config = ServerConfig::load(m_file);
        QCOMPARE(config.address, QHostAddress(QHostAddress::LocalHostIPv6));
        QCOMPARE(config.port, quint16(9000));
        QCOMPARE(config.engineKind, ServerConfig::EngineKind::Postgresql);
        // Only the first equals sign separates key from value; those inside the connection string
        // stay part of it.
        QCOMPARE(config.engineConnection, u"host=db dbname=tarvio"_s);
        QCOMPARE(config.coreOptions().postgresConnection, u"host=db dbname=tarvio"_s);
        QCOMPARE(config.tlsCertificate, m_dir.filePath(u"cert.pem"_s));
        QCOMPARE(config.tlsPrivateKey, u"/etc/tarvio/key.pem"_s);
        // A configured publicUrl wins over address and port: 9000 is not appended, and the
        // trailing slash is dropped.
        QCOMPARE(config.effectivePublicUrl(9000), u"https://tarvio.example.com"_s);
    }

    void environmentOverridesTheFile()
    {
        write("[server]\nport=9000\ndataDirectory=/srv/tarvio\nallowPlainRemote=false\n"
              "[limits]\nmaxConnections=40\nmaxWaitingBytes=1000\n");
        // A variable is named TARVIO_, then section and key in capitals, so server/port becomes
        // TARVIO_SERVER_PORT. The variables must be set before load(), which reads them.
        const ScopedVariable port("TARVIO_SERVER_PORT", "9100");
        const ScopedVariable plain("TARVIO_SERVER_ALLOWPLAINREMOTE", "true");
        // The mixed case is deliberate input: the kind is recognised whatever its capitals, here
        // as the same engine as "postgresql" in a file.
        const ScopedVariable kind("TARVIO_ENGINE_KIND", "PostgreSQL");
        // Beyond 2147483647, the largest 32-bit int, so this limit has to be read and kept as a
        // 64-bit number.
        const ScopedVariable waiting("TARVIO_LIMITS_MAXWAITINGBYTES", "5000000000");
        const ServerConfig config = ServerConfig::load(m_file);
        QCOMPARE(config.limits.maxWaitingBytes, 5000000000LL);
        QCOMPARE(config.limits.maxConnections, 40);
        // Set neither in the file nor in the environment, so the default of ServerLimits remains.
        QCOMPARE(config.limits.idleTimeoutMs, ServerLimits().idleTimeoutMs);
        QCOMPARE(config.port, quint16(9100));
        QVERIFY(config.allowPlainRemote);
        QCOMPARE(config.engineKind, ServerConfig::EngineKind::Postgresql);
        QCOMPARE(config.dataDirectory, u"/srv/tarvio"_s);
        // An empty path means no file at all and is no error; the port still comes from the
        // variable, which is in force until the function ends.
        QCOMPARE(ServerConfig::load(QString()).port, quint16(9100));
    }

    void processesDefaultToOne_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("processes");
        QTest::newRow("sqlite, unset") << QByteArray("[server]\ndataDirectory=/srv/tarvio\n") << 1;
        // Zero counts as unset and gives one process; it is not refused as a negative number is.
        QTest::newRow("sqlite, 0") << QByteArray("[server]\nprocesses=0\n") << 1;
        QTest::newRow("sqlite, asked") << QByteArray("[server]\nprocesses=3\n") << 3;
        QTest::newRow("postgresql, unset") << QByteArray("[engine]\nkind=postgresql\nconnection=dbname=t\n") << 1;
        QTest::newRow("postgresql, 0")
            << QByteArray("[server]\nprocesses=0\n[engine]\nkind=postgresql\nconnection=dbname=t\n") << 1;
        QTest::newRow("postgresql, eight asked")
            << QByteArray("[server]\nprocesses=8\n[engine]\nkind=postgresql\nconnection=dbname=t\n") << 8;
    }

    void processesDefaultToOne()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, processes);
        // A file of each row's own: rows of one size written within the same tick of the clock
        // would look unchanged to the settings' cache.
        m_file = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".conf"_s);
        write(contents);
        QCOMPARE(ServerConfig::load(m_file).effectiveProcesses(), processes);
    }

    // One process unless asked; the connection limits in all and per address are shared out
    // among the processes, those of one connection are not.
    void processesShareTheConnectionLimits()
    {
        write("[server]\ndataDirectory=/srv/tarvio\n[limits]\nmaxConnections=100\nmaxConnectionsPerAddress=25\n");
        ServerConfig config = ServerConfig::load(m_file);
        QCOMPARE(config.effectiveProcesses(), 1);
        QCOMPARE(config.limitsPerProcess().maxConnections, 100);
        config.engineKind = ServerConfig::EngineKind::Postgresql;
        QCOMPARE(config.effectiveProcesses(), 1);

        const ScopedVariable processes("TARVIO_SERVER_PROCESSES", "3");
        config = ServerConfig::load(m_file);
        QCOMPARE(config.effectiveProcesses(), 3);
        // Shares are rounded up: 100 / 3 gives 34 and 25 / 3 gives 9, so three processes together
        // may admit 102 connections, slightly over the configured total.
        QCOMPARE(config.limitsPerProcess().maxConnections, 34);
        QCOMPARE(config.limitsPerProcess().maxConnectionsPerAddress, 9);
        QCOMPARE(config.limitsPerProcess().maxListenersPerConnection, config.limits.maxListenersPerConnection);
        // The processes the first one starts start none of their own and keep the same share.
        config.sharesPort = true;
        // The divisor must be the configured count of 3, not effectiveProcesses(), which is now 1
        // and would give this process all 100 connections.
        QCOMPARE(config.effectiveProcesses(), 1);
        QCOMPARE(config.limitsPerProcess().maxConnections, 34);
    }

    void unusableValuesNameTheirKey_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("key");
        // Above 65535, the highest port. Narrowed to quint16 without a check, 80000 would quietly
        // become 14464.
        QTest::newRow("port") << QByteArray("[server]\nport=80000\n") << u"server/port"_s;
        QTest::newRow("port text") << QByteArray("[server]\nport=otto\n") << u"server/port"_s;
        // A host name, not a literal IP address; QHostAddress does not resolve names.
        QTest::newRow("address") << QByteArray("[server]\naddress=tarvio.local\n") << u"server/address"_s;
        QTest::newRow("engine") << QByteArray("[engine]\nkind=mysql\n") << u"engine/kind"_s;
        QTest::newRow("flag") << QByteArray("[server]\nallowPlainRemote=forse\n") << u"server/allowPlainRemote"_s;
        QTest::newRow("public url") << QByteArray("[server]\npublicUrl=ftp://x\n") << u"server/publicUrl"_s;
        QTest::newRow("no connections") << QByteArray("[limits]\nmaxConnections=0\n") << u"limits/maxConnections"_s;
        QTest::newRow("timeout text") << QByteArray("[limits]\nidleTimeoutMs=tanto\n") << u"limits/idleTimeoutMs"_s;
        QTest::newRow("processes text") << QByteArray("[server]\nprocesses=tutti\n") << u"server/processes"_s;
        QTest::newRow("processes below zero") << QByteArray("[server]\nprocesses=-2\n") << u"server/processes"_s;
        // Too large for an int, so it must be refused rather than cut down to some other count.
        QTest::newRow("count beyond int")
            << QByteArray("[limits]\nmaxListenersPerConnection=99999999999\n") << u"limits/maxListenersPerConnection"_s;
    }
    void unusableValuesNameTheirKey()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, key);
        write(contents);
        QString message;
        QCOMPARE(errorOf([&] { ServerConfig::load(m_file); }, &message), ErrorCode::InvalidArgument);
        QVERIFY2(message.contains(key), qPrintable(message));
        // A file that is named but does not exist is refused, unlike an empty path, so a mistyped
        // path cannot start the server on defaults.
        QCOMPARE(errorOf([&] { ServerConfig::load(m_dir.filePath(u"assente.conf"_s)); }),
                 ErrorCode::InvalidArgument);
    }

    void refusedConfigurations_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowPlainRemote");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("dataDirectory");
        QTest::addColumn<bool>("refused");
        const QString data = u"/srv/tarvio"_s;
        QTest::newRow("plain on loopback") << "127.0.0.1" << false << QString() << QString() << data << false;
        QTest::newRow("plain on IPv6 loopback") << "::1" << false << QString() << QString() << data << false;
        QTest::newRow("plain on every address") << "0.0.0.0" << false << QString() << QString() << data << true;
        QTest::newRow("plain on a LAN address") << "192.168.1.10" << false << QString() << QString() << data << true;
        QTest::newRow("plain remote when allowed") << "0.0.0.0" << true << QString() << QString() << data << false;
        // With both TLS paths set, a remote address needs no allowPlainRemote. These files need
        // not exist, because validate() does not open them.
        QTest::newRow("TLS on every address") << "0.0.0.0" << false << "c.pem" << "k.pem" << data << false;
        // Uses loopback, which is accepted without TLS, so the missing key is the sole reason for
        // the refusal.
        QTest::newRow("certificate without key") << "127.0.0.1" << false << "c.pem" << QString() << data << true;
        QTest::newRow("no data folder") << "127.0.0.1" << false << QString() << QString() << QString() << true;
    }
    void refusedConfigurations()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowPlainRemote);
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(QString, dataDirectory);
        QFETCH(bool, refused);
        ServerConfig config;
        config.address = QHostAddress(address);
        config.allowPlainRemote = allowPlainRemote;
        config.tlsCertificate = certificate;
        config.tlsPrivateKey = key;
        config.dataDirectory = dataDirectory;
        // Port 0 lets the system choose a free port, so the test does not depend on a fixed one
        // being available.
        config.port = 0;
        QCOMPARE(errorOf([&] { config.validate(); }), refused ? ErrorCode::FailedPrecondition : ErrorCode::Ok);
        if (refused) {
            // Nothing listens, not even for a moment.
            QCOMPARE(errorOf([&] { NetworkServer::openSocket(config); }), ErrorCode::FailedPrecondition);
        }
    }

    void postgresNeedsAConnection()
    {
        ServerConfig config;
        // Set so that the missing connection, not a missing data folder, is what gets refused.
        config.dataDirectory = m_dir.path();
        config.engineKind = ServerConfig::EngineKind::Postgresql;
        QString message;
        QCOMPARE(errorOf([&] { config.validate(); }, &message), ErrorCode::FailedPrecondition);
        QVERIFY(message.contains(u"engine/connection"_s));
    }

    void unreadableCertificateIsReported()
    {
        ServerConfig config;
        config.dataDirectory = m_dir.path();
        config.port = 0;
        // Both paths are given, so the configuration passes as complete and the failure comes from
        // reading the files: Unavailable instead of FailedPrecondition.
        config.tlsCertificate = m_dir.filePath(u"assente.pem"_s);
        config.tlsPrivateKey = m_dir.filePath(u"assente.key"_s);
        QString message;
        QCOMPARE(errorOf([&] { NetworkServer::openSocket(config); }, &message), ErrorCode::Unavailable);
        QVERIFY(message.contains(u"assente.pem"_s));
    }

private:
    // Replaces the whole file. The QFile closes on return and flushes its buffer, so a load() that
    // follows reads the complete text.
    void write(const QByteArray &contents)
    {
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    // One folder for the whole run, removed with the test object; files written by one test are
    // still there for the next.
    QTemporaryDir m_dir;
    QString m_file;
};

QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_server_config.moc"
