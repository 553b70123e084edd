/*
 * Turns one command line into one operation on the backend's accounts and documents. run() finds
 * the command in the table from commands(), runCommand() parses the remaining arguments against
 * that entry's options and calls its handler, and the handler reads the options back by name.
 * Failures travel as exceptions to runCommand(), which prints them and returns 1. server() opens
 * the backend on first use, so help works without one. Handlers that create an account or change a
 * password obtain the password first and report a generated one last, once it has been stored.
 */
#include "console/admin_commands.h"

#include "console/company_records.h"
#include "console/demo_data.h"
#include "console/password_input.h"
#include "console/studio_records.h"
#include "protocol/backend_error.h"
#include "protocol/query_spec.h"
#include "protocol/resource_path.h"
#include "protocol/value.h"
#include "server/accounts/account_service.h"
#include "server/rules/company_roles.h"
#include "server/server_core.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Printed in usage lines and in hints that name another command; the name the program was started
// under is not used for this.
const QString kProgram = u"tarvio-admin"_s;
// Width to which option labels are padded in a command's help. leftJustified() does not cut longer
// text, so a long label only pushes its own description to the right.
constexpr int kOptionColumn = 30;

// Leaves a handler from any depth: runCommand() catches the exception and prints the message.
// Being noreturn, it lets callers use a checked optional or pointer right after the test. The
// default code suits bad options; failed lookups pass NotFound.
[[noreturn]] void fail(const QString &message, ErrorCode code = ErrorCode::InvalidArgument)
{
    throw BackendError(code, message);
}

// An option that is left out, empty or made of blanks ends the same way, because value() gives an
// empty string for an option that was not set. A caller that gets a result therefore holds
// trimmed, non-empty text.
QString requiredValue(const QCommandLineParser &parser, const QString &option)
{
    const QString value = parser.value(option).trimmed();
    if (value.isEmpty())
        fail(u"Manca l'opzione obbligatoria --"_s + option);
    return value;
}

// A missing field or one of another type reads as empty text instead of being converted, so a
// stored number 7 gives "" and not "7".
QString textOf(const QVariant &value)
{
    return valueKind(value) == ValueKind::String ? value.toString() : QString();
}

// Entries that are not strings are dropped: a list of "a", 5 and "b" gives two texts. A missing
// field gives an empty list.
QStringList textsOf(const QVariant &value)
{
    QStringList texts;
    for (const QVariant &item : value.toList()) {
        if (valueKind(item) == ValueKind::String)
            texts.append(item.toString());
    }
    return texts;
}

// Names of one letter get one dash, longer ones two: h and help become "-h, --help", and an option
// email with the value name email becomes "--email <email>".
QString optionLabel(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names.append((name.size() == 1 ? u"-"_s : u"--"_s) + name);
    QString label = names.join(u", "_s);
    if (!option.valueName().isEmpty())
        label += u" <"_s % option.valueName() % u'>';
    return label;
}

// Shows the local time of the machine the console runs on. Anything that is not a timestamp, a
// missing field included, shows as a dash.
QString formatTime(const QVariant &value)
{
    if (valueKind(value) != ValueKind::Timestamp)
        return u"-"_s;
    return value.value<Timestamp>().toDateTime().toLocalTime().toString(u"dd/MM/yyyy HH:mm:ss"_s);
}

// Sets the path and no filter, so callers must skip the documents they don't want themselves.
QuerySpec wholeCollection(const QString &path)
{
    QuerySpec query;
    query.collectionPath = path;
    return query;
}

// The value name does more than fill the help text: a non-empty one makes the parser expect a
// value after the option, while an option without one is a plain switch such as --clear.
QCommandLineOption valueOption(const QString &name, const QString &description, const QString &valueName)
{
    return QCommandLineOption(name, description, valueName);
}

// passwordFor() looks this option up by name, so each command that asks for a password through it
// has to list the option in its table entry.
QCommandLineOption generateOption()
{
    return QCommandLineOption(u"generate-password"_s,
                              u"Genera una password di 16 caratteri e la mostra una sola volta"_s);
}

// For the commands where the account is mandatory; list-device-requests declares its own, since
// there the address is just a filter.
QCommandLineOption emailOption()
{
    return valueOption(u"email"_s, u"Indirizzo email dell'account"_s, u"email"_s);
}

// What create-user is asked for, resolved against the company's stored roles.
struct ResolvedRole {
    // The built-in name, or the role's id when --role-id was given without --role.
    QString role;
    QString roleId;
    // A copy that ends up in the user's own document, not a reference to the role.
    QStringList permissions;
};

