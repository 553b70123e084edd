#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

// The fields of a users document that people write, each with its kind, its bound and its
// Italian label: the profile, the groups, the device binding and the guided tours. One table for
// every road: the profile form and the own profile page check their texts by it before anything
// is uploaded, the server's access rules let a person write only these into their own document,
// and "updateUserProfile" bounds its arguments by it. Every other field of a users document
// (company, role, permissions, the profile's completion, the creation time, ...) is the
// server's alone.
namespace tarvio::profile_fields {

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
    QStringView label;
};

inline constexpr qsizetype kMaxEntryLength = 200;
inline constexpr qsizetype kMaxUrlLength = 4096;

// The field of that name, or nullptr when people never write it.
const Field *find(const QString &name);

// "Il campo Città è troppo lungo (al massimo 500 caratteri)."
QString tooLongMessage(const Field &field);

// The first of `values` (key, text) whose trimmed text is longer than its text field's bound, as
// tooLongMessage says; empty when all fit. Keys of no text field are not looked at.
QString firstTooLong(const QList<std::pair<QString, QString>> &values);

} // namespace tarvio::profile_fields
