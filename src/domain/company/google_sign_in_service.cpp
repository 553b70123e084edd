/*
 * Runs an authorization-code sign-in with a proof key through the system browser and turns the
 * answer into a GoogleAccount. authenticate() checks the configuration, creates one
 * GoogleSignInAttempt, starts it and suspends until settled(), then returns the account or throws
 * the stored error. Inside the attempt the flow builds the browser address, the loopback handler
 * receives the callback and the token reply, and the browser, timer, callback and token slots all
 * report through m_account or m_error. The first outcome wins: fail and takeTokens look at
 * isSettled() before they store anything.
 */
#include "domain/company/google_sign_in_service.h"

#include "platform/secure_random.h"
#include "platform/system_browser.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QSettings>
#include <QTimer>
#include <QCoroSignal>

#include <functional>
#include <memory>
#include <optional>

namespace tarvio {

namespace {

using Kind = GoogleSignInError::Kind;

const QString kCancelledMessage = QStringLiteral("Google sign in was cancelled");
const QString kDefaultAuthorizationEndpoint = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
const QString kDefaultTokenEndpoint = QStringLiteral("https://oauth2.googleapis.com/token");
const QString kScopes = QStringLiteral("openid email profile");
// Bounds network transfers such as the token request to 30 seconds without progress; the user's
// time in the browser is bounded by answerTimeout instead.
constexpr int kTokenTransferTimeoutMs = 30'000;
constexpr int kStateBytes = 16;
// 32 random bytes become 43 base64 characters once the padding is gone, the shortest verifier PKCE
// allows; fewer bytes would make it too short.
constexpr int kVerifierBytes = 32;

// The URL alphabet writes - and _ for + and /, and the trailing = is dropped, so the text can
// stand in a query without escaping.
QString base64UrlWithoutPadding(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Proof that the token request comes from whoever started the sign-in, so that a code caught on
// its way through the browser is worth nothing to anyone else.
struct ProofKey {
    // Stays in this process until the token request; the browser address carries the challenge
    // alone.
    QString verifier;
    QString challenge;

    static ProofKey create()
    {
        const QString verifier = base64UrlWithoutPadding(secureRandomBytes(kVerifierBytes));
        // Hashes the verifier's text, not the 32 bytes behind it, because the server repeats the
        // hash on the text it receives.
        const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
        return {verifier, base64UrlWithoutPadding(digest)};
    }
};

// A variable that is set but empty counts as absent and falls through to the settings; a key
// missing there too gives an empty string.
QString configured(const QSettings &settings, const QString &key, const char *variable)
{
    const QString fromEnvironment = qEnvironmentVariable(variable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return settings.value(key).toString();
}

QUrl endpointOr(const QString &address, const QString &fallback)
{
    return QUrl(address.isEmpty() ? fallback : address);
}

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

// Tokens must not cross the network in the clear.
void requireSafeEndpoint(const QUrl &url)
{
    // Plain http passes for a loopback host only, so a server on this machine can stand in for the
    // endpoints.
    const bool safe = url.isValid()
        && (url.scheme() == u"https" || (url.scheme() == u"http" && isLoopback(url)));
    if (!safe)
        throw GoogleSignInError(Kind::Failed,
                                QStringLiteral("Accesso con Google non configurato: l'indirizzo %1 non è "
                                               "un indirizzo https.")
                                    .arg(url.toDisplayString()));
}

// Decodes the middle of the three dot-separated parts and reads its email claim. nullopt means the
// token is malformed; a well-formed one without the claim gives an empty string.
std::optional<QString> emailInIdToken(const QString &idToken)
{
    const QStringList parts = idToken.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding);
    const QJsonDocument claims = QJsonDocument::fromJson(payload);
    if (!claims.isObject())
        return std::nullopt;
    return claims.object().value(u"email").toString();
}

// Google explains a refused token request in the body ("error", "error_description").
QString describeFailedReply(QNetworkReply *reply)
{
    // A body that is not a JSON object leaves the error empty, and the network error text is used.
    // Otherwise "invalid_grant" with the description "Bad Request" reads "invalid_grant (Bad
    // Request)".
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    const QString error = body.value(u"error").toString();
    if (error.isEmpty())
        return reply->errorString();
    const QString description = body.value(u"error_description").toString();
    return description.isEmpty() ? error : error + u" (" + description + u')';
}

// Qt's handler only warns about a failed token request and then waits forever; here the
// failure ends the sign-in.
class LoopbackReplyHandler : public QOAuthHttpServerReplyHandler {
public:
    using FailureHandler = std::function<void(const QString &)>;

    // Port 0 lets the system pick a free port. The base class starts listening during
    // construction, which is why start() can already ask whether that worked.
    LoopbackReplyHandler(FailureHandler onFailure, QObject *parent)
        : QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, parent),
          m_onFailure(std::move(onFailure))
    {
    }

    void networkReplyFinished(QNetworkReply *reply) override
    {
        if (reply->error() != QNetworkReply::NoError) {
            m_onFailure(describeFailedReply(reply));
            return;
        }
        // The base parses the body and emits tokensReceived, which leads to takeTokens.
        QOAuthHttpServerReplyHandler::networkReplyFinished(reply);
    }

private:
    FailureHandler m_onFailure;
};

} // namespace

// One run of the browser flow: ends exactly once, with an account or an error.
class GoogleSignInAttempt : public QObject {
    Q_OBJECT
public:
    GoogleSignInAttempt(const GoogleSignInConfig &config, SystemBrowser &browser);

