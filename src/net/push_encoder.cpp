#include "push_encoder.h"

namespace tarvio {

QByteArray PushEncoder::encode(const wire::Push &push, bool *ok)
{
    const wire::PushPieces encoded = pieces(push);
    if (ok)
        *ok = encoded.fits;
    return encoded.joined();
}

wire::PushPieces PushEncoder::pieces(const wire::Push &push)
{
    if (push.error) {
        bool fits = false;
        QByteArray frame = wire::encodePush(push, &fits);
        return {std::move(frame), {}, {}, fits};
    }
    QList<wire::EncodedDocument> documents;
    documents.reserve(push.documents.size());
    for (const StoredDocument &document : push.documents)
        documents.append(encoded(document));
    wire::PushPieces encoded = wire::encodePushPieces(push.listener, documents, push.changesOnly, push.removed);
    trim();
    return encoded;
}

qsizetype PushEncoder::encodedBytes(const wire::Push &push)
{
    qsizetype bytes = 64;
    for (const StoredDocument &document : push.documents)
        bytes += encoded(document).cbor.size();
    for (const QString &path : push.removed)
        bytes += path.size() + 8;
    trim();
    return bytes;
}

const wire::EncodedDocument &PushEncoder::encoded(const StoredDocument &document)
{
    // Update times only grow, so a path and its update time name one version.
    Cached &cached = m_cache[document.path];
    if (cached.updateTime == document.updateTime.micros() && !cached.encoded.cbor.isEmpty())
        return cached.encoded;
    m_bytes -= cached.encoded.cbor.size();
    cached.updateTime = document.updateTime.micros();
    cached.encoded = wire::encodeForPush(document);
    m_bytes += cached.encoded.cbor.size();
    m_order.emplace_back(document.path, cached.updateTime);
    return cached.encoded;
}

void PushEncoder::trim()
{
    while (!m_order.empty()
           && (m_cache.size() > kMaxDocuments || m_bytes > kMaxBytes
               || qsizetype(m_order.size()) > 2 * kMaxDocuments)) {
        const auto [path, updateTime] = m_order.front();
        m_order.pop_front();
        // A listing of an older version: the path was encoded again since.
        const auto oldest = m_cache.find(path);
        if (oldest == m_cache.end() || oldest->updateTime != updateTime)
            continue;
        m_bytes -= oldest->encoded.cbor.size();
        m_cache.erase(oldest);
    }
}

} // namespace tarvio
