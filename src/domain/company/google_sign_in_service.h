#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <stdexcept>

class QSettings;

namespace tarvio {

class SystemBrowser;

// The Google account the user chose, with the tokens the backend turns into a credential.
struct GoogleAccount {
    QString email;
    QString idToken;
    QString accessToken;
};

// Where and as whom the program asks Google. Only the public endpoint addresses are built in.
struct GoogleSignInConfig {
    QString clientId;
    QString clientSecret;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    // A user who leaves the browser unanswered this long has given up.
    std::chrono::milliseconds answerTimeout = std::chrono::minutes(5);

    // Keys "google/clientId", "google/clientSecret", "google/authorizationEndpoint" and
    // "google/tokenEndpoint"; TARVIO_GOOGLE_CLIENT_ID, TARVIO_GOOGLE_CLIENT_SECRET,
    // TARVIO_GOOGLE_AUTHORIZATION_ENDPOINT and TARVIO_GOOGLE_TOKEN_ENDPOINT override them.
    static GoogleSignInConfig fromSettings();
    static GoogleSignInConfig fromSettings(const QSettings &settings);
    bool isConfigured() const;
};

class GoogleSignInError : public std::runtime_error {
public:
    enum class Kind { NotConfigured, Cancelled, Failed };

    GoogleSignInError(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

// Lets the user choose a Google account in the system browser: the authorization-code flow
// with PKCE, answered on a loopback address of this machine.
class GoogleSignInService : public QObject {
    Q_OBJECT
public:
    GoogleSignInService(GoogleSignInConfig config, SystemBrowser &browser, QObject *parent = nullptr);

    // Throws GoogleSignInError: NotConfigured without a client id, Cancelled when the user
    // declines or does not answer in time ("Google sign in was cancelled"), Failed otherwise.
    QCoro::Task<GoogleAccount> authenticate();

private:
    GoogleSignInConfig m_config;
    SystemBrowser &m_browser;
};

} // namespace tarvio
