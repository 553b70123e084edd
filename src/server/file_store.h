#pragma once

#include "protocol/caller.h"

#include <QByteArray>
#include <QString>

namespace tarvio {

class DocumentEngine;

// Decides who may write, read and delete stored files by their object path.
class StoragePolicy {
public:
    virtual ~StoragePolicy() = default;
    // `inviteToken` is the invitation through which a newcomer registers, if the upload says one.
    virtual void authorizeUpload(const Caller &caller, const QString &path, qint64 size,
                                 const QString &contentType, const QString &inviteToken) const = 0;
    virtual void authorizeDelete(const Caller &caller, const QString &path) const = 0;
};

struct StoredFile {
    QString path;
    QString contentType;
    qint64 size = 0;
    QString downloadUrl;
};

// Files under the data folder's "files" folder, with their metadata (content type, size,
// download token) kept as documents. Object paths are checked so that nothing escapes the
// store; download addresses carry an unguessable token and need no sign-in, as the hosted
// storage's do.
class FileStore {
public:
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    FileStore(const QString &dataDirectory, const QString &downloadBase, DocumentEngine &documents);

    void setPolicy(const StoragePolicy *policy) { m_policy = policy; }

    StoredFile put(const Caller &caller, const QString &path, const QByteArray &bytes,
                   const QString &contentType, const QString &inviteToken = {});
    // Bytes stored in the folder `folder` (its own files, not those of folders inside it).
    qint64 folderBytes(const QString &folder) const;
    // What was uploaded naming the invitation whose document id is `inviteId`: the bytes, the
    // object paths.
    qint64 invitationBytes(const QString &inviteId) const;
    QStringList invitationUploads(const QString &inviteId) const;
    struct InvitationUpload {
        QString inviteId;
        QString path;
    };
    // Uploads through invitations whose document id sorts after `afterInviteId`, in that order,
    // at most `limit`.
    QList<InvitationUpload> invitationUploadsAfter(const QString &afterInviteId, qsizetype limit) const;
    // The object path of one of our download addresses; throws InvalidArgument otherwise.
    QString pathFromUrl(const QString &downloadUrl) const;
    // Bytes and content type for a download address whose token matches.
    std::pair<QByteArray, QString> download(const QString &downloadUrl) const;
    void remove(const Caller &caller, const QString &path);
    StoredFile metadata(const QString &path) const;

    // Throws InvalidArgument for an object path that is empty, absolute, has "." or ".."
    // segments, empty segments, backslashes or control characters, or is longer than 1024 bytes.
    static QString requireValidObjectPath(const QString &path);
    bool isOwnUrl(const QString &url) const;

private:
    QString m_root;
    QString m_downloadBase;
    DocumentEngine &m_documents;
    const StoragePolicy *m_policy = nullptr;
};

} // namespace tarvio
