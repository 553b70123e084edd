// The studio module's server functions on the embedded backend: who may give a studio's claims
// and what they become, and the payroll export from the sessions to the stored file and its log.
#include "protocol/backend_error.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/file_store.h"
#include "server/functions/function_registry.h"
#include "server/server_core.h"
#include "server/functions/studio_export_file.h"
#include "server/functions/studio_functions.h"
#include "support/await.h"
#include "server_function_calls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <memory>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Tests "setClaims", "studioExport" and "studioExportFile" on a new core for each data row, with
// two studios, their member documents and nine accounts. Callers are built from the claims an
// account holds at that moment, while the expected outcome mostly follows from the member
// documents, and several accounts have claims and documents that disagree. The export tests add
// companies, links, templates and sessions through seedExport() and follow an export from the call
// to the downloaded bytes and its log record. Others start exports side by side to reach the
// limits, or call the file builders directly.
const QVariant kNull = QVariant::fromValue(nullptr);

// A completed session on a company clock one hour ahead of UTC; times are the company's.
QVariantMap session(const QString &company, const QString &user, const QString &name, const QDate &day,
                    QTime start, int minutes, bool car = false)
{
    // The company's wall clock is written as if it were UTC, and the real instants lie 3600
    // seconds earlier. A start at 08:00 with 270 minutes gives 08:00 to 12:30 in the local fields
    // and 07:00 to 11:30 in the others.
    const QDateTime startClock(day, start, Qt::UTC);
    const QDateTime endClock = startClock.addSecs(60LL * minutes);
    const auto stamp = [](const QDateTime &time) { return QVariant::fromValue(Timestamp::fromDateTime(time)); };
    return {{u"companyId"_s, company},
            {u"userId"_s, user},
            {u"userName"_s, name},
            {u"status"_s, u"completed"_s},
            {u"startTimestamp"_s, stamp(startClock.addSecs(-3600))},
            {u"endTimestamp"_s, stamp(endClock.addSecs(-3600))},
            {u"startTimestampUtc"_s, stamp(startClock.addSecs(-3600))},
            {u"endTimestampUtc"_s, stamp(endClock.addSecs(-3600))},
            {u"startTimestampLocal"_s, stamp(startClock)},
            {u"endTimestampLocal"_s, stamp(endClock)},
            {u"timezoneOffsetMinutes"_s, qint64(60)},
            {u"carUsed"_s, car}};
}

QVariantMap exportRequest(const QString &studio, const QString &company, const QString &period,
                          const QString &format)
{
    return {{u"studioId"_s, studio}, {u"companyId"_s, company}, {u"period"_s, period}, {u"format"_s, format}};
}

} // namespace

