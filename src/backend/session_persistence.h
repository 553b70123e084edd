#pragma once

#include <QCoroTask>
#include <QString>

namespace tarvio {

// Keeps the refresh token of the signed-in session between runs of the program, for one
// system user and one backend. Nothing else of the session is kept.
class SessionPersistence {
public:
    virtual ~SessionPersistence() = default;
    virtual QCoro::Task<QString> load() = 0;
    virtual QCoro::Task<void> store(QString refreshToken) = 0;
    virtual QCoro::Task<void> clear() = 0;
};

} // namespace tarvio
