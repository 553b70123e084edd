/*
 * Builds the server's services over one data folder and routes each request to the one that
 * answers it. The constructor creates them in order of dependence, the document engine first and
 * the access rules last, because the rules need both the engine and the file store. A request
 * arrives as a service, an operation and a map of arguments: handle answers it in place, while
 * handleAsync is a coroutine that can wait for sign-ins and server functions and passes the rest
 * on to handle. Failures travel as BackendError. A timer on the event loop also clears up after
 * ended invitations.
 */
#include "server/server_core.h"

#include "server/accounts/account_service.h"
#include "server/accounts/attempt_limiter.h"
#include "server/accounts/mail_outbox.h"
#include "server/accounts/token_signer.h"
#include "server/file_store.h"
#include "server/functions/employee_functions.h"
#include "server/functions/function_registry.h"
#include "server/functions/geodata_functions.h"
#include "server/functions/geodata_request_spacing.h"
#include "server/functions/invitation_uploads.h"
#include "server/functions/invite_link_functions.h"
#include "server/functions/place_functions.h"
#include "server/functions/profile_functions.h"
#include "server/functions/role_functions.h"
#include "server/functions/studio_functions.h"
#include "server/logging.h"
#include "server/rules/access_rules.h"

#include "protocol/backend_error.h"
#include "protocol/timestamp.h"

#include <QDir>
#include <QTimer>

namespace tarvio {

namespace {
// A missing argument reads as an empty string and not as an error, so refusing empty values is
// left to the service that receives them.
QString text(const QVariantMap &arguments, const char *key)
{
    return arguments.value(QString::fromLatin1(key)).toString();
}
} // namespace

ServerCore::ServerCore(const QString &dataDirectory, QObject *parent)
    : ServerCore(Options{dataDirectory, false}, parent)
{
}

// If a step throws, the destructor does not run; the members built so far are released by their
// own destructors.
ServerCore::ServerCore(const Options &options, QObject *parent)
    : QObject(parent), m_dataDirectory(QDir(options.dataDirectory).absolutePath())
{
    // mkpath also succeeds when the folder is already there, so only a folder that cannot be made
    // stops the start.
    if (!QDir().mkpath(m_dataDirectory))
        throw BackendError(ErrorCode::Unavailable,
                           u"Impossibile creare la cartella dei dati: " % m_dataDirectory);
    m_settings = BackendSettings::load(m_dataDirectory, options.serverConfigFile);
    // Must come before the limiter and the geocoder spacing below are built, since they are given
    // their numbers from these settings at construction.
    m_settings.shareAmong(options.sharingProcesses);
    DocumentEngine::Options engineOptions;
    engineOptions.databaseFile = documentsFile(m_dataDirectory);
    engineOptions.postgresConnection = options.postgresConnection;
    m_documents = std::make_unique<DocumentEngine>(engineOptions);
    m_listeners = std::make_unique<ListenerHub>(m_documents.get());
    m_signer = std::make_unique<TokenSigner>(m_dataDirectory);
    m_mail = std::make_unique<MailOutbox>(m_dataDirectory, m_settings);
    m_accounts = std::make_unique<AccountService>(*m_documents, *m_signer, *m_mail, m_settings);
    m_functions = std::make_unique<FunctionRegistry>();
    // The window is in microseconds, the unit of the time handed to admit in handleAsync. The cast
    // comes first so that the product is 64-bit: 3600 seconds make 3,600,000,000, more than a
    // 32-bit int holds.
    m_inviteChecks = std::make_unique<AttemptLimiter>(m_settings.signInAttemptsPerAddress,
                                                      qint64(m_settings.signInWindowSeconds) * 1000 * 1000);
    // One server asks a geocoder at the pace its usage policy allows, whichever function asks.
    const auto geocoderSpacing = std::make_shared<GeodataRequestSpacing>(m_settings.geocoderIntervalMs);
    m_geodata = std::make_unique<GeodataFunctions>(m_settings, geocoderSpacing);
    m_geodata->registerIn(*m_functions);
    ProfileFunctions::registerIn(*m_functions);
    EmployeeFunctions::registerIn(*m_functions);
    InviteLinkFunctions::registerIn(*m_functions);
    RoleFunctions::registerIn(*m_functions);
    m_places = std::make_unique<PlaceFunctions>(m_settings, geocoderSpacing);
    m_places->registerIn(*m_functions);
    m_studio = std::make_unique<StudioFunctions>();
    m_studio->registerIn(*m_functions);
    m_files = std::make_unique<FileStore>(m_dataDirectory, m_settings.filesBaseUrl, *m_documents);
    // The engine and the file store get a bare pointer to rules that m_rules owns. With openAccess
    // no rules are made and neither is given a policy.
    if (!options.openAccess) {
        m_rules = std::make_unique<AccessRules>(*m_documents, m_files.get());
        m_documents->setAccessPolicy(m_rules.get());
        m_files->setPolicy(m_rules.get());
    }
    // The timer belongs to the core and needs a running event loop. Its first pass comes one
    // interval, ten minutes, after the start and not at once.
    auto *sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, &ServerCore::sweepEndedInvitationUploads);
    sweep->start(kInvitationSweepInterval);
}

