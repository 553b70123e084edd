/*
 * Keeps one token bucket per key and refills it from the elapsed time whenever the key is seen, so
 * no timer is needed; a new key that meets a full table first triggers a sweep.
 */
#include "server/accounts/attempt_limiter.h"

#include <algorithm>

namespace tarvio {

AttemptLimiter::AttemptLimiter(int limit, qint64 windowMicros)
    : m_limit(std::max(1, limit)), m_windowMicros(std::max<qint64>(1, windowMicros))
{
}

double AttemptLimiter::refilled(const Bucket &bucket, qint64 nowMicros) const
{
    const qint64 elapsed = std::max<qint64>(0, nowMicros - bucket.updatedMicros);
    // With a limit of 5 and a window of 300 s, 1 token left for 120 s becomes 1 + 5 * 120 / 300 =
    // 3.
    return std::min(m_limit, bucket.tokens + m_limit * double(elapsed) / double(m_windowMicros));
}

bool AttemptLimiter::admit(const QString &key, qint64 nowMicros)
{
    auto it = m_buckets.find(key);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= kKeysKept)
            forgetFullBuckets(nowMicros);
        it = m_buckets.insert(key, Bucket{m_limit, nowMicros});
    }
    const double tokens = refilled(*it, nowMicros);
    it->updatedMicros = nowMicros;
    if (tokens < 1.0) {
        // The fraction must be stored along with the new time, or frequent refused attempts would
        // lose their refill.
        it->tokens = tokens;
        return false;
    }
    it->tokens = tokens - 1.0;
    return true;
}

void AttemptLimiter::forgetFullBuckets(qint64 nowMicros)
{
    m_buckets.removeIf([&](const auto &entry) { return refilled(entry.value(), nowMicros) >= m_limit; });
    // Every address still busy: keeping them all would let the table grow without end.
    if (m_buckets.size() >= kKeysKept)
        m_buckets.clear();
}

} // namespace tarvio
