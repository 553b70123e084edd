#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <vector>

namespace tarvio {

// The further processes of a server that uses every core: copies of this program, started once
// the first one listens, that listen on the same port (the system hands each new connection to
// one of them) and open the same database, where each hears of the others' commits. A
// connection stays with the process that accepted it, so its requests keep their order. They end
// with this object, and on their own should the first process die.
class ServerProcesses : public QObject {
    Q_OBJECT
public:
    // Starts `count` copies of `program` with `arguments`, told to share `port` among
    // `total` processes. What they print on their error channel goes to this one's.
    ServerProcesses(const QString &program, const QStringList &arguments, quint16 port, int count, int total,
                    QObject *parent = nullptr);
    ~ServerProcesses() override;

    // The command-line option that makes a process one of these.
    static QString sharedPortOption() { return QStringLiteral("porta-condivisa"); }
    // What one of them prints once it listens, and the first once all of them do.
    static QString listeningLine(const QString &address, quint16 port);

    int running() const;
    QList<qint64> processIds() const;
    // Whether every process has either said it listens or ended.
    bool settled() const;

Q_SIGNALS:
    // Once, when `settled()` becomes true. Until then the system hands every new connection to
    // the few that listen, whose share of the limits is made for all of them.
    void allSettled();

private:
    void readOutput(int index);
    void exited(int index, int status);
    void settle(int index);

    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::vector<bool> m_settled;
    bool m_stopping = false;
};

} // namespace tarvio
