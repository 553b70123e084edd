/*
 * Checks Google ID tokens offline, against RSA public keys read once from a local JWKS file.
 * Constructing the verifier turns that file into a map from key id to OpenSSL key, or throws. For
 * a token, the header picks the key, the signature is checked over the encoded text, and only then
 * is the payload decoded, compared with issuer, audience and time, and copied into the identity.
 * The decoding and key-building helpers report failure as an empty result; their callers turn it
 * into a throw or, for a single key entry, into a skip.
 */
#include "server/accounts/google_token_verifier.h"

#include "protocol/backend_error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <map>
#include <optional>

namespace tarvio {

namespace {

// Real ID tokens are around one kilobyte; the cap keeps hostile input from costing memory or
// time before the signature has been looked at.
constexpr qsizetype kMaxTokenLength = 16 * 1024;
constexpr qint64 kMaxKeysFileSize = 1024 * 1024;
// Clocks of phones and of the issuer drift apart; a token minted a little "in the future" is
// still genuine.
constexpr qint64 kAllowedClockSkewSeconds = 300;
// Smaller RSA moduli can be factored; a keys file offering one is a mistake, not a key.
constexpr int kMinimumKeyBits = 2048;

// The release function is a template argument, so the deleter holds no state, and the templated
// call operator lets one struct serve each OpenSSL type below. unique_ptr calls it only for a
// non-null pointer.
template <auto release>
struct OpenSslDeleter {
    template <typename T>
    void operator()(T *object) const { release(object); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using PkeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX_free>>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_free>>;
using ParamBuilderPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslDeleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, OpenSslDeleter<OSSL_PARAM_free>>;

// Callers dereference optionals and iterators straight after a check that ends here, so this must
// go on throwing on every path.
[[noreturn]] void rejectToken(const QString &detail)
{
    // A failed check leaves entries in the thread's OpenSSL error queue; they would otherwise
    // show up in the diagnostics of some unrelated later call.
    ERR_clear_error();
    throw BackendError(ErrorCode::Unauthenticated,
                       QStringLiteral("Credenziale Google non valida: ") + detail,
                       QStringLiteral("auth/invalid-credential"));
}

// Kept apart from rejectToken because the cause lies in the server's key file and not in the
// credential: the caller gets FailedPrecondition instead of Unauthenticated.
[[noreturn]] void refuseKeys(const QString &detail)
{
    ERR_clear_error();
    throw BackendError(ErrorCode::FailedPrecondition,
                       QStringLiteral("Accesso con Google non disponibile: ") + detail,
                       QStringLiteral("auth/operation-not-allowed"));
}

// Strict on purpose: padding, whitespace, the standard alphabet or stray bits in the last
// character never occur in a genuine token, and tolerating them would give one token several
// spellings. Only the canonical spelling encodes back to itself.
std::optional<QByteArray> decodeBase64Url(const QByteArray &text)
{
    constexpr auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const auto decoded =
        QByteArray::fromBase64Encoding(text, options | QByteArray::AbortOnBase64DecodingErrors);
    // "QQ" decodes to the byte "A" and encodes back to "QQ", so it passes; "QR" differs only in
    // stray bits and "QQ==" only in padding, and both fail the comparison. Empty text passes as
    // zero bytes, so callers that need content must test for it.
    if (!decoded || decoded.decoded.toBase64(options) != text)
        return std::nullopt;
    return decoded.decoded;
}

// Bad base64url, bad JSON and JSON that is not an object, such as an array, all give nullopt;
// empty input fails at the JSON step.
std::optional<QJsonObject> decodeJsonObject(const QByteArray &base64Url)
{
    const std::optional<QByteArray> json = decodeBase64Url(base64Url);
    if (!json)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

BignumPtr bignumFromBase64Url(const QJsonValue &value)
{
    // A missing or non-string member reads as an empty string, and so ends as a null result below.
    const std::optional<QByteArray> bytes = decodeBase64Url(value.toString().toLatin1());
    if (!bytes || bytes->isEmpty())
        return nullptr;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes->constData());
    // The bytes are read as a big-endian unsigned number: "AQAB" decodes to 01 00 01, which is
    // 65537.
    return BignumPtr(BN_bin2bn(data, int(bytes->size()), nullptr));
}

// The builder refers to the two numbers until OSSL_PARAM_BLD_to_param copies them, so the caller
// must keep both alive until then. The returned key has its own copy and outlives them.
PkeyPtr rsaPublicKeyFrom(const BIGNUM *modulus, const BIGNUM *exponent)
{
    const ParamBuilderPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent))
        return nullptr;
    const ParamsPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    const PkeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0)
        return nullptr;
    // Must start as null: EVP_PKEY_fromdata then allocates a new key, which the PkeyPtr below
    // takes over.
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return PkeyPtr(key);
}

// Entries for other algorithms or uses are skipped rather than refused: the issuer may publish
// them next to its signing keys.
PkeyPtr signingKeyFrom(const QJsonObject &jwk)
{
    const QString alg = jwk.value(QLatin1String("alg")).toString();
    const QString use = jwk.value(QLatin1String("use")).toString();
    // "kty" is required, while "alg" and "use" may be absent: a missing member reads as an empty
    // string and lets the entry through.
    if (jwk.value(QLatin1String("kty")).toString() != QLatin1String("RSA")
        || !(alg.isEmpty() || alg == QLatin1String("RS256"))
        || !(use.isEmpty() || use == QLatin1String("sig")))
        return nullptr;
    const BignumPtr modulus = bignumFromBase64Url(jwk.value(QLatin1String("n")));
    const BignumPtr exponent = bignumFromBase64Url(jwk.value(QLatin1String("e")));
    if (!modulus || !exponent)
        return nullptr;
    PkeyPtr key = rsaPublicKeyFrom(modulus.get(), exponent.get());
    // A key that is too short is skipped like a foreign entry, so the other keys of the file stay
    // usable.
    if (!key || EVP_PKEY_get_bits(key.get()) < kMinimumKeyBits)
        return nullptr;
    return key;
}

QJsonArray readKeyList(const QString &keysFile)
{
    QFile file(keysFile);
    if (!file.open(QIODevice::ReadOnly))
        refuseKeys(QStringLiteral("file delle chiavi illeggibile"));
    // Asking for one byte more than the cap tells a file of exactly 1048576 bytes, which is
    // accepted, from a longer one, without reading the longer one whole.
    const QByteArray content = file.read(kMaxKeysFileSize + 1);
    if (content.size() > kMaxKeysFileSize)
        refuseKeys(QStringLiteral("file delle chiavi troppo grande"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        refuseKeys(QStringLiteral("file delle chiavi non valido"));
    // A missing "keys" member, or one that is not an array, gives an empty list here; Keys::load
    // then refuses it for want of a usable key.
    return document.object().value(QLatin1String("keys")).toArray();
}

bool verifySignature(EVP_PKEY *key, const QByteArray &signedPart, const QByteArray &signature)
{
    const DigestContextPtr context(EVP_MD_CTX_new());
    // No padding mode is set, so OpenSSL uses its default for RSA keys, PKCS #1 v1.5, which
    // together with SHA-256 is what RS256 means.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) <= 0)
        return false;
    const auto *signatureData = reinterpret_cast<const unsigned char *>(signature.constData());
    const auto *signedData = reinterpret_cast<const unsigned char *>(signedPart.constData());
    // The result is 1 for a match, 0 for a mismatch and possibly negative for an error, so only a
    // comparison with 1 keeps errors from counting as a match.
    return EVP_DigestVerify(context.get(), signatureData, size_t(signature.size()), signedData,
                            size_t(signedPart.size()))
        == 1;
}

bool audienceMatches(const QJsonValue &aud, const QString &audience)
{
    // With no audience configured every token is refused; otherwise an empty "aud" would match the
    // empty setting.
    if (audience.isEmpty())
        return false;
    // JWT allows "aud" to be one string or a list; in a list it is enough that one element equals
    // the audience.
    if (aud.isArray())
        return aud.toArray().contains(QJsonValue(audience));
    return aud.isString() && aud.toString() == audience;
}

bool issuerMatches(const QJsonValue &iss, const QString &issuer)
{
    static const QLatin1String httpsPrefix("https://");
    if (issuer.isEmpty() || !iss.isString())
        return false;
    const QString claimed = iss.toString();
    // The leniency runs one way: an issuer configured with the https prefix also accepts the bare
    // host name, but one configured as a bare host accepts only that.
    return claimed == issuer
        || (issuer.startsWith(httpsPrefix) && claimed == QStringView(issuer).mid(httpsPrefix.size()));
}

// Returns only if every claim holds; the first that fails throws. The payload must already be
// covered by a checked signature, since nothing here proves where it came from.
void checkClaims(const QJsonObject &payload, const QString &issuer, const QString &audience,
                 Timestamp now)
{
    if (!issuerMatches(payload.value(QLatin1String("iss")), issuer))
        rejectToken(QStringLiteral("emittente errato"));
    if (!audienceMatches(payload.value(QLatin1String("aud")), audience))
        rejectToken(QStringLiteral("destinatario errato"));
    const QJsonValue exp = payload.value(QLatin1String("exp"));
    // Expiry gets no clock allowance: at now = 1000 an "exp" of 1000 is refused and 1001 passes. A
    // number written as a string is refused too.
    if (!exp.isDouble() || exp.toDouble() <= double(now.seconds()))
        rejectToken(QStringLiteral("credenziale scaduta"));
    const QJsonValue iat = payload.value(QLatin1String("iat"));
    // At now = 1000 an "iat" of 1300 still passes and 1301 does not.
    if (!iat.isDouble() || iat.toDouble() > double(now.seconds() + kAllowedClockSkewSeconds))
        rejectToken(QStringLiteral("data di emissione non valida"));
    // A "sub" that is not a string reads as empty and is refused, so identityFrom can rely on a
    // non-empty subject.
    if (payload.value(QLatin1String("sub")).toString().isEmpty())
        rejectToken(QStringLiteral("account mancante"));
}

// The issuer has sent "email_verified" both as a boolean and as the string "true".
bool isTrue(const QJsonValue &value)
{
    // toBool gives false for a non-boolean and toString an empty string for a non-string, so a
    // missing value, 1 or "TRUE" counts as not verified.
    return value.toBool() || value.toString() == QLatin1String("true");
}

// Only the subject is known to be present, through checkClaims; the other texts are empty when the
// token lacks them.
GoogleIdentity identityFrom(const QJsonObject &payload)
{
    GoogleIdentity identity;
    identity.subject = payload.value(QLatin1String("sub")).toString();
    identity.email = payload.value(QLatin1String("email")).toString();
    identity.emailVerified = isTrue(payload.value(QLatin1String("email_verified")));
    identity.name = payload.value(QLatin1String("name")).toString();
    identity.picture = payload.value(QLatin1String("picture")).toString();
    return identity;
}

} // namespace

// Owns the OpenSSL keys for the verifier's lifetime. Defined here so that the header needs no
// OpenSSL types.
struct GoogleTokenVerifier::Keys {
    std::map<QString, PkeyPtr> byId;

    static std::unique_ptr<Keys> load(const QString &keysFile)
    {
        auto keys = std::make_unique<Keys>();
        for (const QJsonValue &entry : readKeyList(keysFile)) {
            const QJsonObject jwk = entry.toObject();
            const QString kid = jwk.value(QLatin1String("kid")).toString();
            // An entry without "kid" could not be found by a token's header, so it is dropped.
            // When two entries share an id, emplace keeps the first.
            if (PkeyPtr key = signingKeyFrom(jwk); key && !kid.isEmpty())
                keys->byId.emplace(kid, std::move(key));
        }
        if (keys->byId.empty())
            refuseKeys(QStringLiteral("nessuna chiave RSA utilizzabile"));
        return keys;
    }

    // The key the header names, provided the header asks for the one algorithm we accept.
    EVP_PKEY *signingKeyFor(const QJsonObject &header) const
    {
        if (header.value(QLatin1String("alg")).toString() != QLatin1String("RS256"))
            rejectToken(QStringLiteral("algoritmo non supportato"));
        // Extensions marked critical must be understood by the verifier; we know none.
        if (header.contains(QLatin1String("crit")))
            rejectToken(QStringLiteral("estensione non supportata"));
        // A header without "kid" looks up the empty string, which load does not store, so it ends
        // as an unknown key.
        const auto found = byId.find(header.value(QLatin1String("kid")).toString());
        if (found == byId.end())
            rejectToken(QStringLiteral("chiave sconosciuta"));
        // The map keeps ownership: the caller must not free this pointer or hold it beyond the
        // verifier.
        return found->second.get();
    }
};

// The file is read only here, so changed keys take effect only with a new verifier.
GoogleTokenVerifier::GoogleTokenVerifier(QString issuer, QString audience, const QString &keysFile)
    : m_issuer(std::move(issuer))
    , m_audience(std::move(audience))
    , m_keys(Keys::load(keysFile))
{
}

// Defaulted here and not in the header because unique_ptr needs the complete Keys type to delete
// it.
GoogleTokenVerifier::~GoogleTokenVerifier() = default;

GoogleIdentity GoogleTokenVerifier::verify(const QString &idToken, Timestamp now) const
{
    // Checked first, so that an overlong token is neither copied nor split.
    if (idToken.size() > kMaxTokenLength)
        rejectToken(QStringLiteral("credenziale troppo lunga"));
    const QByteArray token = idToken.toUtf8();
    const QList<QByteArray> parts = token.split('.');
    // split keeps empty parts, so "a..c" also counts as three; the emptiness is caught when the
    // part is decoded.
    if (parts.size() != 3)
        rejectToken(QStringLiteral("formato non valido"));
    const std::optional<QJsonObject> header = decodeJsonObject(parts[0]);
    if (!header)
        rejectToken(QStringLiteral("intestazione non valida"));
    EVP_PKEY *key = m_keys->signingKeyFor(*header);
    // Nothing in the payload is looked at before the signature vouches for it.
    const std::optional<QByteArray> signature = decodeBase64Url(parts[2]);
    // The signature covers the encoded text, not the decoded JSON: with a header of 4 characters
    // and a payload of 6, the first 4 + 1 + 6 = 11 bytes, dot included.
    const QByteArray signedPart = token.left(parts[0].size() + 1 + parts[1].size());
    if (!signature || signature->isEmpty() || !verifySignature(key, signedPart, *signature))
        rejectToken(QStringLiteral("firma non valida"));
    const std::optional<QJsonObject> payload = decodeJsonObject(parts[1]);
    if (!payload)
        rejectToken(QStringLiteral("contenuto non valido"));
    checkClaims(*payload, m_issuer, m_audience, now);
    return identityFrom(*payload);
}

} // namespace tarvio
