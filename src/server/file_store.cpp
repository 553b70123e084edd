/*
 * Keeps uploaded files on disk and describes each one in a metadata document found through a hash
 * of its object path. put() checks the path, the size and the policy, writes the bytes, then
 * commits the document with a fresh token; download() goes the other way, from address to document
 * to token check to bytes. remove() drops the document before the bytes. The folder and invitation
 * queries read only the documents and never touch the disk. The policy is asked in put() and
 * remove() alone.
 */
#include "server/file_store.h"

#include "server/engine/document_engine.h"

#include "protocol/backend_error.h"
#include "protocol/file_url.h"
#include "protocol/query_spec.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <array>

namespace tarvio {

namespace {

constexpr qsizetype kMaxObjectPathBytes = 1024;
constexpr qsizetype kTokenBytes = 32;
// The URL alphabet has no '/', so a digest used as a document id cannot split the document path
// into further segments.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

const QString kMetadataCollection = QStringLiteral("__files__");
const QString kDefaultContentType = QStringLiteral("application/octet-stream");
const QString kPathField = QStringLiteral("path");
const QString kFolderField = QStringLiteral("folder");
const QString kContentTypeField = QStringLiteral("contentType");
const QString kSizeField = QStringLiteral("size");
const QString kTokenField = QStringLiteral("token");
const QString kUpdatedAtField = QStringLiteral("updatedAt");
// The document id of the invitation an upload named (invites/{id}, the token's SHA-256).
const QString kInviteField = QStringLiteral("invite");

[[noreturn]] void throwInvalidPath(const QString &path)
{
    throw BackendError(ErrorCode::InvalidArgument,
                       QStringLiteral("Percorso del file non valido: %1").arg(path));
}

[[noreturn]] void throwMissingFile()
{
    throw BackendError(ErrorCode::NotFound, QStringLiteral("File inesistente"));
}

bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// The empty check also refuses doubled and trailing slashes: "a//b" splits into "a", "" and "b",
// and "a/" ends with an empty segment.
bool isValidSegment(QStringView segment)
{
    return !segment.isEmpty() && segment != u"." && segment != u"..";
}

// The id is a hash so that any object path, whatever its length or characters, maps to one
// valid document id.
QString metadataDocumentPath(const QString &objectPath)
{
    // A digest cannot be turned back into the path, which is why put() also stores the path as a
    // field. The same path gives the same id, so a new upload to it writes to the same document.
    const QByteArray digest =
        QCryptographicHash::hash(objectPath.toUtf8(), QCryptographicHash::Sha256);
    return kMetadataCollection + u'/' + QString::fromLatin1(digest.toBase64(kBase64Url));
}

QString newToken()
{
    // Eight 32-bit words make the 32 random bytes, drawn from the system's generator; in base64
    // without padding they become 43 characters.
    std::array<quint32, kTokenBytes / sizeof(quint32)> words;
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), kTokenBytes);
    return QString::fromLatin1(bytes.toBase64(kBase64Url));
}

// Takes the same time whatever the position of the first difference, so that a token cannot
// be guessed one character at a time from response times.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Leaving early on the length gives nothing away, since newToken() makes tokens of one fixed
    // length.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

QString folderOf(const QString &path)
{
    // "a/b/c.png" gives "a/b". A name without a slash has index -1, and left(-1) would return the
    // whole name, so the index is raised to 0 and the folder is empty.
    return path.left(std::max<qsizetype>(0, path.lastIndexOf(u'/')));
}

// Path and token of one of our download addresses, the path checked as every object path is.
ParsedFileUrl requireOwnUrl(const QString &downloadBase, const QString &downloadUrl)
{
    std::optional<ParsedFileUrl> parsed = parseFileDownloadUrl(downloadBase, downloadUrl);
    if (!parsed)
        throw BackendError(ErrorCode::InvalidArgument,
                           QStringLiteral("Indirizzo di file non valido: %1").arg(downloadUrl));
    FileStore::requireValidObjectPath(parsed->path);
    return *std::move(parsed);
}

// The path checks already keep the file inside the root; the prefix check holds even if one of
// them were wrong.
QString localFilePath(const QString &root, const QString &path)
{
    const QString absolute =
        QDir::cleanPath(root + u'/' + FileStore::requireValidObjectPath(path));
    // The slash after the root matters: with the root "/data/files", a bare prefix test would also
    // accept "/data/files2/x".
    if (!absolute.startsWith(root + u'/'))
        throwInvalidPath(path);
    return absolute;
}

