#pragma once

#include <QString>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;

namespace tarvio {

class BackendError;
class ServerCore;

// The plain HTTP side of tarvio-server: the WebSocket endpoint ("/"), a health check, file
// downloads and uploads (files are too large for WebSocket messages and download addresses must
// work in any image loader), and the page that a password-reset link opens.
class HttpRoutes {
public:
    // `filesBaseUrl` is the public address of the files, as the backend writes it into download
    // addresses.
    HttpRoutes(ServerCore &core, QString filesBaseUrl);

    // The routes keep a pointer to this object: it must outlive `server`.
    void install(QHttpServer &server);

    // The HTTP status that stands for a backend error.
    static int statusFor(const BackendError &error);

private:
    QHttpServerResponse download(const QHttpServerRequest &request) const;
    QHttpServerResponse upload(const QHttpServerRequest &request) const;
    QHttpServerResponse resetForm(const QHttpServerRequest &request) const;
    QHttpServerResponse resetSubmit(const QHttpServerRequest &request) const;

    ServerCore &m_core;
    QString m_filesBaseUrl;
};

} // namespace tarvio
