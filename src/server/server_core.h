#pragma once

#include "server/backend_settings.h"
#include "server/engine/document_engine.h"
#include "server/engine/listener_hub.h"
#include "server/functions/function_registry.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

namespace tarvio {

class AccessRules;
class AttemptLimiter;
class AccountService;
class FileStore;
class GeodataFunctions;
class PlaceFunctions;
class StudioFunctions;
class MailOutbox;
class TokenSigner;

// The backend of one data folder: documents and live listeners, accounts, server functions and
// files, behind the access rules. Served in-process by the embedded connector or over the
// network by tarvio-server.
class ServerCore : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dataDirectory;
        // Skips the access rules: only for tests of the document engine itself.
        bool openAccess = false;
        // Documents in this PostgreSQL database (see DocumentEngine::Options) instead of the
        // data folder's SQLite file.
        QString postgresConnection = {};
        // tarvio-server's own configuration file, for the backend settings it may hold (see
        // BackendSettings::load).
        QString serverConfigFile = {};
        // Processes serving together as one server (tarvio-server on every core): each keeps
        // the geodata services' pace that many times longer and that share of the sign-in
        // attempts per address, so that together they keep the settings.
        int sharingProcesses = 1;
    };

    // Throws BackendError(Unavailable) when the data folder cannot be used.
    explicit ServerCore(const Options &options, QObject *parent = nullptr);
    explicit ServerCore(const QString &dataDirectory, QObject *parent = nullptr);
    ~ServerCore() override;

    const QString &dataDirectory() const { return m_dataDirectory; }
    const BackendSettings &settings() const { return m_settings; }
    DocumentEngine &documents() { return *m_documents; }
    ListenerHub &listeners() { return *m_listeners; }
    AccountService &accounts() { return *m_accounts; }
    FunctionRegistry &functions() { return *m_functions; }
    FileStore &files() { return *m_files; }
    MailOutbox &mail() { return *m_mail; }
    // What a server function called by `caller` works with.
    FunctionContext functionContext(const Caller &caller);

    // The caller an ID token stands for; empty is anonymous; throws Unauthenticated when the
    // token is not valid.
    Caller callerFor(const QString &idToken) const;
    // One request of the "accounts", "functions" or "files" service. Server functions that
    // wait for outside services run only through handleAsync.
    QVariantMap handle(const Caller &caller, const QString &service, const QString &operation,
                       const QVariantMap &arguments);
    // The same for every request; an asynchronous server function answers when it is done,
    // and signing in or up once the password is hashed, without blocking the event loop
    // meanwhile. `clientAddress` is the network address of a remote client (empty for the
    // embedded connector), to which sign-in attempts are limited. The core must outlive the task.
    QCoro::Task<QVariantMap> handleAsync(Caller caller, QString service, QString operation,
                                         QVariantMap arguments, QString clientAddress = {});
    // Whether handleAsync answers this request later rather than at once.
    static bool answersLater(const QString &service, const QString &operation);

    static QString documentsFile(const QString &dataDirectory);

    // One pass of the sweep that removes what newcomers uploaded through invitations that ended
    // and no profile names. The server repeats it every few minutes, a bounded batch at a time.
    void sweepEndedInvitationUploads();

private:
    QVariantMap handleAccounts(const Caller &caller, const QString &operation, const QVariantMap &arguments);
    QVariantMap handleFiles(const Caller &caller, const QString &operation, const QVariantMap &arguments);

    QString m_dataDirectory;
    BackendSettings m_settings;
    std::unique_ptr<DocumentEngine> m_documents;
    std::unique_ptr<ListenerHub> m_listeners;
    std::unique_ptr<TokenSigner> m_signer;
    std::unique_ptr<MailOutbox> m_mail;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<FunctionRegistry> m_functions;
    std::unique_ptr<GeodataFunctions> m_geodata;
    std::unique_ptr<PlaceFunctions> m_places;
    std::unique_ptr<StudioFunctions> m_studio;
    std::unique_ptr<FileStore> m_files;
    std::unique_ptr<AccessRules> m_rules;
    static constexpr std::chrono::minutes kInvitationSweepInterval{10};
    static constexpr qsizetype kInvitationSweepBatch = 100;
    QString m_sweepCursor;
    // Invitation tokens guessed from one network address, bounded as its sign-ins are.
    std::unique_ptr<AttemptLimiter> m_inviteChecks;
};

} // namespace tarvio
