/*
 * Reads the server's settings from environment variables and an INI file, checks them and derives
 * further values from them. load() parses settings one by one and throws InvalidArgument for a
 * value it cannot read; whether they fit together is left to validate(), which throws
 * FailedPrecondition. The process count and sharesPort then decide how connection limits are
 * divided and how many sharing processes the core is told of. publishUrlToBackend() hands the
 * public URL on through this process's own environment, and may only fill in the reset page if
 * nobody configured one.
 */
#include "server_config.h"

#include "protocol/backend_error.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>

namespace tarvio {

using namespace Qt::Literals::StringLiterals;

namespace {

// Both texts go into one arg() call, so a %1 or %2 inside a configured value is not replaced in
// its turn.
[[noreturn]] void throwBadValue(const QString &key, const QString &why)
{
    throw BackendError(ErrorCode::InvalidArgument,
                       QStringLiteral("Configurazione non valida: %1 %2").arg(key, why));
}

// Values from the environment win over the file, so that a service manager can change one
// setting without editing it.
class ConfigReader {
public:
    // An empty name is allowed: m_file stays null, settings come from the environment or the
    // defaults, and relative paths count from the current directory.
    explicit ConfigReader(const QString &file)
    {
        if (file.isEmpty())
            return;
        // QSettings treats a missing file as an empty one and reports no error, so a mistyped name
        // has to be caught here.
        if (!QFileInfo(file).isFile())
            throw BackendError(ErrorCode::InvalidArgument,
                               QStringLiteral("File di configurazione inesistente: %1").arg(file));
        m_file = std::make_unique<QSettings>(file, QSettings::IniFormat);
        if (m_file->status() != QSettings::NoError)
            throw BackendError(ErrorCode::InvalidArgument,
                               QStringLiteral("File di configurazione illeggibile: %1").arg(file));
        m_baseDirectory = QFileInfo(file).absolutePath();
    }

    QString text(const QString &key, const QString &fallback = {}) const
    {
        const QByteArray variable = environmentName(key);
        // A variable that is set but empty still counts, and hides both the file's value and the
        // fallback.
        if (qEnvironmentVariableIsSet(variable.constData()))
            return qEnvironmentVariable(variable.constData());
        return m_file ? m_file->value(key, fallback).toString() : fallback;
    }

    // Relative paths count from the configuration file's folder, not from wherever the service
    // happened to be started.
    QString path(const QString &key) const
    {
        const QString value = text(key);
        // An empty value must stay empty: absoluteFilePath() would turn it into the folder itself,
        // and validate() would take a missing data directory or certificate for a configured one.
        return value.isEmpty() ? value : QDir(m_baseDirectory).absoluteFilePath(value);
    }

    bool flag(const QString &key) const
    {
        const QString value = text(key, QStringLiteral("false")).trimmed().toLower();
        if (value == u"true" || value == u"1" || value == u"yes")
            return true;
        if (value == u"false" || value == u"0" || value == u"no")
            return false;
        // Any other word, an empty value included, is refused rather than read as false.
        throwBadValue(key, QStringLiteral("deve valere true o false"));
    }

private:
    static QByteArray environmentName(const QString &key)
    {
        // For example, limits/maxFormBytes is read from TARVIO_LIMITS_MAXFORMBYTES. Case is lost
        // here, so two keys must differ in more than that.
        return "TARVIO_" + key.toUpper().replace(u'/', u'_').toLatin1();
    }