// Tries the role document under --role-id or, without that option, under the default id; then a
// company role with the built-in name under another id; then the bare built-in defaults. For
// company c1 and no options the first lookup is roles/c1_dipendente. An explicit --role-id
// switches the fallbacks off: if that role is missing or belongs to another company, the command
// fails.
ResolvedRole resolveRole(DocumentEngine &documents, const QString &companyId, const QString &roleOption,
                         const QString &roleIdOption)
{
    using BuiltInRole = CompanyRecords::BuiltInRole;
    // Without --role this is the employee role even when --role-id is given, so the branch for an
    // explicit id tests roleOption again to tell a chosen role from the default.
    const std::optional<BuiltInRole> builtIn =
        roleOption.isEmpty() ? std::optional(BuiltInRole::Employee) : CompanyRecords::roleFromName(roleOption);
    if (!builtIn)
        fail(u"Ruolo sconosciuto: %1 (usa admin, manager o dipendente)"_s.arg(roleOption));
    const QString roleId = roleIdOption.isEmpty() ? CompanyRecords::defaultRoleId(companyId, *builtIn)
                                                  : roleIdOption;
    // The id becomes part of a document path, so it is checked before the path is built, whether
    // it was typed or derived from the company.
    requireValidId(roleId);
    const auto roleDocument = documents.get(Caller::server(), u"roles/"_s + roleId);
    // Roles of all companies share one collection, so finding the document is not enough: its
    // companyId has to match as well.
    const bool ownRole = roleDocument && textOf(roleDocument->data.value(u"companyId"_s)) == companyId;
    if (!roleIdOption.isEmpty()) {
        if (!ownRole)
            fail(u"Il ruolo %1 non esiste nell'azienda %2"_s.arg(roleId, companyId), ErrorCode::NotFound);
        // A role of the company's own making has no built-in name: the id stands for it.
        const QString role = roleOption.isEmpty() ? roleId : CompanyRecords::roleName(*builtIn);
        // With both options the name comes from --role and the permissions from the document:
        // --role manager --role-id r7 gives manager, r7 and the permissions stored in r7.
        return {role, roleId, textsOf(roleDocument->data.value(u"permissions"_s))};
    }
    // Takes the permissions from the stored role and not from the defaults, so that changes made
    // to the role since the company was created apply to new users.
    if (ownRole)
        return {CompanyRecords::roleName(*builtIn), roleId, textsOf(roleDocument->data.value(u"permissions"_s))};
    // The company's role of that name under an id of its own.
    if (const std::optional<CompanyRole> named = companyRoleNamed(documents, companyId, CompanyRecords::roleName(*builtIn)))
        return {CompanyRecords::roleName(*builtIn), named->id, named->permissions};
    // Last resort for a company without such a role document: the built-in name serves as the role
    // id too, and the permissions are the built-in ones.
    return {CompanyRecords::roleName(*builtIn), CompanyRecords::roleName(*builtIn),
            CompanyRecords::defaultPermissions(*builtIn)};
}

} // namespace

// What addUser() needs to know about the person, apart from the password and the writes that go
// along.
struct AdminCommands::NewUser {
    QString email;
    // Kept whole for the account's display name; addUser() splits it for the users document.
    QString fullName;
    CompanyRecords::Membership membership;
};

// Borrows a server that the caller has opened and must keep alive as long as this object. Since
// m_server is set from the start, server() opens nothing and loadDemo() skips its look at the data
// folder.
AdminCommands::AdminCommands(ServerCore &server, const AdminIo &io)
    : m_dataDirectory(server.dataDirectory()), m_server(&server), m_io(io)
{
}

// Leaves m_server null, which tells server() that it still has to open the backend and loadDemo()
// that the folder has not been opened yet.
AdminCommands::AdminCommands(const QString &dataDirectory, const AdminIo &io)
    : m_dataDirectory(dataDirectory), m_io(io)
{
}

// Defined here because the header merely declares ServerCore, and unique_ptr needs the complete
// type to delete it.
AdminCommands::~AdminCommands() = default;