class TestStudioFunctions : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerCore> m_core;
    // Incremented before use, so each core starts in an empty subdirectory of its own.
    int m_run = 0;
    // Maps the short names used in the data rows to the uids, which are not known until the
    // accounts exist.
    QHash<QString, QString> m_uids;

    void seed(const QString &path, const QVariantMap &data)
    {
        m_core->documents().commit(Caller::server(), {Write::set(path, data)});
    }
    // The address is always the name followed by "@studio.example", which is what ties an account
    // to the member documents named by an address.
    QString account(const QString &name, const QVariantMap &claims = {})
    {
        const QString uid = m_core->accounts().createAccount(name % u"@studio.example"_s, u"password-1"_s, name).uid;
        if (!claims.isEmpty())
            m_core->accounts().setCustomClaims(uid, claims);
        m_uids.insert(name, uid);
        return uid;
    }
    // Reads the stored account anew. The name must have gone through account() since the last
    // init(), because the result of the lookup is used without a check.
    QVariantMap claimsOf(const QString &name) const
    {
        return m_core->accounts().findByUid(m_uids.value(name))->customClaims;
    }
    // The caller as a token freshly issued for the account carries it.
    Caller caller(const QString &name) const
    {
        // A name set apart for a caller without an account, so it must not be given to account().
        if (name == u"anonymous")
            return Caller::anonymous();
        // The claims are read at each call, so a change made by "setClaims" is already in the next
        // caller.
        const AccountInfo info = *m_core->accounts().findByUid(m_uids.value(name));
        return Caller::user(info.uid, info.email, info.customClaims);
    }
    QVariantMap call(const QString &who, const QString &function, const QVariantMap &arguments)
    {
        return callFunction(*m_core, caller(who), function, arguments);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Both settings go into the environment before the core exists, and so ahead of the nine
        // accounts that are created for each row.
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
        m_core = std::make_unique<ServerCore>(ServerCore::Options{m_dir.path() % u"/"_s % QString::number(++m_run), false});
        // The uids belong to the previous core's accounts and would name nobody in this one.
        m_uids.clear();
        // Studio S1: an owner, a collaborator, a member added by e-mail address and one whose
        // member document was removed; studio S2 with its own owner and a collaborator, and an
        // account S2 has released. S1's owner has also written member documents for S2's
        // people, and one for an address before anyone had an account with it.
        seed(u"studios/S1/members/late@studio.example"_s, {{u"uid"_s, u"late@studio.example"_s}, {u"role"_s, u"owner"_s}});
        const QString owner = account(u"owner"_s, {{u"studioId"_s, u"S1"_s}, {u"studioRole"_s, u"owner"_s}});
        // Has the studio claim but no studioRole, so a successful "setClaims" shows as a change
        // from "" to "collaborator".
        const QString collaborator = account(u"collab"_s, {{u"studioId"_s, u"S1"_s}, {u"role"_s, u"dipendente"_s}});
        account(u"newcomer"_s, {{u"role"_s, u"admin"_s}});
        // The claims say owner, but S1 has no member document for this account. Rows with this
        // caller show whether a right is read from the claims or from the documents.
        account(u"former"_s, {{u"studioId"_s, u"S1"_s}, {u"studioRole"_s, u"owner"_s}, {u"role"_s, u"manager"_s}});
        const QString otherOwner = account(u"owner2"_s, {{u"studioId"_s, u"S2"_s}, {u"studioRole"_s, u"owner"_s}});
        const QString otherCollaborator = account(u"collab2"_s, {{u"studioId"_s, u"S2"_s}, {u"studioRole"_s, u"collaborator"_s}});
        // Still claims S2 although S2 has no member document for it, which is how a released
        // member looks.
        const QString released = account(u"released"_s, {{u"studioId"_s, u"S2"_s}, {u"studioRole"_s, u"collaborator"_s}});
        // Must come after the member document seeded above under this address, as the order of the
        // two is what the row "an address added before its account was made" tests.
        account(u"late"_s);
        account(u"stranger"_s);
        seed(u"studios/S1/members/"_s + owner, {{u"uid"_s, owner}, {u"role"_s, u"owner"_s}});
        seed(u"studios/S1/members/"_s + collaborator, {{u"uid"_s, collaborator}, {u"role"_s, u"collaborator"_s}});
        // Here the account came first, two steps before the member document that names its
        // address, so this one counts.
        seed(u"studios/S1/members/newcomer@studio.example"_s, {{u"uid"_s, u"newcomer@studio.example"_s}, {u"role"_s, u"owner"_s}});
        // No account has this address, so resolving it must fail even though a member document
        // exists.
        seed(u"studios/S1/members/ghost@studio.example"_s, {{u"role"_s, u"collaborator"_s}});
        seed(u"studios/S2/members/"_s + otherOwner, {{u"role"_s, u"owner"_s}});
        seed(u"studios/S2/members/"_s + otherCollaborator, {{u"role"_s, u"collaborator"_s}});
        // All three have a member document in S1, so a refusal to take them over cannot come from
        // a missing document. What separates them is whether S2 still lists them.
        for (const QString &uid : {otherOwner, otherCollaborator, released})
            seed(u"studios/S1/members/"_s + uid, {{u"uid"_s, uid}, {u"role"_s, u"owner"_s}});
    }

    void cleanup() { m_core.reset(); }

    // "member" is whom the request names and "target" whose claims are read afterwards. They
    // differ where the member is given by an address or does not exist.
    void setClaimsDecides_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("studio");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("code");
        // What the member's claims hold afterwards ("" when the studio claim is gone) and the
        // role claim that must not have changed.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("studioClaim");
        QTest::addColumn<QString>("studioRole");
        QTest::addColumn<QString>("roleClaim");

        const int ok = int(ErrorCode::Ok);
        const int denied = int(ErrorCode::PermissionDenied);
        // The role in the studio comes from the member document, since the request does not name
        // one.
        QTest::newRow("owner gives a collaborator the studio")
            << "owner" << "S1" << "collab" << ok << "collab" << "S1" << "collaborator" << "dipendente";
        QTest::newRow("an e-mail address is resolved, the role claim kept")
            << "owner" << "S1" << "newcomer@studio.example" << ok << "newcomer" << "S1" << "owner" << "admin";
        // The call succeeds here: asking for an account without a member document takes the studio
        // away, and the unrelated role claim remains.
        QTest::newRow("without a member document the claim is taken away")
            << "owner" << "S1" << "former" << ok << "former" << "" << "" << "manager";
        QTest::newRow("a collaborator gives nothing")
            << "collab" << "S1" << "newcomer@studio.example" << denied << "newcomer" << "" << "" << "admin";
        QTest::newRow("another studio's owner gives nothing")
            << "owner2" << "S1" << "collab" << denied << "collab" << "S1" << "" << "dipendente";
        // Rights come from the member documents as stored now, not from claims given earlier.
        QTest::newRow("a removed owner takes nothing away")
            << "former" << "S1" << "former" << denied << "former" << "S1" << "owner" << "manager";
        QTest::newRow("a removed owner gives nothing")
            << "former" << "S1" << "newcomer@studio.example" << denied << "newcomer" << "" << "" << "admin";
        // An account belongs to one studio at a time: another studio's owner is never taken over,
        // its members only once it released them.
        const int taken = int(ErrorCode::FailedPrecondition);
        // The owner of S1 is entitled to ask and the account exists, so what stands in the way is
        // its member document in S2.
        QTest::newRow("another studio's only owner stays theirs")
            << "owner" << "S1" << "owner2" << taken << "owner2" << "S2" << "owner" << "";
        QTest::newRow("another studio's collaborator stays theirs")
            << "owner" << "S1" << "collab2" << taken << "collab2" << "S2" << "collaborator" << "";
        QTest::newRow("a member released by the other studio joins")
            << "owner" << "S1" << "released" << ok << "released" << "S1" << "owner" << "";
        // Nothing proves an address belongs to whoever signed up with it: a member document named
        // by an address counts only for an account that existed when the owner wrote it.
        QTest::newRow("an address added before its account was made")
            << "owner" << "S1" << "late@studio.example" << taken << "late" << "" << "" << "";
        QTest::newRow("a stranger gives nothing")
            << "stranger" << "S1" << "stranger" << denied << "stranger" << "" << "" << "";
        // No account belongs to the address, so the claims of an uninvolved account without claims
        // are read instead and must still be empty.
        QTest::newRow("an unknown e-mail address is refused")
            << "owner" << "S1" << "ghost@studio.example" << int(ErrorCode::NotFound) << "stranger" << "" << "" << "";
        QTest::newRow("an unknown account id is refused")
            << "owner" << "S1" << "noSuchAccount" << int(ErrorCode::NotFound) << "stranger" << "" << "" << "";
        // The caller is a real owner and the member a real one, so the form of the id alone leads
        // to the refusal.
        QTest::newRow("a reserved studio id is refused")
            << "owner" << "__S1__" << "collab" << int(ErrorCode::InvalidArgument) << "collab" << "S1" << "" << "dipendente";
        QTest::newRow("a studio id with a slash is refused")
            << "owner" << "S1/members" << "collab" << int(ErrorCode::InvalidArgument) << "collab" << "S1" << "" << "dipendente";
        QTest::newRow("a studio id of 129 characters is refused")
            << "owner" << QString(129, u'a') << "collab" << int(ErrorCode::InvalidArgument) << "collab" << "S1" << "" << "dipendente";
        QTest::newRow("anonymous callers are refused")
            << "anonymous" << "S1" << "collab" << int(ErrorCode::Unauthenticated) << "collab" << "S1" << "" << "dipendente";
    }

    // One comparison serves both outcomes: the claims are read whether the call passed or not, so
    // a refused row also proves that nothing was changed.
    void setClaimsDecides()
    {
        QFETCH(QString, who);
        QFETCH(QString, studio);
        QFETCH(QString, member);
        QFETCH(int, code);
        QFETCH(QString, target);
        QFETCH(QString, studioClaim);
        QFETCH(QString, studioRole);
        QFETCH(QString, roleClaim);

        const QString userId = m_uids.value(member, member);
        // The request carries a role of "studio" and a null company. Neither may reach the claims,
        // so the role claim is compared with its seeded value.
        const QVariantMap request{{u"userId"_s, userId}, {u"role"_s, u"studio"_s}, {u"studioId"_s, studio},
                                  {u"companyId"_s, kNull}};
        QCOMPARE(errorCodeOf([&] { call(who, u"setClaims"_s, request); }), code);
        const QVariantMap claims = claimsOf(target);
        QCOMPARE(claims.value(u"studioId"_s).toString(), studioClaim);
        QCOMPARE(claims.value(u"studioRole"_s).toString(), studioRole);
        QCOMPARE(claims.value(u"role"_s).toString(), roleClaim);
    }

    // The member id that found the document is kept, so that the rules find it again, and a
    // caller whose stored claims make them owner may act before their token says so.
    void setClaimsNamesTheMemberDocument()
    {
        // Same uid as the owner but no claims at all, like a token issued before the claims were
        // given.
        const Caller withoutClaims = Caller::user(m_uids.value(u"owner"_s));
        const QVariantMap request{{u"userId"_s, u"newcomer@studio.example"_s}, {u"studioId"_s, u"S1"_s}};
        const QVariantMap answer = callFunction(*m_core, withoutClaims, u"setClaims"_s, request);
        QCOMPARE(answer.value(u"granted"_s).toBool(), true);
        // The request names an address and the answer the uid it was resolved to.
        QCOMPARE(answer.value(u"userId"_s).toString(), m_uids.value(u"newcomer"_s));
        // The claim holds the id of the document, here the address, and not the uid. Without it
        // the document could not be found again from the uid.
        QCOMPARE(claimsOf(u"newcomer"_s).value(u"studioMemberId"_s).toString(), u"newcomer@studio.example"_s);

        // Removing the document, then asking again, takes the studio away.
        m_core->documents().commit(Caller::server(), {Write::remove(u"studios/S1/members/newcomer@studio.example"_s)});
        // The very request that gave the studio before now takes it away, since the outcome
        // follows the member document at the time of the call.
        call(u"owner"_s, u"setClaims"_s, request);
        QVERIFY(!claimsOf(u"newcomer"_s).contains(u"studioId"_s));
        QVERIFY(!claimsOf(u"newcomer"_s).contains(u"studioMemberId"_s));
        // The role claim is not the studio's and survives both calls.
        QCOMPARE(claimsOf(u"newcomer"_s).value(u"role"_s).toString(), u"admin"_s);
    }

