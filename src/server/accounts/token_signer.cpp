/*
 * Makes and checks signed tokens of three dot-separated parts, using one secret key held in m_key.
 * The constructor loads that key from its file, or creates and saves it, so sign() and verify()
 * have it from the start. sign() encodes header and payload and appends an HMAC over the two;
 * verify() recomputes the HMAC over the received text before it parses the claims.
 */
#include "server/accounts/token_signer.h"

#include "protocol/backend_error.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <sodium.h>

namespace tarvio {

namespace {
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr qsizetype kMaxTokenBytes = 16 * 1024;

// Only the one spelling this signer writes: a lenient decoder skips stray characters and ignores
// the unused bits of the last one, so junk around a signature would leave it valid.
std::optional<QByteArray> strictBase64Url(const QByteArray &text)
{
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the result again must give the same text. A 32-byte signature takes 43 characters,
    // the last with two unused bits, so four spellings would otherwise decode alike.
    if (!decoded || decoded.decoded.toBase64(kBase64Url) != text)
        return std::nullopt;
    return std::move(decoded.decoded);
}

QByteArray hmac(const QByteArray &key, const QByteArray &message)
{
    QByteArray mac(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.constData()),
                                size_t(key.size()));
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(message.constData()),
                                  quint64(message.size()));
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(mac.data()));
    return mac;
}

QByteArray createKey(const QString &file)
{
    QByteArray key(crypto_auth_hmacsha256_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw BackendError(ErrorCode::Unavailable, u"Impossibile creare la chiave dei token: " % file);
    // Narrowed before the key is written, so that its bytes do not land in a file others can read.
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    out.write(key.toBase64());
    if (!out.commit())
        throw BackendError(ErrorCode::Unavailable, u"Impossibile salvare la chiave dei token: " % file);
    return key;
}
} // namespace

TokenSigner::TokenSigner(const QString &dataDirectory)
{
    if (sodium_init() < 0)
        throw BackendError(ErrorCode::Internal, QStringLiteral("libsodium non inizializzabile"));
    const QString file = keyFile(dataDirectory);
    // QSaveFile does not create folders, so the key's folder has to exist before createKey runs.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        m_key = QByteArray::fromBase64(in.readAll().trimmed());
        // A key of the wrong length stops the start instead of being replaced, as a new key would
        // make tokens already issued fail.
        if (m_key.size() != crypto_auth_hmacsha256_KEYBYTES)
            throw BackendError(ErrorCode::DataLoss, u"Chiave dei token danneggiata: " % file);
        return;
    }
    m_key = createKey(file);
}

QString TokenSigner::keyFile(const QString &dataDirectory)
{
    return QDir(dataDirectory).filePath(QStringLiteral("keys/token-signing.key"));
}

QString TokenSigner::sign(const QVariantMap &payload) const
{
    const QByteArray header = QJsonDocument(QJsonObject{{QStringLiteral("alg"), QStringLiteral("HS256")},
                                                           {QStringLiteral("typ"), QStringLiteral("JWT")}})
                                  .toJson(QJsonDocument::Compact)
                                  .toBase64(kBase64Url);
    const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(payload))
                                .toJson(QJsonDocument::Compact)
                                .toBase64(kBase64Url);
    // The signature covers the encoded text, not the JSON, so verify() can check it before parsing
    // any JSON.
    const QByteArray signedPart = header + '.' + body;
    return QString::fromLatin1(signedPart + '.' + hmac(m_key, signedPart).toBase64(kBase64Url));
}

std::optional<QVariantMap> TokenSigner::verify(const QString &token, Timestamp now) const
{
    if (token.size() > kMaxTokenBytes)
        return std::nullopt;
    const QByteArray bytes = token.toLatin1();
    const QList<QByteArray> parts = bytes.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const std::optional<QByteArray> signature = strictBase64Url(parts.at(2));
    // HMAC-SHA256 is used whatever the header's "alg" says, so a token cannot choose how it is
    // checked.
    const QByteArray expected = hmac(m_key, parts.at(0) + '.' + parts.at(1));
    // sodium_memcmp takes the same time wherever the bytes differ, and it needs equal lengths,
    // hence the size check first.
    if (!signature || signature->size() != expected.size()
        || sodium_memcmp(signature->constData(), expected.constData(), size_t(expected.size())) != 0)
        return std::nullopt;
    const std::optional<QByteArray> body = strictBase64Url(parts.at(1));
    if (!body || !strictBase64Url(parts.at(0)))
        return std::nullopt;
    const QJsonDocument payload = QJsonDocument::fromJson(*body);
    if (!payload.isObject())
        return std::nullopt;
    const QVariantMap claims = payload.object().toVariantMap();
    // Seconds are scaled to microseconds: an "exp" of 100 becomes 100000000, and a `now` of
    // exactly that is already too late. A missing "exp" counts as 0 and so as expired.
    if (claims.value(QStringLiteral("exp")).toLongLong() * 1000000 <= now.micros())
        return std::nullopt;
    return claims;
}

} // namespace tarvio
