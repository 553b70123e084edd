/*
 * Deletes photos uploaded through an invitation that their uploader's profile does not name. Both
 * entry points list uploads from the file store, take the uploader from each path and compare the
 * path with the URLs in that user's document. removeUnnamed works on one invitation whatever its
 * state, while sweepEnded goes through the uploads in batches and touches only invitations that
 * are no longer open.
 */
#include "server/functions/invitation_uploads.h"

#include "server/engine/document_engine.h"
#include "server/file_store.h"
#include "server/rules/invitations.h"

#include "protocol/backend_error.h"
#include "protocol/caller.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace tarvio::invitation_uploads {

namespace {

// An upload's path is companies/{company}/profiles/{uid}/…: the newcomer who made it.
QString uploaderOf(const QString &path)
{
    // Parts count from 0, so companies/c1/profiles/u1/a.jpg gives u1; a path with fewer parts
    // gives an empty uid.
    return path.section(u'/', 3, 3);
}

// The object paths each uploader's profile names, read once per uploader.
class NamedUploads {
public:
    NamedUploads(DocumentEngine &documents, FileStore &files) : m_documents(documents), m_files(files) {}

    // The answer for a uid is kept as long as the object lives, so each pass needs a new one:
    // later changes to a profile are not seen.
    bool contains(const QString &path)
    {
        const QString uid = uploaderOf(path);
        auto named = m_named.find(uid);
        if (named == m_named.end())
            named = m_named.insert(uid, namedBy(uid));
        return named->contains(path);
    }

private:
    QSet<QString> namedBy(const QString &uid) const
    {
        QSet<QString> named;
        if (uid.isEmpty())
            return named;
        const std::optional<StoredDocument> profile = m_documents.getUnchecked(u"users/"_s + uid);
        if (!profile)
            return named;
        const auto name = [&](const QVariant &url) {
            // A value that maps to no stored object names nothing; catching the error here lets
            // the profile's other photos still count.
            try {
                named.insert(m_files.pathFromUrl(url.toString()));
            } catch (const BackendError &) {
            }
        };
        name(profile->data.value(u"photoUrl"_s));
        for (const QVariant &photo : profile->data.value(u"certificatePhotos"_s).toMap())
            name(photo);
        return named;
    }

    DocumentEngine &m_documents;
    FileStore &m_files;
    QHash<QString, QSet<QString>> m_named;
};

bool hasEnded(DocumentEngine &documents, const QString &inviteId)
{
    // An invitation whose document is gone counts as ended, so its uploads are swept too.
    const std::optional<StoredDocument> invite = documents.getUnchecked(u"invites/"_s + inviteId);
    return !invite || invitations::inviteState(invite->data) != InviteState::Open;
}

} // namespace

// The profile has to be stored before this call: a photo it does not name yet is deleted.
void removeUnnamed(DocumentEngine &documents, FileStore &files, const QString &inviteId, const QString &onlyUid)
{
    NamedUploads named(documents, files);
    for (const QString &path : files.invitationUploads(inviteId)) {
        if ((onlyUid.isEmpty() || uploaderOf(path) == onlyUid) && !named.contains(path))
            files.remove(Caller::server(), path);
    }
}

// batch must be at least 1, because an empty list may not reach constLast(). With a batch of 100,
// finding 40 uploads returns an empty id, and finding 100 returns the last one's invitation.
QString sweepEnded(DocumentEngine &documents, FileStore &files, const QString &afterInviteId, qsizetype batch)
{
    const QList<FileStore::InvitationUpload> uploads = files.invitationUploadsAfter(afterInviteId, batch);
    NamedUploads named(documents, files);
    QHash<QString, bool> ended;
    for (const FileStore::InvitationUpload &upload : uploads) {
        auto known = ended.find(upload.inviteId);
        if (known == ended.end())
            known = ended.insert(upload.inviteId, hasEnded(documents, upload.inviteId));
        if (*known && !named.contains(upload.path))
            files.remove(Caller::server(), upload.path);
    }
    // A full batch may have cut the last invitation's uploads short; the rest come round again.
    return uploads.size() < batch ? QString() : uploads.constLast().inviteId;
}

} // namespace tarvio::invitation_uploads
