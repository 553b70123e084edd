/*
 * Stores, loads and clears one refresh token per backend, using the system keychain first and a
 * private file as the fallback. Both places are addressed by the same key, derived from the
 * backend's id. Keychain jobs are asynchronous, so the public operations are coroutines that need
 * a running event loop, while the file work is done synchronously.
 */
#include "platform/session_store.h"
#include "platform/logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace tarvio {

namespace {
const QString kService = QStringLiteral("Tarvio");

template<typename Job>
QCoro::Task<bool> runJob(Job *job)
{
    // A job normally deletes itself after finishing; ownership is taken over here so that error()
    // can still be read after the wait.
    job->setAutoDelete(false);
    std::unique_ptr<Job> owner(job);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError;
}
} // namespace

// The hash has 64 hex digits, of which the first 32 are kept. An address or a path thus becomes a
// short name of plain hex digits that fits both a keychain entry and a file name.
SessionStore::SessionStore(const QString &backendId, Keychain keychain)
    : m_key(QString::fromLatin1(QCryptographicHash::hash(backendId.toUtf8(), QCryptographicHash::Sha256)
                                    .toHex()
                                    .left(32))),
      m_useKeychain(keychain == Keychain::Try)
{
}

QString SessionStore::fallbackFile() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(folder).filePath(QStringLiteral("sessions/") + m_key + QStringLiteral(".token"));
}

QCoro::Task<QString> SessionStore::load()
{
    if (m_useKeychain) {
        const QString kept = co_await loadFromKeychain();
        // An empty result covers both a failed read and a missing entry, and either one leads to
        // the file.
        if (!kept.isEmpty())
            co_return kept;
    }
    co_return loadFromFile();
}

QCoro::Task<void> SessionStore::store(QString refreshToken)
{
    // Not awaited inside the condition: GCC 12 builds a co_await on the right of && wrongly, and
    // the optimised program then resumes a frame that is gone.
    bool kept = false;
    if (m_useKeychain)
        kept = co_await storeInKeychain(refreshToken);
    if (kept) {
        // Once the keychain holds the token, the copy in the file is removed so that no older
        // token stays on disk.
        QFile::remove(fallbackFile());
        co_return;
    }
    if (!storeInFile(refreshToken))
        qCDebug(lcPlatform) << "session not kept: the configuration folder is not writable";
}

QCoro::Task<void> SessionStore::clear()
{
    if (m_useKeychain)
        co_await clearKeychain();
    // Runs whatever the keychain answered, since the token may have been kept in the file.
    QFile::remove(fallbackFile());
}

QCoro::Task<bool> SessionStore::storeInKeychain(const QString &refreshToken)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setKey(m_key);
    job->setTextData(refreshToken);
    co_return co_await runJob(job);
}

QCoro::Task<QString> SessionStore::loadFromKeychain()
{
    // Repeats the steps of runJob() because the text must be read from the job before it is
    // destroyed, and runJob() returns only success or failure.
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(false);
    std::unique_ptr<QKeychain::ReadPasswordJob> owner(job);
    job->setKey(m_key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError ? job->textData() : QString();
}

QCoro::Task<void> SessionStore::clearKeychain()
{
    auto *job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(m_key);
    co_await runJob(job);
}

bool SessionStore::storeInFile(const QString &refreshToken) const
{
    const QString file = fallbackFile();
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a failed
    // write leaves the previous token in place and returns false.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Set before the token is written, so the content never sits in a file with wider permissions.
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    out.write(refreshToken.toUtf8());
    return out.commit();
}

QString SessionStore::loadFromFile() const
{
    QFile in(fallbackFile());
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).trimmed();
}

} // namespace tarvio
