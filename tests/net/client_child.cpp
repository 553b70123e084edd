// A program that a test kills while tarvio-server handles its requests.
//
//   client_child URL   connects to tarvio-server at URL (ws://...) without signing in, starts
//                      a listener on the document lotti/d0 and one on the collection "lotti",
//                      prints "listening" once both are answered, then sends one commit of
//                      kBatchSize large documents lotti/d0 ... and prints "sent". It then waits
//                      to be killed.

#include "protocol/wire_codec.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebSocket>
#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

constexpr int kBatchSize = 500;
constexpr qsizetype kTextBytes = 8 * 1024;
// Bounded so that a test that forgets to kill the child does not leave it behind.
constexpr int kLifetimeMs = 60000;

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

QByteArray request(qint64 id, const QString &op, const QVariantMap &args)
{
    return wire::encodeRequest(wire::Request{id, op, QString(), args});
}

QByteArray batchCommit(qint64 id)
{
    const QString text(kTextBytes, u'x');
    QVariantList writes;
    for (int i = 0; i < kBatchSize; ++i)
        writes.append(wire::writeToMap(
            Write::set(u"lotti/d%1"_s.arg(i), {{u"i"_s, qint64(i)}, {u"testo"_s, text}})));
    return request(id, u"commit"_s, {{u"writes"_s, writes}});
}

class Child : public QObject {
public:
    explicit Child(const QUrl &url)
    {
        connect(&m_socket, &QWebSocket::connected, this, &Child::startListening);
        connect(&m_socket, &QWebSocket::binaryMessageReceived, this, &Child::receive);
        connect(&m_socket, &QWebSocket::disconnected, qApp, [] { QCoreApplication::exit(2); });
        m_socket.open(url);
    }

private:
    void startListening()
    {
        QuerySpec lotti;
        lotti.collectionPath = u"lotti"_s;
        m_socket.sendBinaryMessage(request(1, u"listenDocument"_s, {{u"path"_s, u"lotti/d0"_s}}));
        m_socket.sendBinaryMessage(
            request(2, u"listenQuery"_s, {{u"query"_s, wire::queryToMap(lotti)}}));
    }

    void receive(const QByteArray &frame)
    {
        if (wire::isPush(frame) || ++m_replies != 2)
            return;
        say("listening");
        m_socket.sendBinaryMessage(batchCommit(3));
        say("sent");
    }

    QWebSocket m_socket;
    int m_replies = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: client_child URL\n");
        return 1;
    }
    Child child(QUrl(QString::fromLocal8Bit(argv[1])));
    QTimer::singleShot(kLifetimeMs, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
