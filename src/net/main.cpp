// tarvio-server: one backend (data folder) served to many programs over the network.
#include "network_server.h"
#include "server_processes.h"
#include "protocol/backend_error.h"
#include "server/server_core.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTextStream>

#include <csignal>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarvio;

namespace {

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop does the rest.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the server closes its connections and the
// database as on any other way out.
void quitOnStopSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

QString configFile(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    if (parser.isSet(option))
        return parser.value(option);
    const QString beside = QStringLiteral("tarvio-server.conf");
    return QFileInfo::exists(beside) ? beside : QString();
}

int serve(QCoreApplication &app, const QString &file, bool sharesPort)
{
    ServerConfig config = ServerConfig::load(file);
    config.sharesPort = sharesPort;
    // Listening first: with port 0 only the open socket knows the address clients will use. A
    // process sharing the first one's port listens once it can serve, since the system hands
    // connections to every process listening.
    std::unique_ptr<QTcpServer> socket;
    if (!sharesPort)
        socket = NetworkServer::openSocket(config);
    config.publishUrlToBackend(config.effectivePublicUrl(sharesPort ? config.port : socket->serverPort()));
    ServerCore core(config.coreOptions());
    if (sharesPort)
        socket = NetworkServer::openSocket(config);
    NetworkServer server(core, config);
    server.serve(std::move(socket));
    const QString listening = ServerProcesses::listeningLine(server.address(), server.port());
    const auto announce = [&listening] { QTextStream(stdout) << listening << Qt::endl; };
    if (sharesPort) {
        announce();
        return app.exec();
    }
    // The further processes open the database once this one has brought it up to date. This one
    // says it listens only once they all do (or have ended): whoever waits for the line and then
    // connects many programs would otherwise put them all on this process, beyond its share of
    // the limits.
    const int processes = config.effectiveProcesses();
    std::optional<ServerProcesses> others;
    if (processes > 1)
        others.emplace(QCoreApplication::applicationFilePath(), app.arguments().mid(1), server.port(), processes - 1,
                       processes);
    if (!others || others->settled())
        announce();
    else
        QObject::connect(&*others, &ServerProcesses::allSettled, &app, announce);
    const int status = app.exec();
    others.reset();
    QTextStream(stdout) << "Server fermato" << Qt::endl;
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvio-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Server di Tarvio: documenti, accessi, funzioni e file "
                                                    "per i programmi in rete."));
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("File di configurazione (INI); senza, tarvio-server.conf se c'è, poi le "
                       "variabili TARVIO_<SEZIONE>_<CHIAVE>."),
        QStringLiteral("file"));
    parser.addOption(configOption);
    QCommandLineOption sharedPortOption(ServerProcesses::sharedPortOption());
    sharedPortOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(sharedPortOption);
    parser.process(app);

    quitOnStopSignals(app);
    try {
        return serve(app, configFile(parser, configOption), parser.isSet(sharedPortOption));
    } catch (const BackendError &error) {
        QTextStream(stderr) << "tarvio-server: " << error.message() << Qt::endl;
        return 1;
    }
}
