#pragma once

#include "protocol/wire_codec.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tarvio {

class CodecPool;

// Encodes listener pushes for every connection of a server. A changed document usually goes to
// several listeners in the same round, so each version of a document is encoded once and its
// bytes shared by the frames of all of them. A large document is encoded on the codec pool,
// so that the event loop is never held up by the size of a document.
class PushEncoder {
public:
    // Recently encoded documents kept, at most this many or this many bytes.
    static constexpr qsizetype kMaxDocuments = 8192;
    static constexpr qsizetype kMaxBytes = 32LL * 1024 * 1024;
    // Documents that look this large, or hold this many values, are encoded on the pool.
    static constexpr qsizetype kEncodeAsideBytes = 64 * 1024;
    static constexpr qsizetype kEncodeAsideValues = 2048;

    // Without a pool every document is encoded at once.
    explicit PushEncoder(CodecPool *pool = nullptr);
    ~PushEncoder();
    PushEncoder(const PushEncoder &) = delete;
    PushEncoder &operator=(const PushEncoder &) = delete;

    // The same frame as wire::encodePush, with the same `ok`.
    QByteArray encode(const wire::Push &push, bool *ok = nullptr);
    // That frame in pieces whose documents share the bytes kept here: a listener's push costs
    // its few bytes of its own, whatever the size of its documents.
    wire::PushPieces pieces(const wire::Push &push);

    // Roughly what the push's frame will hold, its documents encoded (and kept) on the way: what
    // a push waiting to be sent stands for.
    qsizetype encodedBytes(const wire::Push &push);
    // The same, once every document of the push is encoded. A large one that is not yet goes to
    // the pool, once whoever asks for it: then nullopt, and `ready` runs on the event loop when
    // it is encoded, unless `context` is gone by then.
    std::optional<qsizetype> encodedBytes(const wire::Push &push, QObject *context,
                                          const std::function<void()> &ready);
    // Whether a document of the push is on the pool still. Once none is, encodedBytes(push) and
    // pieces(push) take the encodings kept, unless a later version or many others pushed them
    // out meanwhile.
    bool isEncodingAside(const wire::Push &push) const;

    qsizetype cachedDocuments() const { return m_cache.size(); }
    // Documents being encoded on the pool now.
    qsizetype documentsEncodingAside() const { return m_encodingAside.size(); }

private:
    struct Cached {
        qint64 updateTime = 0;
        wire::EncodedDocument encoded;
    };
    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> ready;
    };
    using Version = std::pair<QString, qint64>;
    const wire::EncodedDocument &encoded(const StoredDocument &document);
    const wire::EncodedDocument *cached(const StoredDocument &document) const;
    void keep(const QString &path, qint64 updateTime, wire::EncodedDocument encoded);
    void encodeAside(const StoredDocument &document, QObject *context, const std::function<void()> &ready);
    void encodedAside(const Version &version, wire::EncodedDocument encoded);
    void trim();

    CodecPool *m_pool = nullptr;
    // What the pool delivers comes back only while this encoder exists.
    QObject m_deliveries;
    QHash<Version, std::vector<Waiter>> m_encodingAside;

    QHash<QString, Cached> m_cache;
    // Versions in the order they were encoded, oldest first.
    std::deque<std::pair<QString, qint64>> m_order;
    qsizetype m_bytes = 0;
};

} // namespace tarvio
