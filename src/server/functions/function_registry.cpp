/*
 * Keeps synchronous and asynchronous functions in one hash by name and runs them with shared
 * checks and error handling. entryFor checks the name and the caller for both ways of calling;
 * call runs a synchronous handler, while callAsync passes a synchronous function on to call and
 * awaits an asynchronous one. A BackendError goes through as it is, and other exceptions are
 * logged and replaced by Internal.
 */
#include "server/functions/function_registry.h"

#include "server/logging.h"

#include "protocol/backend_error.h"

#include <QDebug>

namespace tarvio {

namespace {

BackendError internalError()
{
    return BackendError(ErrorCode::Internal, QStringLiteral("Errore interno del server"));
}

// Details of unexpected failures stay in the server's log.
void logFailure(const QString &name, const std::exception_ptr &failure)
{
    // Rethrowing recovers the type behind the pointer: a std::exception has a what() to log,
    // anything else leaves just the function's name.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        qCWarning(lcServer) << "function" << name << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcServer) << "function" << name << "failed";
    }
}

} // namespace

void FunctionRegistry::add(const QString &name, Handler handler, FunctionOptions options)
{
    // The empty asyncHandler marks the entry as synchronous; isAsync, call and callAsync tell the
    // kinds apart by which handler is filled. Adding a name again replaces its earlier entry,
    // whichever kind that was.
    m_functions.insert(name, Entry{std::move(handler), {}, options});
}

void FunctionRegistry::addAsync(const QString &name, AsyncHandler handler, FunctionOptions options)
{
    m_functions.insert(name, Entry{{}, std::move(handler), options});
}

bool FunctionRegistry::isAsync(const QString &name) const
{
    const auto it = m_functions.constFind(name);
    return it != m_functions.cend() && it->asyncHandler;
}

const FunctionRegistry::Entry &FunctionRegistry::entryFor(const FunctionContext &context,
                                                          const QString &name) const
{
    const auto it = m_functions.constFind(name);
    if (it == m_functions.cend())
        throw BackendError(ErrorCode::NotFound, u"Funzione inesistente: " % name);
    if (!it->options.allowAnonymous && !context.caller.isSignedIn() && !context.caller.isServer())
        throw BackendError(ErrorCode::Unauthenticated,
                           QStringLiteral("Accesso richiesto per usare questa funzione"));
    return *it;
}

QVariantMap FunctionRegistry::call(const FunctionContext &context, const QString &name,
                                   const QVariantMap &data) const
{
    const Entry &entry = entryFor(context, name);
    // callAsync passes on only entries that have a handler, so this stops a direct call to an
    // asynchronous function.
    if (!entry.handler) {
        qCWarning(lcServer) << "function" << name << "is asynchronous and was called synchronously";
        throw internalError();
    }
    try {
        return entry.handler(context, data);
    } catch (const BackendError &) {
        throw;
    } catch (...) {
        logFailure(name, std::current_exception());
    }
    throw internalError();
}

QCoro::Task<QVariantMap> FunctionRegistry::callAsync(FunctionContext context, QString name,
                                                     QVariantMap data) const
{
    const Entry &entry = entryFor(context, name);
    // Runs to its end without suspending; call() repeats the lookup and the caller check.
    if (entry.handler)
        co_return call(context, name, data);
    // A copy: the handler's captures must outlive its coroutine, whatever the registry does
    // meanwhile.
    const AsyncHandler handler = entry.asyncHandler;
    std::exception_ptr failure;
    try {
        QCoro::Task<QVariantMap> running = handler(context, data);
        co_return co_await std::move(running);
    } catch (const BackendError &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    logFailure(name, failure);
    throw internalError();
}

} // namespace tarvio
