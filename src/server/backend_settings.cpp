/*
 * Builds a BackendSettings from up to four layers, strongest first: environment variable,
 * backend.conf, the server's configuration file and the struct's default. SettingsReader looks
 * keys up and converts them; load() picks a reader method for each setting, and that choice
 * decides whether the server's file is consulted and what becomes of an unusable value.
 * shareAmong() then adapts loaded settings to one of several processes.
 */
#include "server/backend_settings.h"

#include <QDir>
#include <QSettings>

#include <algorithm>
#include <limits>
#include <memory>

namespace tarvio {

namespace {

// A caller waits for the whole lookup; beyond this it has long given up.
constexpr int kLongestGeodataTimeoutMs = 120'000;

class SettingsReader {
public:
    explicit SettingsReader(const QString &file, const QString &serverFile = {})
        : m_file(file, QSettings::IniFormat)
    {
        if (!serverFile.isEmpty())
            m_serverFile = std::make_unique<QSettings>(serverFile, QSettings::IniFormat);
    }

    // A variable that is set wins even when it is empty, so it can blank a value from the file.
    // The server's file is not looked at here.
    QString text(const QString &key, const QString &fallback) const
    {
        const QByteArray variable = environmentName(key);
        if (qEnvironmentVariableIsSet(variable.constData()))
            return qEnvironmentVariable(variable.constData());
        return m_file.value(key, fallback).toString();
    }

    // The same, with the server's own configuration file below backend.conf.
    QString serverText(const QString &key, const QString &fallback) const
    {
        // The server file's value becomes the fallback for text(), which puts it below the
        // environment and backend.conf but above the default.
        const QString fromServer = m_serverFile ? m_serverFile->value(key, fallback).toString() : fallback;
        return text(key, fromServer);
    }

    qint64 number(const QString &key, qint64 fallback) const
    {
        bool ok = false;
        const qint64 value = text(key, QString::number(fallback)).toLongLong(&ok);
        return ok ? value : fallback;
    }

    // A count or a length: anything but a positive number that fits leaves the default.
    qint64 serverNumber(const QString &key, qint64 fallback) const
    {
        bool ok = false;
        // Zero and negative numbers pass, since some settings give zero a meaning; positive()
        // filters them out.
        const qint64 value = serverText(key, QString::number(fallback)).trimmed().toLongLong(&ok);
        return ok ? value : fallback;
    }

    int positive(const QString &key, int fallback) const
    {
        const qint64 value = serverNumber(key, fallback);
        // The range is checked while the value is still 64 bits wide: 3000000000 gives the
        // fallback instead of a wrapped int.
        return value > 0 && value <= std::numeric_limits<int>::max() ? int(value) : fallback;
    }

    bool flag(const QString &key, bool fallback) const
    {
        const QString value = text(key, fallback ? QStringLiteral("true") : QStringLiteral("false"));
        // Matching is exact, so "True" or "on" reads as false, even where the default is true.
        return value == u"true" || value == u"1" || value == u"yes";
    }

private:
    static QByteArray environmentName(const QString &key)
    {
        // "accounts/resetLinkBase" becomes TARVIO_ACCOUNTS_RESETLINKBASE: the slash turns into an
        // underscore, but a capital inside a word adds none.
        return "TARVIO_" + key.toUpper().replace(u'/', u'_').toLatin1();
    }

