#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <utility>

class QNetworkAccessManager;
class QNetworkRequest;

namespace tarvio {

// Requests to the outside geodata services. Whatever a caller typed only ever reaches the query
// or the form of a request to the configured base address: never its host, port or path. No
// request follows a redirect, outlives its time limit or reads more than the size limit, and
// none blocks the event loop.
class GeodataHttpClient : public QObject {
    Q_OBJECT
public:
    using Parameters = QList<std::pair<QString, QString>>;

    struct Limits {
        int timeoutMs = 10000;
        qint64 maxResponseBytes = 8 * 1024 * 1024;
        QString userAgent;
    };

    explicit GeodataHttpClient(QObject *parent = nullptr);
    ~GeodataHttpClient() override;

    // The base address of a service as configured: http(s) with a host, without query or
    // fragment; std::nullopt for anything else.
    static std::optional<QUrl> serviceBase(const QString &configured);
    // "k=v&k=v" with every key and value percent-encoded.
    static QByteArray encodeParameters(const Parameters &parameters);

    // The body of a 2xx answer. Throws BackendError(Unavailable) "Servizio geodati non
    // raggiungibile: …" naming the kind of failure only.
    QCoro::Task<QByteArray> get(QUrl base, QString path, Parameters query, Limits limits);
    QCoro::Task<QByteArray> postForm(QUrl base, QString path, Parameters form, Limits limits);

private:
    QCoro::Task<QByteArray> send(QNetworkRequest request, QByteArray form, bool isPost, Limits limits);

    QNetworkAccessManager *m_network;
};

} // namespace tarvio