// Opens the backend at most once and returns the same object afterwards. If opening throws,
// m_server stays null and the error reaches the operator through runCommand().
ServerCore &AdminCommands::server()
{
    if (!m_server) {
        // The same engine settings as tarvio-server reads from its environment.
        ServerCore::Options options{m_dataDirectory, false};
        // The comparison is exact: with another value, or none, the connection variable is ignored
        // and the option keeps its default.
        if (qEnvironmentVariable("TARVIO_ENGINE_KIND") == u"postgresql"_s)
            options.postgresConnection = qEnvironmentVariable("TARVIO_ENGINE_CONNECTION");
        // m_ownServer holds the ownership and m_server just points at the object, so a borrowed
        // server and an own one are used through the same pointer.
        m_ownServer = std::make_unique<ServerCore>(options);
        m_server = m_ownServer.get();
    }
    return *m_server;
}

// Kept out of the command table: runCommand() adds it to each parser and printCommandHelp() to
// each list of options, so a table entry must not declare h or help itself.
QCommandLineOption AdminCommands::helpOption()
{
    return QCommandLineOption({u"h"_s, u"help"_s}, u"Mostra questo aiuto"_s);
}

// One table drives the dispatch and both help texts. Each handler reads its options by the names
// declared here, so a rename has to be made in both places: asking the parser for an undeclared
// name gives an empty value and a warning, not an error. The synopsis is plain text; which options
// are mandatory is decided in the handler.
QList<AdminCommands::Command> AdminCommands::commands()
{
    return {
        {u"create-company"_s, u"--name NOME [--admin-email EMAIL --admin-name NOME] [--generate-password]"_s,
         u"Crea un'azienda con fuso orario, funzioni predefinite e i ruoli Amministratore, Manager e "
         u"Dipendente; con --admin-email crea anche il suo amministratore."_s,
         {valueOption(u"name"_s, u"Nome dell'azienda"_s, u"nome"_s),
          valueOption(u"admin-email"_s, u"Email dell'amministratore da creare"_s, u"email"_s),
          valueOption(u"admin-name"_s, u"Nome e cognome dell'amministratore"_s, u"nome"_s), generateOption()},
         &AdminCommands::createCompany},
        {u"create-user"_s,
         u"--email EMAIL --name NOME --company ID [--role admin|manager|dipendente] [--role-id ID] "
         u"[--generate-password]"_s,
         u"Crea l'account di accesso e la scheda utente di una persona dell'azienda."_s,
         {emailOption(), valueOption(u"name"_s, u"Nome e cognome (il primo termine è il nome)"_s, u"nome"_s),
          valueOption(u"company"_s, u"ID dell'azienda"_s, u"id"_s),
          valueOption(u"role"_s, u"Ruolo: admin, manager o dipendente (predefinito: dipendente)"_s, u"ruolo"_s),
          valueOption(u"role-id"_s, u"ID di un ruolo dell'azienda"_s, u"id"_s), generateOption()},
         &AdminCommands::createUser},
        {u"set-claims"_s, u"--email EMAIL (--json JSON | --clear)"_s,
         u"Imposta o cancella i claims personalizzati dell'account; valgono dal prossimo rinnovo del token."_s,
         {emailOption(), valueOption(u"json"_s, u"Oggetto JSON, es. {\"isSuperAdmin\":true}"_s, u"json"_s),
          QCommandLineOption(u"clear"_s, u"Rimuove tutti i claims"_s)},
         &AdminCommands::setClaims},
        {u"list-device-requests"_s, u"[--email EMAIL]"_s,
         u"Elenca le richieste di nuovi dispositivi in attesa di approvazione."_s,
         {valueOption(u"email"_s, u"Solo le richieste di questo account"_s, u"email"_s)},
         &AdminCommands::listDeviceRequests},
        {u"approve-device"_s, u"--email EMAIL --fingerprint IMPRONTA"_s,
         u"Approva la richiesta di un dispositivo: al prossimo accesso diventa il dispositivo dell'account."_s,
         {emailOption(), valueOption(u"fingerprint"_s, u"Impronta del dispositivo"_s, u"impronta"_s)},
         &AdminCommands::approveDevice},
        {u"reset-password"_s, u"--link LINK [--generate-password]"_s,
         u"Imposta una nuova password con il link di reset ricevuto per email (vale una volta sola)."_s,
         {valueOption(u"link"_s, u"Link di reset della password"_s, u"link"_s), generateOption()},
         &AdminCommands::resetPassword},
        {u"set-password"_s, u"--email EMAIL [--generate-password]"_s,
         u"Imposta una nuova password per l'account e chiude tutte le sue sessioni."_s,
         {emailOption(), generateOption()}, &AdminCommands::setPassword},
        {u"revoke-sessions"_s, u"--email EMAIL"_s,
         u"Chiude tutte le sessioni dell'account: ogni programma collegato deve accedere di nuovo entro un'ora."_s,
         {emailOption()}, &AdminCommands::revokeSessions},
        {u"create-studio"_s, u"--name NOME --owner-email EMAIL [--id ID]"_s,
         u"Crea uno studio di consulenza con il suo primo owner (un account esistente), che poi "
         u"aggiunge gli altri membri dalla pagina Team studio."_s,
         {valueOption(u"name"_s, u"Nome dello studio"_s, u"nome"_s),
          valueOption(u"owner-email"_s, u"Email dell'account che diventa owner dello studio"_s, u"email"_s),
          valueOption(u"id"_s, u"ID dello studio (predefinito: generato)"_s, u"id"_s)},
         &AdminCommands::createStudio},
        {u"demo"_s, u"[--if-new]"_s,
         u"Carica l'azienda dimostrativa con personale, gruppi, luogo di lavoro, eventi e sessioni di "
         u"lavoro; se è già presente ne mostra gli account."_s,
         {QCommandLineOption(u"if-new"_s,
                             u"Solo se la cartella dei dati non contiene ancora documenti; altrimenti non fa nulla"_s)},
         &AdminCommands::loadDemo},
    };
}

