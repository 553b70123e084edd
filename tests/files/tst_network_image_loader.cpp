/*
 * Loads images through `NetworkImageLoader` from two sources: the program's own file storage and a
 * small HTTP server on the loopback interface. The server counts the requests it answers, and that
 * count shows which way an image came. A known 4 by 3 picture is encoded to PNG, served or stored,
 * and recognised again by its size and two pixels. The server and the cache folder last for the
 * whole run, while the store and its loader are rebuilt for each test.
 */
#include "../backend/document_fixture.h"

#include "backend/files.h"
#include "platform/network_image_loader.h"

#include <QBuffer>
#include <QDirIterator>
#include <QHash>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Answers each GET on 127.0.0.1 with a canned response and closes the connection.
class TinyHttpServer : public QObject {
public:
    struct Response {
        QByteArray status = "200 OK";
        QByteArray contentType;
        QByteArray body;
        // By default a response stays out of the HTTP cache, so loading it again has to reach the
        // server.
        QByteArray cacheControl = "no-store";
    };

    // Keyed by the request target with its leading slash, such as `/logo.png`; a target without an
    // entry gets a 404.
    QHash<QByteArray, Response> responses;
    int requestCount = 0;

    TinyHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TinyHttpServer::accept);
    }
    // With no port given, the system picks a free one. `url()` is therefore only useful after this
    // call and before `close()`.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    void close() { m_server.close(); }
    QString url(const QString &target) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(target);
    }

