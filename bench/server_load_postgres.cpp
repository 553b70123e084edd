/*
 * Sets up a private PostgreSQL server in a temporary folder, runs SQL and pgbench against it, and
 * stops it again when the object is destroyed. Construction fixes the order: find the tools,
 * create the data directory, then pick a port and start, so the client calls find a listening
 * server. Tools that act on the data directory go through runServerTool, which changes user under
 * root; psql and pgbench connect over TCP as the calling user. Both paths end in runProcess, which
 * turns a failed run into an exception.
 */
#include "server_load_postgres.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace tarvio::bench {

namespace {

constexpr int kToolTimeoutMs = 120000;
constexpr int kPgbenchTimeoutMs = 600000;

std::runtime_error failure(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

QString findBinDir()
{
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compares as numbers, since as text "9" would sort above "16". A name that is no number
    // counts as 0 and comes last.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &name : std::as_const(names)) {
        const QString dir = versions.filePath(name + QStringLiteral("/bin"));
        // A version folder may hold client tools alone, so initdb itself is looked for before the
        // folder is taken.
        if (QFileInfo(dir + QStringLiteral("/initdb")).isExecutable())
            return dir;
    }
    throw failure(QStringLiteral("no PostgreSQL server tools (initdb) under /usr/lib/postgresql"));
}

int freePort()
{
    // Port 0 lets the system choose. The number is read before the probe is destroyed, which
    // releases the port for the server to bind.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw failure(QStringLiteral("no free port on 127.0.0.1"));
    return probe.serverPort();
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

QString runProcess(QString program, QStringList arguments, const QString &workingDirectory,
                   int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    // A tool that reads its input meets end of file at once instead of waiting until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // False on a timeout and also when the program could not be started, so both reach the
    // exception below.
    const bool finished = process.waitForFinished(timeoutMs);
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return output;
    if (!finished)
        process.kill();
    // One arg() call fills all the places in a single pass, so a "%1" inside the tool's output
    // stays as it is.
    throw failure(QStringLiteral("%1 failed (%2): %3 %4")
                      .arg(QFileInfo(program).fileName(), process.errorString(), output,
                           QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
}

} // namespace

ThrowawayCluster::ThrowawayCluster(int maxConnections)
    : m_dir(QDir::tempPath() + QStringLiteral("/tarvio-load-pg-XXXXXX"))
{
    initialise();
    start(maxConnections);
}

ThrowawayCluster::~ThrowawayCluster()
{
    if (!m_started)
        return;
    // An exception leaving a destructor would end the program. Immediate mode skips the shutdown
    // checkpoint, which only matters for data that is kept.
    try {
        runServerTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_dataDir, QStringLiteral("-m"),
                                                 QStringLiteral("immediate"), QStringLiteral("-w"),
                                                 QStringLiteral("stop")});
    } catch (const std::exception &) {
        // The folder goes anyway; a server left behind dies with its files.
    }
}

// Written by hand to match the options in start(); change both together, or the report names
// settings the server did not run with.
QString ThrowawayCluster::settingsSummary()
{
    return QStringLiteral("fsync=on, synchronous_commit=on, full_page_writes=on");
}

void ThrowawayCluster::initialise()
{
    if (!m_dir.isValid())
        throw failure(QStringLiteral("no temporary directory: ") + m_dir.errorString());
    m_binDir = findBinDir();
    // The server refuses to run as root; then its folder belongs to the postgres user.
    if (runningAsRoot()) {
        const passwd *user = ::getpwnam("postgres");
        if (!user || ::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0)
            throw failure(QStringLiteral("running as root, and %1 cannot be given to a postgres user")
                              .arg(m_dir.path()));
    }
    m_dataDir = m_dir.filePath(QStringLiteral("data"));
    // No password is set up, which is why clientArguments and connectionString carry none.
    // Skipping the sync concerns only the creation of the files; start() turns fsync on for the
    // measured commits.
    runServerTool(QStringLiteral("initdb"),
                  {QStringLiteral("-D"), m_dataDir, QStringLiteral("-A"), QStringLiteral("trust"),
                   QStringLiteral("-U"), QStringLiteral("tarvio"), QStringLiteral("-E"),
                   QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync"),
                   QStringLiteral("--no-instructions")});
}

void ThrowawayCluster::start(int maxConnections)
{
    m_port = freePort();
    // As durable as the SQLite side, whose commits survive a power loss: a cluster that may lose
    // them would compare with a different promise.
    const QString options =
        QStringLiteral("-k \"%1\" -p %2 -c listen_addresses=127.0.0.1 -c max_connections=%3"
                       " -c fsync=on -c synchronous_commit=on -c full_page_writes=on")
            .arg(m_dir.path())
            .arg(m_port)
            .arg(maxConnections);
    // With -w, pg_ctl returns once the server accepts connections or 60 s have passed. That stays
    // below kToolTimeoutMs (120 s), so pg_ctl reports a slow start itself before runProcess would
    // kill it.
    runServerTool(QStringLiteral("pg_ctl"),
                  {QStringLiteral("-D"), m_dataDir, QStringLiteral("-l"),
                   m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                   QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), options,
                   QStringLiteral("start")});
    m_started = true;
}