// Help that was asked for goes to the output stream and returns 0, while a missing command prints
// the same text on the error stream and returns 1. The help words are tested before the table, so
// a command with one of those names could not be reached.
int AdminCommands::run(const QStringList &arguments)
{
    // value() gives an empty string when the list is too short, so a call without arguments needs
    // no check of its own.
    const QString name = arguments.value(1);
    if (name.isEmpty()) {
        printOverview(*m_io.errors);
        return 1;
    }
    if (name == u"help" || name == u"--help" || name == u"-h") {
        printOverview(*m_io.output);
        return 0;
    }
    for (const Command &command : commands()) {
        if (command.name == name)
            return runCommand(command, arguments);
    }
    *m_io.errors << u"Comando sconosciuto: "_s << name << u"\nComandi disponibili: "_s << kProgram
                 << u" --help\n"_s << Qt::flush;
    return 1;
}

// The command's name is cut out before parsing: "tarvio-admin set-password --email x" is parsed as
// "tarvio-admin --email x", since the name would otherwise count as a positional argument. Unknown
// options, help and stray arguments are dealt with before the handler runs.
int AdminCommands::runCommand(const Command &command, const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-email" mean the same as "--email"; by default Qt would read it as the single letters
    // e, m, a, i and l.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(command.options);
    parser.addOption(helpOption());
    // The parser skips the first entry as the program's name.
    const QStringList commandArguments = QStringList{arguments.value(0)} + arguments.mid(2);
    // Each catch flushes the output before it writes the error, so what a handler printed before
    // it failed appears ahead of the message when both streams end in the same terminal. Both
    // catches then fall through to the return of 1.
    try {
        // parse() and not process(), which would end the whole program on an error or on help;
        // here both must come back as an exit code, also inside a test.
        if (!parser.parse(commandArguments)) {
            // Unknown options get a message in the console's own words, naming the first of them;
            // other failures, such as an option without its value, use the parser's text.
            const QStringList unknown = parser.unknownOptionNames();
            if (!unknown.isEmpty())
                fail(u"Opzione sconosciuta: "_s + optionLabel(QCommandLineOption(unknown.first())));
            fail(parser.errorText());
        }
        // Comes before the handler's own checks, so "create-user --help" works without the
        // mandatory options.
        if (parser.isSet(u"help"_s)) {
            printCommandHelp(command);
            return 0;
        }
        // No command takes positional arguments. This mostly catches a value typed without quotes:
        // --name Mario Rossi sets the name to Mario and leaves Rossi over.
        if (!parser.positionalArguments().isEmpty())
            fail(u"Argomento inatteso: "_s + parser.positionalArguments().first());
        (this->*command.handler)(parser);
        *m_io.output << Qt::flush;
        return 0;
    } catch (const BackendError &error) {
        *m_io.output << Qt::flush;
        *m_io.errors << u"Errore: "_s << error.message() << u'\n' << Qt::flush;
    } catch (const std::exception &error) {
        *m_io.output << Qt::flush;
        *m_io.errors << u"Errore: "_s << QString::fromLocal8Bit(error.what()) << u'\n' << Qt::flush;
    }
    return 1;
}

