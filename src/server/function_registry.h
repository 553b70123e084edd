#pragma once

#include "protocol/caller.h"

#include <QHash>
#include <QVariantMap>
#include <functional>

namespace tarvio {

class ServerCore;

// What a server function gets: the verified caller and the backend it runs in.
struct FunctionContext {
    const Caller &caller;
    ServerCore &core;
};

struct FunctionOptions {
    // Callable without sign-in (invite verification, for instance).
    bool allowAnonymous = false;
};

// Named server functions. A handler throws BackendError to fail with a code and a message;
// any other exception becomes Internal without its details reaching the caller.
class FunctionRegistry {
public:
    using Handler = std::function<QVariantMap(const FunctionContext &, const QVariantMap &)>;

    void add(const QString &name, Handler handler, FunctionOptions options = FunctionOptions());
    bool contains(const QString &name) const { return m_functions.contains(name); }
    // Throws NotFound for an unknown name and Unauthenticated for an anonymous caller of a
    // function that needs a signed-in user.
    QVariantMap call(const FunctionContext &context, const QString &name, const QVariantMap &data) const;

private:
    struct Entry {
        Handler handler;
        FunctionOptions options;
    };
    QHash<QString, Entry> m_functions;
};

} // namespace tarvio