    void start();
    // Both are empty while the attempt runs, and exactly one is filled once it has ended.
    bool isSettled() const { return m_account || m_error; }
    // Throws the error the attempt ended with.
    GoogleAccount account() const;

Q_SIGNALS:
    void settled();

private:
    void configureFlow(const GoogleSignInConfig &config);
    void openBrowser(const QUrl &url);
    void checkCallback(const QVariantMap &values);
    void takeTokens(const QVariantMap &tokens);
    void fail(Kind kind, const QString &message);
    void finish();

    // Held by reference, so the browser has to outlive the attempt.
    SystemBrowser &m_browser;
    QNetworkAccessManager *m_network;
    LoopbackReplyHandler *m_handler;
    QOAuth2AuthorizationCodeFlow *m_flow;
    QTimer m_answerTimer;
    const QString m_state;
    const ProofKey m_proofKey;
    std::optional<GoogleAccount> m_account;
    std::optional<GoogleSignInError> m_error;
};

GoogleSignInAttempt::GoogleSignInAttempt(const GoogleSignInConfig &config, SystemBrowser &browser)
    : m_browser(browser),
      m_network(new QNetworkAccessManager(this)),
      m_handler(new LoopbackReplyHandler(
          [this](const QString &reason) {
              fail(Kind::Failed, QStringLiteral("Accesso con Google non riuscito: ") + reason);
          },
          this)),
      m_flow(new QOAuth2AuthorizationCodeFlow(m_network, this)),
      m_state(base64UrlWithoutPadding(secureRandomBytes(kStateBytes))),
      m_proofKey(ProofKey::create())
{
    m_network->setTransferTimeout(kTokenTransferTimeoutMs);
    m_handler->setCallbackText(
        QStringLiteral("Accesso con Google ricevuto: puoi chiudere questa pagina e tornare a Tarvio."));
    m_answerTimer.setSingleShot(true);
    // Runs from start() until finish(), so it covers the token exchange as well as the user's
    // answer.
    m_answerTimer.setInterval(config.answerTimeout);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { fail(Kind::Cancelled, kCancelledMessage); });
    // Ours first, so that a callback is judged before the flow acts on it.
    connect(m_handler, &QAbstractOAuthReplyHandler::callbackReceived, this, &GoogleSignInAttempt::checkCallback);
    connect(m_handler, &QAbstractOAuthReplyHandler::tokensReceived, this, &GoogleSignInAttempt::takeTokens);
    // The flow meets the handler only after the connects above. Qt runs slots in connection order,
    // so configuring earlier could let the flow see a callback before checkCallback.
    configureFlow(config);
}

