/*
 * Runs a private PostgreSQL server through initdb and pg_ctl, and hands out numbered databases and
 * schemas on it over Qt's SQL driver. Constructing a cluster finds the tools, creates the data
 * folder, starts the server on a probed port, launches a detached watchdog and opens an
 * administrative connection, over which later statements run. A server can be started without
 * answering, so the two states are kept apart: the first decides whether it must be stopped, the
 * second whether work is accepted. The scratch classes take a name from the shared cluster when
 * built and drop it when destroyed.
 */
#include "postgres_cluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace tarvio::test {

namespace {

constexpr int kToolTimeoutMs = 60000;
// Each attempt probes for a new port, so losing one to another process costs a single attempt.
constexpr int kStartAttempts = 3;

bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Asks pg_config first, but accepts its folder only if initdb is there, since pg_config can be
// installed without the server. A pg_config that is missing, fails or hangs leads to the scan of
// the versioned folders.
QString findBinDir()
{
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (config.waitForFinished(10000) && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (isExecutable(dir + QStringLiteral("/initdb")))
            return dir;
    }
    // Debian keeps the server tools of each major version apart; take the newest.
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, because as text "9" would come before "16". A name that is not a whole
    // number, such as "9.6", converts to 0 and goes last.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &name : std::as_const(names)) {
        const QString dir = versions.filePath(name + QStringLiteral("/bin"));
        if (isExecutable(dir + QStringLiteral("/initdb")))
            return dir;
    }
    return {};
}

// Listening on port 0 lets the system choose an unused port. The probe closes on return, which
// frees the port for the server; 0 means that no port could be had.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// The server refuses to run as root; then the data folder belongs to the postgres user.
bool handToServerUser(const QString &path, QString &error)
{
    const passwd *user = ::getpwnam("postgres");
    if (!user) {
        error = QStringLiteral("running as root, but there is no postgres user to run the server");
        return false;
    }
    // A temporary directory is open to its owner alone, so without this the postgres user could
    // not create the data folder inside it. Nothing is in it yet, so changing the one entry is
    // enough.
    if (::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0) {
        error = QStringLiteral("cannot give %1 to the postgres user").arg(path);
        return false;
    }
    return true;
}

PostgresCluster *sharedCluster = nullptr;

// Clearing the pointer matters: a later shared() then builds a new cluster instead of returning a
// deleted one.
void stopSharedCluster()
{
    delete sharedCluster;
    sharedCluster = nullptr;
}

} // namespace

PostgresCluster::PostgresCluster()
    : m_dir(QDir::tempPath() + QStringLiteral("/tarvio-pg-XXXXXX"))
{
    // start() is skipped when initialise() fails, and m_error keeps the reason. No exception
    // reports it, so callers ask isRunning().
    m_running = initialise() && start();
}

PostgresCluster::~PostgresCluster()
{
    for (const QString &name : {m_schemaConnection, m_adminConnection}) {
        if (name.isEmpty())
            continue;
        // The handle returned here is a temporary that is gone by the end of the statement, so
        // removeDatabase() finds no copy still in use. Passing false avoids reopening a closed
        // connection just to close it.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    // Tests m_started rather than m_running, because a server that came up but refused the
    // administrative connection must be stopped too. Immediate mode skips the final checkpoint,
    // which the data no longer needs, and -w waits for the end before m_dir deletes the folder.
    if (m_started)
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_dataDir, QStringLiteral("-m"), QStringLiteral("immediate"),
                 QStringLiteral("-w"), QStringLiteral("stop")},
                kToolTimeoutMs);
    // Ended last, so that it still cleans up if the process dies while stopping the server. The
    // check for a positive number is needed because kill() with 0 would signal the test's own
    // process group.
    if (m_watchdogPid > 0)
        ::kill(pid_t(m_watchdogPid), SIGTERM);
}

PostgresCluster &PostgresCluster::shared()
{
    // A cluster that failed to start is kept as well: later callers get the same object and its
    // error, not another slow attempt.
    if (!sharedCluster) {
        sharedCluster = new PostgresCluster;
        // Stopped while the application still exists: QProcess needs its event dispatcher.
        qAddPostRoutine(stopSharedCluster);
    }
    return *sharedCluster;
}

