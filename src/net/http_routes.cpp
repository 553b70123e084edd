/*
 * Answers the plain HTTP requests of the server: stored files, the password reset page, a health
 * check and the address where WebSocket connections begin. A request is judged twice: screen()
 * sees only its headers and may refuse it, and once the body has been read the route bound in
 * install() hands it to a private handler. The handlers keep nothing between requests; they turn
 * the request into arguments for the core and its answer into JSON, a file or an HTML page.
 * Backend errors arrive as exceptions and are caught in each handler that calls the core, as a
 * JSON error, an error page or a bare 404.
 */
#include "http_routes.h"

#include "connection_guard.h"
#include "protocol/backend_error.h"
#include "protocol/file_url.h"
#include "server/accounts/account_service.h"
#include "server/file_store.h"
#include "server/server_core.h"

#include <QHttpServer>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace tarvio {

namespace {

using Status = QHttpServerResponder::StatusCode;

// Shared by screen() and objectPathOf(), and spelled out again in the routes of install(): all of
// them must change together.
const QString kFilesPrefix = QStringLiteral("/files/o/");

QHttpServerResponse jsonError(const BackendError &error)
{
    // The body has the shape {"error":{"code":…,"message":…,"reason":…}}, and the HTTP status is
    // derived from the same error, so the two agree.
    return QHttpServerResponse(QJsonObject{{QStringLiteral("error"), HttpRoutes::errorObject(error)}},
                               Status(HttpRoutes::statusFor(error)));
}

// The object path as the client encoded it; %2F and '/' both separate segments.
QString objectPathOf(const QHttpServerRequest &request)
{
    // The path is taken still encoded so that it is decoded exactly once, below:
    // "/files/o/a%2Fb.jpg" gives "a/b.jpg", while "%252F" gives a literal "%2F" and no separator.
    const QString encoded = request.url().path(QUrl::FullyEncoded);
    if (!encoded.startsWith(kFilesPrefix))
        return {};
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.mid(kFilesPrefix.size()).toUtf8()));
}

bool isWebSocketUpgrade(const QHttpServerRequest &request)
{
    const QByteArray upgrade = request.value(QByteArrayLiteral("Upgrade"));
    return upgrade.compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0;
}

// Gives the token after the scheme, or an empty string when the header is missing or has another
// form. A bare "Bearer " loses its blank to the first trim, fails the prefix test and so counts as
// no token; callerForUpload() turns the empty result into an error.
QString bearerToken(const QByteArray &authorization)
{
    const QByteArray header = authorization.trimmed();
    const QByteArray scheme = QByteArrayLiteral("Bearer ");
    if (!header.startsWith(scheme))
        return {};
    return QString::fromLatin1(header.mid(scheme.size()).trimmed());
}

// Bodies of HTML forms encode spaces as '+', which QUrlQuery leaves alone.
QUrlQuery formFields(const QByteArray &body)
{
    QByteArray query = body;
    // Must come before any percent-decoding, while a typed plus is still "%2B" and cannot be
    // mistaken for a space: "a+b%2Bc" becomes "a%20b%2Bc" and is read as "a b+c".
    query.replace('+', QByteArrayLiteral("%20"));
    return QUrlQuery(QString::fromUtf8(query));
}

QString formValue(const QUrlQuery &fields, const QString &key)
{
    // Full decoding matters for passwords: the default mode would leave "%25" as it is, so "a%b"
    // would arrive as "a%25b". A missing key gives an empty string, a repeated one its first
    // value.
    return fields.queryItemValue(key, QUrl::FullyDecoded);
}

// Wraps a fragment in the common page. The title is escaped here, but bodyHtml goes in as it is,
// so callers must escape whatever they put into it.
QHttpServerResponse page(const QString &title, const QString &bodyHtml, Status status = Status::Ok)
{
    const QString html =
        u"<!DOCTYPE html>\n<html lang=\"it\"><head><meta charset=\"utf-8\">"
        u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        u"<title>" % title.toHtmlEscaped() % u" - Tarvio</title>"
        u"<style>body{font-family:sans-serif;max-width:28em;margin:3em auto;padding:0 1em}"
        u"label{display:block;margin-top:1em}input{width:100%;padding:.4em;box-sizing:border-box}"
        u"button{margin-top:1.5em;padding:.5em 1.5em}</style></head><body><h1>"
        % title.toHtmlEscaped() % u"</h1>" % bodyHtml % u"</body></html>\n";
    QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8(), status);
    // The reset code is in the address: no referrer, no framing, no scripts.
    response.addHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    response.addHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    // The inline style element needs 'unsafe-inline'. form-action has to be named because
    // default-src does not cover it; 'self' lets the reset form post back to this server.
    response.addHeader(
        QByteArrayLiteral("Content-Security-Policy"),
        QByteArrayLiteral("default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"));
    return response;
}

// Picks the advice on the error page: a bad link needs a new one, a bad password can be corrected
// by going back.
enum class ResetFailure { BadLink, BadPassword };

