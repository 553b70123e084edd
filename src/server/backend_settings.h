#pragma once

#include <QString>

namespace tarvio {

// Configuration of a backend: read from "backend.conf" (INI) in the data folder, each key
// overridable by an environment variable (TARVIO_ + the key in capitals, '/' as '_', e.g.
// TARVIO_SMTP_HOST). Secrets are never given defaults and never logged.
struct BackendSettings {
    // Sign-in with Google: ID tokens are accepted only from this issuer and for this audience,
    // checked against the issuer's public keys (a JWKS file).
    QString googleIssuer;
    QString googleAudience;
    QString googleKeysFile;

    // Outgoing mail; without a host, messages go to the outbox folder of the data folder.
    QString smtpHost;
    int smtpPort = 587;
    QString smtpUser;
    QString smtpPassword;
    bool smtpStartTls = true;
    QString mailFrom = QStringLiteral("Tarvio <noreply@tarvio.invalid>");

    // Where password-reset links point; "tarvio-reset:" links are opened with tarvio-admin.
    QString resetLinkBase = QStringLiteral("tarvio-reset:");

    // Download addresses of stored files start with this (a server's public address, or the
    // program's own scheme for the embedded backend).
    QString filesBaseUrl = QStringLiteral("tarvio-file:");

    // Cost of password hashing (libsodium Argon2id).
    quint64 passwordOpsLimit = 0; // 0: libsodium's interactive preset
    quint64 passwordMemLimit = 0;
    // Hashes for clients run on this many threads of their own, with at most this many waiting;
    // sign-ins beyond that are refused with "auth/too-many-requests".
    int passwordHashingThreads = 2;
    int passwordHashingQueue = 64;
    // Sign-ins and sign-ups over the network: at most this many from one address in any window
    // of signInWindowSeconds.
    int signInAttemptsPerAddress = 60;
    int signInWindowSeconds = 60;
    // A refresh token left unused for this long no longer gives ID tokens.
    int refreshTokenLifetimeDays = 30;

    // Invitations of employees: the address their links start with (the program's own scheme,
    // or a web page that hands the link on), how many days they stay valid (a group link that
    // many people share for fewer), how many people may join through one group link, and how
    // many invitations a company may make in any hour.
    QString inviteLinkBase = QStringLiteral("tarvio://invite");
    int inviteValidDays = 7;
    int groupInviteValidDays = 2;
    int groupInviteMaxUses = 200;
    int invitesPerCompanyPerHour = 30;

    // Street and address lookups of the server functions: base addresses of an
    // OpenStreetMap-compatible geocoder (Nominatim's /search and /reverse) and query service
    // (Overpass's /api/interpreter). They default to the public OpenStreetMap services; "none"
    // (or an empty value) switches one off, and the functions that need it refuse to run.
    static inline const QString kPublicGeocoderUrl = QStringLiteral("https://nominatim.openstreetmap.org");
    static inline const QString kPublicOverpassUrl = QStringLiteral("https://overpass-api.de");
    QString geocoderUrl = kPublicGeocoderUrl;
    QString overpassUrl = kPublicOverpassUrl;
    int geodataTimeoutMs = 10000;
    // Requests to the geocoder start at least this far apart, one server's whole traffic
    // together: the public instance allows one a second. 0 for a geocoder of one's own.
    int geocoderIntervalMs = 1000;
    // Street lookups of one company start at least this far apart; each company keeps its own
    // pace, as the street service bounds each client by the load it makes. 0: no pace.
    int overpassIntervalMs = 500;
    // Public geodata services want to know which program asks, and which version of it.
    QString geodataUserAgent = defaultGeodataUserAgent();
    static QString defaultGeodataUserAgent();
    // The settings of one of `processes` serving together: paces that many times longer, the
    // sign-in attempts per address shared out (rounded up).
    void shareAmong(int processes);

    // `serverConfigFile` (tarvio-server.conf) may name the geodata services too, as they belong
    // to a server rather than to one data folder; backend.conf and the environment win over it.
    static BackendSettings load(const QString &dataDirectory, const QString &serverConfigFile = {});
};

} // namespace tarvio