    QSettings m_file;
    std::unique_ptr<QSettings> m_serverFile;
};

QString withoutTrailingSlashes(QString url)
{
    url = url.trimmed();
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

// A service address as configured: the default when none is given, nothing when switched off.
QString serviceUrl(const SettingsReader &reader, const QString &key, const QString &fallback)
{
    // Slashes go before the comparison, so "None/" switches a service off too. An empty value does
    // the same, as the result is empty either way.
    const QString configured = withoutTrailingSlashes(reader.serverText(key, fallback));
    return configured.compare(u"none", Qt::CaseInsensitive) == 0 ? QString() : configured;
}

} // namespace

QString BackendSettings::defaultGeodataUserAgent()
{
    return QStringLiteral("Tarvio/" TARVIO_VERSION " (server)");
}

BackendSettings BackendSettings::load(const QString &dataDirectory, const QString &serverConfigFile)
{
    const SettingsReader reader(QDir(dataDirectory).filePath(QStringLiteral("backend.conf")),
                                serverConfigFile);
    // The struct's own initialisers serve as fallbacks below, so most defaults are changed in the
    // header.
    BackendSettings settings;
    settings.googleIssuer = reader.text(QStringLiteral("google/issuer"), {});
    settings.googleAudience = reader.text(QStringLiteral("google/audience"), {});
    settings.googleKeysFile = reader.text(QStringLiteral("google/keysFile"), {});
    settings.smtpHost = reader.text(QStringLiteral("smtp/host"), {});
    settings.smtpPort = int(reader.number(QStringLiteral("smtp/port"), settings.smtpPort));
    settings.smtpUser = reader.text(QStringLiteral("smtp/user"), {});
    settings.smtpPassword = reader.text(QStringLiteral("smtp/password"), {});
    settings.smtpStartTls = reader.flag(QStringLiteral("smtp/startTls"), settings.smtpStartTls);
    settings.mailFrom = reader.text(QStringLiteral("mail/from"), settings.mailFrom);
    settings.resetLinkBase = reader.text(QStringLiteral("accounts/resetLinkBase"), settings.resetLinkBase);
    settings.filesBaseUrl = reader.text(QStringLiteral("files/baseUrl"), settings.filesBaseUrl);
    // Negative costs are raised to 0, which PasswordHasher reads as libsodium's interactive
    // preset.
    settings.passwordOpsLimit = quint64(std::max<qint64>(0, reader.serverNumber(QStringLiteral("accounts/passwordOpsLimit"), 0)));
    settings.passwordMemLimit = quint64(std::max<qint64>(0, reader.serverNumber(QStringLiteral("accounts/passwordMemLimit"), 0)));
    settings.passwordHashingThreads = reader.positive(QStringLiteral("accounts/passwordHashingThreads"),
                                                      settings.passwordHashingThreads);
    settings.passwordHashingQueue = reader.positive(QStringLiteral("accounts/passwordHashingQueue"),
                                                    settings.passwordHashingQueue);
    settings.signInAttemptsPerAddress = reader.positive(QStringLiteral("accounts/signInAttemptsPerAddress"),
                                                        settings.signInAttemptsPerAddress);
    settings.signInWindowSeconds = reader.positive(QStringLiteral("accounts/signInWindowSeconds"),
                                                   settings.signInWindowSeconds);
    settings.refreshTokenLifetimeDays = reader.positive(QStringLiteral("accounts/refreshTokenLifetimeDays"),
                                                        settings.refreshTokenLifetimeDays);
    settings.inviteLinkBase = reader.text(QStringLiteral("invites/linkBase"), settings.inviteLinkBase);
    settings.inviteValidDays = reader.positive(QStringLiteral("invites/validDays"), settings.inviteValidDays);
    settings.groupInviteValidDays = reader.positive(QStringLiteral("invites/groupValidDays"),
                                                    settings.groupInviteValidDays);
    settings.groupInviteMaxUses = reader.positive(QStringLiteral("invites/groupMaxUses"), settings.groupInviteMaxUses);
    settings.invitesPerCompanyPerHour = reader.positive(QStringLiteral("invites/perCompanyPerHour"),
                                                        settings.invitesPerCompanyPerHour);
    settings.geocoderUrl = serviceUrl(reader, QStringLiteral("geodata/geocoderUrl"), settings.geocoderUrl);
    settings.overpassUrl = serviceUrl(reader, QStringLiteral("geodata/overpassUrl"), settings.overpassUrl);
    // Zero is a valid pace, so a negative or unreadable value leaves the default, and 300000 is
    // cut to 120000.
    const qint64 intervalMs = reader.serverNumber(QStringLiteral("geodata/geocoderIntervalMs"),
                                                  settings.geocoderIntervalMs);
    if (intervalMs >= 0)
        settings.geocoderIntervalMs = int(std::min<qint64>(intervalMs, kLongestGeodataTimeoutMs));
    const qint64 overpassIntervalMs = reader.serverNumber(QStringLiteral("geodata/overpassIntervalMs"),
                                                          settings.overpassIntervalMs);
    if (overpassIntervalMs >= 0)
        settings.overpassIntervalMs = int(std::min<qint64>(overpassIntervalMs, kLongestGeodataTimeoutMs));
    bool timeoutIsNumber = false;
    // Here zero is refused as well: a missing, unreadable or non-positive timeout keeps the
    // default, and longer ones are cut to the limit.
    const int timeoutMs = reader.serverText(QStringLiteral("geodata/timeoutMs"), {}).trimmed().toInt(&timeoutIsNumber);
    if (timeoutIsNumber && timeoutMs > 0)
        settings.geodataTimeoutMs = std::min(timeoutMs, kLongestGeodataTimeoutMs);
    // A blank value counts as unset, so configuration cannot empty the user agent.
    const QString userAgent = reader.serverText(QStringLiteral("geodata/userAgent"), {}).trimmed();
    if (!userAgent.isEmpty())
        settings.geodataUserAgent = userAgent;
    return settings;
}

// Call this once on loaded settings: a second call would scale the values again. With 4 processes,
// an interval of 1000 ms becomes 4000 ms in each, which together still averages one request per
// 1000 ms.
void BackendSettings::shareAmong(int processes)
{
    if (processes <= 1)
        return;
    // The product is formed in 64 bits and capped, as 120000 ms times 20000 processes would not
    // fit an int.
    geocoderIntervalMs = int(std::min<qint64>(qint64(geocoderIntervalMs) * processes, std::numeric_limits<int>::max()));
    overpassIntervalMs = int(std::min<qint64>(qint64(overpassIntervalMs) * processes, std::numeric_limits<int>::max()));
    // Rounding up keeps the share above zero: 60 attempts over 8 processes give (60 + 7) / 8 = 8
    // each, so the total may slightly exceed the setting.
    signInAttemptsPerAddress = (signInAttemptsPerAddress + processes - 1) / processes;
}

} // namespace tarvio