private:
    void accept()
    {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void serve(QTcpSocket *socket)
    {
        // A request may arrive in pieces. What came so far is kept on the socket itself, so
        // parallel connections do not mix, and the answer waits for the blank line that ends the
        // headers.
        const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        ++requestCount;
        // `GET /logo.png HTTP/1.1` split at the spaces has `/logo.png` at index 1. `value` gives
        // an empty target for a malformed line instead of reading out of range.
        const QByteArray target = request.split(' ').value(1);
        const Response response = responses.value(
            target, Response{"404 Not Found", "text/plain", "non trovato", "no-store"});
        socket->write("HTTP/1.1 " + response.status + "\r\nContent-Type: " + response.contentType
                      + "\r\nContent-Length: " + QByteArray::number(response.body.size())
                      + "\r\nCache-Control: " + response.cacheControl
                      + "\r\nConnection: close\r\n\r\n" + response.body);
        // Closes only after the pending bytes are written, so the response is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};

QImage sampleImage()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The last pixel of the last row differs from the rest, so a flipped or cropped picture is not
    // taken for the sample.
    image.setPixelColor(3, 2, Qt::blue);
    return image;
}

// PNG is lossless, which lets `looksLikeSample` compare exact colours after decoding.
QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The size comes first: a null image fails there and its pixels are never read.
bool looksLikeSample(const QImage &image)
{
    return image.size() == QSize(4, 3) && image.pixelColor(0, 0) == QColor(Qt::red)
           && image.pixelColor(3, 2) == QColor(Qt::blue);
}

// A port on which nothing listens.
quint16 closedPort()
{
    // The local server is destroyed on return, which frees the port the system had just given it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Members are built from top to bottom, each on the one before, and the loader goes first on
// destruction while `files` still exists.
struct LoaderStore {
    QTemporaryDir dir;
    ServerCore core{ServerCore::Options{dir.path(), /*openAccess*/ true}};
    EmbeddedConnector connector{&core};
    Files files{&connector};
    NetworkImageLoader loader{&files};
};

} // namespace

class TestNetworkImageLoader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The disk cache goes into a folder of this run, not the user's.
        QVERIFY(m_cacheHome.isValid());
        // Has to be set before `init` builds the first loader. The check that follows stops the
        // run if the platform does not honour the variable.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                    .startsWith(m_cacheHome.path()));
        m_server.responses.insert("/logo.png", {"200 OK", "image/png", pngBytes(sampleImage()), "no-store"});
        // `max-age=3600` lets the response be reused for an hour without asking the server, which
        // the disk cache test depends on.
        m_server.responses.insert("/cached.png", {"200 OK", "image/png", pngBytes(sampleImage()),
                                                  "max-age=3600"});
        // Declared as PNG but holding plain text, so the failure has to come from the content and
        // not from the header.
        m_server.responses.insert("/testo.png", {"200 OK", "image/png", "non sono un'immagine", "no-store"});
        QVERIFY(m_server.listen());
    }

    void init()
    {
        m_store = std::make_unique<LoaderStore>();
        m_server.requestCount = 0;
    }
    void cleanup() { m_store.reset(); }

    void ownAddressLoadsThroughFileStorage()
    {
        const QString url = await(m_store->files.put(QStringLiteral("companies/A/logo/logo.png"),
                                                     pngBytes(sampleImage()),
                                                     QStringLiteral("image/png")));
        QVERIFY(looksLikeSample(await(m_store->loader.load(url))));
        // No request reached the server, so the image came from file storage.
        QCOMPARE(m_server.requestCount, 0);
    }

    void webAddressLoadsOverHttp()
    {
        const QString url = m_server.url(QStringLiteral("/logo.png"));
        QVERIFY(looksLikeSample(await(m_store->loader.load(url))));
        QCOMPARE(m_server.requestCount, 1);
    }

    void unusableAddressFails_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<ErrorCode>("expected");
        // The server is already listening when the rows are built, because `initTestCase` runs
        // first. Rows with an accepted kind of address that yields no image expect `Unavailable`;
        // rows with an address the loader does not take expect `InvalidArgument`.
        QTest::newRow("http not found") << m_server.url(QStringLiteral("/manca.png"))
                                        << ErrorCode::Unavailable;
        QTest::newRow("not an image") << m_server.url(QStringLiteral("/testo.png"))
                                      << ErrorCode::Unavailable;
        QTest::newRow("nobody listening")
            << QStringLiteral("http://127.0.0.1:%1/logo.png").arg(closedPort())
            << ErrorCode::Unavailable;
        // The loader reports a missing stored file like any other failed load, not as `NotFound`.
        QTest::newRow("own address never stored")
            << QStringLiteral("tarvio-file:/o/manca.png?token=x") << ErrorCode::Unavailable;
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/logo.png") << ErrorCode::InvalidArgument;
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << ErrorCode::InvalidArgument;
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,AAAA") << ErrorCode::InvalidArgument;
        QTest::newRow("no scheme") << QStringLiteral("logo.png") << ErrorCode::InvalidArgument;
        QTest::newRow("empty") << QString() << ErrorCode::InvalidArgument;
    }
    void unusableAddressFails()
    {
        QFETCH(QString, url);
        QFETCH(ErrorCode, expected);
        expectError(m_store->loader.load(url), expected);
    }

    // Run last: it stops the server.
    void webImageStaysAvailableFromTheDiskCache()
    {
        // Taken while the server still listens, since the port is no longer known after `close()`.
        const QString url = m_server.url(QStringLiteral("/cached.png"));
        QVERIFY(looksLikeSample(await(m_store->loader.load(url))));
        QCOMPARE(m_server.requestCount, 1);
        const QString cacheFolder =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
        QVERIFY2(QDirIterator(cacheFolder, QDir::Files, QDirIterator::Subdirectories).hasNext(),
                 qPrintable(cacheFolder));

        m_server.close();
        // A new loader with the server closed: the picture can no longer be fetched, so it has to
        // come from what the first load left behind.
        NetworkImageLoader another(&m_store->files);
        QVERIFY(looksLikeSample(await(another.load(url))));
        QCOMPARE(m_server.requestCount, 1);
    }

private:
    QTemporaryDir m_cacheHome;
    TinyHttpServer m_server;
    std::unique_ptr<LoaderStore> m_store;
};

// No GUI application is needed, since `QImage` can be filled, encoded and decoded without one.
QTEST_GUILESS_MAIN(TestNetworkImageLoader)
#include "tst_network_image_loader.moc"
