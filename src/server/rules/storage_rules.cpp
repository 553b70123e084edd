#include "server/rules/access_rules.h"

#include "server/rules/collection_rules.h"
#include "server/rules/invitations.h"

using namespace Qt::StringLiterals;

namespace tarvio {

using namespace access;

namespace {

// One upload or deletion of a stored file.
struct FileRequest {
    const Subject &who;
    QStringList segments;
    bool isUpload = false;
    qint64 size = 0;
    QString contentType;
    QString inviteToken;
    const FileStore *files = nullptr;
};

using FileRule = bool (*)(const FileRequest &);

[[noreturn]] void refuseFile(const QString &why)
{
    throw BackendError(ErrorCode::PermissionDenied, u"Permesso negato: "_s % why);
}

// A picture only: a page that showed another kind of file from our download address could run
// scripts there (SVG, HTML).
bool isImage(const QString &contentType)
{
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    return type.startsWith(u"image/") && type != u"image/svg+xml";
}

bool isImageOrPdf(const QString &contentType)
{
    return isImage(contentType) || contentType.section(u';', 0, 0).trimmed().toLower() == u"application/pdf";
}

// The company of the folder, for the folder rules that name one.
const QString &folderCompany(const FileRequest &request)
{
    return request.segments.at(1);
}

bool adminOfStorageCompany(const FileRequest &request)
{
    return request.who.isAdminOf(folderCompany(request));
}

bool userOrTheirAdmin(const FileRequest &request)
{
    const Subject &who = request.who;
    if (request.segments.at(1) == who.uid())
        return true;
    const std::optional<QVariantMap> user = who.stored(u"users"_s, request.segments.at(1));
    return user && who.isAdminOf(textField(&*user, kCompanyId));
}

// Refuses with the reason the owner can act on; false when the session takes no receipts at all.
bool acceptsReceipt(const QVariantMap &session, const FileRequest &request)
{
    const std::optional<Timestamp> deadline = receiptDeadline(session);
    if (!deadline)
        return false;
    if (Timestamp::now() >= *deadline)
        refuseFile(u"il termine per caricare le ricevute di questa sessione è scaduto"_s);
    if (request.size > kMaxReceiptBytes)
        refuseFile(u"la ricevuta supera la dimensione massima di %1 MiB"_s.arg(kMaxReceiptBytes / (1024 * 1024)));
    return true;
}

// The owner adds receipts to a session of their company until its deadline; the owner and the
// company's administrators may remove them.
bool sessionReceipt(const FileRequest &request, const QString &sessionId, const QString &pathCompany)
{
    const Subject &who = request.who;
    const std::optional<QVariantMap> session = who.stored(u"workSessions"_s, sessionId);
    if (!session)
        return false;
    const QString company = textField(&*session, kCompanyId);
    if (!pathCompany.isNull() && company != pathCompany)
        return false;
    const bool owner = textField(&*session, kUserId) == who.uid() && who.belongsTo(company);
    if (!request.isUpload)
        return owner || who.isAdminOf(company);
    return owner && acceptsReceipt(*session, request);
}

// companies/{companyId}/workSessions/{sessionId}/{file}
bool companySessionReceipt(const FileRequest &request)
{
    return sessionReceipt(request, request.segments.at(3), folderCompany(request));
}

// workSessions/{sessionId}/..., where older versions of the program put receipts.
bool sessionFile(const FileRequest &request)
{
    return sessionReceipt(request, request.segments.at(1), QString());
}

// A newcomer without a company registering through an open invitation of `company`, which the
// upload names.
bool registersWith(const FileRequest &request, const QString &company)
{
    const QString &token = request.inviteToken;
    if (!request.isUpload || token.isEmpty() || token.size() > 512 || !request.who.companyId().isEmpty())
        return false;
    const std::optional<QVariantMap> invite =
        request.who.stored(u"invites"_s, invitations::inviteDocumentId(token));
    return invite && textField(&*invite, kCompanyId) == company
        && invitations::inviteState(*invite) == InviteState::Open;
}

// companies/{companyId}/profiles/{uid}/{file}, companies/{companyId}/certificate_files/{uid}/{file}:
// the person's own images, or their company's administrators. A newcomer registering through an
// invitation has no company yet and uploads their photos before the profile is saved.
bool companyPersonPhoto(const FileRequest &request)
{
    const Subject &who = request.who;
    const QString &company = folderCompany(request);
    if (who.isAdminOf(company))
        return true;
    if (request.segments.at(3) != who.uid())
        return false;
    return who.isMemberOf(company) || registersWith(request, company);
}

// fuel-receipts/{companyId}/{file}, toll-receipts/{companyId}/{file}: the company's members only,
// a receipt of at most 10 MiB.
bool companyFuelReceipt(const FileRequest &request)
{
    if (!request.who.isMemberOf(folderCompany(request)))
        return false;
    if (request.isUpload && request.size > kMaxReceiptBytes)
        refuseFile(u"la ricevuta supera la dimensione massima di %1 MiB"_s.arg(kMaxReceiptBytes / (1024 * 1024)));
    return true;
}

// What a person's folder holds at most: every save that changes a photo stores a new one.
constexpr qint64 kMaxPersonFolderBytes = 100LL * 1024 * 1024;

void requirePersonFolderRoom(const FileRequest &request)
{
    const QStringList folder = request.segments.mid(0, request.segments.size() - 1);
    if (!request.files || request.files->folderBytes(folder.join(u'/')) + request.size <= kMaxPersonFolderBytes)
        return;
    refuseFile(u"la cartella delle foto di questa persona ha raggiunto %1 MiB"_s.arg(kMaxPersonFolderBytes / (1024 * 1024)));
}

// What an upload into a folder must be, and how much of it the folder holds.
enum class Content { Image, ImageOrPdf, Any };
enum class Room { Unbounded, PerPerson };

struct StorageRule {
    const char *pattern;
    FileRule allows;
    Content content;
    Room room;
};

// The first pattern matching the object path decides; a path matching none is refused. A folder
// of a company names it as its second segment ("companies/{companyId}/...",
// "<kind>/{companyId}/...").
const StorageRule kStorageRules[] = {
    // pattern                                                who may write and delete   uploads         room
    {"companies/{companyId}/workSessions/{sessionId}/{file}", companySessionReceipt,     Content::Image, Room::Unbounded},
    {"companies/{companyId}/profiles/{uid}/{file}",          companyPersonPhoto,        Content::Image, Room::PerPerson},
    {"companies/{companyId}/certificate_files/{uid}/{file}", companyPersonPhoto,        Content::Image, Room::PerPerson},
    // the company logo
    {"companies/{companyId}/**",                             adminOfStorageCompany,     Content::Image, Room::Unbounded},
    // profile and certificate photos of older versions of the program
    {"users/{uid}/**",                                       userOrTheirAdmin,          Content::Image, Room::Unbounded},
    {"workSessions/{sessionId}/**",                          sessionFile,               Content::Image, Room::Unbounded},
    {"fuel-receipts/{companyId}/{file}",                     companyFuelReceipt,        Content::ImageOrPdf, Room::Unbounded},
    {"toll-receipts/{companyId}/{file}",                     companyFuelReceipt,        Content::ImageOrPdf, Room::Unbounded},
};

bool isFileAllowed(const FileRequest &request, const QString &path)
{
    const ResourcePath parsed = ResourcePath::parse(path);
    if (!request.who.isSignedIn() || !parsed.isValid() || parsed.toString() != path
        || hasInternalSegment(parsed.segments()))
        return false;
    FileRequest located = request;
    located.segments = parsed.segments();
    for (const StorageRule &rule : kStorageRules) {
        if (!matchesPattern(QLatin1StringView(rule.pattern), located.segments))
            continue;
        if (!rule.allows(located))
            return false;
        if (located.isUpload && rule.content == Content::Image && !isImage(located.contentType))
            refuseFile(u"il file deve essere un'immagine"_s);
        if (located.isUpload && rule.content == Content::ImageOrPdf && !isImageOrPdf(located.contentType))
            refuseFile(u"la ricevuta deve essere un'immagine o un PDF"_s);
        if (located.isUpload && rule.room == Room::PerPerson)
            requirePersonFolderRoom(located);
        return true;
    }
    return false;
}

} // namespace

void AccessRules::authorizeUpload(const Caller &caller, const QString &path, qint64 size,
                                  const QString &contentType, const QString &inviteToken) const
{
    if (caller.isServer())
        return;
    if (size < 0 || size > FileStore::kMaxFileBytes)
        throw BackendError(ErrorCode::PermissionDenied,
                           u"Permesso negato: il file supera la dimensione massima di %1 MiB"_s
                               .arg(FileStore::kMaxFileBytes / (1024 * 1024)));
    const Subject who(caller, m_documents);
    if (!isFileAllowed(FileRequest{who, {}, true, size, contentType, inviteToken, m_files}, path))
        deny(u"caricamento del file"_s, path);
}

void AccessRules::authorizeDelete(const Caller &caller, const QString &path) const
{
    if (caller.isServer())
        return;
    const Subject who(caller, m_documents);
    if (!isFileAllowed(FileRequest{who, {}, false, 0, {}, {}, m_files}, path))
        deny(u"eliminazione del file"_s, path);
}

} // namespace tarvio
