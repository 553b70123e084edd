#pragma once

#include "backend/backend.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"
#include "support/await.h"
#include "support/embedded_core.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarvio::test {

// The program's own backend on a fresh data folder, with the access rules on, as the desktop
// program opens it. Data that only the server side may write (companies, roles, users' company
// fields) is seeded through the server core with server rights.
struct AppFixture {
    // `persistence` keeps the signed-in session between starts, as the program's session store does.
    explicit AppFixture(SessionPersistence *persistence = nullptr)
    {
        // Argon2id at its interactive preset costs ~0.2 s per sign-in; tests sign in often.
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
        backend = Backend::openEmbedded(dir.path(), persistence);
    }

    ServerCore &core() { return *embeddedCore(*backend); }
    Documents &documents() { return backend->documents(); }
    Accounts &accounts() { return backend->accounts(); }

    // A new account; returns its uid.
    QString createAccount(const QString &email, const QString &password = QStringLiteral("password-1"),
                          const QString &displayName = {})
    {
        return core().accounts().createAccount(email, password, displayName).uid;
    }

    void setAsServer(const QString &path, const QVariantMap &data)
    {
        core().documents().commit(Caller::server(), {Write::set(path, data)});
    }
    void mergeAsServer(const QString &path, const QVariantMap &data)
    {
        core().documents().commit(Caller::server(), {Write::merge(path, data)});
    }
    void removeAsServer(const QString &path)
    {
        core().documents().commit(Caller::server(), {Write::remove(path)});
    }
    std::optional<QVariantMap> readAsServer(const QString &path)
    {
        const std::optional<StoredDocument> stored = core().documents().get(Caller::server(), path);
        if (!stored)
            return std::nullopt;
        return stored->data;
    }

    // Signs in through the client API, as the program does.
    User signIn(const QString &email, const QString &password = QStringLiteral("password-1"))
    {
        return await(accounts().signInWithEmailAndPassword(email, password));
    }

    // A company with one member: returns the member's uid. `userFields` are merged over the
    // users document (role, roleId, permissions, ...).
    QString createMember(const QString &companyId, const QString &email,
                         const QVariantMap &userFields = {})
    {
        if (!readAsServer(QStringLiteral("companies/") + companyId))
            setAsServer(QStringLiteral("companies/") + companyId,
                        QVariantMap{{QStringLiteral("name"), QString(QStringLiteral("Azienda ") + companyId)}});
        const QString uid = createAccount(email);
        QVariantMap user{{QStringLiteral("companyId"), companyId},
                         {QStringLiteral("email"), email},
                         {QStringLiteral("role"), QStringLiteral("dipendente")}};
        for (auto it = userFields.cbegin(); it != userFields.cend(); ++it)
            user.insert(it.key(), it.value());
        setAsServer(QStringLiteral("users/") + uid, user);
        return uid;
    }

    // How many files the file store holds, photos and receipts alike.
    int storedFileCount() const
    {
        int count = 0;
        QDirIterator it(dir.filePath(QStringLiteral("files")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    QTemporaryDir dir;
    std::unique_ptr<Backend> backend;
};

} // namespace tarvio::test
