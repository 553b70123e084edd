#pragma once

#include "connector.h"

#include <QPointer>
#include <QCoroTask>

namespace tarvio {

// Callable server functions by name. Failures throw BackendError with the function's code
// and message.
class Functions : public QObject {
    Q_OBJECT
public:
    explicit Functions(Connector *connector, QObject *parent = nullptr);

    QCoro::Task<QVariantMap> call(QString name, QVariantMap data = {});

private:
    QPointer<Connector> m_connector;
};

} // namespace tarvio
