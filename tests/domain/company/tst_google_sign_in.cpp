/*
 * Takes GoogleSignInService through the whole authorization code flow with PKCE on the local
 * machine. The service hands its authorization URL to AnsweringBrowser, which calls the redirect
 * address found in it with the outcome a test selected; the service then exchanges the code at
 * FakeTokenEndpoint and returns the account. Both fakes record what they were given, so the tests
 * can compare the two halves of one sign-in and check how far a failed one got. The endpoint must
 * be listening before config() is called, because its port is part of the configuration. The last
 * test leaves the flow aside and covers how the configuration is read.
 */
#include "platform/system_browser.h"
#include "domain/company/google_sign_in_service.h"
#include "support/await.h"

#include <QCryptographicHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace tarvio;
using namespace std::chrono_literals;
using Kind = GoogleSignInError::Kind;

namespace {

// Google codes carry a slash, which a doubly encoded token request would garble.
const QString kIssuedCode = QStringLiteral("4/0Ab_c-XYZ");
const QString kEmail = QStringLiteral("anna.bianchi@example.com");

// The unpadded URL-safe form is used for the parts of the token and for the PKCE challenge. A
// SHA-256 hash of 32 bytes gives 43 characters this way, where padded text would have 44 and never
// match.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Joins header, payload and signature with dots. The email claim in the payload is the only place
// in the token answer that names the account, so the email the service reports has to come from
// here.
QString idTokenFor(const QString &email)
{
    const QByteArray header = base64Url(R"({"alg":"RS256","typ":"JWT"})");
    const QJsonObject claims{{QStringLiteral("email"), email}, {QStringLiteral("sub"), QStringLiteral("1234")}};
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(header + '.' + payload + '.' + base64Url("signature"));
}

// Google's token endpoint as far as the flow meets it: it hands out tokens for the one code it
// gave out and remembers what each request carried.
class FakeTokenEndpoint {
public:
    FakeTokenEndpoint()
    {
        // The handler captures this, so the object has to stay at its address while the server
        // runs. The test class keeps it behind a unique_ptr for its whole life.
        m_server.route(QStringLiteral("/token"), QHttpServerRequest::Method::Post,
                       [this](const QHttpServerRequest &request) { return answer(request); });
        // Without a port argument the system picks a free one, so runs at the same time do not
        // collide. listen() returns the port it got.
        m_port = m_server.listen(QHostAddress::LocalHost);
    }

    // Plain http is accepted by the service for this loopback address, whereas
    // refusesPlainHttpEndpoints() shows it refused for another host.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(m_port)); }

    QList<QUrlQuery> requests;
    QString idToken = idTokenFor(kEmail);

private:
    QHttpServerResponse answer(const QHttpServerRequest &request)
    {
        const QUrlQuery form(QString::fromUtf8(request.body()));
        // Recorded before the code is checked, so a refused request counts as well. The test with
        // a wrong code relies on this when it expects one request.
        requests.append(form);
        // Decodes exactly once. The code arrives as 4%2F0Ab_c-XYZ and becomes 4/0Ab_c-XYZ; if it
        // had been encoded twice, 4%252F0Ab_c-XYZ would decode to 4%2F0Ab_c-XYZ and be refused.
        if (form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded) != kIssuedCode) {
            // The service puts both fields into its message, as "invalid_grant (Malformed auth
            // code.)", so changing either text here means changing the expected message too.
            const QJsonObject refusal{{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                      {QStringLiteral("error_description"), QStringLiteral("Malformed auth code.")}};
            return QHttpServerResponse(refusal, QHttpServerResponder::StatusCode::BadRequest);
        }
        const QJsonObject tokens{{QStringLiteral("access_token"), QStringLiteral("ya29.access")},
                                 {QStringLiteral("id_token"), idToken},
                                 {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                 {QStringLiteral("expires_in"), 3599},
                                 {QStringLiteral("scope"), QStringLiteral("openid email profile")}};
        return QHttpServerResponse(tokens);
    }

    // Declared after requests and idToken and so destroyed before them, which means the handler
    // cannot run once the data it uses is gone.
    QHttpServer m_server;
    quint16 m_port = 0;
};

// Plays the user in the browser: instead of showing Google's page it sends the browser back to
// the program's redirect address with the answer the test chose.
class AnsweringBrowser : public SystemBrowser {
public:
    // The first five values send the browser back with a reply. Ignore opens the page but never
    // replies, and CannotOpen reports that no page was opened.
    enum class Answer { Choose, Deny, ServerError, WrongState, WrongCode, Ignore, CannotOpen };