// Uses the stored folder name and the command table alone, so it does not open the backend. The
// stream is a parameter because run() sends this text to either output or errors.
void AdminCommands::printOverview(QTextStream &stream) const
{
    stream << u"Uso: "_s << kProgram << u" COMANDO [opzioni]\n\n"_s
           << u"Console di amministrazione del backend di Tarvio.\nCartella dati: "_s << m_dataDirectory
           << u" (si cambia con la variabile TARVIO_DATA_DIR)\n\nComandi:\n"_s;
    for (const Command &command : commands())
        stream << u"  "_s << command.name.leftJustified(24) << command.summary << u'\n';
    stream << u"\nLe password non si passano mai come argomenti: si leggono dallo standard input (una "
              u"riga),\nsi digitano al terminale senza eco, oppure con --generate-password vengono "
              u"generate e mostrate\nuna sola volta.\n\nAiuto su un comando: "_s
           << kProgram << u" COMANDO --help\n"_s << Qt::flush;
}

void AdminCommands::printCommandHelp(const Command &command) const
{
    QTextStream &out = *m_io.output;
    out << u"Uso: "_s << kProgram << u' ' << command.name;
    if (!command.synopsis.isEmpty())
        out << u' ' << command.synopsis;
    out << u"\n\n"_s << command.summary << u"\n\nOpzioni:\n"_s;
    for (const QCommandLineOption &option : command.options + QList{helpOption()})
        out << u"  "_s << optionLabel(option).leftJustified(kOptionColumn) << u' ' << option.description()
            << u'\n';
    out << Qt::flush;
}

// The flag in the result tells reportGenerated() whether to show the password: a generated one is
// unknown to the operator, a typed one is not repeated on screen.
AdminCommands::Password AdminCommands::passwordFor(const QCommandLineParser &parser, const QString &prompt)
{
    if (parser.isSet(u"generate-password"_s))
        return {PasswordInput::generate(), true};
    // The prompt goes to the error stream, so redirected output holds the command's results
    // without it.
    PasswordInput input(*m_io.input, *m_io.errors, m_io.terminalFd);
    return {input.read(prompt), false};
}

// Callers use this after the backend has accepted the password, so one that was refused is not
// shown as if it were valid.
void AdminCommands::reportGenerated(const Password &password, const QString &email)
{
    if (!password.generated)
        return;
    *m_io.output << u"Password generata per "_s << email << u": "_s << password.value
                 << u"\n(viene mostrata solo ora: conservala in un luogo sicuro)\n"_s;
}

// Turns an unknown address into a NotFound failure, so callers can go on with a valid uid. Calling
// it opens the backend if that has not happened yet.
AccountInfo AdminCommands::requireAccount(const QString &email)
{
    const std::optional<AccountInfo> account = server().accounts().findByEmail(email);
    if (!account)
        fail(u"Nessun account con l'indirizzo "_s + email, ErrorCode::NotFound);
    return *account;
}

// The account has to come first because the profile's path and fields need its uid. `writes` is a
// copy, so adding the profile leaves the caller's list as it was.
QString AdminCommands::addUser(const NewUser &user, const QString &password, QList<Write> writes)
{
    // Checked ahead of the creation so that the operator reads a message naming the address,
    // before anything has been written.
    if (server().accounts().findByEmail(user.email))
        fail(u"Esiste già un account con l'indirizzo "_s + user.email, ErrorCode::AlreadyExists);
    const auto [name, surname] = CompanyRecords::splitFullName(user.fullName);
    const AccountInfo account = server().accounts().createAccount(user.email, password, user.fullName.simplified());
    // Takes the address and creation time from the account just made and not from the option, so
    // the document agrees with what the account service holds.
    const CompanyRecords::Person person{account.uid, account.email, name, surname, account.createdAt};
    Write profile = Write::set(u"users/"_s + account.uid, CompanyRecords::userDocument(person, user.membership));
    // Refuses the commit if this uid already has a profile, instead of overwriting it; the writes
    // passed in are part of the same commit and are refused with it.
    profile.precondition = Precondition::missing();
    writes.append(profile);
    server().documents().commit(Caller::server(), writes);
    return account.uid;
}

