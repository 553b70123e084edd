// Feeds decoded requests into the document engine, as a connection's would reach it: commits
// through write validation, the access rules and the mutation of stored documents (one at a
// time and in queued groups), queries and counts through the planner. Two companies and callers
// of every kind are there, so the rules have something to decide. Anything but a BackendError
// out of the engine is a fault, and so is a successful commit whose document cannot be read,
// here or over the wire.
#include "protocol/wire_codec.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

namespace {

// A fresh data folder now and then keeps the database small, so that runs stay fast.
constexpr int kInputsPerStore = 2000;

class Store {
public:
    Store() : m_core(std::make_unique<ServerCore>(ServerCore::Options{m_dir.path(), false}))
    {
        seed();
    }

    DocumentEngine &documents() { return m_core->documents(); }

    static const QList<Caller> &callers()
    {
        static const QList<Caller> all{
            Caller::anonymous(),
            Caller::server(),
            Caller::user(u"admin-a"_s, u"admin@a.example"_s),
            Caller::user(u"worker-a"_s, u"worker@a.example"_s),
            Caller::user(u"admin-b"_s, u"admin@b.example"_s),
            Caller::user(u"stranger"_s, u"x@example.com"_s, {{u"isSuperAdmin"_s, true}}),
        };
        return all;
    }

private:
    void seed()
    {
        const auto user = [](const QString &uid, const QString &company, const QString &role) {
            return Write::set(u"users/"_s + uid, {{u"companyId"_s, company}, {u"role"_s, role}});
        };
        documents().commit(Caller::server(),
                           {user(u"admin-a"_s, u"a"_s, u"admin"_s), user(u"worker-a"_s, u"a"_s, u"employee"_s),
                            user(u"admin-b"_s, u"b"_s, u"admin"_s),
                            Write::set(u"companies/a"_s, {{u"name"_s, u"A"_s}}),
                            Write::set(u"companies/b"_s, {{u"name"_s, u"B"_s}}),
                            Write::set(u"workSessions/s1"_s, {{u"companyId"_s, u"a"_s},
                                                              {u"userId"_s, u"worker-a"_s},
                                                              {u"status"_s, u"active"_s}})});
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ServerCore> m_core;
};

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A listener's push carries the document, and the client decodes it as it was stored.
bool readableOverTheWire(const StoredDocument &document)
{
    bool fits = false;
    const QByteArray frame = wire::encodePush({1, {document}}, &fits);
    if (!fits)
        return false;
    try {
        const wire::Push push = wire::decodePush(frame);
        return push.documents.size() == 1 && push.documents.first().path == document.path;
    } catch (const BackendError &) {
        return false;
    }
}

// Everything the engine may throw at a caller is a BackendError; anything else escapes and
// ends the run with its stack.
void commitAtOnce(DocumentEngine &documents, const Caller &caller, const QList<Write> &writes)
{
    try {
        documents.commit(caller, writes);
    } catch (const BackendError &) {
        return;
    }
    // What a commit set or merged last is there to read; a delete is gone.
    QHash<QString, Write::Kind> last;
    for (const Write &write : writes) {
        if (write.kind != Write::Kind::Check)
            last.insert(write.path, write.kind);
    }
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        const std::optional<StoredDocument> stored = documents.getUnchecked(it.key());
        if (it.value() == Write::Kind::Delete)
            require(!stored);
        else
            require(stored && readableOverTheWire(*stored));
    }
}

void commitQueued(DocumentEngine &documents, const Caller &caller, const QList<Write> &writes)
{
    QEventLoop loop;
    bool answered = false;
    documents.enqueueCommit(caller, writes, &loop, [&](const DocumentEngine::CommitOutcome &outcome) {
        require(outcome.error.has_value() != outcome.result.has_value());
        answered = true;
        loop.quit();
    });
    if (!answered)
        loop.exec();
}

void perform(Store &store, const wire::Request &request)
{
    const Caller &caller = Store::callers().at(int(quint64(request.id) % quint64(Store::callers().size())));
    DocumentEngine &documents = store.documents();
    const QVariantMap &args = request.args;
    try {
        if (request.op == u"commit") {
            QList<Write> writes;
            for (const QVariant &write : args.value(u"writes"_s).toList())
                writes.append(wire::writeFromMap(write.toMap()));
            if (request.id % 2 == 0)
                commitAtOnce(documents, caller, writes);
            else
                commitQueued(documents, caller, writes);
        } else if (request.op == u"query" || request.op == u"count") {
            const QuerySpec query = wire::queryFromMap(args.value(u"query"_s).toMap());
            if (request.op == u"count")
                require(documents.count(caller, query) >= 0);
            else
                documents.query(caller, query);
        } else if (request.op == u"get") {
            documents.get(caller, args.value(u"path"_s).toString());
        }
    } catch (const BackendError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::unique_ptr<Store> store;
    static int inputs = 0;
    if (!store) {
        store = std::make_unique<Store>();
        // Gone before the exit takes down the SQL module's own globals, made by the first store.
        std::atexit([] { store.reset(); });
    } else if (++inputs % kInputsPerStore == 0) {
        store = std::make_unique<Store>();
    }
    const QByteArray frame =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    wire::Request request;
    try {
        request = wire::decodeRequest(frame);
    } catch (const BackendError &) {
        return 0;
    }
    perform(*store, request);
    return 0;
}