    bool openUrl(const QUrl &url) override
    {
        // Stored ahead of the early return, so an empty opened means that the service never asked
        // for a browser at all.
        opened = url;
        if (answer == Answer::CannotOpen)
            return false;
        if (answer != Answer::Ignore)
            follow(redirectFor(QUrlQuery(url)));
        return true;
    }

    Answer answer = Answer::Choose;
    QUrl opened;

private:
    QUrl redirectFor(const QUrlQuery &request) const
    {
        // The address is taken from the request and not assumed, because the service chooses the
        // port of its local listener anew.
        QUrl redirect(request.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QUrlQuery reply;
        if (answer == Answer::Deny) {
            reply.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        } else if (answer == Answer::ServerError) {
            reply.addQueryItem(QStringLiteral("error"), QStringLiteral("server_error"));
        } else {
            reply.addQueryItem(QStringLiteral("code"), answer == Answer::WrongCode ? QStringLiteral("4/other") : kIssuedCode);
        }
        const QString state = request.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        // All replies carry a state, the errors too. WrongState comes with the valid code, so the
        // state is the only thing that can make the service refuse it.
        reply.addQueryItem(QStringLiteral("state"), answer == Answer::WrongState ? QStringLiteral("forged") : state);
        redirect.setQuery(reply);
        return redirect;
    }

    void follow(const QUrl &redirect)
    {
        QNetworkReply *reply = m_network.get(QNetworkRequest(redirect));
        // The reply is the context of its own connection and is freed once finished. Nobody reads
        // it, since the outcome is seen through the service.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

    QNetworkAccessManager m_network;
};

// Runs one sign-in and returns its error, or nothing if it succeeded.
std::optional<GoogleSignInError> failureOf(GoogleSignInService &service)
{
    // Drops the account so that errorOf() gets a task without a result. The captures of a
    // coroutine lambda live in the closure and not in the coroutine, so run must exist until the
    // task has ended.
    auto run = [&service]() -> QCoro::Task<void> { co_await service.authenticate(); };
    const std::exception_ptr error = test::errorOf(run());
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const GoogleSignInError &signInError) {
        return signInError;
    } catch (const std::exception &other) {
        // Other exceptions are turned into a Failed error with their text behind a prefix, so a
        // test that compares messages shows what was really thrown.
        return GoogleSignInError(Kind::Failed, QStringLiteral("unexpected exception type: ") + QString::fromUtf8(other.what()));
    }
}

} // namespace

// Makes the two enums usable as QTest columns. The macro has to stand outside any namespace, hence
// its place after the closing brace.
Q_DECLARE_METATYPE(AnsweringBrowser::Answer)
Q_DECLARE_METATYPE(tarvio::GoogleSignInError::Kind)

class TestGoogleSignIn : public QObject {
    Q_OBJECT

private slots:
    void init();

    void chosenAccountGivesTokens();
    void unansweredSignInEnds_data();
    void unansweredSignInEnds();
    void withoutClientIdNothingOpens();
    void refusesPlainHttpEndpoints();
    void configurationFromSettingsAndEnvironment();

private:
    GoogleSignInConfig config() const;

