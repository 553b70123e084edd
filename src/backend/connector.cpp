/*
 * Gives subclasses the ID token for a call, empty when no source is set.
 */
#include "connector.h"

namespace tarvio {

QCoro::Task<QString> Connector::currentIdToken() const
{
    if (!m_idTokenSource)
        co_return QString();
    co_return co_await m_idTokenSource();
}

} // namespace tarvio
