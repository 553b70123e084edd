/*
 * Runs the server as a child process and measures its memory. The constructor writes an INI file,
 * starts the program with it and blocks until a line on standard output names the port, so an
 * object that got through construction has a port for url() to use. Standard error goes to a file
 * instead, which log() rereads on each call and which a failed start quotes. Memory is read from
 * /proc at the moment of the call, for the whole tree of processes.
 */
#include "server_load_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <stdexcept>

namespace tarvio::bench {

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 30000;

std::runtime_error failure(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

// Takes the first line starting with `key`, which must include the colon: "Pss:" then cannot match
// "Pss_Anon:". The line above gives 123456. A key that is absent counts as 0, so it adds nothing
// to a sum.
qint64 statusKb(const QByteArray &status, const QByteArray &key)
{
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith(key))
            continue;
        // "VmHWM:\t  123456 kB"
        const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
        return parts.value(0).toLongLong();
    }
    return 0;
}

} // namespace

ServerProcess::ServerProcess(const QString &executable, const QString &folder,
                             const QString &dataDirectory, const QString &postgresConnection)
    : m_logFile(QDir(folder).filePath(QStringLiteral("tarvio-server.log")))
{
    const QString config = writeConfig(folder, dataDirectory, postgresConnection);
    m_process.setStandardErrorFile(m_logFile);
    // The redirections and the working directory only take effect if set before start().
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setWorkingDirectory(folder);
    m_process.start(executable, {QStringLiteral("--config"), config});
    if (!m_process.waitForStarted(kStartTimeoutMs))
        throw failure(QStringLiteral("tarvio-server does not start (%1): %2")
                          .arg(executable, m_process.errorString()));
    // If this throws, ~ServerProcess does not run, as construction never finished; the destructor
    // of m_process kills the child instead.
    waitUntilListening();
}

ServerProcess::~ServerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        // Reached when the server has not ended within 30 seconds of SIGTERM. The second wait lets
        // the killed process be collected before m_process is destroyed.
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}

QString ServerProcess::writeConfig(const QString &folder, const QString &dataDirectory,
                                   const QString &postgresConnection) const
{
    const QString file = QDir(folder).filePath(QStringLiteral("tarvio-server.conf"));
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QStringLiteral("server/address"), QStringLiteral("127.0.0.1"));
    // No port is fixed here; the one actually in use is read back by waitUntilListening().
    settings.setValue(QStringLiteral("server/port"), 0);
    settings.setValue(QStringLiteral("server/dataDirectory"), dataDirectory);
    const bool postgres = !postgresConnection.isEmpty();
    settings.setValue(QStringLiteral("engine/kind"),
                      postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite"));
    if (postgres)
        settings.setValue(QStringLiteral("engine/connection"), postgresConnection);
    // Forces the write now, so that status() can report a file that could not be written.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw failure(QStringLiteral("cannot write %1").arg(file));
    return file;
}

void ServerProcess::waitUntilListening()
{
    static const QRegularExpression listening(QStringLiteral(R"(^In ascolto su [^:]+:(\d+)$)"));
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Lines already buffered are taken first, since waiting would block for new output. The
        // wait also fails when the process ends, so a server that exits early is reported at once
        // and not after the full 30 seconds.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch match = listening.match(line);
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                return;
            }
        }
    }
    throw failure(QStringLiteral("tarvio-server did not start listening: ") + log());
}

QUrl ServerProcess::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_port));
}

ServerProcess::Memory ServerProcess::memory() const
{
    // A server that uses every core runs further processes of its own: their memory counts too.
    Memory sum;
    // A worklist of process ids, started with the server and extended with the children of each
    // process visited. Without a running server pid() is 0, no status file opens and the sums stay
    // zero.
    QList<qint64> processes{pid()};
    while (!processes.isEmpty()) {
        const qint64 process = processes.takeFirst();
        QFile status(QStringLiteral("/proc/%1/status").arg(process));
        // A process may end between being listed and being read; it is then left out.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = status.readAll();
        sum.peakKb += statusKb(text, "VmHWM:");
        sum.residentKb += statusKb(text, "VmRSS:");
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(process));
        if (rollup.open(QIODevice::ReadOnly))
            sum.proportionalKb += statusKb(rollup.readAll(), "Pss:");
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray &child : children.readAll().simplified().split(' ')) {
                // An empty children file still splits into one empty entry, which must not be
                // queued as process 0.
                if (!child.isEmpty())
                    processes << child.toLongLong();
            }
        }
    }
    return sum;
}

QString ServerProcess::log() const
{
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace tarvio::bench