    std::unique_ptr<FakeTokenEndpoint> m_tokens;
    std::unique_ptr<AnsweringBrowser> m_browser;
};

void TestGoogleSignIn::init()
{
    // New fakes for each test and each data row: the request list starts empty and the browser is
    // back at Choose.
    m_tokens = std::make_unique<FakeTokenEndpoint>();
    m_browser = std::make_unique<AnsweringBrowser>();
}

// A complete, valid configuration that tests copy and then spoil in one point. It reads the port
// of m_tokens, so it works only after init().
GoogleSignInConfig TestGoogleSignIn::config() const
{
    GoogleSignInConfig config;
    config.clientId = QStringLiteral("tarvio-desktop.apps.example.com");
    config.clientSecret = QStringLiteral("desktop-secret");
    // The fake browser never loads this address and only reads the query the service adds to it,
    // so the host does not have to exist.
    config.authorizationEndpoint = QUrl(QStringLiteral("https://accounts.example.com/o/oauth2/auth"));
    config.tokenEndpoint = m_tokens->url();
    return config;
}

void TestGoogleSignIn::chosenAccountGivesTokens()
{
    GoogleSignInService service(config(), *m_browser);

    const GoogleAccount account = test::await(service.authenticate());

    QCOMPARE(account.email, kEmail);
    QCOMPARE(account.idToken, m_tokens->idToken);
    QCOMPARE(account.accessToken, QStringLiteral("ya29.access"));

    const QUrlQuery authorization(m_browser->opened);
    QCOMPARE(m_browser->opened.host(), QStringLiteral("accounts.example.com"));
    QCOMPARE(m_browser->opened.path(), QStringLiteral("/o/oauth2/auth"));
    QCOMPARE(authorization.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    QCOMPARE(authorization.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded), config().clientId);
    QCOMPARE(authorization.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
             QStringLiteral("openid email profile"));
    QCOMPARE(authorization.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // Kept for the comparison at the end: the token request must repeat the same redirect address,
    // port included.
    const QUrl redirect(authorization.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
    QVERIFY(redirect.port() > 0);
    QVERIFY(authorization.queryItemValue(QStringLiteral("state")).size() >= 16);

    QCOMPARE(m_tokens->requests.size(), 1);
    const QUrlQuery &tokenRequest = m_tokens->requests.constFirst();
    const QString verifier = tokenRequest.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded);
    // PKCE allows a verifier of 43 to 128 characters.
    QVERIFY(verifier.size() >= 43 && verifier.size() <= 128);
    // Ties the two requests together. The browser saw only the challenge, and hashing the verifier
    // sent later must give that same text, so a new verifier made between the two steps would fail
    // here.
    QCOMPARE(QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256))),
             authorization.queryItemValue(QStringLiteral("code_challenge")));
    QCOMPARE(tokenRequest.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    QCOMPARE(QUrl(tokenRequest.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)), redirect);
}

void TestGoogleSignIn::unansweredSignInEnds_data()
{
    QTest::addColumn<AnsweringBrowser::Answer>("answer");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("message");
    // Tells how far the flow got. Only the refused code reaches the token endpoint; the other rows
    // must end with no request.
    QTest::addColumn<int>("tokenRequests");
    const QString cancelled = QStringLiteral("Google sign in was cancelled");
    // Declining and not answering in time give the same kind and the same message, so a caller
    // treats both as a cancelled sign-in and not as a failure.
    QTest::newRow("user declines") << AnsweringBrowser::Answer::Deny << Kind::Cancelled << cancelled << 0;
    QTest::newRow("no answer in time") << AnsweringBrowser::Answer::Ignore << Kind::Cancelled << cancelled << 0;
    QTest::newRow("forged state")
        << AnsweringBrowser::Answer::WrongState << Kind::Failed
        << QStringLiteral("Accesso con Google non riuscito: la risposta non appartiene a questa richiesta.") << 0;
    QTest::newRow("error from Google")
        << AnsweringBrowser::Answer::ServerError << Kind::Failed
        << QStringLiteral("Google ha rifiutato l'accesso: server_error") << 0;
    QTest::newRow("code refused by the token endpoint")
        << AnsweringBrowser::Answer::WrongCode << Kind::Failed
        << QStringLiteral("Accesso con Google non riuscito: invalid_grant (Malformed auth code.)") << 1;
    QTest::newRow("no browser")
        << AnsweringBrowser::Answer::CannotOpen << Kind::Failed
        << QStringLiteral("Accesso con Google non riuscito: impossibile aprire il browser.") << 0;
}

