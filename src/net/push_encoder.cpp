/*
 * Turns pushes into frames and caches each document's encoding by path, so that later listeners
 * reuse it. encodedBytes() with a callback sends large documents to the pool and reports when they
 * are ready; the plain form and pieces() encode whatever is missing on the spot. Pool results come
 * back through encodedAside(), and keep() and trim() hold the cache, its byte total and the order
 * list in step. References from encoded() point into the cache, so trimming waits until a push has
 * been gone through.
 */
#include "push_encoder.h"

#include "codec_pool.h"
#include "protocol/value.h"

#include <algorithm>
#include <memory>

namespace tarvio {

namespace {

// Whether a document looks large enough to be encoded aside: a walk over its values that stops
// as soon as it knows, so that it costs no more than the encoding of a small document.
class LargeGuess {
public:
    // The counts are not reset, so one object serves for one document.
    bool isLarge(const QVariantMap &data)
    {
        walk(data);
        return m_bytes >= PushEncoder::kEncodeAsideBytes || m_values >= PushEncoder::kEncodeAsideValues;
    }

private:
    bool known() const
    {
        return m_bytes >= PushEncoder::kEncodeAsideBytes || m_values >= PushEncoder::kEncodeAsideValues;
    }

    void walk(const QVariantMap &map)
    {
        // The counts are shared by all levels of nesting, so reaching a threshold deep inside ends
        // the outer loops too.
        for (auto it = map.cbegin(); it != map.cend() && !known(); ++it) {
            m_bytes += it.key().size();
            walk(it.value());
        }
    }

    void walk(const QVariant &value)
    {
        ++m_values;
        // A flat charge per value, with text and byte lengths added on top. One list of 2047
        // numbers makes 2048 values but just 18432 bytes plus its key, so there it is the value
        // count that marks the document as large.
        m_bytes += 9;
        switch (valueKind(value)) {
        case ValueKind::String:
            m_bytes += value.toString().size();
            break;
        case ValueKind::Bytes:
            m_bytes += value.toByteArray().size();
            break;
        case ValueKind::Map:
            walk(value.toMap());
            break;
        case ValueKind::Array: {
            const QVariantList list = value.toList();
            for (auto it = list.cbegin(); it != list.cend() && !known(); ++it)
                walk(*it);
            break;
        }
        default:
            break;
        }
    }