// Two routes share the same list of writes: without an administrator it is committed here, with
// one it is handed to addUser(), which adds the profile and commits. The printed company id is
// what create-user expects as --company.
void AdminCommands::createCompany(const QCommandLineParser &parser)
{
    const QString name = requiredValue(parser, u"name"_s);
    const QString adminEmail = parser.value(u"admin-email"_s).trimmed();
    const QString adminName = parser.value(u"admin-name"_s).trimmed();
    // The two tests differ exactly when one option is given and the other is not; both or neither
    // pass.
    if (adminEmail.isEmpty() != adminName.isEmpty())
        fail(u"--admin-email e --admin-name vanno indicati insieme"_s);
    // Without an administrator no account is created, so a generated password would belong to
    // nobody.
    if (adminEmail.isEmpty() && parser.isSet(u"generate-password"_s))
        fail(u"--generate-password serve solo insieme a --admin-email"_s);

    // Chosen before the writes are built, because document paths and role ids are derived from it:
    // id c1 leads to companies/c1 and roles/c1_admin.
    const QString companyId = generateDocumentId();
    QList<Write> writes{CompanyRecords::company(companyId, name), CompanyRecords::featureFlags(companyId)};
    writes += CompanyRecords::defaultRoles(companyId);
    if (adminEmail.isEmpty()) {
        server().documents().commit(Caller::server(), writes);
        *m_io.output << u"ID azienda: "_s << companyId << u'\n';
        return;
    }
    // The company and its administrator's profile commit together once the account exists, so
    // a refused e-mail or password leaves no company without an administrator behind.
    using BuiltInRole = CompanyRecords::BuiltInRole;
    // Obtained before addUser() is called, so a failure to read it leaves neither an account nor a
    // company.
    const Password password = passwordFor(parser, u"Password per "_s + adminEmail + u": "_s);
    // Filled from the defaults and not through resolveRole(), since the role documents are part of
    // the coming commit and cannot be read yet. The id and permissions match what defaultRoles()
    // puts into the administrator's role.
    const CompanyRecords::Membership membership{companyId, name, CompanyRecords::roleName(BuiltInRole::Admin),
                                                CompanyRecords::defaultRoleId(companyId, BuiltInRole::Admin),
                                                CompanyRecords::defaultPermissions(BuiltInRole::Admin), {}};
    const QString uid = addUser({adminEmail, adminName, membership}, password.value, writes);
    *m_io.output << u"ID azienda: "_s << companyId << u'\n'
                 << u"ID utente: "_s << uid << u" ("_s << adminEmail << u")\n"_s;
    reportGenerated(password, adminEmail);
}

// Company and role are settled before the password is asked for, so nobody types one for a company
// or role that does not exist.
void AdminCommands::createUser(const QCommandLineParser &parser)
{
    const QString email = requiredValue(parser, u"email"_s);
    const QString fullName = requiredValue(parser, u"name"_s);
    const QString companyId = requiredValue(parser, u"company"_s);
    requireValidId(companyId);
    // Read for more than its existence: the company's name is copied into the user's document.
    const auto company = server().documents().get(Caller::server(), u"companies/"_s + companyId);
    if (!company)
        fail(u"Azienda inesistente: "_s + companyId, ErrorCode::NotFound);
    const ResolvedRole role = resolveRole(server().documents(), companyId, parser.value(u"role"_s).trimmed(),
                                          parser.value(u"role-id"_s).trimmed());
    const CompanyRecords::Membership membership{companyId, textOf(company->data.value(u"name"_s)), role.role,
                                                role.roleId, role.permissions, {}};
    const Password password = passwordFor(parser, u"Password per "_s + email + u": "_s);
    // Nothing else has to be stored here, so the profile is committed alone.
    const QString uid = addUser({email, fullName, membership}, password.value, {});
    *m_io.output << u"ID utente: "_s << uid << u'\n';
    reportGenerated(password, email);
}

// An empty map stands for no claims: --clear passes one, and so does --json with an empty object.
void AdminCommands::setClaims(const QCommandLineParser &parser)
{
    const QString email = requiredValue(parser, u"email"_s);
    const bool clear = parser.isSet(u"clear"_s);
    // Equal flags mean that both options were given or neither; exactly one gets through.
    if (clear == parser.isSet(u"json"_s))
        fail(u"Indica --json oppure --clear (uno dei due)"_s);
    QVariantMap claims;
    if (!clear) {
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(parser.value(u"json"_s).toUtf8(), &error);
        // A JSON array such as [1,2] parses without error, so the test for an object is needed
        // besides the one for the parse error.
        if (error.error != QJsonParseError::NoError || !json.isObject())
            fail(u"--json deve essere un oggetto JSON, es. {\"isSuperAdmin\":true}"_s);
        claims = json.object().toVariantMap();
    }
    // Done after the JSON has been checked, so malformed text is reported before any account is
    // looked up.
    const AccountInfo account = requireAccount(email);
    server().accounts().setCustomClaims(account.uid, claims);
    *m_io.output << u"Claims di "_s << email << u": "_s
                 << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(claims)).toJson(QJsonDocument::Compact))
                 << u"\nValgono dal prossimo rinnovo del token (al più tardi entro un'ora).\n"_s;
}