// As root, initdb becomes "runuser -u postgres -- <bin>/initdb -D ...". The tool's path must enter
// argv before program is overwritten.
QString ThrowawayCluster::runServerTool(const QString &tool, const QStringList &arguments)
{
    QString program = m_binDir + u'/' + tool;
    QStringList argv = arguments;
    if (runningAsRoot()) {
        argv = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program}
               + argv;
        program = QStringLiteral("runuser");
    }
    return runProcess(program, argv, m_dir.path(), kToolTimeoutMs);
}

QString ThrowawayCluster::runClientTool(const QString &tool, const QStringList &arguments)
{
    return runProcess(m_binDir + u'/' + tool, arguments, m_dir.path(), kPgbenchTimeoutMs);
}

QStringList ThrowawayCluster::clientArguments(const QString &database) const
{
    return {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
            QString::number(m_port), QStringLiteral("-U"), QStringLiteral("tarvio"),
            QStringLiteral("-d"), database};
}

void ThrowawayCluster::createDatabase(const QString &name)
{
    // Connects to the postgres database, which initdb creates, as the new one does not exist yet.
    // The name goes in unquoted, so Load1 is created as load1.
    execute(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name);
}

void ThrowawayCluster::execute(const QString &database, const QString &sql)
{
    runClientTool(QStringLiteral("psql"), clientArguments(database)
                                              + QStringList{QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                            QStringLiteral("-q"), QStringLiteral("-c"), sql});
}

// For one row with one column, -At leaves the bare value without header or padding. No row and a
// NULL both come back as an empty string.
QString ThrowawayCluster::scalar(const QString &database, const QString &sql)
{
    return runClientTool(QStringLiteral("psql"),
                         clientArguments(database)
                             + QStringList{QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                           QStringLiteral("-At"), QStringLiteral("-c"), sql})
        .trimmed();
}

QString ThrowawayCluster::connectionString(const QString &database) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=tarvio").arg(m_port).arg(database);
}

ThrowawayCluster::PgbenchResult ThrowawayCluster::pgbench(const QString &database,
                                                          const QString &script, int clients,
                                                          int transactionsPerClient)
{
    // More threads than clients would have nothing to drive: on 8 cores, 4 clients get 4 threads
    // and 64 get 8. The count of at least 1 also covers an unknown number of cores.
    const int threads = std::max(1, std::min(clients, QThread::idealThreadCount()));
    // -n skips the vacuum of pgbench's standard tables, which a custom script need not have. -t
    // counts per client, so 8 clients with 500 each make 4000 transactions.
    const QString output = runClientTool(
        QStringLiteral("pgbench"),
        {QStringLiteral("-n"), QStringLiteral("-M"), QStringLiteral("prepared"), QStringLiteral("-f"),
         script, QStringLiteral("-c"), QString::number(clients), QStringLiteral("-j"),
         QString::number(threads), QStringLiteral("-t"), QString::number(transactionsPerClient),
         QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
         QString::number(m_port), QStringLiteral("-U"), QStringLiteral("tarvio"), database});
    // Picks the throughput that leaves out the time for opening connections.
    static const QRegularExpression tps(QStringLiteral(R"(tps = ([0-9.]+) \(without initial)"));
    static const QRegularExpression latency(QStringLiteral(R"(latency average = ([0-9.]+) ms)"));
    static const QRegularExpression processed(
        QStringLiteral(R"(number of transactions actually processed: (\d+))"));
    const QRegularExpressionMatch tpsMatch = tps.match(output);
    if (!tpsMatch.hasMatch())
        throw failure(QStringLiteral("pgbench printed no throughput: ") + output);
    PgbenchResult result;
    result.transactionsPerSecond = tpsMatch.captured(1).toDouble();
    // Only the throughput is required; a latency or count line that does not match yields 0.
    result.averageLatencyMs = latency.match(output).captured(1).toDouble();
    result.transactions = processed.match(output).captured(1).toLongLong();
    return result;
}

} // namespace tarvio::bench
