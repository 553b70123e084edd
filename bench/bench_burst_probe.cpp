// tarvio-server while one connection asks for much: another company's program reads a small
// document every 20 ms and times each answer, first with the server to itself (the baseline),
// then while one program of the first company pipelines reads of a 1 MB document of its own
// (the burst), then while a 1 MB document with 200 listeners is written again and again (the
// fan-out). Prints the probe's p50, p99 and worst wait of each phase and the ratio to the
// baseline; the goal is a p99 below 100 ms. Run a Release build:
//   build-release/bench/bench_burst_probe [--seconds 10] [--depth 64]

#include "server_load_process.h"

#include "protocol/value_codec.h"
#include "protocol/wire_codec.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/server_core.h"

#include <QCborMap>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tarvio;
using namespace tarvio::bench;
using namespace Qt::StringLiterals;

namespace {

constexpr double kGoalP99Ms = 100;
constexpr int kProbeEveryMs = 20;
constexpr int kFanOutListeners = 200;
constexpr int kListenersPerConnection = 20;
constexpr int kQuietMs = 3000;
const QString kPassword = u"sonda-password-1"_s;

struct Tokens {
    QString greedy;
    QString probe;
};

QVariantMap largeDocument(int version)
{
    return {{u"companyId"_s, u"alfa"_s}, {u"version"_s, qint64(version)}, {u"note"_s, QString(1000 * 1000, u'n')}};
}

// Two companies, a member of each, the large document of the first and the small one of the
// second, made with server rights before the server starts.
Tokens seed(const QString &dataDirectory)
{
    ServerCore core(dataDirectory);
    const QString greedy = core.accounts().createAccount(u"avido@alfa.example"_s, kPassword, {}).uid;
    const QString probe = core.accounts().createAccount(u"sonda@beta.example"_s, kPassword, {}).uid;
    core.documents().commit(Caller::server(),
                            {Write::set(u"users/"_s + greedy, {{u"companyId"_s, u"alfa"_s}, {u"role"_s, u"dipendente"_s}}),
                             Write::set(u"users/"_s + probe, {{u"companyId"_s, u"beta"_s}, {u"role"_s, u"dipendente"_s}}),
                             Write::set(u"clients/grande"_s, largeDocument(0)),
                             Write::set(u"clients/piccolo"_s, {{u"companyId"_s, u"beta"_s}, {u"name"_s, u"Bar Sonda"_s}})});
    return {core.accounts().signIn(u"avido@alfa.example"_s, kPassword).idToken,
            core.accounts().signIn(u"sonda@beta.example"_s, kPassword).idToken};
}

QByteArray frameOf(qint64 id, const QString &op, const QString &token, const QVariantMap &args)
{
    QCborMap message;
    message.insert(u"id"_s, id);
    message.insert(u"op"_s, op);
    message.insert(u"token"_s, token);
    message.insert(u"args"_s, valueToCbor(args));
    return message.toCborValue().toCbor();
}

QByteArray getFrame(qint64 id, const QString &token, const QString &path)
{
    return frameOf(id, u"get"_s, token, {{u"path"_s, path}});
}

// One program of the first company on a thread of its own, so that its reading does not share
// the probe's event loop.
class Greedy : public QObject {
public:
    enum class Mode { Reads, FanOut };

    Greedy(QUrl url, QString token, Mode mode, int depth) : m_url(std::move(url)), m_token(std::move(token)), m_mode(mode), m_depth(depth) {}

    void start()
    {
        if (m_mode == Mode::Reads) {
            auto *socket = openSocket();
            connect(socket, &QWebSocket::connected, this, [this, socket] {
                for (int i = 0; i < m_depth; ++i)
                    socket->sendBinaryMessage(getFrame(++m_nextId, m_token, u"clients/grande"_s));
            });
            connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &frame) {
                bytes += frame.size();
                ++answers;
                if (!stop)
                    socket->sendBinaryMessage(getFrame(++m_nextId, m_token, u"clients/grande"_s));
            });
            return;
        }
        for (int c = 0; c < kFanOutListeners / kListenersPerConnection; ++c) {
            auto *socket = openSocket();
            connect(socket, &QWebSocket::connected, this, [this, socket] {
                for (int i = 0; i < kListenersPerConnection; ++i)
                    socket->sendBinaryMessage(frameOf(++m_nextId, u"listenDocument"_s, m_token, {{u"path"_s, u"clients/grande"_s}}));
            });
            connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &frame) {
                bytes += frame.size();
                ++answers;
            });
        }
        auto *writer = openSocket();
        connect(writer, &QWebSocket::connected, this, [this, writer] { write(writer); });
        connect(writer, &QWebSocket::binaryMessageReceived, this, [this, writer](const QByteArray &) {
            if (!stop)
                QTimer::singleShot(200, writer, [this, writer] { write(writer); });
        });
    }

    std::atomic<qint64> answers{0};
    std::atomic<qint64> bytes{0};
    std::atomic<bool> stop{false};

