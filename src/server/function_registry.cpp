/*
 * Keeps handlers in a hash by name and runs one on request, once the name is found and the caller
 * may use it. A BackendError from the handler passes through unchanged, while another exception is
 * logged and reported as Internal.
 */
#include "function_registry.h"

#include "protocol/backend_error.h"

#include <QDebug>

namespace tarvio {

void FunctionRegistry::add(const QString &name, Handler handler, FunctionOptions options)
{
    m_functions.insert(name, Entry{std::move(handler), options});
}

QVariantMap FunctionRegistry::call(const FunctionContext &context, const QString &name,
                                   const QVariantMap &data) const
{
    const auto it = m_functions.constFind(name);
    if (it == m_functions.cend())
        throw BackendError(ErrorCode::NotFound, u"Funzione inesistente: " % name);
    if (!it->options.allowAnonymous && !context.caller.isSignedIn() && !context.caller.isServer())
        throw BackendError(ErrorCode::Unauthenticated,
                           QStringLiteral("Accesso richiesto per usare questa funzione"));
    try {
        return it->handler(context, data);
    } catch (const BackendError &) {
        throw;
    } catch (const std::exception &error) {
        // Details of unexpected failures stay in the server's log.
        qWarning() << "function" << name << "failed:" << error.what();
    } catch (...) {
        qWarning() << "function" << name << "failed";
    }
    // Reached only after a handler failed with something other than BackendError, since success
    // returns from inside the try.
    throw BackendError(ErrorCode::Internal, QStringLiteral("Errore interno del server"));
}

} // namespace tarvio
