// A second process writing into a database file that a test also opens.
//
//   engine_writer_child batches   FILE            commits 500-document batches until killed
//   engine_writer_child single    FILE PATH TEXT  writes one document {text, owner: "child"}
//   engine_writer_child increment FILE PATH TIMES adds 1 to the field "value" TIMES times,
//                                                 each as a read followed by a conditional set;
//                                                 prints "ready" and starts on a line on stdin,
//                                                 so that several writers can start together

#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"

#include <QCoreApplication>
#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Bounded so that a test that forgets to kill the child does not fill the disk.
constexpr int kMaxBatches = 2000;
constexpr int kBatchSize = 500;

QList<Write> batchWrites(int batch)
{
    QList<Write> writes;
    writes.reserve(kBatchSize);
    for (int i = 0; i < kBatchSize; ++i) {
        const QString path = u"items/b%1_%2"_s.arg(batch).arg(i);
        writes.append(Write::set(path, {{u"batch"_s, qint64(batch)}, {u"i"_s, qint64(i)}}));
    }
    return writes;
}

int writeBatches(DocumentEngine &engine)
{
    for (int batch = 0; batch < kMaxBatches; ++batch) {
        engine.commit(Caller::server(), batchWrites(batch));
        std::printf("committed %d\n", batch);
        std::fflush(stdout);
    }
    return 0;
}

int writeSingle(DocumentEngine &engine, const QString &path, const QString &text)
{
    engine.commit(Caller::server(),
                  {Write::set(path, {{u"text"_s, text}, {u"owner"_s, u"child"_s}})});
    return 0;
}

// Returns after one successful increment; counts the conflicts it had to retry.
int incrementOnce(DocumentEngine &engine, const QString &path)
{
    for (int conflicts = 0;; ++conflicts) {
        const auto current = engine.get(Caller::server(), path);
        if (!current)
            throw BackendError(ErrorCode::NotFound, u"counter missing: "_s + path);
        const qint64 value = current->data.value(u"value"_s).toLongLong();
        Write write = Write::set(path, {{u"value"_s, value + 1}});
        write.precondition = Precondition::updatedAt(current->updateTime);
        try {
            engine.commit(Caller::server(), {write});
            return conflicts;
        } catch (const BackendError &error) {
            if (error.code() != ErrorCode::Aborted)
                throw;
        }
    }
}

void waitForGo()
{
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        throw BackendError(ErrorCode::Cancelled, u"no start signal"_s);
}

int increment(DocumentEngine &engine, const QString &path, int times)
{
    waitForGo();
    int conflicts = 0;
    for (int n = 0; n < times; ++n)
        conflicts += incrementOnce(engine, path);
    std::printf("done conflicts=%d\n", conflicts);
    std::fflush(stdout);
    return 0;
}

int run(const QStringList &args)
{
    const QString mode = args.value(1);
    DocumentEngine engine({args.value(2)});
    if (mode == u"batches" && args.size() == 3)
        return writeBatches(engine);
    if (mode == u"single" && args.size() == 5)
        return writeSingle(engine, args.at(3), args.at(4));
    if (mode == u"increment" && args.size() == 5)
        return increment(engine, args.at(3), args.at(4).toInt());
    std::fprintf(stderr, "usage: engine_writer_child batches|single|increment FILE [...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (const BackendError &error) {
        std::fprintf(stderr, "engine_writer_child: %s\n", qPrintable(error.toString()));
        return 1;
    }
}
