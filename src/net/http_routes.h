#pragma once

#include "protocol/caller.h"
#include "server_config.h"

#include <QJsonObject>
#include <QString>
#include <optional>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;

namespace tarvio {

class BackendError;
class ServerCore;
struct RequestHead;
struct Refusal;

// The plain HTTP side of tarvio-server: the WebSocket endpoint ("/"), a health check, file
// downloads and uploads (files are too large for WebSocket messages and download addresses must
// work in any image loader), and the page that a password-reset link opens.
class HttpRoutes {
public:
    // `filesBaseUrl` is the public address of the files, as the backend writes it into download
    // addresses.
    HttpRoutes(ServerCore &core, QString filesBaseUrl, const ServerLimits &limits = {});

    // The routes keep a pointer to this object: it must outlive `server`.
    void install(QHttpServer &server);

    // What a request must show in its headers before its body is read: uploads a valid ID
    // token and a size within the file limit, other requests a small body.
    std::optional<Refusal> screen(const RequestHead &head) const;

    // The HTTP status that stands for a backend error.
    static int statusFor(const BackendError &error);
    // The "error" object of a JSON answer.
    static QJsonObject errorObject(const BackendError &error);

private:
    Caller callerForUpload(const QString &token) const;
    QHttpServerResponse download(const QHttpServerRequest &request) const;
    QHttpServerResponse upload(const QHttpServerRequest &request) const;
    QHttpServerResponse resetForm(const QHttpServerRequest &request) const;
    QHttpServerResponse resetSubmit(const QHttpServerRequest &request) const;

    ServerCore &m_core;
    QString m_filesBaseUrl;
    qint64 m_maxFormBytes;
};

} // namespace tarvio
