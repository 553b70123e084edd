// A process that dies while the engine writes a group of queued commits.
//
//   group_commit_child FILE COMMITS DIE_AT
//     commits "items/base" on its own, prints "base", then queues COMMITS commits of one
//     document each (items/g0, items/g1, ...) and ends itself, without a word to the database,
//     while the rules judge commit DIE_AT, when the commits before it are already written in the
//     group's transaction.

#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/write.h"
#include "server/engine/access_policy.h"
#include "server/engine/document_engine.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

constexpr int kDiedMidGroup = 3;

class DyingPolicy : public OpenAccessPolicy {
public:
    explicit DyingPolicy(int dieAt) : m_dieAt(dieAt) {}

    void authorizeWrite(const Caller &, const Write &write, const std::optional<StoredDocument> &,
                        const std::optional<QVariantMap> &) const override
    {
        if (write.path == u"items/g"_s + QString::number(m_dieAt))
            std::_Exit(kDiedMidGroup);
    }

private:
    int m_dieAt;
};

int run(const QStringList &args)
{
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: group_commit_child FILE COMMITS DIE_AT\n");
        return 2;
    }
    DocumentEngine engine({args.at(1)});
    const int commits = args.at(2).toInt();
    const DyingPolicy policy(args.at(3).toInt());
    engine.setAccessPolicy(&policy);
    engine.commit(Caller::server(), {Write::set(u"items/base"_s, {{u"kind"_s, u"item"_s}})});
    std::printf("base\n");
    std::fflush(stdout);
    for (int i = 0; i < commits; ++i) {
        const QString path = u"items/g"_s + QString::number(i);
        engine.enqueueCommit(Caller::server(), {Write::set(path, {{u"kind"_s, u"item"_s}})}, &engine,
                             [](const DocumentEngine::CommitOutcome &) {});
    }
    // The group is written at the next turn of the event loop; the process never sees the end.
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (const BackendError &error) {
        std::fprintf(stderr, "group_commit_child: %s\n", qPrintable(error.toString()));
        return 1;
    }
}
