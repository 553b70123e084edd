#pragma once

#include "field_path.h"
#include "timestamp.h"

#include <QList>
#include <QVariant>
#include <optional>

namespace tarvio {

// A condition a commit checks on one document before writing anything.
struct Precondition {
    enum class Kind { None, Exists, Missing, UpdateTime };
    Kind kind = Kind::None;
    Timestamp updateTime;

    static Precondition none() { return {}; }
    static Precondition exists() { return {Kind::Exists, {}}; }
    static Precondition missing() { return {Kind::Missing, {}}; }
    static Precondition updatedAt(Timestamp time) { return {Kind::UpdateTime, time}; }
};

// One write of a commit.
struct Write {
    enum class Kind { Set, Merge, Update, Delete, Check };

    Kind kind = Kind::Set;
    QString path;
    // Set and Merge: the document's data, sentinels allowed where the kind permits them.
    QVariantMap data;
    // Update: the fields to change, each with its new value or sentinel.
    QList<std::pair<FieldPath, QVariant>> fields;
    Precondition precondition;

    static Write set(QString path, QVariantMap data);
    static Write merge(QString path, QVariantMap data);
    static Write update(QString path, QList<std::pair<FieldPath, QVariant>> fields);
    static Write remove(QString path);
    // Writes nothing: only verifies the precondition (transactions use it for documents read).
    static Write check(QString path, Precondition precondition);

    // Throws InvalidArgument for a malformed write: bad path, empty field names, sentinels where
    // they are not allowed, unsupported value types, values out of range, any of the bounds
    // above exceeded.
    void validate() const;
};

inline constexpr int kMaxWritesPerCommit = 500;
// Bounds of one write, the same on every connector, so that the work a write costs is known
// before it is done. The wire codec keeps wider bounds of its own as a guard.
// Maps and lists nest at most this many levels below the document, also in what a merge or a
// field path leaves.
inline constexpr int kMaxNestingDepth = 20;
inline constexpr qsizetype kMaxFieldPathSegments = 100;
// Of a field path in an update, and of one field name.
inline constexpr qsizetype kMaxFieldPathBytes = 1500;
// Fields at every depth of the data, or fields of an update.
inline constexpr qsizetype kMaxFieldsPerWrite = 20000;

struct CommitResult {
    Timestamp commitTime;
};

} // namespace tarvio
