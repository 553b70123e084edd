#pragma once

#include "protocol/caller.h"

#include <QCoroTask>
#include <QHash>
#include <QVariantMap>
#include <functional>

namespace tarvio {

class AccountService;
class DocumentEngine;
class FileStore;
class MailOutbox;
struct BackendSettings;

// What a server function gets: the verified caller and the services of the backend it runs in,
// which outlive it. The caller is a copy, so that an asynchronous function still has it after
// the request that started it is gone.
struct FunctionContext {
    Caller caller;
    DocumentEngine &documents;
    AccountService &accounts;
    FileStore &files;
    MailOutbox &mail;
    const BackendSettings &settings;
};

struct FunctionOptions {
    // Callable without sign-in (invite verification, for instance).
    bool allowAnonymous = false;
};

// Named server functions. A handler throws BackendError to fail with a code and a message;
// any other exception becomes Internal without its details reaching the caller.
//
// Functions that wait for something outside the server (another web service) are asynchronous:
// they must never block the event loop that serves every other request. Their handler gets its
// arguments by value and keeps nothing of the request that started it.
class FunctionRegistry {
public:
    using Handler = std::function<QVariantMap(const FunctionContext &, const QVariantMap &)>;
    using AsyncHandler = std::function<QCoro::Task<QVariantMap>(FunctionContext, QVariantMap)>;

    void add(const QString &name, Handler handler, FunctionOptions options = FunctionOptions());
    void addAsync(const QString &name, AsyncHandler handler, FunctionOptions options = FunctionOptions());
    bool contains(const QString &name) const { return m_functions.contains(name); }
    bool isAsync(const QString &name) const;

    // Throws NotFound for an unknown name and Unauthenticated for an anonymous caller of a
    // function that needs a signed-in user. An asynchronous function cannot be called this way
    // (Internal): use callAsync.
    QVariantMap call(const FunctionContext &context, const QString &name, const QVariantMap &data) const;
    // Any function, with the same checks and the same errors; a synchronous one runs at once.
    QCoro::Task<QVariantMap> callAsync(FunctionContext context, QString name, QVariantMap data) const;

private:
    struct Entry {
        Handler handler;
        AsyncHandler asyncHandler;
        FunctionOptions options;
    };
    const Entry &entryFor(const FunctionContext &context, const QString &name) const;

    QHash<QString, Entry> m_functions;
};

} // namespace tarvio
