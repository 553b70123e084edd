#pragma once

#include <QCoroTask>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

namespace tarvio {

struct BackendSettings;

// Argon2id password hashes (libsodium's crypto_pwhash_str). One hash costs a fraction of a
// second of one core and tens of MiB, so requests of clients are hashed on a few threads of
// their own, never on the event loop, with a bounded queue in front of them. The blocking forms
// serve the server's own tools.
class PasswordHasher {
public:
    explicit PasswordHasher(const BackendSettings &settings);
    ~PasswordHasher();

    // Empty when libsodium could not get the memory.
    QString hash(const QString &password) const;
    // Whether `password` matches `storedHash`. Without a stored hash the password is checked
    // against a stand-in hash of the same cost, so that an unknown account takes as long to
    // refuse as a wrong password.
    bool matches(const QString &storedHash, const QString &password) const;

    // The same off the event loop; they resume on the caller's thread. Both throw
    // BackendError(ResourceExhausted, "auth/too-many-requests") when the queue is full and
    // BackendError(Unavailable) when the hasher went away meanwhile.
    QCoro::Task<QString> hashLater(QString password);
    QCoro::Task<bool> matchesLater(QString storedHash, QString password);

    // Password checks run so far, stand-in ones included.
    qint64 checksRun() const { return m_checks.load(); }

private:
    template<class T, class Work>
    QCoro::Task<T> runLater(Work work);
    QString standInHash() const;

    quint64 m_opsLimit;
    size_t m_memLimit;
    int m_queueLimit;
    std::atomic<int> m_waiting{0};
    mutable std::atomic<qint64> m_checks{0};
    mutable std::once_flag m_standInOnce;
    mutable QString m_standIn;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last: destroyed first, so that it waits for the hashes under way while the rest is here.
    QThreadPool m_pool;
};

} // namespace tarvio