// Written beside the final name and renamed over it, so that a crash never leaves a partial
// file under that name.
void writeBytes(const QString &filePath, const QByteArray &bytes)
{
    const QFileInfo target(filePath);
    // An object path can be a file or a folder, not both. With "a/b" stored, "a/b/c" fails in
    // mkpath(); with "a/b/c" stored, "a/b" is already a directory.
    if (target.isDir() || !QDir().mkpath(target.absolutePath()))
        throw BackendError(ErrorCode::FailedPrecondition,
                           QStringLiteral("Il percorso del file è già occupato da una cartella "
                                          "o da un file"));
    QSaveFile file(filePath);
    // Until commit() succeeds the previous file stays as it was; on a failure QSaveFile discards
    // what it wrote beside it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw BackendError(ErrorCode::Unavailable,
                           QStringLiteral("Impossibile salvare il file: %1").arg(file.errorString()));
}

} // namespace

// The root is made absolute and clean once, so that localFilePath() compares paths in the same
// form. `documents` is held by reference and must outlive the store.
FileStore::FileStore(const QString &dataDirectory, const QString &downloadBase,
                     DocumentEngine &documents)
    : m_root(QDir::cleanPath(QDir(dataDirectory).absoluteFilePath(QStringLiteral("files")))),
      m_downloadBase(downloadBase),
      m_documents(documents)
{
}

QString FileStore::requireValidObjectPath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\'))
        throwInvalidPath(path);
    // Unpaired surrogates would all turn into the same replacement character in UTF-8, so two
    // different paths could share one metadata document.
    if (!path.isValidUtf16() || std::any_of(path.begin(), path.end(), isControlCharacter))
        throwInvalidPath(path);
    // The limit counts UTF-8 bytes, not characters: 600 times "è" is 1200 bytes and is refused.
    // The message quotes just the first 64 characters.
    if (path.toUtf8().size() > kMaxObjectPathBytes)
        throwInvalidPath(path.left(64) + QStringLiteral("…"));
    const QList<QStringView> segments = QStringView(path).split(u'/');
    if (!std::all_of(segments.begin(), segments.end(), isValidSegment))
        throwInvalidPath(path);
    return path;
}

bool FileStore::isOwnUrl(const QString &url) const
{
    return isFileDownloadUrl(m_downloadBase, url);
}

QString FileStore::pathFromUrl(const QString &downloadUrl) const
{
    return requireOwnUrl(m_downloadBase, downloadUrl).path;
}

StoredFile FileStore::put(const Caller &caller, const QString &path, const QByteArray &bytes,
                          const QString &contentType, const QString &inviteToken)
{
    // The path, size and policy checks all come before the first write, so a refused upload
    // changes nothing on disk. A file of exactly kMaxFileBytes is accepted.
    const QString filePath = localFilePath(m_root, path);
    if (bytes.size() > kMaxFileBytes)
        throw BackendError(ErrorCode::InvalidArgument,
                           QStringLiteral("Il file supera la dimensione massima di %1 MB")
                               .arg(kMaxFileBytes / (1024 * 1024)));
    const QString type = contentType.isEmpty() ? kDefaultContentType : contentType;
    if (m_policy)
        m_policy->authorizeUpload(caller, path, bytes.size(), type, inviteToken);

    writeBytes(filePath, bytes);
    // Every upload gets a new token, so replacing a file ends the download addresses handed out
    // for the earlier one.
    const QString token = newToken();
    QVariantMap metadata{
        {kPathField, path},
        {kFolderField, folderOf(path)},
        {kContentTypeField, type},
        {kSizeField, qint64(bytes.size())},
        {kTokenField, token},
        {kUpdatedAtField, QVariant::fromValue(Timestamp::now())},
    };
    // Without an invitation the field is left out altogether. The token itself is not stored, only
    // its hash in hex, the form in which the invitation queries take `inviteId`.
    if (!inviteToken.isEmpty())
        metadata.insert(kInviteField, QString::fromLatin1(QCryptographicHash::hash(inviteToken.toUtf8(),
                                                                                    QCryptographicHash::Sha256).toHex()));
    // Committed after the bytes are in place, so the new token is not recorded before there is a
    // file to serve. The write is made as the server, the caller having been judged by the policy
    // above.
    m_documents.commit(Caller::server(), {Write::set(metadataDocumentPath(path), metadata)});
    return StoredFile{path, type, bytes.size(), fileDownloadUrl(m_downloadBase, path, token)};
}

