/*
 * Turns file operations into calls of the "files" service, packing arguments into a map and taking
 * the one needed value from the reply. The connector is held by a guarded pointer and checked when
 * an operation runs: put and remove fail with Unavailable once it is gone. The address checks then
 * accept no address, so bytes fails with InvalidArgument instead.
 */
#include "files.h"

#include "protocol/backend_error.h"
#include "protocol/file_url.h"

namespace tarvio {

namespace {

const QString kService = QStringLiteral("files");

Connector &connectorOf(const QPointer<Connector> &connector)
{
    // Runs before each callService, as the connector may have been destroyed since this object was
    // made.
    if (!connector)
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Backend non disponibile"));
    return *connector;
}

} // namespace

Files::Files(Connector *connector, QObject *parent) : QObject(parent), m_connector(connector) {}

QCoro::Task<QString> Files::put(QString path, QByteArray bytes, QString contentType, QString inviteToken)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    arguments.insert(QStringLiteral("bytes"), bytes);
    arguments.insert(QStringLiteral("contentType"), contentType);
    // The key is left out, not sent empty, when there is no invitation.
    if (!inviteToken.isEmpty())
        arguments.insert(QStringLiteral("inviteToken"), inviteToken);
    const QVariantMap reply =
        co_await connectorOf(m_connector).callService(kService, QStringLiteral("put"), arguments);
    co_return reply.value(QStringLiteral("downloadUrl")).toString();
}

QCoro::Task<void> Files::remove(QString path)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    co_await connectorOf(m_connector).callService(kService, QStringLiteral("remove"), arguments);
}

QCoro::Task<QByteArray> Files::bytes(QString downloadUrl)
{
    // A foreign address is refused here rather than sent to the backend.
    refFromUrl(downloadUrl);
    QVariantMap arguments;
    arguments.insert(QStringLiteral("url"), downloadUrl);
    const QVariantMap reply = co_await connectorOf(m_connector)
                                  .callService(kService, QStringLiteral("download"), arguments);
    co_return reply.value(QStringLiteral("bytes")).toByteArray();
}

FileRef Files::refFromUrl(const QString &downloadUrl) const
{
    // The base address is asked for on each check, so nothing here can go stale.
    const std::optional<ParsedFileUrl> parsed =
        m_connector ? parseFileDownloadUrl(m_connector->filesBaseUrl(), downloadUrl) : std::nullopt;
    if (!parsed)
        throw BackendError(ErrorCode::InvalidArgument,
                           QStringLiteral("Indirizzo di file non valido: %1").arg(downloadUrl));
    // The path "a/b/c.png" gives the name "c.png"; a path without a slash is its own name.
    return FileRef{parsed->path, parsed->path.section(u'/', -1)};
}

bool Files::isOwnUrl(const QString &url) const
{
    return m_connector && isFileDownloadUrl(m_connector->filesBaseUrl(), url);
}

} // namespace tarvio
