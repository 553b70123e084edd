#pragma once

#include "backend/accounts.h"
#include "backend/documents.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <QCoroTask>
#include <optional>

namespace tarvio {

class Backend;

// Which optional modules the signed-in user's company has switched on, followed live. Whatever it
// holds belongs to the user signed in when it was filled: a change of user starts it again.
class FeatureFlagsProvider : public QObject {
    Q_OBJECT
public:
    explicit FeatureFlagsProvider(Backend &backend, QObject *parent = nullptr);
    ~FeatureFlagsProvider() override;

    bool isLoading() const { return m_loading; }
    // False for a key the company never stored and that has no default.
    bool isFeatureEnabled(const QString &key) const { return m_flags.value(key, false); }
    bool mapSelectionEnabled() const { return isFeatureEnabled(QStringLiteral("mapSelection")); }
    QMap<QString, bool> flags() const { return m_flags; }

    // Resolves the company again and restarts the watch; the current flags stay until the first
    // new event arrives. Never throws.
    QCoro::Task<void> refresh();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> startWatch(bool force);
    void listen(const QString &companyId);
    void takeFlags(const QMap<QString, bool> &flags);
    void takeStreamError(const BackendError &error);
    void fallBackToDefaults();
    void followUser(const std::optional<User> &user);

    Backend &m_backend;
    QMap<QString, bool> m_flags;
    bool m_loading = true;
    Subscription m_subscription;
    std::optional<QString> m_userId;
    // Bumped on every change of user, so that a company resolved for the previous one is dropped.
    quint64 m_generation = 0;
};

} // namespace tarvio
