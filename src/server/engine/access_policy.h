#pragma once

#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/stored_document.h"
#include "protocol/write.h"

#include <optional>

namespace tarvio {

// Decides what a caller may read and write. Every engine operation asks it; a refusal throws
// BackendError(PermissionDenied) and nothing is read or written. Reads are judged on the event
// loop or on the engine's reader threads while queued commits are judged on its writer thread,
// all at the same time: a policy keeps no state of its own and reads documents only through the
// engine.
class AccessPolicy {
public:
    virtual ~AccessPolicy() = default;

    virtual void authorizeGet(const Caller &caller, const QString &path,
                              const std::optional<StoredDocument> &document) const = 0;
    virtual void authorizeQuery(const Caller &caller, const QuerySpec &query) const = 0;
    // `before` is the stored document, `after` the data the write leaves (nullopt: deleted).
    virtual void authorizeWrite(const Caller &caller, const Write &write,
                                const std::optional<StoredDocument> &before,
                                const std::optional<QVariantMap> &after) const = 0;

    // A document a commit changes: as stored before it, and as the commit leaves it.
    struct Change {
        QString path;
        std::optional<StoredDocument> before;
        std::optional<StoredDocument> after;
    };
    // Once every write of a commit passed authorizeWrite, for what the writes must not do
    // together. Each write is judged against what the earlier writes of the commit left, and
    // the documents a policy reads meanwhile through the engine show those writes too.
    virtual void authorizeCommit(const Caller &, const QList<Change> &) const {}
};

// Lets everything through; the engine uses it until a rule set is installed.
class OpenAccessPolicy : public AccessPolicy {
public:
    void authorizeGet(const Caller &, const QString &,
                      const std::optional<StoredDocument> &) const override {}
    void authorizeQuery(const Caller &, const QuerySpec &) const override {}
    void authorizeWrite(const Caller &, const Write &, const std::optional<StoredDocument> &,
                        const std::optional<QVariantMap> &) const override {}
};

} // namespace tarvio
