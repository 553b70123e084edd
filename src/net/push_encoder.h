#pragma once

#include "protocol/wire_codec.h"

#include <QHash>
#include <deque>

namespace tarvio {

// Encodes listener pushes for every connection of a server. A changed document usually goes to
// several listeners in the same round, so each version of a document is encoded once and its
// bytes shared by the frames of all of them.
class PushEncoder {
public:
    // Recently encoded documents kept, at most this many or this many bytes.
    static constexpr qsizetype kMaxDocuments = 8192;
    static constexpr qsizetype kMaxBytes = 32LL * 1024 * 1024;

    // The same frame as wire::encodePush, with the same `ok`.
    QByteArray encode(const wire::Push &push, bool *ok = nullptr);
    // That frame in pieces whose documents share the bytes kept here: a listener's push costs
    // its few bytes of its own, whatever the size of its documents.
    wire::PushPieces pieces(const wire::Push &push);

    // Roughly what the push's frame will hold, its documents encoded (and kept) on the way: what
    // a push waiting to be sent stands for.
    qsizetype encodedBytes(const wire::Push &push);

    qsizetype cachedDocuments() const { return m_cache.size(); }

private:
    struct Cached {
        qint64 updateTime = 0;
        wire::EncodedDocument encoded;
    };
    const wire::EncodedDocument &encoded(const StoredDocument &document);
    void trim();

    QHash<QString, Cached> m_cache;
    // Versions in the order they were encoded, oldest first.
    std::deque<std::pair<QString, qint64>> m_order;
    qsizetype m_bytes = 0;
};

} // namespace tarvio
