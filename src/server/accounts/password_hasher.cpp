/*
 * Hashes and checks passwords with libsodium, either directly on the calling thread or through
 * runLater on the hasher's own thread pool. runLater counts the job, queues it, suspends its
 * caller on a future and resumes it with the result. m_waiting bounds the jobs, and m_alive tells
 * a resumed caller whether the hasher still exists.
 */
#include "server/accounts/password_hasher.h"

#include "server/backend_settings.h"

#include "protocol/backend_error.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <sodium.h>

#include <algorithm>

namespace tarvio {

PasswordHasher::PasswordHasher(const BackendSettings &settings)
    : m_opsLimit(settings.passwordOpsLimit ? settings.passwordOpsLimit : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      m_memLimit(settings.passwordMemLimit ? size_t(settings.passwordMemLimit) : crypto_pwhash_MEMLIMIT_INTERACTIVE),
      m_queueLimit(std::max(1, settings.passwordHashingQueue))
{
    m_pool.setMaxThreadCount(std::max(1, settings.passwordHashingThreads));
    m_pool.setObjectName(QStringLiteral("password-hashing"));
}

PasswordHasher::~PasswordHasher()
{
    *m_alive = false;
    // Pool jobs use this object, so it stays until they are done. The flag is cleared first so
    // that callers resumed afterwards get the shutting-down error.
    m_pool.waitForDone();
}

QString PasswordHasher::hash(const QString &password) const
{
    const QByteArray utf8 = password.toUtf8();
    char hashed[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hashed, utf8.constData(), quint64(utf8.size()), m_opsLimit, m_memLimit) != 0)
        return {};
    return QString::fromLatin1(hashed);
}

QString PasswordHasher::standInHash() const
{
    std::call_once(m_standInOnce, [this] {
        // Base64 turns the 24 random bytes into 32 ASCII characters, which survive the trip
        // through QString unchanged.
        QByteArray random(24, Qt::Uninitialized);
        randombytes_buf(random.data(), size_t(random.size()));
        m_standIn = hash(QString::fromLatin1(random.toBase64()));
    });
    return m_standIn;
}

bool PasswordHasher::matches(const QString &storedHash, const QString &password) const
{
    ++m_checks;
    const QByteArray utf8 = password.toUtf8();
    const bool known = !storedHash.isEmpty();
    // Made at the first check of either kind, so that not even the first one tells them apart.
    const QString standIn = standInHash();
    const QByteArray hashed = (known ? storedHash : standIn).toLatin1();
    const bool same = crypto_pwhash_str_verify(hashed.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    return known && same;
}

template<class T, class Work>
QCoro::Task<T> PasswordHasher::runLater(Work work)
{
    // Running jobs count as well as queued ones, as the count falls only when a job ends: with a
    // limit of 64, a request that finds 64 unfinished is refused.
    if (m_waiting.load() >= m_queueLimit)
        throw BackendError(ErrorCode::ResourceExhausted,
                           QStringLiteral("Il server è occupato: riprova tra qualche istante"),
                           QStringLiteral("auth/too-many-requests"));
    ++m_waiting;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    m_pool.start([this, promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
        --m_waiting;
    });
    // Taken before the wait and kept in the coroutine's own frame, because no member may be
    // touched afterwards until the hasher is known to exist.
    const std::weak_ptr<bool> alive = m_alive;
    T result = co_await future;
    // The hasher may have gone with its server while the hash ran.
    const std::shared_ptr<bool> stillHere = alive.lock();
    if (!stillHere || !*stillHere)
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Il server si sta chiudendo"));
    co_return result;
}

QCoro::Task<QString> PasswordHasher::hashLater(QString password)
{
    return runLater<QString>([this, password] { return hash(password); });
}

QCoro::Task<bool> PasswordHasher::matchesLater(QString storedHash, QString password)
{
    return runLater<bool>([this, storedHash, password] { return matches(storedHash, password); });
}

} // namespace tarvio
