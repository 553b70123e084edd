#pragma once

#include <QCoroTask>
#include <QThreadPool>
#include <QVariantMap>

#include <memory>

namespace tarvio {

class FunctionRegistry;
struct FunctionContext;

// The server functions of the consultant studio module.
//
// - "setClaims" {userId, studioId, role, companyId}: gives the account of a studio member the
//   studio's claims ("studioId", "studioRole" and "studioMemberId"), as its member document
//   says, or takes them away when the account has no member document in the studio any more.
//   `userId` is an account id or an e-mail address. Only an owner of the studio may call it,
//   as the member documents and the caller's claims stored now say (not an older token). An
//   account belongs to one studio at a time: one holding another studio's owner claims is never
//   changed, one that another studio still keeps is refused until that studio released it, and
//   a member document named by an e-mail address counts only for an account that existed when
//   it was written (nothing proves an address belongs to whoever signed up with it). Claims
//   are merged: every other claim of the account, "role" among them, stays as it was; `role`
//   and `companyId` of the request are ignored. Answers {userId, studioId, granted}.
// - "studioExport" {studioId, companyId, period, format}: the payroll file of one company for
//   one month ("YYYY-MM") for a payroll software ("csv", "zucchetti", "teamsystem", "inaz"),
//   for a member of the studio, when the company's link to the studio allows "exportData".
//   The file goes under the studio's files and an "exportLogs" record is added; answers
//   {url, message, filePath}. The sessions are read a day at a time, yielding to the event loop
//   in between, and the file is built on a thread of its own; at most kMaxSessions sessions,
//   kMaxRunningExports exports of one studio at once (so that a studio kept busy never shuts
//   another out) and kMaxRunningExportsInAll of all studios. The hours are the server's times
//   of each start and stop, at most a day's worth per employee and day; sessions without them
//   and days cut are told in the message. A mapping code longer than a payroll program's short
//   codes is refused, and a file stops being built once it passes FileStore::kMaxFileBytes. A
//   studio makes at most kMaxExportsPerHour exports an hour and keeps its kMaxStoredExports
//   newest files: older ones are removed and their log records marked "fileRemoved".
// - "studioExportFile" {studioId, logId}: the download address of the file an "exportLogs"
//   record of the studio names, for a member of the studio; answers {url}. Only a file under the
//   studio's own exports is given, and a removed one is said to be gone.
class StudioFunctions {
public:
    static constexpr qsizetype kMaxSessions = 50'000;
    static constexpr int kMaxRunningExports = 2;
    static constexpr int kMaxRunningExportsInAll = 8;
    static constexpr int kMaxExportsPerHour = 20;
    static constexpr int kMaxStoredExports = 10;

    StudioFunctions();
    ~StudioFunctions();

    void registerIn(FunctionRegistry &registry);

    static QVariantMap setClaims(const FunctionContext &context, const QVariantMap &data);
    static QVariantMap exportFile(const FunctionContext &context, const QVariantMap &data);

private:
    struct Shared;
    QCoro::Task<QVariantMap> studioExport(FunctionContext context, QVariantMap data);

    std::shared_ptr<Shared> m_shared;
    // Last: destroyed first, so that it waits for a file being built while the rest is here.
    QThreadPool m_pool;
};

} // namespace tarvio
