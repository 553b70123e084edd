/*
 * Checks which Google ID tokens a verifier accepts and refuses, using tokens signed on the spot
 * with throwaway RSA keys and judged against a fixed clock. The helpers turn JSON objects into
 * base64url parts, join and sign them, and the test slots hand the resulting text to one shared
 * verifier. initTestCase has to run first, because it makes the keys and writes the keys file that
 * verifier is built from. A refused token must raise a BackendError whose message ends with the
 * check that failed, so the rows also pin the order of the checks. A last group expects the
 * constructor itself to throw when a keys file holds no usable key.
 */
#include "protocol/backend_error.h"
#include "server/accounts/google_token_verifier.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

using namespace tarvio;

namespace {

// Issue and expiry times are computed from this constant and now() returns the same instant, so
// rows one second either side of a limit give the same result on any machine.
constexpr qint64 kNowSeconds = 1'700'000'000;
// Must equal the verifier's own limit: one row expects a token that just fits 16384 characters to
// pass, another expects a slightly longer one to be refused for its length.
constexpr qsizetype kTokenSizeLimit = 16 * 1024;
const QString kIssuer = QStringLiteral("https://accounts.google.com");
const QString kAudience = QStringLiteral("tarvio-desktop.apps.example.com");

Timestamp now()
{
    return Timestamp::fromMicros(kNowSeconds * 1'000'000);
}

// An EVP_PKEY is a reference-counted C object that delete cannot release, so the unique_ptr needs
// this deleter.
struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Gives a null pointer when OpenSSL cannot make the key; initTestCase checks its three keys for
// that before anything signs with them.
PkeyPtr generateRsaKey(unsigned bits)
{
    return PkeyPtr(EVP_RSA_gen(bits));
}

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray jsonPart(const QJsonObject &object)
{
    return base64Url(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Writes one number of an RSA key the way a JWK holds it: unsigned big-endian bytes without
// leading zeros, as base64url. The usual exponent 65537 becomes the bytes 01 00 01 and then
// "AQAB". A failed lookup gives an empty string.
QString bignumParameter(const EVP_PKEY *key, const char *name)
{
    // Starting from null makes OpenSSL allocate the number; it then belongs to this function,
    // which frees it below.
    BIGNUM *number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        return {};
    QByteArray bytes(BN_num_bytes(number), Qt::Uninitialized);
    BN_bn2bin(number, reinterpret_cast<unsigned char *>(bytes.data()));
    BN_free(number);
    return QString::fromLatin1(base64Url(bytes));
}

QJsonObject jwkOf(const EVP_PKEY *key, const QString &kid)
{
    return {{QStringLiteral("kty"), QStringLiteral("RSA")},
            {QStringLiteral("kid"), kid},
            {QStringLiteral("use"), QStringLiteral("sig")},
            {QStringLiteral("alg"), QStringLiteral("RS256")},
            {QStringLiteral("n"), bignumParameter(key, OSSL_PKEY_PARAM_RSA_N)},
            {QStringLiteral("e"), bignumParameter(key, OSSL_PKEY_PARAM_RSA_E)}};
}

// Takes the object by value, so the caller's copy stays as it was. A key that is already there is
// replaced, which lets a test bend a single claim of an otherwise genuine token.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

// Signs with SHA-256 and OpenSSL's default RSA padding, PKCS#1 v1.5, which together are what RS256
// means. If a step fails the result is empty, and the token built from it ends in a bare dot.
QByteArray rs256Signature(EVP_PKEY *key, const QByteArray &data)
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const auto *input = reinterpret_cast<const unsigned char *>(data.constData());
    size_t length = 0;
    QByteArray signature;
    // The first EVP_DigestSign call has no output buffer and only reports the size needed, 256
    // bytes for a 2048-bit key; the second one writes the signature.
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestSign(context, nullptr, &length, input, size_t(data.size())) == 1) {
        signature.resize(qsizetype(length));
        auto *output = reinterpret_cast<unsigned char *>(signature.data());
        if (EVP_DigestSign(context, output, &length, input, size_t(data.size())) != 1)
            signature.clear();
    }
    EVP_MD_CTX_free(context);
    return signature;
}

// Takes parts that are already encoded, so a test can put a valid signature on a payload that does
// not decode. The signature covers the encoded text including the dot between the parts, not the
// JSON behind it.
QString signedParts(const QByteArray &headerPart, const QByteArray &payloadPart, EVP_PKEY *key)
{
    const QByteArray signedPart = headerPart + '.' + payloadPart;
    return QString::fromLatin1(signedPart + '.' + base64Url(rs256Signature(key, signedPart)));
}

QString signedToken(const QJsonObject &header, const QJsonObject &payload, EVP_PKEY *key)
{
    return signedParts(jsonPart(header), jsonPart(payload), key);
}

// The default kid is the one initTestCase gives to m_key, so a token with this header must be
// signed with m_key to be accepted.
QJsonObject rs256Header(const QString &kid = QStringLiteral("key-1"))
{
    return {{QStringLiteral("alg"), QStringLiteral("RS256")},
            {QStringLiteral("kid"), kid},
            {QStringLiteral("typ"), QStringLiteral("JWT")}};
}

// The claims that the other tokens are varied from: issued a minute ago, good for another hour.
// acceptsGenuineTokens and its rows repeat these values as literals, so change them together. The
// subject has 21 digits, more than a 64-bit integer holds, and therefore has to travel as text.
QJsonObject genuineClaims()
{
    return {{QStringLiteral("iss"), kIssuer},
            {QStringLiteral("aud"), kAudience},
            {QStringLiteral("azp"), kAudience},
            {QStringLiteral("sub"), QStringLiteral("104857392018475620193")},
            {QStringLiteral("email"), QStringLiteral("giulia.ferri@example.com")},
            {QStringLiteral("email_verified"), true},
            {QStringLiteral("name"), QStringLiteral("Giulia Ferri")},
            {QStringLiteral("picture"), QStringLiteral("https://example.com/giulia.png")},
            {QStringLiteral("iat"), kNowSeconds - 60},
            {QStringLiteral("exp"), kNowSeconds + 3600}};
}

// The largest genuine token that still fits in `length` characters; base64 grows in steps, so
// it may come out one or two characters short.
QString tokenOfLength(qsizetype length, EVP_PKEY *key)
{
    QString token;
    // The filler alone would encode to about `length` characters, so the first token is too long
    // and the loop takes off one byte at a time, signing again at each step. The signature alone
    // needs 342 characters, so this takes hundreds of signatures. With a `length` too small for
    // the other claims, the result is still too long.
    for (qsizetype filler = length * 3 / 4; filler > 0; --filler) {
        const QJsonObject claims = with(genuineClaims(), QStringLiteral("filler"),
                                        QString(filler, QLatin1Char('x')));
        token = signedToken(rs256Header(), claims, key);
        if (token.size() <= length)
            break;
    }
    return token;
}

// Swaps part 0 (header), 1 (payload) or 2 (signature) and leaves the others alone, so a new header
// or payload no longer matches the signature. The index must exist in the token.
QString replacePart(const QString &token, int index, const QString &part)
{
    QStringList parts = token.split(QLatin1Char('.'));
    parts[index] = part;
    return parts.join(QLatin1Char('.'));
}

// The same bytes spelled differently: a 256-byte signature leaves four bits of its last
// character unused.
QString withStrayBits(QString base64Url)
{
    static const QString alphabet = QStringLiteral(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    const qsizetype last = base64Url.size() - 1;
    // Flipping the lowest bit of the last character's index touches only unused bits: 256 bytes
    // end in one byte left over, whose eight bits fill one character and two bits of the next. A
    // final "A" becomes "B", "Q" becomes "R". For data whose length is a multiple of three this
    // would change the bytes themselves.
    base64Url[last] = alphabet.at(alphabet.indexOf(base64Url.at(last)) ^ 1);
    return base64Url;
}

} // namespace

// Qt Test calls initTestCase before the other slots and skips them if it fails. A slot ending in
// _data fills a table, and the slot of the same name then runs once per row.
class TestGoogleTokenVerifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acceptsGenuineTokens_data();
    void acceptsGenuineTokens();
    void rejectsToken_data();
    void rejectsToken();
    void rejectsEveryTruncation();
    void refusesUnusableKeysFile_data();
    void refusesUnusableKeysFile();

private:
    QString writeFile(const QString &name, const QByteArray &content);