private:
    // Company alfa linked to S1 with exports allowed, beta linked without, gamma not at all;
    // March 2025 as the month asked for.
    void seedExport()
    {
        // The links differ in exportData alone, so alfa and beta separate that permission from the
        // mere existence of a link.
        const auto link = [this](const QString &company, bool exportData) {
            seed(u"companies/"_s % company % u"/studioLinks/S1"_s,
                 {{u"studioId"_s, u"S1"_s},
                  {u"permissions"_s, QVariantMap{{u"viewTimesheets"_s, true}, {u"exportData"_s, exportData},
                                                 {u"manageTemplates"_s, false}}}});
        };
        link(u"alfa"_s, true);
        link(u"beta"_s, false);
        // The blanks around "01" test the trimming. ORD is the code for hours and AUTO the one for
        // days with a car, as the expected files show.
        seed(u"studios/S1/mappings/alfa"_s, {{u"mapping"_s, QVariantMap{{u"ORD"_s, u" 01 "_s}, {u"AUTO"_s, u"T45"_s}}}});
        // Its comma differs from the default semicolon, so a file shows whether this template was
        // used.
        seed(u"exportTemplates/own-csv"_s, {{u"name"_s, u"CSV studio"_s}, {u"software"_s, u"csv"_s}, {u"format"_s, u"csv"_s},
                                             {u"delimiter"_s, u","_s}, {u"studioId"_s, u"S1"_s}});
        // Competes with the global template for the same software. The formats differ, so the
        // extension of the file gives away which of them won.
        seed(u"exportTemplates/own-ts"_s, {{u"name"_s, u"TS"_s}, {u"software"_s, u"teamsystem"_s}, {u"format"_s, u"json"_s},
                                            {u"studioId"_s, u"S1"_s}});
        seed(u"exportTemplates/global-ts"_s, {{u"name"_s, u"TS globale"_s}, {u"software"_s, u"teamsystem"_s},
                                               {u"format"_s, u"fixed"_s}, {u"studioId"_s, kNull}});
        seed(u"exportTemplates/global-zucchetti"_s, {{u"name"_s, u"Zucchetti"_s}, {u"software"_s, u"zucchetti"_s},
                                                      {u"format"_s, u"fixed"_s}, {u"studioId"_s, kNull}});
        // Belongs to S2. If S1 were given it, the export would be JSON and not the default CSV.
        seed(u"exportTemplates/other-inaz"_s, {{u"name"_s, u"INAZ"_s}, {u"software"_s, u"inaz"_s}, {u"format"_s, u"json"_s},
                                                {u"studioId"_s, u"S2"_s}});
        const QDate march3(2025, 3, 3);
        int n = 0;
        // Numbers the documents s1, s2 and so on, so a session added later does not overwrite one
        // of these.
        const auto add = [&](const QVariantMap &data) { seed(u"workSessions/s"_s + QString::number(++n), data); };
        // 08:00 to 12:30 and 13:30 to 17:00 are 4.5 and 3.5 hours, which the export adds up to one
        // line of 8.00. The car in the second session adds a line of 1.00 under AUTO.
        add(session(u"alfa"_s, u"e1"_s, u"Anna Bianchi"_s, march3, QTime(8, 0), 270));
        add(session(u"alfa"_s, u"e1"_s, u"Anna Bianchi"_s, march3, QTime(13, 30), 210, true));
        // Late on the last day, ending in April: March's.
        add(session(u"alfa"_s, u"e2"_s, u"Bruno Rossi"_s, QDate(2025, 3, 31), QTime(22, 30), 150));
        // Just after midnight of the first of April on the company's clock: April's.
        add(session(u"alfa"_s, u"e2"_s, u"Bruno Rossi"_s, QDate(2025, 4, 1), QTime(0, 30), 60));
        // February's session, the other company's and the unfinished one below must all be absent
        // from alfa's March file. So the seven sessions lead to three lines.
        add(session(u"alfa"_s, u"e2"_s, u"Bruno Rossi"_s, QDate(2025, 2, 28), QTime(9, 0), 60));
        add(session(u"beta"_s, u"e3"_s, u"Carla Verdi"_s, march3, QTime(9, 0), 60));
        // Complete in its times and inside the month, so the status alone keeps it out.
        QVariantMap active = session(u"alfa"_s, u"e1"_s, u"Anna Bianchi"_s, QDate(2025, 3, 4), QTime(9, 0), 60);
        active.insert(u"status"_s, u"active"_s);
        add(active);
    }

    // Takes the way a client would, through the URL in the answer.
    QByteArray downloaded(const QVariantMap &answer)
    {
        return m_core->files().download(answer.value(u"url"_s).toString()).first;
    }

