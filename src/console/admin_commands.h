#pragma once

#include "protocol/write.h"

#include <QCommandLineOption>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QCommandLineParser;
class QIODevice;
class QTextStream;

namespace tarvio {

class ServerCore;
struct AccountInfo;

// Where the console talks to the operator. The streams are injected so that the commands run
// the same in a terminal and inside a test.
struct AdminIo {
    // Passwords are read from here.
    QIODevice *input = nullptr;
    QTextStream *output = nullptr;
    // Error messages and password prompts.
    QTextStream *errors = nullptr;
    // Descriptor of `input` when it is a terminal (prompt without echo); -1 otherwise.
    int terminalFd = -1;
};

// The commands of tarvio-admin: companies, users, claims, device approvals, passwords and the
// demo company, all done on the backend of one data folder with the server's own rights.
class AdminCommands {
public:
    AdminCommands(ServerCore &server, const AdminIo &io);
    // Opens the data folder's backend only once a command needs it, so that help works anywhere.
    AdminCommands(const QString &dataDirectory, const AdminIo &io);
    ~AdminCommands();

    // `arguments` as main() receives them, program name first. Returns the exit code: 0 on
    // success, 1 on error (with the message on the error stream).
    int run(const QStringList &arguments);

private:
    struct Command {
        QString name;
        QString synopsis;
        QString summary;
        QList<QCommandLineOption> options;
        void (AdminCommands::*handler)(const QCommandLineParser &);
    };
    static QList<Command> commands();
    static QCommandLineOption helpOption();
    int runCommand(const Command &command, const QStringList &arguments);
    void printOverview(QTextStream &stream) const;
    void printCommandHelp(const Command &command) const;

    void createCompany(const QCommandLineParser &parser);
    void createUser(const QCommandLineParser &parser);
    void setClaims(const QCommandLineParser &parser);
    void listDeviceRequests(const QCommandLineParser &parser);
    void approveDevice(const QCommandLineParser &parser);
    void resetPassword(const QCommandLineParser &parser);
    void setPassword(const QCommandLineParser &parser);
    void revokeSessions(const QCommandLineParser &parser);
    void createStudio(const QCommandLineParser &parser);
    void loadDemo(const QCommandLineParser &parser);

    struct NewUser;
    // Creates the sign-in account, then commits its users document together with `writes`.
    QString addUser(const NewUser &user, const QString &password, QList<Write> writes);
    struct Password {
        QString value;
        bool generated = false;
    };
    Password passwordFor(const QCommandLineParser &parser, const QString &prompt);
    void reportGenerated(const Password &password, const QString &email);
    AccountInfo requireAccount(const QString &email);
    QString emailOfUser(const QString &uid, const QVariantMap &userDocument);
    ServerCore &server();

    QString m_dataDirectory;
    std::unique_ptr<ServerCore> m_ownServer;
    ServerCore *m_server = nullptr;
    AdminIo m_io;
};

} // namespace tarvio