    QTemporaryDir m_dir;
    PkeyPtr m_key;
    PkeyPtr m_rotatedKey;
    // The verifier does not know this key: the keys file lists it only with a ruined modulus.
    PkeyPtr m_foreignKey;
    std::unique_ptr<GoogleTokenVerifier> m_verifier;
};

// Replaces an existing file of the same name. The file is closed on return, so a verifier built
// afterwards reads the whole content. Failure ends the program, because QVERIFY cannot be used in
// a function that returns a value.
QString TestGoogleTokenVerifier::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestGoogleTokenVerifier::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_key = generateRsaKey(2048);
    m_rotatedKey = generateRsaKey(2048);
    m_foreignKey = generateRsaKey(2048);
    QVERIFY(m_key && m_rotatedKey && m_foreignKey);

    // The issuer publishes more than its RSA signing keys; the verifier has to pass over the
    // rest without giving up on the file.
    const QJsonObject ecKey{{QStringLiteral("kty"), QStringLiteral("EC")},
                            {QStringLiteral("kid"), QStringLiteral("ec-1")},
                            {QStringLiteral("crv"), QStringLiteral("P-256")}};
    // Only the modulus is spoiled, with characters outside base64url, so the entry looks like a
    // usable signing key until its numbers are decoded.
    const QJsonObject brokenKey = with(jwkOf(m_foreignKey.get(), QStringLiteral("broken")),
                                       QStringLiteral("n"), QStringLiteral("***"));
    // Each unusable entry stands before a usable one, so a loader that stopped at the first bad
    // entry would lose key-1 or key-2 and fail the rows signed with them.
    const QJsonArray keys{ecKey, jwkOf(m_key.get(), QStringLiteral("key-1")), brokenKey,
                          jwkOf(m_rotatedKey.get(), QStringLiteral("key-2"))};
    const QString keysFile = writeFile(
        QStringLiteral("google-keys.json"),
        QJsonDocument(QJsonObject{{QStringLiteral("keys"), keys}}).toJson());
    m_verifier = std::make_unique<GoogleTokenVerifier>(kIssuer, kAudience, keysFile);
}