    std::unique_ptr<QSettings> m_file;
    QString m_baseDirectory = QDir::currentPath();
};

// More processes than this only share out the same cores and database.
constexpr qint64 kMaxProcesses = 256;

// One process, on either engine. The processes' writes take turns under one write lock that
// includes the flush, so each added process splits the waiting writes into smaller groups: on
// PostgreSQL eight processes wrote half of what one did, with twice the listener delay and four
// times the memory; SQLite's file takes one writer at a time and is polled for the others'
// commits. One process already spreads reads, password checks and large answers over its
// threads (figures in docs/engine.md).
int defaultProcesses(ServerConfig::EngineKind)
{
    return 1;
}

// Blank text gives the fallback unchecked. Zero, negative numbers and text that is no whole number
// throw.
qint64 parseCount(const QString &key, const QString &text, qint64 fallback)
{
    if (text.trimmed().isEmpty())
        return fallback;
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value <= 0)
        throwBadValue(key, QStringLiteral("deve essere un numero intero positivo, non %1").arg(text));
    return value;
}

ServerLimits readLimits(const ConfigReader &reader)
{
    ServerLimits limits;
    // `value` is both the default and the target, so a setting that is absent leaves the limit as
    // ServerLimits initialises it.
    const auto count = [&reader](const char *key, auto &value) {
        const QString name = u"limits/"_s + QLatin1StringView(key);
        const qint64 read = parseCount(name, reader.text(name), value);
        // Compared before the cast, against the limit's own type: 3000000000 fits in qint64 but
        // would not survive in a 32-bit int.
        if (read > std::numeric_limits<std::remove_reference_t<decltype(value)>>::max())
            throwBadValue(name, QStringLiteral("è troppo grande: %1").arg(read));
        value = std::remove_reference_t<decltype(value)>(read);
    };
    count("maxConnections", limits.maxConnections);
    count("maxConnectionsPerAddress", limits.maxConnectionsPerAddress);
    count("headerTimeoutMs", limits.headerTimeoutMs);
    count("maxHeaderBytes", limits.maxHeaderBytes);
    count("idleTimeoutMs", limits.idleTimeoutMs);
    count("maxFormBytes", limits.maxFormBytes);
    count("maxWaitingRequests", limits.maxWaitingRequests);
    count("maxWaitingBytes", limits.maxWaitingBytes);
    count("maxListenersPerConnection", limits.maxListenersPerConnection);
    return limits;
}

QHostAddress parseAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The one name accepted, and it means the IPv4 loopback. QHostAddress parses numeric addresses
    // and looks no name up, so other host names are refused.
    if (trimmed == u"localhost")
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    if (!address.setAddress(trimmed))
        throwBadValue(QStringLiteral("server/address"),
                      QStringLiteral("non è un indirizzo IP: %1").arg(text));
    return address;
}

quint16 parsePort(const QString &text)
{
    bool ok = false;
    // Parsed wider than a port, so that 65536 is refused and not cut down to 0. Port 0 itself
    // passes and lets the system choose.
    const uint port = text.trimmed().toUInt(&ok);
    if (!ok || port > 65535)
        throwBadValue(QStringLiteral("server/port"), QStringLiteral("non è una porta: %1").arg(text));
    return quint16(port);
}

ServerConfig::EngineKind parseEngineKind(const QString &text)
{
    const QString kind = text.trimmed().toLower();
    if (kind == u"sqlite")
        return ServerConfig::EngineKind::Sqlite;
    if (kind == u"postgresql")
        return ServerConfig::EngineKind::Postgresql;
    throwBadValue(QStringLiteral("engine/kind"),
                  QStringLiteral("deve essere sqlite o postgresql, non %1").arg(text));
}

QString parsePublicUrl(const QString &text)
{
    QString trimmed = text.trimmed();
    // Callers append /files or /reset, so a base ending in /app// is cut to /app and yields
    // /app/files. Text made of slashes alone ends up empty and counts as not set.
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    // A query or fragment is refused because the path appended later would become part of it.
    if (!url.isValid() || !web || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        throwBadValue(QStringLiteral("server/publicUrl"),
                      QStringLiteral("deve essere un indirizzo http(s) senza parametri: %1").arg(text));
    return trimmed;
}

QString hostForUrl(const QHostAddress &address)
{
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4)
        return QStringLiteral("127.0.0.1");
    if (address == QHostAddress::AnyIPv6)
        return QStringLiteral("[::1]");
    // The result is pasted into a URL as text, so IPv6 needs its brackets, or its colons would run
    // into the one before the port.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return u'[' + address.toString() + u']';
    return address.toString();
}

// Read once, before this process sets the variable itself.
bool resetLinkBaseInEnvironment()
{
    // The static keeps the answer of the first call. Asking again after publishUrlToBackend() has
    // set the variable would mistake its own value for a configured one.
    static const bool set = qEnvironmentVariableIsSet("TARVIO_ACCOUNTS_RESETLINKBASE");
    return set;
}

} // namespace

ServerConfig ServerConfig::load(const QString &file)
{
    const ConfigReader reader(file);
    ServerConfig config;
    config.address = parseAddress(reader.text(QStringLiteral("server/address"), config.address.toString()));
    config.port = parsePort(reader.text(QStringLiteral("server/port"), QString::number(config.port)));
    config.dataDirectory = reader.path(QStringLiteral("server/dataDirectory"));
    config.engineKind = parseEngineKind(reader.text(QStringLiteral("engine/kind"), QStringLiteral("sqlite")));
    config.engineConnection = reader.text(QStringLiteral("engine/connection"));
    config.tlsCertificate = reader.path(QStringLiteral("tls/certificate"));
    config.tlsPrivateKey = reader.path(QStringLiteral("tls/privateKey"));
    config.allowPlainRemote = reader.flag(QStringLiteral("server/allowPlainRemote"));
    config.publicUrl = parsePublicUrl(reader.text(QStringLiteral("server/publicUrl")));
    config.limits = readLimits(reader);
    const QString processes = reader.text(QStringLiteral("server/processes")).trimmed();
    // Blank and 0 both ask for the default. Larger counts are lowered without an error, so 1000
    // becomes 256, and this happens before the cast to int, which a huge number would overflow.
    if (!processes.isEmpty() && processes != u"0")
        config.processes = int(std::min<qint64>(parseCount(QStringLiteral("server/processes"), processes, 0), kMaxProcesses));
    else
        config.processes = defaultProcesses(config.engineKind);
    // Made absolute, so that the path still names the same file if the current directory changes.
    if (!file.isEmpty())
        config.configFile = QFileInfo(file).absoluteFilePath();
    return config;
}