// Uses the address in the document at hand and asks the account service when that is empty, as it
// is for the empty map listDeviceRequests() passes for an account without a profile. If neither
// knows it, a placeholder keeps the listing going.
QString AdminCommands::emailOfUser(const QString &uid, const QVariantMap &userDocument)
{
    const QString stored = textOf(userDocument.value(u"email"_s));
    if (!stored.isEmpty())
        return stored;
    const std::optional<AccountInfo> account = server().accounts().findByUid(uid);
    return account ? account->email : u"(account sconosciuto)"_s;
}

// Collects one user or all of them first, so a single loop serves both cases. Without --email it
// runs one query per users document, which means that requests under a uid without such a document
// can be found by address alone.
void AdminCommands::listDeviceRequests(const QCommandLineParser &parser)
{
    DocumentEngine &documents = server().documents();
    QList<std::pair<QString, QVariantMap>> users;
    const QString email = parser.value(u"email"_s).trimmed();
    if (!email.isEmpty()) {
        // An unknown address fails here instead of looking like an account with no requests.
        const AccountInfo account = requireAccount(email);
        const auto stored = documents.get(Caller::server(), u"users/"_s + account.uid);
        // An account without a profile still has its requests listed, with an empty map in place
        // of its data.
        users.append({account.uid, stored ? stored->data : QVariantMap()});
    } else {
        for (const StoredDocument &user : documents.query(Caller::server(), wholeCollection(u"users"_s)))
            users.append({user.id(), user.data});
    }
    int pending = 0;
    QTextStream &out = *m_io.output;
    for (const auto &[uid, data] : users) {
        const QuerySpec requests = wholeCollection(u"users/"_s % uid % u"/deviceRequests"_s);
        for (const StoredDocument &request : documents.query(Caller::server(), requests)) {
            // Approved requests are the only ones left out. A request without a status is counted
            // and shown as pending; another status is counted and shown as stored.
            const QString status = textOf(request.data.value(u"status"_s));
            if (status == u"approved")
                continue;
            ++pending;
            // The document id printed as the fingerprint is the value approve-device needs, since
            // that command builds the same path from it.
            out << emailOfUser(uid, data) << u'\n'
                << u"  impronta:    "_s << request.id() << u'\n'
                << u"  dispositivo: "_s << textOf(request.data.value(u"deviceInfo"_s)) << u'\n'
                << u"  richiesta:   "_s << formatTime(request.data.value(u"requestedAt"_s)) << u'\n'
                << u"  stato:       "_s << (status.isEmpty() ? u"pending"_s : status) << u'\n';
        }
    }
    if (pending == 0)
        out << u"Nessuna richiesta di dispositivo in attesa.\n"_s;
    else
        out << u"Richieste in attesa: "_s << pending << u"\nPer approvarne una: "_s << kProgram
            << u" approve-device --email EMAIL --fingerprint IMPRONTA\n"_s;
}

// Changes the request alone; the account's profile is not touched here, as the device takes effect
// at its next sign-in.
void AdminCommands::approveDevice(const QCommandLineParser &parser)
{
    const QString email = requiredValue(parser, u"email"_s);
    const QString fingerprint = requiredValue(parser, u"fingerprint"_s);
    // The fingerprint is typed by the operator and becomes the last part of a document path.
    requireValidId(fingerprint);
    const AccountInfo account = requireAccount(email);
    const QString path = u"users/"_s % account.uid % u"/deviceRequests/"_s % fingerprint;
    const auto request = server().documents().get(Caller::server(), path);
    if (!request)
        fail(u"Nessuna richiesta del dispositivo %1 per %2"_s.arg(fingerprint, email), ErrorCode::NotFound);
    // Approving twice counts as a success and writes nothing the second time.
    if (textOf(request->data.value(u"status"_s)) == u"approved") {
        *m_io.output << u"Il dispositivo era già approvato.\n"_s;
        return;
    }
    // Names the status field alone, so the device description and request time stay as they are.
    // The precondition ties the write to the version just read: if the request is changed in
    // between, the commit fails instead of approving a state nobody looked at.
    Write approval = Write::update(path, {{FieldPath({u"status"_s}), u"approved"_s}});
    approval.precondition = Precondition::updatedAt(request->updateTime);
    server().documents().commit(Caller::server(), {approval});
    *m_io.output << u"Dispositivo approvato per "_s << email
                 << u": diventa il dispositivo dell'account al prossimo accesso da lì.\n"_s;
}