void TestGoogleTokenVerifier::acceptsGenuineTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("emailVerified");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("picture");

    EVP_PKEY *key = m_key.get();
    const QString email = QStringLiteral("giulia.ferri@example.com");
    const QString name = QStringLiteral("Giulia Ferri");
    const QString picture = QStringLiteral("https://example.com/giulia.png");
    // Changes one claim and leaves signing to the row, unlike withClaim in rejectsToken_data,
    // which returns a finished token.
    auto claimsWith = [](const QString &claim, const QJsonValue &value) {
        return with(genuineClaims(), claim, value);
    };

    QTest::newRow("genuine") << signedToken(rs256Header(), genuineClaims(), key) << email << true
                             << name << picture;
    QTest::newRow("signed with the second key of the set")
        << signedToken(rs256Header(QStringLiteral("key-2")), genuineClaims(),
                       m_rotatedKey.get())
        << email << true << name << picture;
    QTest::newRow("issuer without https")
        << signedToken(rs256Header(), claimsWith(QStringLiteral("iss"),
                                                 QStringLiteral("accounts.google.com")), key)
        << email << true << name << picture;
    // The audience may be a list, and one matching entry is enough.
    QTest::newRow("audience list containing ours")
        << signedToken(rs256Header(),
                       claimsWith(QStringLiteral("aud"),
                                  QJsonArray{QStringLiteral("other.apps.example.com"), kAudience}),
                       key)
        << email << true << name << picture;
    // With the row "expires this very second" this fixes the limit: an expiry of now + 1 passes,
    // now itself does not, so expiry gets no allowance for clock skew.
    QTest::newRow("expires one second from now")
        << signedToken(rs256Header(), claimsWith(QStringLiteral("exp"), kNowSeconds + 1), key)
        << email << true << name << picture;
    // An issue time may lie up to 300 seconds ahead of the clock; 301 is refused in
    // rejectsToken_data.
    QTest::newRow("issued at the edge of the clock skew")
        << signedToken(rs256Header(), claimsWith(QStringLiteral("iat"), kNowSeconds + 300), key)
        << email << true << name << picture;
    QTest::newRow("email_verified as a string")
        << signedToken(rs256Header(),
                       claimsWith(QStringLiteral("email_verified"), QStringLiteral("true")), key)
        << email << true << name << picture;
    QTest::newRow("unverified email")
        << signedToken(rs256Header(), claimsWith(QStringLiteral("email_verified"), false), key)
        << email << false << name << picture;
    // Without these claims the token is still accepted: the texts come back empty and the email
    // counts as unverified.
    QJsonObject bare = genuineClaims();
    for (const char *optional : {"email", "email_verified", "name", "picture", "azp"})
        bare.remove(QLatin1String(optional));
    QTest::newRow("only the required claims")
        << signedToken(rs256Header(), bare, key) << QString() << false << QString() << QString();
    QTest::newRow("at the size limit")
        << tokenOfLength(kTokenSizeLimit, key) << email << true << name << picture;
}

