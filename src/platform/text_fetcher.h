#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

class QNetworkAccessManager;

namespace tarvio {

// Reads public web pages as text, over HTTPS only, within a time limit for the whole answer and
// a limit on its size. Redirects are followed only to the same host over HTTPS.
class TextFetcher : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int timeLimitMs = 15'000;
        qint64 maxBodyBytes = 4LL * 1024 * 1024;
        int maxRedirects = 5;
    };

    struct Page {
        int status = 0;
        QString body;
        // Where the answer came from, after redirects.
        QUrl url;
    };

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit TextFetcher(QObject *parent = nullptr);
    TextFetcher(Limits limits, QObject *parent = nullptr);

    const Limits &limits() const { return m_limits; }

    // The body is decoded as UTF-8 whatever the answer declares; any status is returned.
    // Throws BackendError: InvalidArgument for an address that is not HTTPS, DeadlineExceeded
    // past the time limit, ResourceExhausted past the size limit, DataLoss for a body that is
    // not UTF-8, Unavailable for network failures and refused redirects, Cancelled when the
    // fetcher is destroyed before the answer is complete.
    QCoro::Task<Page> get(QUrl url, Headers headers);

    static bool isHttps(const QUrl &url);
    // Same scheme (HTTPS), host and port.
    static bool isSameHttpsOrigin(const QUrl &a, const QUrl &b);

private:
    Limits m_limits;
    QNetworkAccessManager *m_network;
};

} // namespace tarvio
