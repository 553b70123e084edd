#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>

namespace tarvio::bench {

// A tarvio-server started as its own program, so that its memory is its own and can be read
// from /proc. Configured through a tarvio-server.conf written into `folder`; stopped with
// SIGTERM when this goes.
class ServerProcess {
public:
    struct Memory {
        qint64 peakKb = 0;     // VmHWM
        qint64 residentKb = 0; // VmRSS
        // Pss: each page shared among the processes counted once in all, where the sums above
        // count the program's code and libraries once per process.
        qint64 proportionalKb = 0;
    };

    // An empty `postgresConnection` keeps the documents in the data folder's SQLite file.
    // Throws std::runtime_error when the server does not report that it listens.
    ServerProcess(const QString &executable, const QString &folder, const QString &dataDirectory,
                  const QString &postgresConnection);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    QUrl url() const;
    qint64 pid() const { return m_process.processId(); }
    // Of the server and the further processes it started.
    Memory memory() const;
    // What the server printed on its error channel so far.
    QString log() const;

private:
    QString writeConfig(const QString &folder, const QString &dataDirectory,
                        const QString &postgresConnection) const;
    void waitUntilListening();

    QProcess m_process;
    QString m_logFile;
    quint16 m_port = 0;
};

} // namespace tarvio::bench