void TestGoogleTokenVerifier::acceptsGenuineTokens()
{
    QFETCH(QString, token);
    QFETCH(QString, email);
    QFETCH(bool, emailVerified);
    QFETCH(QString, name);
    QFETCH(QString, picture);

    // A refusal would throw here and fail the row. The subject is compared with a literal because
    // no accepted row changes it.
    const GoogleIdentity identity = m_verifier->verify(token, now());
    QCOMPARE(identity.subject, QStringLiteral("104857392018475620193"));
    QCOMPARE(identity.email, email);
    QCOMPARE(identity.emailVerified, emailVerified);
    QCOMPARE(identity.name, name);
    QCOMPARE(identity.picture, picture);
}

void TestGoogleTokenVerifier::rejectsToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("detail");

    EVP_PKEY *key = m_key.get();
    const QString genuine = signedToken(rs256Header(), genuineClaims(), key);
    auto withClaim = [key](const QString &claim, const QJsonValue &value) {
        return signedToken(rs256Header(), with(genuineClaims(), claim, value), key);
    };
    auto withoutClaim = [key](const QString &claim) {
        return signedToken(rs256Header(), without(genuineClaims(), claim), key);
    };
    auto withHeader = [key](const QJsonObject &header) {
        return signedToken(header, genuineClaims(), key);
    };
    // These texts are compared with the end of the verifier's message, so rewording one there
    // means changing it here too.
    const QString signature = QStringLiteral("firma non valida");
    const QString algorithm = QStringLiteral("algoritmo non supportato");
    const QString unknownKey = QStringLiteral("chiave sconosciuta");
    const QString issuer = QStringLiteral("emittente errato");
    const QString audience = QStringLiteral("destinatario errato");
    const QString expired = QStringLiteral("credenziale scaduta");
    const QString issuedAt = QStringLiteral("data di emissione non valida");
    const QString subject = QStringLiteral("account mancante");
    const QString format = QStringLiteral("formato non valido");
    const QString header = QStringLiteral("intestazione non valida");
    const QString payload = QStringLiteral("contenuto non valido");

    QTest::newRow("signed by a key outside the set")
        << signedToken(rs256Header(), genuineClaims(), m_foreignKey.get()) << signature;
    // The signature is good, but for key-2 while the header names key-1: the verifier must use the
    // key that kid names and not try the whole set.
    QTest::newRow("signed by the other key of the set")
        << signedToken(rs256Header(QStringLiteral("key-1")), genuineClaims(), m_rotatedKey.get())
        << signature;
    QTest::newRow("claims changed after signing")
        << replacePart(genuine, 1,
                       QString::fromLatin1(jsonPart(
                           with(genuineClaims(), QStringLiteral("sub"), QStringLiteral("1")))))
        << signature;
    // Four characters are one whole base64 group, so the remaining 338 still have a possible
    // length and decode to 253 bytes. The refusal must come from the signature check, not from the
    // decoding of the header or payload.
    QTest::newRow("signature cut short") << genuine.chopped(4) << signature;
    QTest::newRow("signature empty") << replacePart(genuine, 2, QString()) << signature;
    QTest::newRow("signature not base64url")
        << replacePart(genuine, 2, QStringLiteral("AAAA+/AA")) << signature;
    QTest::newRow("signature spelled with stray bits")
        << replacePart(genuine, 2, withStrayBits(genuine.section(QLatin1Char('.'), 2)))
        << signature;
    QTest::newRow("signature with non-ASCII characters")
        << replacePart(genuine, 2, QStringLiteral("èèèè")) << signature;

    QTest::newRow("unknown kid") << withHeader(rs256Header(QStringLiteral("key-9"))) << unknownKey;
    // The token is truly signed by the key whose entry was spoiled. The expected detail is an
    // unknown key, not a bad signature, which shows that the entry was never loaded.
    QTest::newRow("kid of a skipped entry")
        << signedToken(rs256Header(QStringLiteral("broken")), genuineClaims(), m_foreignKey.get())
        << unknownKey;
    QTest::newRow("no kid") << withHeader(without(rs256Header(), QStringLiteral("kid")))
                            << unknownKey;
    const QJsonObject noneHeader = with(rs256Header(), QStringLiteral("alg"), QStringLiteral("none"));
    // The trailing dot keeps three parts, so the token gets past the format check and is refused
    // for its algorithm.
    QTest::newRow("alg none")
        << QString::fromLatin1(jsonPart(noneHeader) + '.' + jsonPart(genuineClaims()) + '.')
        << algorithm;
    const QByteArray hsSigned = jsonPart(with(rs256Header(), QStringLiteral("alg"),
                                              QStringLiteral("HS256")))
        + '.' + jsonPart(genuineClaims());
    // The MAC is correct for a verifier that takes the published modulus text as an HMAC secret,
    // so the algorithm named in the header has to be what refuses the token.
    const QByteArray hsSignature = QMessageAuthenticationCode::hash(
        hsSigned, jwkOf(key, QString()).value(QStringLiteral("n")).toString().toLatin1(),
        QCryptographicHash::Sha256);
    QTest::newRow("alg HS256 keyed with the public key")
        << QString::fromLatin1(hsSigned + '.' + base64Url(hsSignature)) << algorithm;
    QTest::newRow("alg missing") << withHeader(without(rs256Header(), QStringLiteral("alg")))
                                 << algorithm;
    QTest::newRow("alg in lower case")
        << withHeader(with(rs256Header(), QStringLiteral("alg"), QStringLiteral("rs256")))
        << algorithm;
    // Everything else in this token is valid. A header that declares an extension critical must be
    // refused by a reader that does not support it.
    QTest::newRow("critical header extension")
        << withHeader(with(rs256Header(), QStringLiteral("crit"), QJsonArray{QStringLiteral("b64")}))
        << QStringLiteral("estensione non supportata");

    QTest::newRow("wrong issuer")
        << withClaim(QStringLiteral("iss"), QStringLiteral("https://accounts.example.com"))
        << issuer;
    QTest::newRow("issuer over plain http")
        << withClaim(QStringLiteral("iss"), QStringLiteral("http://accounts.google.com")) << issuer;
    // The value begins with the genuine issuer, so it tells a full comparison from one that looks
    // only at the start.
    QTest::newRow("issuer as a prefix")
        << withClaim(QStringLiteral("iss"), QStringLiteral("https://accounts.google.com.example"))
        << issuer;
    QTest::newRow("issuer missing") << withoutClaim(QStringLiteral("iss")) << issuer;
    QTest::newRow("wrong audience")
        << withClaim(QStringLiteral("aud"), QStringLiteral("other.apps.example.com")) << audience;
    QTest::newRow("audience list without ours")
        << withClaim(QStringLiteral("aud"), QJsonArray{QStringLiteral("other.apps.example.com")})
        << audience;
    QTest::newRow("audience missing") << withoutClaim(QStringLiteral("aud")) << audience;
    QTest::newRow("expired") << withClaim(QStringLiteral("exp"), kNowSeconds - 1) << expired;
    QTest::newRow("expires this very second")
        << withClaim(QStringLiteral("exp"), kNowSeconds) << expired;
    // The time itself would be valid, but numbers written as text are not converted here, whereas
    // email_verified is accepted as the string "true".
    QTest::newRow("expiry as a string")
        << withClaim(QStringLiteral("exp"), QString::number(kNowSeconds + 3600)) << expired;
    QTest::newRow("expiry missing") << withoutClaim(QStringLiteral("exp")) << expired;
    QTest::newRow("issued beyond the clock skew")
        << withClaim(QStringLiteral("iat"), kNowSeconds + 301) << issuedAt;
    QTest::newRow("issue time missing") << withoutClaim(QStringLiteral("iat")) << issuedAt;
    QTest::newRow("subject missing") << withoutClaim(QStringLiteral("sub")) << subject;
    QTest::newRow("subject empty") << withClaim(QStringLiteral("sub"), QString()) << subject;
    QTest::newRow("subject not a string") << withClaim(QStringLiteral("sub"), 42) << subject;

    QTest::newRow("empty") << QString() << format;
    QTest::newRow("one part") << QStringLiteral("eyJhbGciOiJSUzI1NiJ9") << format;
    QTest::newRow("two parts") << genuine.section(QLatin1Char('.'), 0, 1) << format;
    QTest::newRow("four parts") << genuine + QStringLiteral(".AAAA") << format;
    // From here on the header is replaced without signing again, and the expected detail is still
    // the header's, so the header has to be read before the signature is checked.
    QTest::newRow("header not base64url")
        << replacePart(genuine, 0, QStringLiteral("eyJ@bGciOiJSUzI1NiJ9")) << header;
    // The header is 41 bytes, or 55 characters, and one "=" makes a correctly padded 56. A lenient
    // decoder would take it; the verifier must not.
    QTest::newRow("header padded")
        << replacePart(genuine, 0, QString::fromLatin1(jsonPart(rs256Header())) + QLatin1Char('='))
        << header;
    // Five characters are one full group and a single character, whose six bits cannot make a
    // byte.
    QTest::newRow("header of impossible length")
        << replacePart(genuine, 0, QString::fromLatin1(jsonPart(rs256Header())).left(5)) << header;
    QTest::newRow("header not JSON")
        << replacePart(genuine, 0, QString::fromLatin1(base64Url("{\"alg\":\"RS256\""))) << header;
    QTest::newRow("header a JSON array")
        << replacePart(genuine, 0, QString::fromLatin1(base64Url("[\"RS256\"]"))) << header;
    // Signed properly, so that the payload itself is what the verifier trips over.
    QTest::newRow("payload not base64url")
        << signedParts(jsonPart(rs256Header()), "%%%%", key) << payload;
    QTest::newRow("payload not JSON")
        << signedParts(jsonPart(rs256Header()), base64Url("iss=accounts.google.com"), key)
        << payload;
    QTest::newRow("payload a JSON string")
        << signedParts(jsonPart(rs256Header()), base64Url("\"sub\""), key) << payload;
    // The four extra characters matter because tokenOfLength may fall a little short: 16388 less
    // two is still above 16384.
    QTest::newRow("over the size limit")
        << tokenOfLength(kTokenSizeLimit + 4, key) << QStringLiteral("credenziale troppo lunga");
    // Splitting this would give millions of empty parts. Expecting the length detail rather than
    // the format one makes the verifier measure the token before taking it apart.
    QTest::newRow("megabytes of dots")
        << QString(4 * 1024 * 1024, QLatin1Char('.')) << QStringLiteral("credenziale troppo lunga");
}