private:
    QWebSocket *openSocket()
    {
        auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        socket->setMaxAllowedIncomingMessageSize(wire::kMaxFrameBytes);
        socket->open(m_url);
        return socket;
    }

    void write(QWebSocket *writer)
    {
        const QVariantMap set = wire::writeToMap(Write::set(u"clients/grande"_s, largeDocument(++m_version)));
        writer->sendBinaryMessage(frameOf(++m_nextId, u"commit"_s, m_token, {{u"writes"_s, QVariantList{set}}}));
    }

    QUrl m_url;
    QString m_token;
    Mode m_mode;
    int m_depth;
    qint64 m_nextId = 0;
    int m_version = 0;
};

struct Waits {
    std::vector<double> ms;

    double at(double quantile) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(quantile * double(sorted.size())))];
    }
};

// The other company's program: one small read every 20 ms, each timed from its sending to its
// answer, for `seconds`.
Waits probe(QWebSocket &socket, const QString &token, int seconds)
{
    Waits waits;
    QElapsedTimer sent;
    qint64 id = 0;
    bool waiting = false;
    QTimer tick;
    tick.setInterval(kProbeEveryMs);
    const auto connection = QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket, [&](const QByteArray &) {
        waits.ms.push_back(double(sent.nsecsElapsed()) / 1e6);
        waiting = false;
    });
    QObject::connect(&tick, &QTimer::timeout, &socket, [&] {
        if (waiting)
            return;
        waiting = true;
        sent.start();
        socket.sendBinaryMessage(getFrame(++id, token, u"clients/piccolo"_s));
    });
    tick.start();
    QElapsedTimer phase;
    phase.start();
    while (phase.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    tick.stop();
    // A last answer still owed is the worst wait of all: it counts as long as it has waited.
    if (waiting)
        waits.ms.push_back(double(sent.nsecsElapsed()) / 1e6);
    QObject::disconnect(connection);
    return waits;
}

void report(const char *phase, const Waits &waits, const Waits &baseline)
{
    const double p99 = waits.at(0.99);
    std::printf("%-26s answers %5zu   p50 %8.2f ms   p99 %8.2f ms   worst %8.2f ms   p99 vs baseline %6.2f   %s\n", phase,
                waits.ms.size(), waits.at(0.5), p99, waits.at(1.0), baseline.at(0.99) > 0 ? p99 / baseline.at(0.99) : 0.0,
                p99 < kGoalP99Ms ? "goal met" : "GOAL MISSED");
    std::fflush(stdout);
}

Waits underLoad(const QUrl &url, const Tokens &tokens, QWebSocket &socket, Greedy::Mode mode, int depth, int seconds,
                const char *name)
{
    QThread thread;
    auto *greedy = new Greedy(url, tokens.greedy, mode, depth);
    greedy->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, greedy, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(greedy, [greedy] { greedy->start(); });
    // Until the load is under way.
    QElapsedTimer warmUp;
    warmUp.start();
    while (greedy->answers < 5 && warmUp.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 bytesBefore = greedy->bytes;
    Waits waits = probe(socket, tokens.probe, seconds);
    std::fprintf(stderr, "-- %s: the loading program took %.1f MiB/s\n", name,
                 double(greedy->bytes - bytesBefore) / seconds / (1024 * 1024));
    greedy->stop = true;
    thread.quit();
    thread.wait();
    return waits;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption secondsOption(u"seconds"_s, u"Length of each phase in seconds (10)."_s, u"s"_s, u"10"_s);
    const QCommandLineOption depthOption(u"depth"_s, u"Reads the loading program keeps under way (64)."_s, u"n"_s, u"64"_s);
    const QCommandLineOption serverOption(u"server"_s, u"The tarvio-server to run."_s, u"path"_s,
                                          QStringLiteral(TARVIO_SERVER_EXECUTABLE));
    parser.addOptions({secondsOption, depthOption, serverOption});
    parser.process(app);
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int depth = std::max(1, parser.value(depthOption).toInt());

    qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
    qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
    QTemporaryDir folder;
    const QString dataDirectory = folder.filePath(u"data"_s);
    const Tokens tokens = seed(dataDirectory);
    ServerProcess server(parser.value(serverOption), folder.path(), dataDirectory, {});

    QWebSocket socket;
    socket.open(server.url());
    QElapsedTimer opening;
    opening.start();
    while (socket.state() != QAbstractSocket::ConnectedState && opening.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const Waits baseline = probe(socket, tokens.probe, seconds);
    report("baseline (server alone)", baseline, baseline);
    report("burst of 1 MB reads", underLoad(server.url(), tokens, socket, Greedy::Mode::Reads, depth, seconds, "burst"),
           baseline);
    report("fan-out of 1 MB writes",
           underLoad(server.url(), tokens, socket, Greedy::Mode::FanOut, depth, seconds, "fan-out"), baseline);
    const ServerProcess::Memory loaded = server.memory();
    // What the server still holds once it has been quiet for a while.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < kQuietMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const ServerProcess::Memory memory = server.memory();
    std::printf("server memory: peak %.1f MB, at the end of the load %.1f MB, %d s later %.1f MB\n",
                memory.peakKb / 1024.0, loaded.residentKb / 1024.0, kQuietMs / 1000, memory.residentKb / 1024.0);
    return 0;
}