private slots:
    void exportAuthorisesFirst_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<int>("code");

        // The valid request from which the rows depart by a single key or by the caller.
        const QVariantMap good = exportRequest(u"S1"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s);
        const auto with = [&](const QString &key, const QString &value) {
            QVariantMap changed = good;
            changed.insert(key, value);
            return changed;
        };
        QTest::newRow("a collaborator exports") << "collab" << good << int(ErrorCode::Ok);
        QTest::newRow("another studio does not") << "owner2" << good << int(ErrorCode::PermissionDenied);
        QTest::newRow("a removed member does not") << "former" << good << int(ErrorCode::PermissionDenied);
        // The link exists and allows viewing timesheets, which is not enough for an export.
        QTest::newRow("a link without exportData") << "collab" << with(u"companyId"_s, u"beta"_s) << int(ErrorCode::PermissionDenied);
        QTest::newRow("no link at all") << "collab" << with(u"companyId"_s, u"gamma"_s) << int(ErrorCode::PermissionDenied);
        // The month has to have two digits, so "2025-3" is refused and not read as March.
        QTest::newRow("a month without zero") << "collab" << with(u"period"_s, u"2025-3"_s) << int(ErrorCode::InvalidArgument);
        QTest::newRow("a month by name") << "collab" << with(u"period"_s, u"marzo"_s) << int(ErrorCode::InvalidArgument);
        QTest::newRow("a thirteenth month") << "collab" << with(u"period"_s, u"2025-13"_s) << int(ErrorCode::InvalidArgument);
        QTest::newRow("an unknown format") << "collab" << with(u"format"_s, u"excel"_s) << int(ErrorCode::InvalidArgument);
        QTest::newRow("a company id with a slash") << "collab" << with(u"companyId"_s, u"alfa/x"_s) << int(ErrorCode::InvalidArgument);
        QTest::newRow("a reserved studio id") << "collab" << with(u"studioId"_s, u"__S1__"_s) << int(ErrorCode::InvalidArgument);
        QTest::newRow("anonymous") << "anonymous" << good << int(ErrorCode::Unauthenticated);
    }

    void exportAuthorisesFirst()
    {
        QFETCH(QString, who);
        QFETCH(QVariantMap, request);
        QFETCH(int, code);
        seedExport();
        QCOMPARE(errorCodeOf([&] { call(who, u"studioExport"_s, request); }), code);
        QuerySpec logs;
        logs.collectionPath = u"studios/S1/exportLogs"_s;
        // A refused export must leave no record, and a successful one exactly one. The core is new
        // for each row, so the count starts from zero.
        QCOMPARE(m_core->documents().queryUnchecked(logs).size(), code == int(ErrorCode::Ok) ? 1 : 0);
    }

    // Compares the whole file, which fixes the header, the order of the lines, the date format and
    // the line ends at once.
    void exportWritesTheFileAndItsLog()
    {
        seedExport();
        const QVariantMap answer = call(u"collab"_s, u"studioExport"_s, exportRequest(u"S1"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s));
        // The studio's own CSV template with ",", the mapping's codes trimmed.
        QCOMPARE(QString::fromUtf8(downloaded(answer)),
                 u"ID dipendente,Nominativo,Data,Causale,Quantità\r\n"
                 u"e1,Anna Bianchi,03/03/2025,01,8.00\r\n"
                 u"e1,Anna Bianchi,03/03/2025,T45,1.00\r\n"
                 u"e2,Bruno Rossi,31/03/2025,01,2.50\r\n"_s);
        // The three lines belong to e1 and e2. The message counts lines and people, not sessions,
        // of which there were also three.
        QCOMPARE(answer.value(u"message"_s).toString(), u"Export generato per il periodo 2025-03: 3 righe per 2 dipendenti."_s);
        const QString filePath = answer.value(u"filePath"_s).toString();
        // The path begins with studio, company, month and format. The rest of the name is left
        // open.
        QVERIFY2(filePath.startsWith(u"studios/S1/exports/alfa/2025-03_csv_"_s), qPrintable(filePath));
        QVERIFY(filePath.endsWith(u".csv"_s));

        QuerySpec logs;
        logs.collectionPath = u"studios/S1/exportLogs"_s;
        const QList<StoredDocument> stored = m_core->documents().queryUnchecked(logs);
        QCOMPARE(stored.size(), 1);
        const QVariantMap log = stored.first().data;
        QCOMPARE(log.value(u"period"_s).toString(), u"2025-03"_s);
        QCOMPARE(log.value(u"companyId"_s).toString(), u"alfa"_s);
        QCOMPARE(log.value(u"format"_s).toString(), u"csv"_s);
        QCOMPARE(log.value(u"filePath"_s).toString(), filePath);
        // Checks the type as well, so a date stored as text would fail.
        QCOMPARE(log.value(u"createdAt"_s).userType(), qMetaTypeId<Timestamp>());
    }

    void loggedFileGoesToMembersOnly_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("logId"); // "made": the record of the export just made
        QTest::addColumn<int>("code");
        QTest::newRow("a member of the studio") << "owner" << "made" << int(ErrorCode::Ok);
        QTest::newRow("a member of another studio") << "owner2" << "made" << int(ErrorCode::PermissionDenied);
        QTest::newRow("a removed member") << "former" << "made" << int(ErrorCode::PermissionDenied);
        QTest::newRow("anonymous") << "anonymous" << "made" << int(ErrorCode::Unauthenticated);
        QTest::newRow("no such record") << "owner" << "missing" << int(ErrorCode::NotFound);
        QTest::newRow("a record naming another studio's file") << "owner" << "forged" << int(ErrorCode::NotFound);
        QTest::newRow("a record whose file was removed") << "owner" << "removed" << int(ErrorCode::NotFound);
        // The test replaces "made" inside the id as well, so this sends the real id followed by
        // "/x".
        QTest::newRow("a log id with a slash") << "owner" << "made/x" << int(ErrorCode::InvalidArgument);
    }

    // The file a log record names is handed out to the studio's members, and only from the
    // studio's own exports.
    void loggedFileGoesToMembersOnly()
    {
        QFETCH(QString, who);
        QFETCH(QString, logId);
        QFETCH(int, code);
        seedExport();
        const QVariantMap made = call(u"collab"_s, u"studioExport"_s, exportRequest(u"S1"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s));
        QuerySpec logs;
        logs.collectionPath = u"studios/S1/exportLogs"_s;
        // The core is new and has made a single export, so the first record is the one wanted.
        const QString madeId = m_core->documents().queryUnchecked(logs).first().id();
        // The file really exists, so the refusal of the forged record cannot come from a missing
        // file.
        const QString otherFile = m_core->files()
                                      .put(Caller::server(), u"studios/S2/exports/alfa/2025-03_csv_x.csv"_s, "a;b\r\n",
                                           u"text/csv"_s)
                                      .path;
        seed(u"studios/S1/exportLogs/forged"_s, {{u"filePath"_s, otherFile}});
        // Names the file of the export just made, which is still stored. The refusal therefore has
        // to come from the fileRemoved mark.
        seed(u"studios/S1/exportLogs/removed"_s, {{u"filePath"_s, made.value(u"filePath"_s)}, {u"fileRemoved"_s, true}});
        const QVariantMap request{{u"studioId"_s, u"S1"_s}, {u"logId"_s, QString(logId).replace(u"made"_s, madeId)}};
        QVariantMap answer;
        // The assignment inside the lambda is not reached when the call throws, so the answer is
        // used for accepted rows alone.
        QCOMPARE(errorCodeOf([&] { answer = call(who, u"studioExportFile"_s, request); }), code);
        if (code == int(ErrorCode::Ok))
            QCOMPARE(downloaded(answer), downloaded(made));
    }

    void exportReadsBackInEachFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("zucchetti: the global fixed-width template") << "zucchetti" << "txt";
        QTest::newRow("teamsystem: the studio's JSON over the global one") << "teamsystem" << "json";
        // S1 has no template of its own for this format and there is no global one, which leaves
        // the default layout: CSV with semicolons.
        QTest::newRow("inaz: another studio's template is not used") << "inaz" << "csv";
    }

    void exportReadsBackInEachFormat()
    {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        seedExport();
        const QVariantMap answer = call(u"owner"_s, u"studioExport"_s, exportRequest(u"S1"_s, u"alfa"_s, u"2025-03"_s, format));
        QVERIFY(answer.value(u"filePath"_s).toString().endsWith(u'.' + extension));
        const QByteArray bytes = downloaded(answer);
        // The branch follows the extension the row expects, which was compared with the real file
        // name just before.
        if (extension == u"txt") {
            const QStringList lines = QString::fromUtf8(bytes).split(u"\r\n"_s, Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 3);
            // The columns are 32, 40, 8, 10 and 7 characters wide. The quantity is written in
            // hundredths without a point, so 8 hours become "0000800" and the 2.5 of the last line
            // "0000250".
            QCOMPARE(lines.at(0), QString(u"e1"_s.leftJustified(32) + u"Anna Bianchi"_s.leftJustified(40)
                                          + u"20250303"_s + u"01"_s.leftJustified(10) + u"0000800"_s));
            QCOMPARE(lines.at(2).right(7), u"0000250"_s);
        } else if (extension == u"json") {
            const QJsonObject file = QJsonDocument::fromJson(bytes).object();
            QCOMPARE(file.value(u"period"_s).toString(), u"2025-03"_s);
            QCOMPARE(file.value(u"software"_s).toString(), u"teamsystem"_s);
            const QJsonArray rows = file.value(u"rows"_s).toArray();
            QCOMPARE(rows.size(), 3);
            QCOMPARE(rows.at(1).toObject().value(u"code"_s).toString(), u"T45"_s);
            QCOMPARE(rows.at(2).toObject().value(u"date"_s).toString(), u"2025-03-31"_s);
            QCOMPARE(rows.at(2).toObject().value(u"quantity"_s).toDouble(), 2.5);
        } else {
            // The prefix stops before the accented last letter of the heading, so this byte
            // literal stays plain ASCII.
            QVERIFY(bytes.startsWith("ID dipendente;Nominativo;Data;Causale;Quantit"));
            QVERIFY(bytes.contains("e2;Bruno Rossi;31/03/2025;01;2.50\r\n"));
        }
    }

    // Hostile clients cannot pile up exports: one more than the bound is refused while the
    // others run, and those still finish.
    void exportsRunningAtOnceAreBounded()
    {
        seedExport();
        const QVariantMap request = exportRequest(u"S1"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s);
        const FunctionContext context = m_core->functionContext(caller(u"collab"_s));
        // One slot for each export, one more than the bound. The tasks write into these slots, so
        // the array must stay in place until all of them have been waited for.
        std::array<std::optional<QVariantMap>, StudioFunctions::kMaxRunningExports + 1> results;
        std::vector<QCoro::Task<detail::Outcome>> running;
        // QCoro tasks begin to run when they are created, so all of them are under way before the
        // first is waited for. Waiting inside this loop would run them one after another and never
        // reach the bound.
        for (auto &result : results)
            running.push_back(detail::capture(m_core->functions().callAsync(context, u"studioExport"_s, request), result));
        int refused = 0;
        for (QCoro::Task<detail::Outcome> &task : running) {
            const detail::Outcome outcome = QCoro::waitFor(std::move(task));
            // Adds 1 when the code is ResourceExhausted and 0 otherwise. Some other error would
            // thus be missing from both counts and fail the comparisons.
            if (outcome.error)
                refused += errorCodeOf([&] { std::rethrow_exception(outcome.error); }) == int(ErrorCode::ResourceExhausted);
        }
        QCOMPARE(refused, 1);
        // The exports accepted before the refusal must have an answer, so the refusal did not cost
        // the others their result.
        QCOMPARE(std::count_if(results.begin(), results.end(), [](const auto &r) { return r.has_value(); }),
                 qsizetype(StudioFunctions::kMaxRunningExports));
    }

    // The hours come from the times the server set, never from those a device wrote, and no day
    // books more hours than it has; what cannot be booked is said in the answer.
    void exportBooksTheServerTimes()
    {
        seedExport();
        const QDate day(2025, 3, 10);
        // The device's times claim 634 hours; the server's say 8.
        QVariantMap forged = session(u"alfa"_s, u"e5"_s, u"Elena Neri"_s, day, QTime(8, 0), 480);
        // Changes the device's end time alone. startTimestamp and endTimestamp still span 480
        // minutes, which is where the expected 8.00 comes from.
        forged.insert(u"endTimestampUtc"_s, QVariant::fromValue(Timestamp::fromDateTime(QDateTime(day, QTime(8, 0), Qt::UTC).addSecs(634 * 3600))));
        seed(u"workSessions/forged"_s, forged);
        // Left running for thirty hours.
        seed(u"workSessions/long"_s, session(u"alfa"_s, u"e6"_s, u"Franco Gialli"_s, day, QTime(6, 0), 30 * 60));
        // Written without the server's times.
        QVariantMap unstamped = session(u"alfa"_s, u"e7"_s, u"Gina Blu"_s, day, QTime(9, 0), 120);
        // The device's fields remain, so the session would still yield two hours if the export
        // fell back on them.
        unstamped.remove(u"startTimestamp"_s);
        unstamped.remove(u"endTimestamp"_s);
        seed(u"workSessions/unstamped"_s, unstamped);

        const QVariantMap answer = call(u"collab"_s, u"studioExport"_s, exportRequest(u"S1"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s));
        const QString file = QString::fromUtf8(downloaded(answer));
        QVERIFY2(file.contains(u"e5,Elena Neri,10/03/2025,01,8.00\r\n"_s), qPrintable(file));
        // Thirty hours become 24.00, booked on the day the session began, with nothing carried
        // over to the next.
        QVERIFY2(file.contains(u"e6,Franco Gialli,10/03/2025,01,24.00\r\n"_s), qPrintable(file));
        QVERIFY2(!file.contains(u"e7"_s), qPrintable(file));
        // Three lines come from the seeded sessions and one each from e5 and e6. The people are
        // e1, e2, e5 and e6; e7 appears only as the one session that was not counted.
        QCOMPARE(answer.value(u"message"_s).toString(),
                 u"Export generato per il periodo 2025-03: 5 righe per 4 dipendenti. "
                 u"Sessioni non conteggiate perché prive di orari validi del server: 1. "
                 u"Giornate limitate a 24 ore: 1."_s);
    }

    // A mapping code is what a payroll program reads, a short code; one stored longer, as a
    // hostile member may have left it, is refused before any file is built.
    void exportRefusesAnOverlongMappingCode()
    {
        seedExport();
        // Written over the mapping that seedExport() stored, so it has to come after it.
        seed(u"studios/S1/mappings/alfa"_s, {{u"mapping"_s, QVariantMap{{u"ORD"_s, QString(512 * 1024, u'9')}}}});
        QCOMPARE(errorCodeOf([&] {
                     call(u"collab"_s, u"studioExport"_s, exportRequest(u"S1"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s));
                 }),
                 int(ErrorCode::FailedPrecondition));
        // The refusal leaves no log record either.
        QuerySpec logs;
        logs.collectionPath = u"studios/S1/exportLogs"_s;
        QVERIFY(m_core->documents().queryUnchecked(logs).isEmpty());
    }

    // A studio keeps a bounded number of export files, the oldest going first with their log
    // records marked, and makes a bounded number of exports an hour.
    void exportsTakeBoundedDisk()
    {
        seedExport();
        const QVariantMap request = exportRequest(u"S1"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s);
        QStringList urls;
        // Owner and collaborator take turns, so the hourly bound is reached by the studio together
        // and not by one person.
        for (int n = 0; n < StudioFunctions::kMaxExportsPerHour; ++n)
            urls << call(n % 2 ? u"owner"_s : u"collab"_s, u"studioExport"_s, request).value(u"url"_s).toString();
        QCOMPARE(errorCodeOf([&] { call(u"owner"_s, u"studioExport"_s, request); }), int(ErrorCode::ResourceExhausted));

        // The number of files that had to go. With 10 exports an hour and 4 files kept, for
        // example, it would be 6.
        const qsizetype removed = urls.size() - StudioFunctions::kMaxStoredExports;
        for (qsizetype i = 0; i < urls.size(); ++i) {
            const int code = errorCodeOf([&] { m_core->files().download(urls.at(i)); });
            // The URLs are in the order of the exports, so the first ones must be gone and the
            // later ones still readable.
            QCOMPARE(code, i < removed ? int(ErrorCode::NotFound) : int(ErrorCode::Ok));
        }
        QuerySpec logs;
        logs.collectionPath = u"studios/S1/exportLogs"_s;
        const QList<StoredDocument> records = m_core->documents().queryUnchecked(logs);
        // Records are not removed along with their files, so there is still one for each export.
        QCOMPARE(records.size(), urls.size());
        const qsizetype marked = std::count_if(records.begin(), records.end(), [](const StoredDocument &record) {
            return record.data.value(u"fileRemoved"_s).toBool();
        });
        // As many records are marked as files have gone, so the log and the disk agree.
        QCOMPARE(marked, removed);
        // Another studio's exports are counted apart.
        seed(u"companies/alfa/studioLinks/S2"_s, {{u"studioId"_s, u"S2"_s},
                                                 {u"permissions"_s, QVariantMap{{u"exportData"_s, true}}}});
        // S2 can export in the same hour in which S1 has used up its own.
        QCOMPARE(errorCodeOf([&] { call(u"owner2"_s, u"studioExport"_s, exportRequest(u"S2"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s)); }),
                 int(ErrorCode::Ok));
    }

    // A file stops growing as soon as it passes the limit, whatever the layout.
    void fileBuildersStopAtTheLimit_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << "csv";
        QTest::newRow("fixed") << "fixed";
        QTest::newRow("json") << "json";
    }

    void fileBuildersStopAtTheLimit()
    {
        QFETCH(QString, format);
        using namespace studio_export;
        const ExportHeader header{u"S1"_s, u"alfa"_s, u"csv"_s, *Period::parse(u"2025-03"_s)};
        const Layout layout = Layout::ofTemplate(QVariantMap{{u"format"_s, format}});
        // Even at the 97 characters of a fixed line, 2000 rows come to 194,000 characters, well
        // past the 65,536 of the small limit in each layout.
        const QList<ExportRow> rows(2000, ExportRow{u"e1"_s, QString(200, u'n'), QDate(2025, 3, 3), u"01"_s, 8});
        // Passing the limit gives an empty optional and not a file cut short.
        QVERIFY(!buildFileWithin(layout, header, rows, 64 * 1024));
        const std::optional<ExportFile> whole = buildFileWithin(layout, header, rows, 8 * 1024 * 1024);
        QVERIFY(whole);
        // When the file fits, the limit must not change a byte compared with building without one.
        QCOMPARE(whole->bytes, buildFile(layout, header, rows).bytes);
    }

    // The bound is a studio's own: while one studio holds its exports running and is refused a
    // further one, another studio's export still runs.
    void anotherStudioExportsWhileOneIsBusy()
    {
        seedExport();
        seed(u"companies/alfa/studioLinks/S2"_s, {{u"studioId"_s, u"S2"_s}, {u"permissions"_s, QVariantMap{{u"exportData"_s, true}}}});
        const FunctionContext busy = m_core->functionContext(caller(u"collab"_s));
        const FunctionContext other = m_core->functionContext(caller(u"owner2"_s));
        // One more than the bound for the busy studio, and a last slot for the other one.
        std::array<std::optional<QVariantMap>, StudioFunctions::kMaxRunningExports + 2> results;
        std::vector<QCoro::Task<detail::Outcome>> running;
        // The loop runs up to and including the bound, so the last of these calls is the one too
        // many.
        for (int i = 0; i <= StudioFunctions::kMaxRunningExports; ++i)
            running.push_back(detail::capture(m_core->functions().callAsync(busy, u"studioExport"_s,
                                                                            exportRequest(u"S1"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s)),
                                              results[size_t(i)]));
        // Started last, when the first studio has already used up its places. A bound shared by
        // all studios would refuse this call.
        running.push_back(detail::capture(m_core->functions().callAsync(other, u"studioExport"_s,
                                                                        exportRequest(u"S2"_s, u"alfa"_s, u"2025-03"_s, u"csv"_s)),
                                          results.back()));
        QStringList refusals;
        for (QCoro::Task<detail::Outcome> &task : running) {
            const detail::Outcome outcome = QCoro::waitFor(std::move(task));
            if (outcome.error) {
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const BackendError &error) {
                    // A different error would fail here at once and not be taken for the expected
                    // refusal.
                    QCOMPARE(error.code(), ErrorCode::ResourceExhausted);
                    refusals << error.message();
                }
            }
        }
        // Comparing the whole list proves that there was one refusal. Its text contains the count
        // 2, so this literal has to follow if that count changes.
        QCOMPARE(refusals, QStringList{u"Lo studio sta già generando 2 export: riprova tra qualche istante."_s});
        QVERIFY(results.back().has_value());
        // The path names S2, so the last slot holds the other studio's own export.
        QVERIFY(results.back()->value(u"filePath"_s).toString().contains(u"S2"_s));
    }

    // The file builders on their own: quoting, formula cells, fixed columns, odd delimiters.
    void fileBuildersKeepColumns()
    {
        using namespace studio_export;
        // The first row has the default delimiter in its id and a name that starts like a formula;
        // the second has quotes and a line break in the name.
        const QList<ExportRow> rows{{u"e;1"_s, u"=SOMMA(A1)"_s, QDate(2025, 3, 3), u"01"_s, 7.5},
                                    {u"e2"_s, u"Nome \"lungo\"\nsu due righe"_s, QDate(2025, 3, 4), u"AUTO"_s, 1}};
        const ExportHeader header{u"S1"_s, u"alfa"_s, u"csv"_s, *Period::parse(u"2025-03"_s)};
        // Without a template the default layout applies: CSV with semicolons.
        const QString csv = QString::fromUtf8(buildFile(Layout::ofTemplate(std::nullopt), header, rows).bytes);
        // Index 0 is the header. The id is quoted because it contains the delimiter, and the
        // apostrophe before "=" makes a spreadsheet show the cell as text and not calculate it.
        QCOMPARE(csv.split(u"\r\n"_s).at(1), u"\"e;1\";'=SOMMA(A1);03/03/2025;01;7.50"_s);
        // Quotes are doubled and the field is enclosed in quotes, so the line break inside it does
        // not start a new record.
        QVERIFY(csv.contains(u"e2;\"Nome \"\"lungo\"\"\nsu due righe\";04/03/2025;AUTO;1.00\r\n"_s));

        const QString fixed = QString::fromUtf8(
            buildFile(Layout::ofTemplate(QVariantMap{{u"format"_s, u"fixed"_s}}), header, rows).bytes);
        const QStringList lines = fixed.split(u"\r\n"_s, Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // 32 + 40 + 8 + 10 + 7 = 97. The break in the name must not reach the file, or the one
        // record would become two lines.
        QCOMPARE(lines.at(1).size(), 97);
        QVERIFY(!lines.at(1).contains(u'\n'));

        // Blanks around a delimiter are dropped. A quote character, a longer text and a value that
        // is no text all fall back to the semicolon.
        QCOMPARE(Layout::ofTemplate(QVariantMap{{u"delimiter"_s, u" | "_s}}).delimiter, u"|"_s);
        QCOMPARE(Layout::ofTemplate(QVariantMap{{u"delimiter"_s, u"\"\""_s}}).delimiter, u";"_s);
        QCOMPARE(Layout::ofTemplate(QVariantMap{{u"delimiter"_s, u"lungo"_s}}).delimiter, u";"_s);
        QCOMPARE(Layout::ofTemplate(QVariantMap{{u"delimiter"_s, 5}}).delimiter, u";"_s);
    }
};

QTEST_GUILESS_MAIN(TestStudioFunctions)
#include "tst_studio_functions.moc"
