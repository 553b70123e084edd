#pragma once

#include <QObject>

namespace tarvio {

class Backend;

// Which optional modules the signed-in user's company has switched on.
class FeatureFlagsProvider : public QObject {
    Q_OBJECT
public:
    explicit FeatureFlagsProvider(Backend &backend, QObject *parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    Backend &m_backend;
};

} // namespace tarvio