QHttpServerResponse resetErrorPage(const QString &message, ResetFailure failure)
{
    const QString hint = failure == ResetFailure::BadLink
                             ? QStringLiteral("Chiedi un nuovo link di reset dall'app Tarvio.")
                             : QStringLiteral("Torna indietro e scegli un'altra password.");
    return page(QStringLiteral("Password non cambiata"),
                u"<p>" % message.toHtmlEscaped() % u"</p><p>" % hint.toHtmlEscaped() % u"</p>",
                Status::BadRequest);
}

} // namespace

HttpRoutes::HttpRoutes(ServerCore &core, QString filesBaseUrl, const ServerLimits &limits)
    : m_core(core), m_filesBaseUrl(std::move(filesBaseUrl)), m_maxFormBytes(limits.maxFormBytes)
{
}

// Returns a refusal, or nullopt to let the body be read. Errors are thrown inside and converted at
// the end, so that a refusal carries the same code, message and reason as an error from the
// routes.
std::optional<Refusal> HttpRoutes::screen(const RequestHead &head) const
{
    const bool upload = head.method == "POST" && head.path.startsWith(kFilesPrefix.toLatin1());
    try {
        if (!upload) {
            // Holds for every request that is not an upload, whatever its method. A length equal
            // to the limit passes; the message rounds down to whole KiB, so a limit of 65536 bytes
            // reads as 64.
            if (head.contentLength > m_maxFormBytes)
                throw BackendError(ErrorCode::ResourceExhausted,
                                   QStringLiteral("Richiesta troppo grande (massimo %1 KiB)")
                                       .arg(m_maxFormBytes / 1024));
            return std::nullopt;
        }
        // Called for its exception alone; the caller it finds is dropped. It runs before the size
        // check, so an oversized upload without a token is answered 401 and not 413.
        callerForUpload(bearerToken(head.header("authorization")));
        if (head.contentLength > FileStore::kMaxFileBytes)
            throw BackendError(ErrorCode::ResourceExhausted,
                               QStringLiteral("Il file supera la dimensione massima di %1 MiB")
                                   .arg(FileStore::kMaxFileBytes / (1024 * 1024)));
    } catch (const BackendError &error) {
        // With no status given, the refusal takes the one that belongs to the error.
        return Refusal::of(error);
    }
    return std::nullopt;
}

// Used by both screen() and upload(), so that the two ask for the same thing. The empty token is
// caught here to give a message about uploading; any other token is left to the core to judge.
Caller HttpRoutes::callerForUpload(const QString &token) const
{
    if (token.isEmpty())
        throw BackendError(ErrorCode::Unauthenticated, QStringLiteral("Accesso richiesto per caricare file"));
    return m_core.callerFor(token);
}

QJsonObject HttpRoutes::errorObject(const BackendError &error)
{
    // The code is sent as the number of the enumerator, so renumbering ErrorCode changes what
    // clients receive.
    return QJsonObject{{QStringLiteral("code"), int(error.code())},
                       {QStringLiteral("message"), error.message()},
                       {QStringLiteral("reason"), error.reason()}};
}

int HttpRoutes::statusFor(const BackendError &error)
{
    switch (error.code()) {
    case ErrorCode::InvalidArgument:
    case ErrorCode::OutOfRange:
        return 400;
    case ErrorCode::Unauthenticated:
        return 401;
    case ErrorCode::PermissionDenied:
        return 403;
    case ErrorCode::NotFound:
        return 404;
    case ErrorCode::AlreadyExists:
    case ErrorCode::Aborted:
    case ErrorCode::FailedPrecondition:
        return 409;
    // The size checks in screen() throw this code, hence "content too large".
    case ErrorCode::ResourceExhausted:
        return 413;
    case ErrorCode::Unimplemented:
        return 501;
    case ErrorCode::Unavailable:
        return 503;
    // Codes without a case of their own are reported as a server error; a new ErrorCode ends here
    // until it is given one.
    default:
        return 500;
    }
}

void HttpRoutes::install(QHttpServer &server)
{
    using Method = QHttpServerRequest::Method;
    // QHttpServer hands an upgrade request to its WebSocket side only after a route took it, and
    // writes whatever that route answers first: the answer to an upgrade must be nothing at all.
    server.route(QStringLiteral("/"), Method::Get,
                 [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                     // Taking the responder makes it possible to return without writing; a route
                     // that returns a response would have it written in every case. A plain GET
                     // gets a 404.
                     if (!isWebSocketUpgrade(request))
                         responder.write(Status::NotFound);
                 });
    // Does not touch the core: "ok" says that the event loop and the HTTP server answer, and
    // nothing about the database.
    server.route(QStringLiteral("/health"), Method::Get, [] {
        return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("ok"));
    });
    // The QUrl argument lets the pattern match across slashes. Its value is ignored, since
    // objectPathOf() reads the path from the request in its encoded form.
    server.route(QStringLiteral("/files/o/<arg>"), Method::Get,
                 [this](const QUrl &, const QHttpServerRequest &request) { return download(request); });
    server.route(QStringLiteral("/files/o/<arg>"), Method::Post,
                 [this](const QUrl &, const QHttpServerRequest &request) { return upload(request); });
    server.route(QStringLiteral("/reset"), Method::Get,
                 [this](const QHttpServerRequest &request) { return resetForm(request); });
    server.route(QStringLiteral("/reset"), Method::Post,
                 [this](const QHttpServerRequest &request) { return resetSubmit(request); });
}