void ServerCore::sweepEndedInvitationUploads()
{
    // Called from the event loop, through which Qt lets no exception pass, so a failed pass is
    // logged and the timer goes on.
    try {
        // The cursor moves only when the pass returns: after a failure the next one begins again
        // from the same place. It is kept in memory alone, so a restarted server starts its round
        // anew.
        m_sweepCursor = invitation_uploads::sweepEnded(*m_documents, *m_files, m_sweepCursor, kInvitationSweepBatch);
    } catch (const BackendError &error) {
        qCWarning(lcServer) << "Sweeping the uploads of ended invitations failed:" << error.message();
    }
}

ServerCore::~ServerCore()
{
    // The hub was given a pointer to the engine, so it goes while the engine is still whole.
    m_listeners.reset();
    // Members are destroyed in reverse order of declaration, so the rules go before the engine,
    // which would otherwise be left with a pointer to a destroyed policy.
    if (m_documents)
        m_documents->setAccessPolicy(nullptr);
}

QString ServerCore::documentsFile(const QString &dataDirectory)
{
    return QDir(dataDirectory).filePath(QStringLiteral("documents.sqlite"));
}

Caller ServerCore::callerFor(const QString &idToken) const
{
    return m_accounts->verifyIdToken(idToken);
}

FunctionContext ServerCore::functionContext(const Caller &caller)
{
    return FunctionContext{caller, *m_documents, *m_accounts, *m_files, *m_mail, m_settings};
}

QVariantMap ServerCore::handle(const Caller &caller, const QString &service, const QString &operation,
                               const QVariantMap &arguments)
{
    if (service == u"accounts")
        return handleAccounts(caller, operation, arguments);
    if (service == u"functions") {
        const FunctionContext context = functionContext(caller);
        return m_functions->call(context, operation, arguments);
    }
    if (service == u"files")
        return handleFiles(caller, operation, arguments);
    throw BackendError(ErrorCode::Unimplemented, u"Servizio sconosciuto: " % service);
}

// Must name the same requests that handleAsync awaits: a branch added there needs its case here.
// For example, "refresh" of the accounts service gives false, because handle answers it without
// suspending.
bool ServerCore::answersLater(const QString &service, const QString &operation)
{
    return service == u"functions" || (service == u"accounts" && (operation == u"signIn" || operation == u"signUp"));
}

