/*
 * Passes a named function call to the connector as an operation of the "functions" service,
 * failing with Unavailable when the connector is gone.
 */
#include "functions.h"

namespace tarvio {

Functions::Functions(Connector *connector, QObject *parent) : QObject(parent), m_connector(connector)
{
}

QCoro::Task<QVariantMap> Functions::call(QString name, QVariantMap data)
{
    if (!m_connector)
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Backend non disponibile"));
    co_return co_await m_connector->callService(QStringLiteral("functions"), name, data);
}

} // namespace tarvio