QHttpServerResponse HttpRoutes::download(const QHttpServerRequest &request) const
{
    const QString path = objectPathOf(request);
    const QString token = request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // Rebuilt in the store's own spelling, whatever encoding the client chose.
    const QString url = fileDownloadUrl(m_filesBaseUrl, path, token);
    try {
        auto [bytes, contentType] = m_core.files().download(url);
        QHttpServerResponse response(contentType.toUtf8(), std::move(bytes));
        // Stored files come from users: never run as pages of this server.
        response.addHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
        response.addHeader(QByteArrayLiteral("Content-Security-Policy"), QByteArrayLiteral("sandbox"));
        return response;
    } catch (const BackendError &) {
        // Whatever was wrong, a stranger learns only that there is nothing here.
        return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("File inesistente"),
                                   Status::NotFound);
    }
}

QHttpServerResponse HttpRoutes::upload(const QHttpServerRequest &request) const
{
    try {
        // The token is resolved again because screen() passes nothing on; put() needs the caller
        // it stands for.
        const Caller caller = callerForUpload(bearerToken(request.value(QByteArrayLiteral("Authorization"))));
        const QString contentType = QString::fromLatin1(request.value(QByteArrayLiteral("Content-Type")));
        // A newcomer registering through an invitation names it for the photos of the profile.
        const QString inviteToken = QString::fromUtf8(request.value(QByteArrayLiteral("X-Tarvio-Invite")));
        const StoredFile file =
            m_core.files().put(caller, objectPathOf(request), request.body(), contentType, inviteToken);
        return QHttpServerResponse(QJsonObject{{QStringLiteral("downloadUrl"), file.downloadUrl},
                                               {QStringLiteral("path"), file.path},
                                               {QStringLiteral("contentType"), file.contentType},
                                               {QStringLiteral("size"), file.size}});
    } catch (const BackendError &error) {
        return jsonError(error);
    }
}

QHttpServerResponse HttpRoutes::resetForm(const QHttpServerRequest &request) const
{
    // Only the presence of the code is checked here. It travels on in the hidden field and is
    // judged by resetPassword() when the form is posted, so opening the link does not use it up.
    const QString code = request.query().queryItemValue(QStringLiteral("oobCode"), QUrl::FullyDecoded);
    if (code.isEmpty())
        return resetErrorPage(QStringLiteral("Il link di reset non è valido."), ResetFailure::BadLink);
    // The code comes from the address and lands inside a quoted attribute; toHtmlEscaped() also
    // escapes double quotes, so it cannot end the attribute early.
    return page(QStringLiteral("Nuova password"),
                u"<form method=\"post\" action=\"/reset\">"
                u"<input type=\"hidden\" name=\"oobCode\" value=\"" % code.toHtmlEscaped() % u"\">"
                u"<label for=\"password\">Nuova password</label>"
                u"<input id=\"password\" name=\"password\" type=\"password\" required "
                u"autocomplete=\"new-password\">"
                u"<label for=\"confirm\">Ripeti la password</label>"
                u"<input id=\"confirm\" name=\"confirm\" type=\"password\" required "
                u"autocomplete=\"new-password\">"
                u"<button type=\"submit\">Cambia password</button></form>");
}

// Compares the two passwords before calling the core, so a mistyped confirmation leaves the reset
// code untouched and the user can go back and try again.
QHttpServerResponse HttpRoutes::resetSubmit(const QHttpServerRequest &request) const
{
    const QUrlQuery fields = formFields(request.body());
    const QString password = formValue(fields, QStringLiteral("password"));
    // The confirmation is the form's; a client posting only the password is not held to it.
    if (fields.hasQueryItem(QStringLiteral("confirm"))
        && formValue(fields, QStringLiteral("confirm")) != password)
        return resetErrorPage(QStringLiteral("Le due password non coincidono."), ResetFailure::BadPassword);
    try {
        m_core.accounts().resetPassword(formValue(fields, QStringLiteral("oobCode")), password);
    } catch (const BackendError &error) {
        // This exact reason selects the advice to ask for a new link; every other error from
        // resetPassword() gets the advice to choose another password. The text must match the one
        // the account service sets.
        const bool badLink = error.reason() == u"auth/invalid-reset-link";
        return resetErrorPage(error.message(), badLink ? ResetFailure::BadLink : ResetFailure::BadPassword);
    }
    return page(QStringLiteral("Password cambiata"),
                QStringLiteral("<p>La nuova password è attiva: ora puoi accedere a Tarvio.</p>"));
}

} // namespace tarvio