// The parameters are taken by value because the coroutine may resume after the caller's own
// variables are gone; references would then dangle.
QCoro::Task<QVariantMap> ServerCore::handleAsync(Caller caller, QString service, QString operation,
                                                QVariantMap arguments, QString clientAddress)
{
    if (service == u"accounts" && operation == u"signIn") {
        QCoro::Task<AuthSession> signIn =
            m_accounts->signInLater(text(arguments, "email"), text(arguments, "password"), clientAddress);
        const AuthSession session = co_await std::move(signIn);
        co_return session.toMap();
    }
    if (service == u"accounts" && operation == u"signUp") {
        QCoro::Task<AuthSession> signUp =
            m_accounts->signUpLater(text(arguments, "email"), text(arguments, "password"),
                                    text(arguments, "displayName"), clientAddress);
        const AuthSession session = co_await std::move(signUp);
        co_return session.toMap();
    }
    // These requests finish without suspending. An exception thrown here is kept in the task and
    // reaches whoever awaits it.
    if (service != u"functions")
        co_return handle(caller, service, operation, arguments);
    // The order of the conditions matters: admit is asked last, so other operations and the
    // embedded connector, which has no address, use up no attempt. A refusal comes before the
    // function is called.
    if (operation == u"verifyInviteToken" && !clientAddress.isEmpty()
        && !m_inviteChecks->admit(clientAddress, Timestamp::now().micros()))
        throw BackendError(ErrorCode::ResourceExhausted,
                           QStringLiteral("Troppi controlli di inviti da questo indirizzo: riprova tra qualche minuto"));
    QCoro::Task<QVariantMap> call = m_functions->callAsync(functionContext(caller), operation, arguments);
    co_return co_await std::move(call);
}

QVariantMap ServerCore::handleAccounts(const Caller &caller, const QString &operation,
                                       const QVariantMap &arguments)
{
    // handleAsync takes signIn and signUp before they get here, so these two branches serve direct
    // calls of handle, which block until the answer is ready.
    if (operation == u"signIn")
        return m_accounts->signIn(text(arguments, "email"), text(arguments, "password")).toMap();
    if (operation == u"signUp")
        return m_accounts->signUp(text(arguments, "email"), text(arguments, "password"),
                                  text(arguments, "displayName"))
            .toMap();
    if (operation == u"refresh")
        return m_accounts->refresh(text(arguments, "refreshToken")).toMap();
    // The refresh token, not the caller, tells which session ends. An empty map is the answer when
    // there is nothing to report.
    if (operation == u"signOut") {
        m_accounts->revoke(text(arguments, "refreshToken"));
        return {};
    }
    if (operation == u"sendPasswordReset") {
        m_accounts->sendPasswordReset(text(arguments, "email"));
        return {};
    }
    // The account is nested under "account", whereas the sign-in operations return their result's
    // map as it is.
    if (operation == u"updateProfile")
        return {{QStringLiteral("account"), m_accounts->updateProfile(caller, arguments).toMap()}};
    if (operation == u"signInWithGoogle")
        return m_accounts->signInWithGoogle(text(arguments, "idToken"), text(arguments, "accessToken")).toMap();
    if (operation == u"linkGoogle")
        return m_accounts->linkGoogle(caller, text(arguments, "idToken"), text(arguments, "accessToken")).toMap();
    throw BackendError(ErrorCode::Unimplemented, u"Operazione sconosciuta: " % operation);
}

QVariantMap ServerCore::handleFiles(const Caller &caller, const QString &operation,
                                    const QVariantMap &arguments)
{
    // Missing "bytes" become an empty array, and an upload without an invitation passes an empty
    // inviteToken; put decides about both.
    if (operation == u"put") {
        const StoredFile file = m_files->put(caller, text(arguments, "path"),
                                             arguments.value(QStringLiteral("bytes")).toByteArray(),
                                             text(arguments, "contentType"), text(arguments, "inviteToken"));
        return {{QStringLiteral("downloadUrl"), file.downloadUrl},
                {QStringLiteral("path"), file.path},
                {QStringLiteral("contentType"), file.contentType},
                {QStringLiteral("size"), file.size}};
    }
    if (operation == u"download") {
        const auto [bytes, contentType] = m_files->download(text(arguments, "url"));
        return {{QStringLiteral("bytes"), bytes}, {QStringLiteral("contentType"), contentType}};
    }
    if (operation == u"remove") {
        m_files->remove(caller, text(arguments, "path"));
        return {};
    }
    // An unknown operation has to throw: an empty map would look like a remove that succeeded.
    throw BackendError(ErrorCode::Unimplemented, u"Operazione sconosciuta: " % operation);
}

} // namespace tarvio