bool PostgresCluster::initialise()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory: ") + m_dir.errorString();
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        m_error = QStringLiteral("the Qt PostgreSQL driver (libqt6sql6-psql) is not installed");
        return false;
    }
    m_binDir = findBinDir();
    if (m_binDir.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server tools (initdb) found;"
                                 " scripts/setup installs them");
        return false;
    }
    // Must come before initdb, which runs as the postgres user and creates the data folder itself.
    if (runningAsRoot() && !handToServerUser(m_dir.path(), m_error))
        return false;
    m_dataDir = m_dir.filePath(QStringLiteral("data"));
    // The encoding is named because initdb would choose SQL_ASCII for the C locale. That locale
    // sorts text by byte value, whatever the machine's language settings.
    const QStringList arguments{QStringLiteral("-D"),         m_dataDir,
                                QStringLiteral("-A"),         QStringLiteral("trust"),
                                QStringLiteral("-U"),         QStringLiteral("tarvio"),
                                QStringLiteral("-E"),         QStringLiteral("UTF8"),
                                QStringLiteral("--locale=C"), QStringLiteral("--no-sync"),
                                QStringLiteral("--no-instructions")};
    return runTool(QStringLiteral("initdb"), arguments, kToolTimeoutMs);
}

bool PostgresCluster::start()
{
    // The port is free when probed but may be taken before the server binds it.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        m_port = freePort();
        if (startServer())
            break;
        if (attempt + 1 == kStartAttempts)
            return false;
    }
    // Started once, after the first successful start. It reads the server's process number only
    // when the test process has gone, so it also finds a server that startAgain() brought up
    // later.
    startWatchdog();
    m_adminConnection = openAdminConnection(QStringLiteral("postgres"));
    return !m_adminConnection.isEmpty();
}

// The socket goes into the temporary directory, as the default place may not be writable. Its path
// is quoted because pg_ctl passes these options through a shell. With -w a success means that the
// server already accepts connections.
bool PostgresCluster::startServer()
{
    // Durability is of no use in a cluster thrown away after the test.
    const QString serverOptions =
        QStringLiteral("-k \"%1\" -p %2 -c listen_addresses=127.0.0.1 -c fsync=off"
                       " -c synchronous_commit=off -c full_page_writes=off"
                       " -c shared_buffers=32MB")
            .arg(m_dir.path())
            .arg(m_port);
    // With a log file the server does not write to pg_ctl's output, which runTool() reads through
    // a pipe. The server's own messages are therefore in this file and not in m_error.
    const QString log = m_dir.filePath(QStringLiteral("server.log"));
    const QStringList arguments{QStringLiteral("-D"), m_dataDir,
                                QStringLiteral("-l"), log,
                                QStringLiteral("-w"), QStringLiteral("-t"),
                                QStringLiteral("60"), QStringLiteral("-o"),
                                serverOptions,        QStringLiteral("start")};
    m_started = runTool(QStringLiteral("pg_ctl"), arguments, kToolTimeoutMs);
    return m_started;
}

bool PostgresCluster::stop()
{
    if (!m_started)
        return false;
    // Closed but not removed: the names stay registered with their settings, so that
    // reopenAdminConnections() can open them again.
    for (const QString &name : {m_schemaConnection, m_adminConnection})
        if (!name.isEmpty())
            QSqlDatabase::database(name, false).close();
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), m_dataDir, QStringLiteral("-m"), QStringLiteral("fast"),
                  QStringLiteral("-w"), QStringLiteral("stop")},
                 kToolTimeoutMs))
        return false;
    // Reached only when pg_ctl succeeded; after a failure m_started stays true and the destructor
    // tries again.
    m_started = false;
    m_running = false;
    return true;
}

bool PostgresCluster::startAgain()
{
    // Refuses while the server is started or when no port was ever chosen. Keeping m_port means
    // that connection strings handed out earlier still reach the server.
    if (m_started || m_port == 0 || !startServer())
        return false;
    m_running = reopenAdminConnections();
    return m_running;
}

