#pragma once

#include <QString>

namespace tarvio {

class DocumentEngine;
class FileStore;

// Newcomers upload their photos through an invitation before they have a company, so those
// uploads carry the invitation instead of a company. What no profile names is removed once it can
// no longer be used: at a registration, and for invitations that expired, ran out or were
// withdrawn, by a sweep the server repeats.
namespace invitation_uploads {

// The uploads through invitation `inviteId` that their uploader's profile does not name; with
// `onlyUid` set, only that newcomer's own.
void removeUnnamed(DocumentEngine &documents, FileStore &files, const QString &inviteId,
                   const QString &onlyUid = {});

// One pass over at most `batch` uploads, in invitation order after `afterInviteId`; removes the
// unnamed ones of every invitation that ended. Returns where the next pass starts (empty: from
// the beginning again).
QString sweepEnded(DocumentEngine &documents, FileStore &files, const QString &afterInviteId,
                   qsizetype batch);

} // namespace invitation_uploads

} // namespace tarvio
