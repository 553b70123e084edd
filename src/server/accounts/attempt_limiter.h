#pragma once

#include <QHash>
#include <QString>

namespace tarvio {

// Admits at most `limit` attempts per key (a client's network address) in any window of
// `windowMicros`, as a bucket of `limit` tokens that refills evenly over the window. Keys whose
// bucket is full again are forgotten once more than kKeysKept are known.
class AttemptLimiter {
public:
    static constexpr qsizetype kKeysKept = 65536;

    AttemptLimiter(int limit, qint64 windowMicros);

    // Takes one token of `key`'s bucket; false when it is empty.
    bool admit(const QString &key, qint64 nowMicros);

private:
    struct Bucket {
        double tokens = 0;
        qint64 updatedMicros = 0;
    };
    double refilled(const Bucket &bucket, qint64 nowMicros) const;
    void forgetFullBuckets(qint64 nowMicros);

    double m_limit;
    qint64 m_windowMicros;
    QHash<QString, Bucket> m_buckets;
};

} // namespace tarvio