// Also asked from an engine's writer thread; a connection serves only the thread that opened it,
// so each call opens its own.
int PostgresCluster::endSessions(const QString &database, const QString &applicationName)
{
    if (!m_running)
        return -1;
    // The random part keeps overlapping calls from sharing a connection name.
    const QString name = m_adminConnection + u"-end-" + QUuid::createUuid().toString(QUuid::Id128);
    int ended = -1;
    {
        // Cloning by name copies the settings without using the original connection, which belongs
        // to another thread. The enclosing block destroys this handle and the query before
        // removeDatabase() runs.
        QSqlDatabase admin = QSqlDatabase::cloneDatabase(m_adminConnection, name);
        admin.open();
        QSqlQuery query(admin);
        // Materialised, so that no session outside the selection is ever handed to the function.
        query.prepare(QStringLiteral("WITH sessions AS MATERIALIZED (SELECT pid FROM pg_stat_activity"
                                     " WHERE datname = ? AND application_name = ?)"
                                     " SELECT count(*) FILTER (WHERE pg_terminate_backend(pid, 10000))"
                                     " FROM sessions"));
        query.addBindValue(database);
        query.addBindValue(applicationName);
        // The count has one row even when no session matches, so 0 means there was nothing to end
        // and -1 an error. Each session gets up to ten seconds: of three, one that outlasts its
        // wait leaves a result of 2.
        if (admin.isOpen() && query.exec() && query.next())
            ended = query.value(0).toInt();
        else
            m_error = admin.isOpen() ? query.lastError().text() : admin.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    return ended;
}

bool PostgresCluster::reopenAdminConnections()
{
    for (const QString &name : {m_adminConnection, m_schemaConnection}) {
        if (name.isEmpty())
            continue;
        QSqlDatabase admin = QSqlDatabase::database(name, false);
        if (!admin.open()) {
            m_error = QStringLiteral("the server does not accept connections again: ")
                      + admin.lastError().text();
            return false;
        }
        // The setting belongs to the session, so a reopened connection needs it again.
        exec(name, QStringLiteral("SET client_min_messages = warning"));
    }
    return true;
}

QString PostgresCluster::openAdminConnection(const QString &database)
{
    const QString name =
        QStringLiteral("tarvio-test-admin-") + QUuid::createUuid().toString(QUuid::Id128);
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    admin.setHostName(QStringLiteral("127.0.0.1"));
    admin.setPort(m_port);
    admin.setUserName(QStringLiteral("tarvio"));
    admin.setDatabaseName(database);
    if (!admin.open()) {
        m_error = QStringLiteral("the server does not accept connections: ")
                  + admin.lastError().text();
        // Lets go of the connection first, since removeDatabase() expects no handle to be using
        // it.
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return {};
    }
    // libpq would print every "drop cascades to ..." notice.
    exec(name, QStringLiteral("SET client_min_messages = warning"));
    return name;
}

// Stops the server and deletes its folder if this process ends without running the destructor
// (a crash, or ctest killing it at its timeout).
void PostgresCluster::startWatchdog()
{
    // $1 is the test process, $2 the data folder and $3 the temporary directory; the name passed
    // before them becomes $0. The first line of postmaster.pid is the server's process number, and
    // QUIT asks for an immediate shutdown. The script waits for the server to go before deleting,
    // so that nothing is written into a folder being removed.
    static const QString script = QStringLiteral(
        "while kill -0 \"$1\" 2>/dev/null; do sleep 1; done\n"
        "server=$(head -n 1 \"$2/postmaster.pid\" 2>/dev/null)\n"
        "if [ -n \"$server\" ]; then\n"
        "  kill -QUIT \"$server\" 2>/dev/null\n"
        "  while kill -0 \"$server\" 2>/dev/null; do sleep 0.1; done\n"
        "fi\n"
        "rm -rf \"$3\"\n");
    QProcess watchdog;
    watchdog.setProgram(QStringLiteral("/bin/sh"));
    watchdog.setArguments({QStringLiteral("-c"), script, QStringLiteral("tarvio-pg-watchdog"),
                           QString::number(QCoreApplication::applicationPid()), m_dataDir,
                           m_dir.path()});
    // With the test's own streams, the watchdog could hold a pipe open after the test ended and
    // keep its reader waiting.
    watchdog.setStandardInputFile(QProcess::nullDevice());
    watchdog.setStandardOutputFile(QProcess::nullDevice());
    watchdog.setStandardErrorFile(QProcess::nullDevice());
    watchdog.startDetached(&m_watchdogPid);
}

bool PostgresCluster::runTool(const QString &tool, const QStringList &arguments, int timeoutMs)
{
    QString program = m_binDir + u'/' + tool;
    QStringList argv = arguments;
    if (runningAsRoot()) {
        // Has to be built before program is replaced, as it contains the tool's path. The command
        // becomes runuser -u postgres -- <bin>/initdb -D and so on.
        argv = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                           program}
               + argv;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    // The postgres user may not be allowed into the directory the test started in.
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, argv);
    // Also false when the program could not be started; errorString() then tells why.
    const bool finished = process.waitForFinished(timeoutMs);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (!finished)
        process.kill();
    // Passing the three texts in one arg() call keeps a percent sign in the tool's output from
    // being taken for a placeholder.
    m_error = QStringLiteral("%1 failed (%2): %3")
                  .arg(tool, process.errorString(),
                       QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
}

bool PostgresCluster::exec(const QString &connectionName, const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (query.exec(sql))
        return true;
    m_error = query.lastError().text();
    return false;
}

QString PostgresCluster::createDatabase()
{
    if (!m_running)
        return {};
    // The name is made here, never taken from outside, so it may stand in the statement.
    const QString name = QStringLiteral("tarvio_test_%1").arg(m_nextDatabase++);
    // The counter has already moved on, so a failed statement uses up its number and no name is
    // tried twice.
    return exec(m_adminConnection, QStringLiteral("CREATE DATABASE ") + name) ? name : QString();
}

bool PostgresCluster::dropDatabase(const QString &name)
{
    // Only names of the form createDatabase() makes get into the statement: "tarvio_test_12"
    // passes, "postgres" is refused without touching m_error.
    static const QRegularExpression madeHere(QStringLiteral("^tarvio_test_[0-9]+$"));
    if (!m_running || !madeHere.match(name).hasMatch())
        return false;
    return exec(m_adminConnection, QStringLiteral("DROP DATABASE IF EXISTS ") + name
                                       + QStringLiteral(" WITH (FORCE)"));
}

QString PostgresCluster::createSchema()
{
    // The first call creates the common database, which takes a number from the same counter as
    // the others. The connection is the sign that it is ready, so after a failure the next call
    // tries again with a new database.
    if (m_schemaConnection.isEmpty()) {
        m_schemaDatabase = createDatabase();
        if (m_schemaDatabase.isEmpty())
            return {};
        m_schemaConnection = openAdminConnection(m_schemaDatabase);
        if (m_schemaConnection.isEmpty())
            return {};
    }
    const QString name = QStringLiteral("tarvio_store_%1").arg(m_nextSchema++);
    return exec(m_schemaConnection, QStringLiteral("CREATE SCHEMA ") + name) ? name : QString();
}

bool PostgresCluster::dropSchema(const QString &name)
{
    static const QRegularExpression madeHere(QStringLiteral("^tarvio_store_[0-9]+$"));
    if (m_schemaConnection.isEmpty() || !madeHere.match(name).hasMatch())
        return false;
    // CASCADE is needed because a schema that still holds tables cannot be dropped otherwise.
    return exec(m_schemaConnection, QStringLiteral("DROP SCHEMA IF EXISTS ") + name
                                        + QStringLiteral(" CASCADE"));
}

QString PostgresCluster::schemaConnectionString(const QString &schema) const
{
    // The server applies the option as each session begins, so every connection made with this
    // string gets the search path. For the first schema it ends in
    // "options=-csearch_path=tarvio_store_1", which has no spaces and needs no quoting.
    return connectionString(m_schemaDatabase) + QStringLiteral(" options=-csearch_path=") + schema;
}

QString PostgresCluster::connectionString(const QString &database) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=tarvio").arg(m_port).arg(database);
}

ScratchDatabase::ScratchDatabase()
{
    PostgresCluster &cluster = PostgresCluster::shared();
    m_name = cluster.createDatabase();
    // On failure both strings stay empty, which isValid() reports and which tells the destructor
    // that there is nothing to drop.
    if (!m_name.isEmpty())
        m_connection = cluster.connectionString(m_name);
}

ScratchDatabase::~ScratchDatabase()
{
    if (!m_name.isEmpty())
        PostgresCluster::shared().dropDatabase(m_name);
}

ScratchSchema::ScratchSchema()
{
    PostgresCluster &cluster = PostgresCluster::shared();
    m_name = cluster.createSchema();
    if (!m_name.isEmpty())
        m_connection = cluster.schemaConnectionString(m_name);
}

ScratchSchema::~ScratchSchema()
{
    // Dropping the schema leaves its database and the cluster's connection in place for the next
    // one.
    if (!m_name.isEmpty())
        PostgresCluster::shared().dropSchema(m_name);
}

} // namespace tarvio::test