void GoogleSignInAttempt::configureFlow(const GoogleSignInConfig &config)
{
    m_flow->setClientIdentifier(config.clientId);
    if (!config.clientSecret.isEmpty())
        m_flow->setClientIdentifierSharedKey(config.clientSecret);
    m_flow->setAuthorizationUrl(config.authorizationEndpoint);
    m_flow->setAccessTokenUrl(config.tokenEndpoint);
    m_flow->setScope(kScopes);
    // Fixes the state the flow sends to the very value checkCallback compares with.
    m_flow->setState(m_state);
    m_flow->setReplyHandler(m_handler);
    const ProofKey proofKey = m_proofKey;
    // Called once per stage: the challenge travels in the browser address, the verifier in the
    // token request. S256 tells the server to compare the challenge with the verifier's SHA-256.
    m_flow->setModifyParametersFunction(
        [proofKey](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant> *parameters) {
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                parameters->insert(QStringLiteral("code_challenge"), proofKey.challenge);
                parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                parameters->insert(QStringLiteral("code_verifier"), proofKey.verifier);
            }
        });
    connect(m_flow, &QAbstractOAuth::authorizeWithBrowser, this, &GoogleSignInAttempt::openBrowser);
}

void GoogleSignInAttempt::start()
{
    if (!m_handler->isListening()) {
        fail(Kind::Failed, QStringLiteral("Accesso con Google non riuscito: impossibile ricevere la "
                                          "risposta del browser su questo computer."));
        return;
    }
    // Started before grant(), which may run openBrowser before returning: if the browser fails to
    // open, finish() stops the timer, and starting it afterwards would leave it running on an
    // ended attempt.
    m_answerTimer.start();
    m_flow->grant();
}

void GoogleSignInAttempt::openBrowser(const QUrl &url)
{
    if (!m_browser.openUrl(url))
        fail(Kind::Failed, QStringLiteral("Accesso con Google non riuscito: impossibile aprire il browser."));
}

// Settles the attempt only on a bad callback. error=access_denied ends it as Cancelled and another
// error as Failed, while a matching state with a code changes nothing and leaves the flow to
// request the tokens.
void GoogleSignInAttempt::checkCallback(const QVariantMap &values)
{
    const QString error = values.value(QStringLiteral("error")).toString();
    if (error == u"access_denied") {
        fail(Kind::Cancelled, kCancelledMessage);
    } else if (!error.isEmpty()) {
        fail(Kind::Failed, QStringLiteral("Google ha rifiutato l'accesso: ") + error);
    } else if (values.value(QStringLiteral("state")).toString() != m_state) {
        fail(Kind::Failed, QStringLiteral("Accesso con Google non riuscito: la risposta non appartiene "
                                          "a questa richiesta."));
    } else if (values.value(QStringLiteral("code")).toString().isEmpty()) {
        fail(Kind::Failed, QStringLiteral("Accesso con Google non riuscito: manca il codice di autorizzazione."));
    }
}

void GoogleSignInAttempt::takeTokens(const QVariantMap &tokens)
{
    // Tokens can still arrive after the timer or a rejected callback has ended the attempt; they
    // are dropped here.
    if (isSettled())
        return;
    GoogleAccount account;
    account.idToken = tokens.value(QStringLiteral("id_token")).toString();
    account.accessToken = tokens.value(QStringLiteral("access_token")).toString();
    const std::optional<QString> email = emailInIdToken(account.idToken);
    // A missing id_token is an empty string, which splits into one part instead of three, so it
    // ends here too.
    if (account.accessToken.isEmpty() || !email) {
        fail(Kind::Failed, QStringLiteral("Accesso con Google non riuscito: Google non ha restituito i token."));
        return;
    }
    account.email = *email;
    m_account = account;
    finish();
}