namespace {

QList<StoredDocument> filesWhere(DocumentEngine &documents, const QString &field, const QString &value)
{
    QuerySpec query;
    query.collectionPath = kMetadataCollection;
    query.filter = Filter::field(FieldPath({field}), FilterOp::Equal, value);
    return documents.queryUnchecked(query);
}

qint64 bytesOf(const QList<StoredDocument> &files)
{
    qint64 bytes = 0;
    // A document without a size counts as 0 bytes.
    for (const StoredDocument &file : files)
        bytes += file.data.value(kSizeField).toLongLong();
    return bytes;
}

} // namespace

qint64 FileStore::folderBytes(const QString &folder) const
{
    // The match is on the exact folder text, so a file in "a/b" does not count towards "a".
    return bytesOf(filesWhere(m_documents, kFolderField, folder));
}

qint64 FileStore::invitationBytes(const QString &inviteId) const
{
    return bytesOf(filesWhere(m_documents, kInviteField, inviteId));
}

QStringList FileStore::invitationUploads(const QString &inviteId) const
{
    QStringList paths;
    for (const StoredDocument &file : filesWhere(m_documents, kInviteField, inviteId))
        paths << file.data.value(kPathField).toString();
    return paths;
}

QList<FileStore::InvitationUpload> FileStore::invitationUploadsAfter(const QString &afterInviteId,
                                                                  qsizetype limit) const
{
    QuerySpec query;
    query.collectionPath = kMetadataCollection;
    // The comparison is strict, which matters when paging by the last id returned. If A has three
    // uploads and B one, a limit of 2 returns two of A, and asking again after A goes straight to
    // B. A caller that pages this way has to get the rest of A from invitationUploads().
    query.filter = Filter::field(FieldPath({kInviteField}), FilterOp::Greater, afterInviteId);
    query.orderBy = {OrderBy{FieldPath({kInviteField})}};
    query.limit = limit;
    QList<InvitationUpload> uploads;
    for (const StoredDocument &file : m_documents.queryUnchecked(query))
        uploads.append({file.data.value(kInviteField).toString(), file.data.value(kPathField).toString()});
    return uploads;
}

std::pair<QByteArray, QString> FileStore::download(const QString &downloadUrl) const
{
    // An unknown path, a wrong token and absent bytes all end in the same NotFound, so the answer
    // does not tell which one it was.
    const auto [path, token] = requireOwnUrl(m_downloadBase, downloadUrl);
    const std::optional<StoredDocument> metadata =
        m_documents.get(Caller::server(), metadataDocumentPath(path));
    if (!metadata)
        throwMissingFile();
    const QByteArray expected = metadata->data.value(kTokenField).toString().toUtf8();
    // Without the empty check, a document that has no token would match an address whose token is
    // empty.
    if (expected.isEmpty() || !constantTimeEquals(token.toUtf8(), expected))
        throwMissingFile();
    QFile file(localFilePath(m_root, path));
    if (!file.open(QIODevice::ReadOnly))
        throwMissingFile();
    return {file.readAll(), metadata->data.value(kContentTypeField).toString()};
}

void FileStore::remove(const Caller &caller, const QString &path)
{
    // The path and the policy are checked before anything is deleted.
    const QString filePath = localFilePath(m_root, path);
    if (m_policy)
        m_policy->authorizeDelete(caller, path);
    // The metadata goes first: from then on the download address no longer works, even if the
    // bytes cannot be removed.
    m_documents.commit(Caller::server(), {Write::remove(metadataDocumentPath(path))});
    // The result is not looked at, so bytes that are already gone are no error. Folders made by
    // put() stay, even when empty.
    QFile::remove(filePath);
}

StoredFile FileStore::metadata(const QString &path) const
{
    // Answers from the document alone, without looking for the bytes. The address is rebuilt with
    // the stored token, so it is the one the latest put() returned, and whoever receives it can
    // download the file.
    requireValidObjectPath(path);
    const std::optional<StoredDocument> document =
        m_documents.get(Caller::server(), metadataDocumentPath(path));
    if (!document)
        throwMissingFile();
    const QVariantMap &data = document->data;
    return StoredFile{path, data.value(kContentTypeField).toString(),
                      data.value(kSizeField).toLongLong(),
                      fileDownloadUrl(m_downloadBase, path, data.value(kTokenField).toString())};
}

} // namespace tarvio
