#pragma once

#include "protocol/backend_error.h"
#include "server/functions/function_registry.h"
#include "server/server_core.h"
#include "support/await.h"

#include <QString>
#include <QVariantMap>

#include <exception>
#include <optional>

namespace tarvio::test {

// Calls a server function of `core` as `caller` and waits for its answer; a refusal is thrown.
inline QVariantMap callFunction(ServerCore &core, const Caller &caller, const QString &function,
                                const QVariantMap &arguments)
{
    const FunctionContext context = core.functionContext(caller);
    std::optional<QVariantMap> result;
    const std::exception_ptr error =
        QCoro::waitFor(detail::capture(core.functions().callAsync(context, function, arguments), result)).error;
    if (error)
        std::rethrow_exception(error);
    return *result;
}

// The code a call ends with: Ok when it answers, else the code of its refusal.
template<typename Call>
int errorCodeOf(Call &&call)
{
    try {
        call();
        return int(ErrorCode::Ok);
    } catch (const BackendError &failure) {
        return int(failure.code());
    }
}

} // namespace tarvio::test
