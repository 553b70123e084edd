#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QVariant>

namespace tarvio {

class FileStore;

// The fields of a users document that people write, each with its kind and its bound: the
// profile, the groups, the device binding and the guided tours. The access rules let a person
// write only these into their own document, and "updateUserProfile" bounds its arguments by
// the same table. Every other field of a users document (company, role, permissions, the
// profile's completion, the creation time, ...) is the server's alone.
namespace profile_fields {

enum class Kind {
    Text,      // text or null, at most `bound` characters
    Flag,      // true or false
    TextList,  // a list of at most `bound` texts of at most kMaxEntryLength characters
    FileUrl,   // null or a download address of this server's own files
    Timestamp, // a time
    Removed,   // an older form that may only be removed
};

struct Field {
    QLatin1StringView name;
    Kind kind;
    qsizetype bound;
    // How the person knows the field, for messages.
    QLatin1StringView label;
};

inline constexpr qsizetype kMaxEntryLength = 200;
inline constexpr qsizetype kMaxUrlLength = 4096;

// The field of that name, or nullptr when people never write it.
const Field *find(const QString &name);

// Why `value` cannot be stored in `field` (an Italian sentence), or empty when it can. `files`
// tells this server's download addresses; without it no address is accepted.
QString violation(const Field &field, const QVariant &value, const FileStore *files);

// Whether `url` is a well-formed download address of `files`: what the program shows as a photo
// and fetches, so no other address is stored.
bool isOwnFileUrl(const FileStore *files, const QString &url);

} // namespace profile_fields
} // namespace tarvio
