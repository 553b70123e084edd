#pragma once

#include "backend/session_persistence.h"

#include <QString>

namespace tarvio {

// Keeps the refresh token per system user and per backend: in the system keychain when one
// answers, otherwise in a file of the user's own configuration folder readable only by them.
// Never in the data folder, which several system users may share.
class SessionStore : public SessionPersistence {
public:
    enum class Keychain { Try, Skip };

    // `backendId` names the backend (the data folder or the server address).
    explicit SessionStore(const QString &backendId, Keychain keychain = Keychain::Try);

    QCoro::Task<QString> load() override;
    QCoro::Task<void> store(QString refreshToken) override;
    QCoro::Task<void> clear() override;

    QString fallbackFile() const;

private:
    QCoro::Task<bool> storeInKeychain(const QString &refreshToken);
    QCoro::Task<QString> loadFromKeychain();
    QCoro::Task<void> clearKeychain();
    bool storeInFile(const QString &refreshToken) const;
    QString loadFromFile() const;

    QString m_key;
    bool m_useKeychain;
};

} // namespace tarvio