void TestGoogleTokenVerifier::rejectsToken()
{
    QFETCH(QString, token);
    QFETCH(QString, detail);

    try {
        m_verifier->verify(token, now());
        // Reached only if verify returns. An exception of another type is not caught below and
        // fails the row as well.
        QFAIL("token accepted");
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::Unauthenticated);
        QCOMPARE(error.reason(), QStringLiteral("auth/invalid-credential"));
        QVERIFY2(error.message().startsWith(QStringLiteral("Credenziale Google non valida: ")),
                 qPrintable(error.message()));
        QVERIFY2(error.message().endsWith(detail), qPrintable(error.message()));
    }
}

// A prefix of a genuine token cuts through every parser state the verifier has.
void TestGoogleTokenVerifier::rejectsEveryTruncation()
{
    const QString genuine = signedToken(rs256Header(), genuineClaims(), m_key.get());
    // Stops one character before the full token, which would be accepted. Only the error code is
    // compared, since the detail depends on where the cut falls.
    for (qsizetype length = 0; length < genuine.size(); ++length) {
        try {
            m_verifier->verify(genuine.left(length), now());
            QFAIL(qPrintable(QStringLiteral("prefix of %1 characters accepted").arg(length)));
        } catch (const BackendError &error) {
            QCOMPARE(error.code(), ErrorCode::Unauthenticated);
        }
    }
}

