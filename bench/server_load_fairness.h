#pragma once

#include <QString>

#include <vector>

namespace tarvio::bench {

// What another company's program waited while one company asked for much, in one case of load.
struct FairnessFigure {
    QString name;
    // The other company's small reads, every 20 ms, from sending to the answer.
    double readP50Ms = 0;
    double readP99Ms = 0;
    double readWorstMs = 0;
    int reads = 0;
    // The other company's own calls of the kind the load makes (a street lookup, an export, a
    // place search), where the case has them: waits and refusals.
    double callP99Ms = 0;
    double callWorstMs = 0;
    int calls = 0;
    int callsRefused = 0;
    // False where the call takes its own time (an export): then only refusals miss the goal.
    bool callTimed = true;
    QString refusal;
    // What the loading company got done meanwhile, to show that it was served too.
    qint64 loadAnswers = 0;
    int loadRefused = 0;
};

struct FairnessOptions {
    QString serverExecutable;
    // Empty: the server keeps its documents in SQLite.
    QString postgresConnection;
    int seconds = 8;
};

// Runs one tarvio-server with two companies (and a third, and two studios) and measures the
// five cases one after the other: street lookups with large answers, readers kept busy, exports
// kept running, listeners left unread with a large document written, place searches queued;
// first a baseline without load.
std::vector<FairnessFigure> runFairnessCases(const FairnessOptions &options);
void printFairnessTable(const QString &engine, const std::vector<FairnessFigure> &figures);

} // namespace tarvio::bench
