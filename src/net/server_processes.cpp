/*
 * Starts the further server processes through QProcess and ends them together. The constructor
 * hands port and process count over in the environment; afterwards QProcess signals lead output to
 * readOutput() and an end or failed start to exited(), and both mark the process through settle().
 * The index captured in each connection ties a signal to the same slot of m_processes and
 * m_settled, so neither vector may be reordered or shrunk.
 */
#include "server_processes.h"
#include "net/logging.h"

#include <QProcessEnvironment>

#include <algorithm>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace tarvio {

namespace {

// Applies to each wait on its own: once after terminate() and again after kill().
constexpr int kStopTimeoutMs = 30000;

} // namespace

ServerProcesses::ServerProcesses(const QString &program, const QStringList &arguments, quint16 port, int count,
                                 int total, QObject *parent)
    : QObject(parent)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVIO_SERVER_PORT"), QString::number(port));
    environment.insert(QStringLiteral("TARVIO_SERVER_PROCESSES"), QString::number(total));
    const pid_t first = ::getpid();
    // Sized before the loop because a failed start reaches settle() through exited(), which
    // indexes this vector.
    m_settled.assign(size_t(std::max(0, count)), false);
    for (int index = 0; index < count; ++index) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs in the child between fork and exec, so it may make only async-signal-safe calls;
        // the parent's id is captured by value beforehand.
        process->setChildProcessModifier([first] {
            // Ends with the first process, however that ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Had the first process died before prctl() took effect, no signal would come; a
            // changed parent id reveals that.
            if (::getppid() != first)
                ::_exit(1);
        });
        connect(process.get(), &QProcess::readyReadStandardOutput, this, [this, index] { readOutput(index); });
        connect(process.get(), &QProcess::finished, this, [this, index](int status) { exited(index, status); });
        // QProcess emits no finished() for a program that never started, so that case is passed on
        // here; a crash is left to finished().
        connect(process.get(), &QProcess::errorOccurred, this, [this, index](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                exited(index, -1);
        });
        m_processes.push_back(std::move(process));
        m_processes.back()->start(program, QStringList(arguments) << u"--"_qs + sharedPortOption());
    }
}

ServerProcesses::~ServerProcesses()
{
    // Set first, so that the ends caused here and reported during the waits neither settle nor log
    // anything.
    m_stopping = true;
    for (const std::unique_ptr<QProcess> &process : m_processes)
        process->terminate();
    for (const std::unique_ptr<QProcess> &process : m_processes) {
        if (!process->waitForFinished(kStopTimeoutMs)) {
            process->kill();
            process->waitForFinished(kStopTimeoutMs);
        }
    }
}

QString ServerProcesses::listeningLine(const QString &address, quint16 port)
{
    return QStringLiteral("In ascolto su %1:%2").arg(address).arg(port);
}

bool ServerProcesses::settled() const
{
    return std::all_of(m_settled.cbegin(), m_settled.cend(), [](bool settled) { return settled; });
}

int ServerProcesses::running() const
{
    int count = 0;
    for (const std::unique_ptr<QProcess> &process : m_processes)
        count += process->state() == QProcess::Running ? 1 : 0;
    return count;
}

QList<qint64> ServerProcesses::processIds() const
{
    QList<qint64> ids;
    for (const std::unique_ptr<QProcess> &process : m_processes)
        ids << process->processId();
    return ids;
}

// A process prints one line, once it listens; anything after it is read only to be dropped.
void ServerProcesses::readOutput(int index)
{
    QProcess &process = *m_processes.at(size_t(index));
    while (process.canReadLine()) {
        // This text must stay the beginning of what listeningLine() builds.
        if (process.readLine().startsWith("In ascolto su "))
            settle(index);
    }
    // A line never ends only if the process misbehaves; its bytes must not pile up here.
    if (process.bytesAvailable() > 4096)
        process.readAll();
}

void ServerProcesses::settle(int index)
{
    if (m_settled.at(size_t(index)))
        return;
    // Comparing before and after makes the signal go out once: with two of three flags set,
    // setting the third emits it.
    const bool wasSettled = settled();
    m_settled[size_t(index)] = true;
    if (!wasSettled && settled())
        Q_EMIT allSettled();
}

// The others go on serving: the system hands new connections only to processes that listen.
void ServerProcesses::exited(int index, int status)
{
    if (m_stopping)
        return;
    settle(index);
    // Index 0 is logged as process 2, since the first process counts as 1.
    qCWarning(lcNet).noquote() << QStringLiteral("server process %1 ended (status %2); %3 of %4 go on")
                                      .arg(index + 2)
                                      .arg(status)
                                      .arg(running())
                                      .arg(m_processes.size());
}

} // namespace tarvio