    qsizetype m_bytes = 0;
    qsizetype m_values = 0;
};

} // namespace

PushEncoder::PushEncoder(CodecPool *pool) : m_pool(pool) {}

PushEncoder::~PushEncoder() = default;

QByteArray PushEncoder::encode(const wire::Push &push, bool *ok)
{
    const wire::PushPieces encoded = pieces(push);
    if (ok)
        *ok = encoded.fits;
    return encoded.joined();
}

wire::PushPieces PushEncoder::pieces(const wire::Push &push)
{
    // An error push is encoded whole and travels as the first piece, with nothing taken from the
    // cache.
    if (push.error) {
        bool fits = false;
        QByteArray frame = wire::encodePush(push, &fits);
        return {std::move(frame), {}, {}, fits};
    }
    QList<wire::EncodedDocument> documents;
    documents.reserve(push.documents.size());
    // The list holds copies, because encoding the next document may insert into the cache and
    // invalidate the reference encoded() returned.
    for (const StoredDocument &document : push.documents)
        documents.append(encoded(document));
    wire::PushPieces encoded = wire::encodePushPieces(push.listener, documents, push.changesOnly, push.removed);
    trim();
    return encoded;
}

qsizetype PushEncoder::encodedBytes(const wire::Push &push)
{
    // An estimate with flat allowances: documents of 100 and 200 bytes and one removed path of 10
    // characters give 64 + 300 + 18 = 382.
    qsizetype bytes = 64;
    for (const StoredDocument &document : push.documents)
        bytes += encoded(document).cbor.size();
    for (const QString &path : push.removed)
        bytes += path.size() + 8;
    trim();
    return bytes;
}

std::optional<qsizetype> PushEncoder::encodedBytes(const wire::Push &push, QObject *context,
                                                  const std::function<void()> &ready)
{
    bool waits = false;
    // The loop does not stop at the first large document, so all of them start encoding now.
    // `ready` is registered with each, so it may run more than once for one push.
    for (const StoredDocument &document : push.documents) {
        if (!m_pool || cached(document))
            continue;
        // Every listener of a large document asks while it is still being encoded; the walk is
        // made once per version.
        const bool underWay = m_encodingAside.contains(Version{document.path, document.updateTime.micros()});
        if (underWay || LargeGuess().isLarge(document.data)) {
            encodeAside(document, context, ready);
            waits = true;
        }
    }
    if (waits)
        return std::nullopt;
    // What remains is cached, small, or has no pool to go to, so it is encoded here at once.
    return encodedBytes(push);
}

bool PushEncoder::isEncodingAside(const wire::Push &push) const
{
    return std::any_of(push.documents.cbegin(), push.documents.cend(), [this](const StoredDocument &document) {
        return m_encodingAside.contains(Version{document.path, document.updateTime.micros()});
    });
}

const wire::EncodedDocument *PushEncoder::cached(const StoredDocument &document) const
{
    // Update times only grow, so a path and its update time name one version.
    const auto found = m_cache.constFind(document.path);
    if (found == m_cache.cend() || found->updateTime != document.updateTime.micros() || found->encoded.cbor.isEmpty())
        return nullptr;
    return &found->encoded;
}

const wire::EncodedDocument &PushEncoder::encoded(const StoredDocument &document)
{
    if (const wire::EncodedDocument *known = cached(document))
        return *known;
    keep(document.path, document.updateTime.micros(), wire::encodeForPush(document));
    // The reference holds until the next insertion or removal in m_cache. If keep() trimmed, it
    // might already have dropped this entry.
    return m_cache[document.path].encoded;
}

void PushEncoder::keep(const QString &path, qint64 updateTime, wire::EncodedDocument encoded)
{
    Cached &cached = m_cache[path];
    // A new path starts with an empty entry, so this subtracts 0. When 500 bytes replace 300, the
    // total rises by 200. The old version's listing stays in m_order, and trim() skips it.
    m_bytes -= cached.encoded.cbor.size();
    cached.updateTime = updateTime;
    cached.encoded = std::move(encoded);
    m_bytes += cached.encoded.cbor.size();
    m_order.emplace_back(path, updateTime);
}

void PushEncoder::encodeAside(const StoredDocument &document, QObject *context, const std::function<void()> &ready)
{
    Version version{document.path, document.updateTime.micros()};
    auto waiting = m_encodingAside.find(version);
    if (waiting != m_encodingAside.end()) {
        waiting->push_back({context, ready});
        return;
    }
    // Entered before the pool starts, so that later requests for this version join the waiters
    // instead of encoding it again.
    m_encodingAside.insert(version, {{context, ready}});
    // Shared by both closures, so it lives until the worker has written it and the delivery has
    // read it. The document is captured by copy, as the caller's may be gone by then.
    auto result = std::make_shared<wire::EncodedDocument>();
    m_pool->run([document, result] { *result = wire::encodeForPush(document); }, &m_deliveries,
                [this, version = std::move(version), result] { encodedAside(version, std::move(*result)); });
}

void PushEncoder::encodedAside(const Version &version, wire::EncodedDocument encoded)
{
    // A later version of the same document, encoded meanwhile, stays.
    const auto current = m_cache.constFind(version.first);
    if (current == m_cache.cend() || current->updateTime < version.second)
        keep(version.first, version.second, std::move(encoded));
    // Taken out before the callbacks run, since they may ask the encoder again and change the
    // hash.
    const std::vector<Waiter> waiters = m_encodingAside.take(version);
    for (const Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.ready();
    }
    // Comes after the callbacks, so that the new encoding is still cached when they begin.
    trim();
}

void PushEncoder::trim()
{
    // The last condition bounds m_order itself: one document changing over and over adds a listing
    // each time while the cache stays at one entry. Above 16384 listings the oldest are dropped.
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