// Asks for no address, because the code in the link stands for the account; that is why the report
// at the end names "the link's account" instead.
void AdminCommands::resetPassword(const QCommandLineParser &parser)
{
    // Taken from the link before the password is asked for, so a wrong link is refused before
    // anything is typed.
    const QString code = AccountService::resetCodeFromLink(requiredValue(parser, u"link"_s));
    if (code.isEmpty())
        fail(u"Il link non contiene un codice di reset"_s);
    const Password password = passwordFor(parser, u"Nuova password: "_s);
    server().accounts().resetPassword(code, password.value);
    *m_io.output << u"Password reimpostata.\n"_s;
    reportGenerated(password, u"l'account del link"_s);
}

// Needs no reset code, unlike reset-password, just the address. The account is looked up before
// the prompt, so a mistyped address is reported first.
void AdminCommands::setPassword(const QCommandLineParser &parser)
{
    const QString email = requiredValue(parser, u"email"_s);
    const AccountInfo account = requireAccount(email);
    const Password password = passwordFor(parser, u"Nuova password per "_s + email + u": "_s);
    server().accounts().setPassword(account.uid, password.value);
    *m_io.output << u"Password impostata per "_s << email << u".\n"_s;
    reportGenerated(password, email);
}

// The number printed is the one the account service returns; 0 is reported as a success too.
void AdminCommands::revokeSessions(const QCommandLineParser &parser)
{
    const QString email = requiredValue(parser, u"email"_s);
    const AccountInfo account = requireAccount(email);
    const int revoked = server().accounts().revokeSessions(account.uid);
    *m_io.output << u"Sessioni chiuse per "_s << email << u": "_s << revoked << u".\n"_s;
}

// The owner's account is looked up before an id is chosen or anything is written, so an unknown
// address leaves no studio behind.
void AdminCommands::createStudio(const QCommandLineParser &parser)
{
    const QString name = requiredValue(parser, u"name"_s);
    const AccountInfo owner = requireAccount(requiredValue(parser, u"owner-email"_s));
    const QString given = parser.value(u"id"_s).trimmed();
    // An --id made of blanks counts as not given, as it was trimmed, and gets a generated id.
    const QString studioId = given.isEmpty() ? generateDocumentId() : given;
    StudioRecords::createStudio(server(), studioId, name, owner);
    *m_io.output << u"ID studio: "_s << studioId << u"\nOwner: "_s << owner.email
                 << u"\nL'owner vede lo studio dal prossimo rinnovo del token (le pagine dello studio lo rinnovano).\n"_s;
}

// The test for --if-new has to come before server(), because it asks whether the folder held
// documents before this run opened it. When it applies, the command ends as a success without
// printing anything. With a borrowed server it does not apply and the demo is loaded or listed as
// usual.
void AdminCommands::loadDemo(const QCommandLineParser &parser)
{
    // The program's first start on a folder loads the demo; later starts leave the data alone.
    if (parser.isSet(u"if-new"_s) && !m_server && QFile::exists(ServerCore::documentsFile(m_dataDirectory)))
        return;
    // Called whether or not the demo company exists; `created` tells which case it was and picks
    // the wording below.
    const DemoData::Result demo = DemoData(server()).load();
    QTextStream &out = *m_io.output;
    if (demo.created)
        out << u"Azienda dimostrativa \""_s << DemoData::kCompanyName << u"\" creata (ID azienda: "_s
            << demo.companyId << u").\nAccount (le password vengono mostrate solo ora):\n"_s;
    else
        out << u"L'azienda dimostrativa \""_s << DemoData::kCompanyName << u"\" è già presente (ID azienda: "_s
            << demo.companyId << u").\nAccount:\n"_s;
    for (const DemoAccount &account : demo.accounts) {
        // A super administrator is listed under that label instead of the role stored for the
        // account.
        out << u"  "_s << (account.superAdmin ? u"superadmin"_s : account.role).leftJustified(12);
        // An empty password means there is none to show, so the address stands alone without
        // padding.
        if (account.password.isEmpty())
            out << account.email << u'\n';
        else
            out << account.email.leftJustified(42) << u" password: "_s << account.password << u'\n';
    }
    // Passwords of an existing demo cannot be shown again, so the operator is told how to set a
    // new one.
    if (!demo.created)
        out << u"Per cambiare una password: "_s << kProgram << u" set-password --email EMAIL\n"_s;
}

} // namespace tarvio