// Does nothing once an outcome is stored, so callers need no check of their own.
void GoogleSignInAttempt::fail(Kind kind, const QString &message)
{
    if (isSettled())
        return;
    m_error.emplace(kind, message);
    finish();
}

// Announced from the event loop: the waiting coroutine resumes inside the signal and must not
// find the handler that called us half-way through its own slot.
void GoogleSignInAttempt::finish()
{
    m_answerTimer.stop();
    // The attempt is the timer's context, so nothing is emitted if it is destroyed first.
    QTimer::singleShot(0, this, &GoogleSignInAttempt::settled);
}

// Call only after settled(): before that neither value is set and there is no account to
// dereference.
GoogleAccount GoogleSignInAttempt::account() const
{
    if (m_error)
        throw *m_error;
    return *m_account;
}

// ---- GoogleSignInConfig

GoogleSignInConfig GoogleSignInConfig::fromSettings()
{
    // Default construction finds the store through the organisation and application names set on
    // QCoreApplication, so those have to be set first.
    const QSettings settings;
    return fromSettings(settings);
}

GoogleSignInConfig GoogleSignInConfig::fromSettings(const QSettings &settings)
{
    // answerTimeout is not read from the settings and keeps its default of five minutes.
    GoogleSignInConfig config;
    config.clientId = configured(settings, QStringLiteral("google/clientId"), "TARVIO_GOOGLE_CLIENT_ID");
    config.clientSecret =
        configured(settings, QStringLiteral("google/clientSecret"), "TARVIO_GOOGLE_CLIENT_SECRET");
    config.authorizationEndpoint = endpointOr(
        configured(settings, QStringLiteral("google/authorizationEndpoint"),
                   "TARVIO_GOOGLE_AUTHORIZATION_ENDPOINT"),
        kDefaultAuthorizationEndpoint);
    config.tokenEndpoint = endpointOr(
        configured(settings, QStringLiteral("google/tokenEndpoint"), "TARVIO_GOOGLE_TOKEN_ENDPOINT"),
        kDefaultTokenEndpoint);
    return config;
}

bool GoogleSignInConfig::isConfigured() const
{
    // The client id alone decides: the secret may be empty, and the endpoints have defaults.
    return !clientId.isEmpty();
}

// ---- GoogleSignInError

GoogleSignInError::GoogleSignInError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind)
{
}

// ---- GoogleSignInService

namespace {

// The coroutine resumes inside the attempt's own settled() signal, so a plain delete at its end
// would destroy the sender while it is still emitting.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

GoogleSignInService::GoogleSignInService(GoogleSignInConfig config, SystemBrowser &browser, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_browser(browser)
{
}

QCoro::Task<GoogleAccount> GoogleSignInService::authenticate()
{
    if (!m_config.isConfigured())
        throw GoogleSignInError(Kind::NotConfigured,
                                QStringLiteral("Accesso con Google non configurato: manca l'identificativo "
                                               "client (google/clientId)."));
    // Checked before the attempt exists, so a refused address opens neither the local port nor the
    // browser.
    requireSafeEndpoint(m_config.authorizationEndpoint);
    requireSafeEndpoint(m_config.tokenEndpoint);
    std::unique_ptr<GoogleSignInAttempt, DeleteLater> attempt(new GoogleSignInAttempt(m_config, m_browser));
    attempt->start();
    // start() may already have failed, yet the signal is not missed: finish() posts it to the
    // event loop, which runs only after this wait has connected.
    co_await qCoro(attempt.get(), &GoogleSignInAttempt::settled);
    co_return attempt->account();
}

} // namespace tarvio

#include "google_sign_in_service.moc"