void TestGoogleSignIn::unansweredSignInEnds()
{
    QFETCH(AnsweringBrowser::Answer, answer);
    QFETCH(Kind, kind);
    QFETCH(QString, message);
    QFETCH(int, tokenRequests);
    m_browser->answer = answer;
    GoogleSignInConfig shortWait = config();
    // Keeps the row without an answer short, as it ends only when this time has run out. The other
    // rows end on the reply or on the failed opening.
    shortWait.answerTimeout = 300ms;
    GoogleSignInService service(shortWait, *m_browser);

    const std::optional<GoogleSignInError> failure = failureOf(service);

    QVERIFY(failure);
    QCOMPARE(failure->message(), message);
    QCOMPARE(failure->kind(), kind);
    QCOMPARE(m_tokens->requests.size(), tokenRequests);
}

void TestGoogleSignIn::withoutClientIdNothingOpens()
{
    GoogleSignInConfig unconfigured = config();
    // Everything else stays valid, so the missing client id alone must stop the sign-in, and
    // before a browser opens.
    unconfigured.clientId.clear();
    GoogleSignInService service(unconfigured, *m_browser);

    const std::optional<GoogleSignInError> failure = failureOf(service);

    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::NotConfigured);
    QCOMPARE(failure->message(),
             QStringLiteral("Accesso con Google non configurato: manca l'identificativo client (google/clientId)."));
    QVERIFY(m_browser->opened.isEmpty());
}

void TestGoogleSignIn::refusesPlainHttpEndpoints()
{
    GoogleSignInConfig plain = config();
    // The authorization endpoint is still https, so the refusal can only come from the token
    // endpoint. It must come before the browser opens, not when the code is exchanged.
    plain.tokenEndpoint = QUrl(QStringLiteral("http://tokens.example.com/token"));
    GoogleSignInService service(plain, *m_browser);

    const std::optional<GoogleSignInError> failure = failureOf(service);

    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Failed);
    QVERIFY(m_browser->opened.isEmpty());
}

void TestGoogleSignIn::configurationFromSettingsAndEnvironment()
{
    // Declared before settings so that it is removed after them: QSettings may write its file when
    // destroyed and needs the directory then.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("tarvio.ini")), QSettings::IniFormat);
    // With nothing stored the endpoints have their defaults, but the configuration does not count
    // as complete until there is a client id.
    QCOMPARE(GoogleSignInConfig::fromSettings(settings).isConfigured(), false);
    QCOMPARE(GoogleSignInConfig::fromSettings(settings).tokenEndpoint,
             QUrl(QStringLiteral("https://oauth2.googleapis.com/token")));

    settings.setValue(QStringLiteral("google/clientId"), QStringLiteral("from-settings"));
    settings.setValue(QStringLiteral("google/tokenEndpoint"), QStringLiteral("https://tokens.example.com/t"));
    qputenv("TARVIO_GOOGLE_CLIENT_ID", "from-environment");
    const GoogleSignInConfig overridden = GoogleSignInConfig::fromSettings(settings);
    // Removed before the comparisons, because a failing QCOMPARE leaves the function at once and
    // the variable would remain set for the rest of the process.
    qunsetenv("TARVIO_GOOGLE_CLIENT_ID");

    QCOMPARE(overridden.clientId, QStringLiteral("from-environment"));
    QCOMPARE(overridden.tokenEndpoint, QUrl(QStringLiteral("https://tokens.example.com/t")));
    // This key was never stored, so its default holds beside the stored token endpoint: each value
    // falls back by itself.
    QCOMPARE(overridden.authorizationEndpoint, QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")));
    // The same settings give the stored id again, which shows that the environment is read on each
    // call and was not written back.
    QCOMPARE(GoogleSignInConfig::fromSettings(settings).clientId, QStringLiteral("from-settings"));
}

// No GUI is needed because the browser is a fake; the event loop serves both local servers and the
// network requests.
QTEST_GUILESS_MAIN(TestGoogleSignIn)
#include "tst_google_sign_in.moc"