void TestGoogleTokenVerifier::refusesUnusableKeysFile_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");

    // The files hold at most one key, so once that entry is skipped nothing usable is left and the
    // constructor has to throw. initTestCase shows the other side, where bad entries beside good
    // ones are tolerated.
    auto keysFile = [](const QJsonArray &keys) {
        return QJsonDocument(QJsonObject{{QStringLiteral("keys"), keys}}).toJson();
    };
    const QJsonObject goodKey = jwkOf(m_key.get(), QStringLiteral("key-1"));
    const PkeyPtr weakKey = generateRsaKey(1024);

    QTest::newRow("missing") << false << QByteArray();
    QTest::newRow("empty file") << true << QByteArray();
    QTest::newRow("not JSON") << true << QByteArray("-----BEGIN PUBLIC KEY-----");
    QTest::newRow("no key list") << true << QByteArray("{\"kid\":\"key-1\"}");
    QTest::newRow("empty key list") << true << keysFile({});
    QTest::newRow("only an EC key")
        << true << keysFile({with(goodKey, QStringLiteral("kty"), QStringLiteral("EC"))});
    QTest::newRow("RSA key for another algorithm")
        << true << keysFile({with(goodKey, QStringLiteral("alg"), QStringLiteral("RS512"))});
    QTest::newRow("RSA key for encryption")
        << true << keysFile({with(goodKey, QStringLiteral("use"), QStringLiteral("enc"))});
    QTest::newRow("RSA key without kid")
        << true << keysFile({without(goodKey, QStringLiteral("kid"))});
    QTest::newRow("RSA key without modulus")
        << true << keysFile({without(goodKey, QStringLiteral("n"))});
    // The usual exponent "AQAB" with spaces in between: a decoder that ignores foreign characters
    // would still read 65537 and accept the key.
    QTest::newRow("RSA key with a garbled exponent")
        << true << keysFile({with(goodKey, QStringLiteral("e"), QStringLiteral("A Q A B"))});
    QTest::newRow("1024-bit RSA key")
        << true << keysFile({jwkOf(weakKey.get(), QStringLiteral("weak"))});
}

void TestGoogleTokenVerifier::refusesUnusableKeysFile()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);

    // Rows with content reuse one file name, each overwriting the last; the other path is never
    // written, so it stands for a file that does not exist.
    const QString path = present ? writeFile(QStringLiteral("unusable-keys.json"), content)
                                 : m_dir.filePath(QStringLiteral("no-such-keys.json"));
    try {
        GoogleTokenVerifier verifier(kIssuer, kAudience, path);
        QFAIL("keys file accepted");
    } catch (const BackendError &error) {
        // A bad keys file is a fault of the server's setup, so its code and reason differ from
        // those of a refused token.
        QCOMPARE(error.code(), ErrorCode::FailedPrecondition);
        QCOMPARE(error.reason(), QStringLiteral("auth/operation-not-allowed"));
    }
}

QTEST_GUILESS_MAIN(TestGoogleTokenVerifier)
#include "tst_google_token_verifier.moc"