void ServerConfig::validate() const
{
    const auto refuse = [](const QString &why) {
        throw BackendError(ErrorCode::FailedPrecondition, why);
    };
    if (dataDirectory.isEmpty())
        refuse(QStringLiteral("Manca la cartella dei dati (server/dataDirectory)."));
    if (engineKind == EngineKind::Postgresql && engineConnection.isEmpty())
        refuse(QStringLiteral("Con engine/kind=postgresql serve engine/connection."));
    // The two tests differ exactly when one of the pair is given without the other.
    if (tlsCertificate.isEmpty() != tlsPrivateKey.isEmpty())
        refuse(QStringLiteral("Per TLS servono sia tls/certificate sia tls/privateKey."));
    // Without TLS the server listens on loopback, or elsewhere if the configuration expressly
    // allows it. The wildcard addresses are not loopback, so they need that permission too.
    if (!usesTls() && !address.isLoopback() && !allowPlainRemote)
        refuse(QStringLiteral("Il server non ascolta senza TLS su %1, un indirizzo raggiungibile "
                              "da altri computer: password e token viaggerebbero in chiaro. "
                              "Configura tls/certificate e tls/privateKey, oppure imposta "
                              "server/allowPlainRemote=true se la rete è protetta in altro modo.")
                   .arg(address.toString()));
}

// A process that shares its port is already one of several and counts as one. How many there are
// stays in `processes`, which limitsPerProcess() and coreOptions() read directly in that case. A
// count below 1 is raised to 1.
int ServerConfig::effectiveProcesses() const
{
    if (sharesPort)
        return 1;
    return std::max(1, processes);
}

ServerLimits ServerConfig::limitsPerProcess() const
{
    ServerLimits share = limits;
    const int count = sharesPort ? std::max(1, processes) : effectiveProcesses();
    // Rounded up, so that a positive limit never becomes 0: 10 connections over 256 processes
    // still give 1 each. The sum may exceed the limit a little, as 1000 over 3 gives 334 each,
    // 1002 in all. The other limits are passed on undivided.
    share.maxConnections = (limits.maxConnections + count - 1) / count;
    share.maxConnectionsPerAddress = (limits.maxConnectionsPerAddress + count - 1) / count;
    return share;
}

// A configured URL is returned as it stands. Otherwise the port comes from the caller, since the
// configured one may be 0 and the real one is known once the socket listens.
QString ServerConfig::effectivePublicUrl(quint16 listeningPort) const
{
    if (!publicUrl.isEmpty())
        return publicUrl;
    const QString scheme = usesTls() ? QStringLiteral("https") : QStringLiteral("http");
    return scheme + QStringLiteral("://") + hostForUrl(address) + u':' + QString::number(listeningPort);
}

ServerCore::Options ServerConfig::coreOptions() const
{
    ServerCore::Options options;
    options.dataDirectory = dataDirectory;
    options.serverConfigFile = configFile;
    // With a shared port effectiveProcesses() would say 1 although others use the same data, so
    // the full count is taken from `processes`.
    options.sharingProcesses = sharesPort ? std::max(1, processes) : effectiveProcesses();
    // With SQLite a configured connection text is ignored and the option keeps its initial value.
    if (engineKind == EngineKind::Postgresql)
        options.postgresConnection = engineConnection;
    return options;
}

void ServerConfig::publishUrlToBackend(const QString &publicUrl) const
{
    // Settled before the variables are set below, because the first call fixes what
    // resetLinkBaseInEnvironment() answers from then on. A reset page named in the environment or
    // in backend.conf is left alone, while the files URL is overwritten on each call.
    const bool resetPageConfigured =
        resetLinkBaseInEnvironment()
        || QSettings(QDir(dataDirectory).filePath(QStringLiteral("backend.conf")), QSettings::IniFormat)
               .contains(QStringLiteral("accounts/resetLinkBase"));
    qputenv("TARVIO_FILES_BASEURL", (publicUrl + QStringLiteral("/files")).toUtf8());
    if (!resetPageConfigured)
        qputenv("TARVIO_ACCOUNTS_RESETLINKBASE", (publicUrl + QStringLiteral("/reset")).toUtf8());
}

} // namespace tarvio
