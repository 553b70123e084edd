// "updateUserProfile" on the embedded backend: who may save whose profile, what an invitation
// decides, and what the answer says of the stored profile.
#include "protocol/backend_error.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "server/file_store.h"
#include "server/functions/function_registry.h"
#include "server/functions/invitation_uploads.h"
#include "server/rules/access_rules.h"
#include "server/rules/invitations.h"
#include "server/server_core.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Runs "updateUserProfile" through a real server core in a temporary directory and checks both the
// answer and the documents left behind. Before each data row a new core is seeded with users of
// two companies, a role, a group and four invitations. A test then takes one complete set of
// arguments, changes a few keys and calls as a chosen user. Refusals arrive as BackendError, so
// tests catch the code and compare the stored profile with the one read before the call. Further
// tests upload photos through invitations and check which of them outlive a registration or a
// sweep.
constexpr qint64 kDayMicros = 24LL * 60 * 60 * 1000 * 1000;

// A request that is accepted as it stands and counts as complete, so a case that changes one key
// tests that key alone. It asks for the role "manager" and the group "squadra_nord", which the
// seeded employee does not have; whether they are stored shows whether the caller had the right to
// change them.
QVariantMap profileArguments()
{
    // The blanks around the name and the null street are deliberate: rules() expects "Anna" to be
    // stored and no "street" key at all.
    return {{u"companyId"_s, u"alfa"_s},       {u"name"_s, u" Anna "_s},
            {u"surname"_s, u"Rossi"_s},        {u"email"_s, u"anna@alfa.example"_s},
            {u"phone"_s, u"+39 3331234567"_s}, {u"street"_s, QVariant()},
            {u"hasDriverLicense"_s, true},     {u"licenseType"_s, u"B"_s},
            {u"hasCar"_s, false},              {u"certificates"_s, QVariantList{u"primo_soccorso"_s}},
            {u"groups"_s, QVariantList{u"squadra_nord"_s}},
            {u"certificateRenewals"_s, QVariantMap{{u"primo_soccorso"_s, u"2025-03-14T00:00:00.000"_s}}},
            {u"certificateValidityYears"_s, QVariantMap{{u"primo_soccorso"_s, 3}}},
            {u"roleId"_s, u"manager"_s},       {u"role"_s, u"manager"_s}};
}

} // namespace

class TestProfileFunction : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole test object, and each core gets a numbered subdirectory of
    // it.
    QTemporaryDir m_dir;
    std::unique_ptr<ServerCore> m_core;
    // Incremented before use, so the first core lives in ".../1", the second in ".../2", and no
    // row finds the documents or files of an earlier one.
    int m_run = 0;

    // Commits as the server rather than as one of the test's users, so that a fixture does not
    // hang on the rights under test.
    void seed(const QString &path, const QVariantMap &data)
    {
        m_core->documents().commit(Caller::server(), {Write::set(path, data)});
    }
    // A missing document reads as an empty map. Refused registrations rely on this: the newcomer
    // has no profile before the call, and an empty map afterwards shows that none was created.
    QVariantMap stored(const QString &path)
    {
        const std::optional<StoredDocument> document = m_core->documents().getUnchecked(path);
        return document ? document->data : QVariantMap();
    }
    // The expiry is relative to now, so a negative value makes an invitation that has already
    // ended. An invalid usedBy, as from {}, leaves the field out instead of storing a null.
    // Seeding the same token again writes to the same document, which is how the sweep tests end
    // an invitation.
    void seedInvite(const QString &token, const QString &company, qint64 expiresInMicros, const QVariant &usedBy)
    {
        QVariantMap invite{{u"companyId"_s, company},
                           {u"companyName"_s, company == u"alfa" ? u"Alfa Impianti"_s : u"Beta Servizi"_s},
                           {u"groupIds"_s, QVariantList{u"squadra_sud"_s}},
                           {u"expiresAt"_s, QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() + expiresInMicros))}};
        if (usedBy.isValid())
            invite.insert(u"usedBy"_s, usedBy);
        // The document is not named by the token itself but by the id that inviteDocumentId()
        // derives from it, so lookups here go through the same function.
        seed(u"invites/"_s % invitations::inviteDocumentId(token), invite);
    }
    // The path lies under company alfa and holds the uid and a fixed file name. Two uploads for
    // the same uid would therefore share a path, and the tests use a different uid for each photo
    // they want to keep apart.
    StoredFile uploadThroughInvite(const QString &token, const QString &uid)
    {
        return m_core->files().put(Caller::user(uid), u"companies/alfa/profiles/"_s % uid % u"/profile_1.jpg"_s,
                                   QByteArray(1024, 'j'), u"image/jpeg"_s, token);
    }
    // Decides by trying the download URL. Any BackendError counts as "not stored", whatever its
    // code, so this tells presence and not the reason for an absence.
    bool isStored(const StoredFile &file)
    {
        try {
            m_core->files().download(file.downloadUrl);
            return true;
        } catch (const BackendError &) {
            return false;
        }
    }
    // The caller is known by uid alone, without claims, so company and role have to come from the
    // seeded user documents. A refusal leaves here as a BackendError for the test to catch.
    QVariantMap call(const QString &caller, const QVariantMap &arguments)
    {
        const FunctionContext context = m_core->functionContext(Caller::user(caller));
        return m_core->functions().call(context, u"updateUserProfile"_s, arguments);
    }

private slots:
    // Qt Test runs this before each test function and before each data row, so rows cannot
    // influence one another and may spend invitations freely.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_core = std::make_unique<ServerCore>(ServerCore::Options{m_dir.path() % u"/"_s % QString::number(++m_run), false});
        seed(u"users/admin_alfa"_s, {{u"companyId"_s, u"alfa"_s}, {u"role"_s, u"admin"_s}});
        seed(u"users/admin_beta"_s, {{u"companyId"_s, u"beta"_s}, {u"role"_s, u"admin"_s}});
        // This is the profile most rows act on. Its group differs from the one in the arguments
        // and from the one in the invitations, so the stored group tells which source won. The
        // device id is not among the arguments and must outlive a save.
        seed(u"users/worker_alfa"_s, {{u"companyId"_s, u"alfa"_s},
                                      {u"role"_s, u"dipendente"_s},
                                      {u"roleId"_s, u"dipendente"_s},
                                      {u"groups"_s, QVariantList{u"squadra_est"_s}},
                                      {u"approvedDeviceId"_s, u"device-1"_s}});
        // Has neither a roleId nor groups, unlike the employee above.
        seed(u"users/colleague_alfa"_s, {{u"companyId"_s, u"alfa"_s}, {u"role"_s, u"dipendente"_s}});
        seed(u"users/member_beta"_s, {{u"companyId"_s, u"beta"_s}, {u"role"_s, u"dipendente"_s}, {u"roleId"_s, u"dipendente"_s}});
        // The id is lower case and the name capitalised, so roles() can tell which of the two ends
        // up in the profile.
        seed(u"roles/capisquadra"_s, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, u"Capisquadra"_s}});
        seed(u"groups/squadra_nord"_s, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, u"Squadra nord"_s}});
        seedInvite(u"valid-token"_s, u"alfa"_s, kDayMicros, {});
        seedInvite(u"used-token"_s, u"alfa"_s, kDayMicros, u"someone_else"_s);
        seedInvite(u"expired-token"_s, u"alfa"_s, -kDayMicros, {});
        // The one invitation for beta. It is already spent by a member of beta, which is the state
        // a registration leaves behind.
        seedInvite(u"own-used-token"_s, u"beta"_s, kDayMicros, u"member_beta"_s);
    }
    // The old core goes before init() builds the next. Without the reset, the assignment there
    // would construct the new core while the old one was still alive.
    void cleanup() { m_core.reset(); }

    // The last three columns describe the profile after the call. Refused rows do not use them,
    // because rules() then compares the whole document with its earlier state; an empty group list
    // in an accepted row means that the groups are not compared.
    void rules_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("groups");

        const int ok = int(ErrorCode::Ok);
        const int denied = int(ErrorCode::PermissionDenied);
        const int precondition = int(ErrorCode::FailedPrecondition);
        const QStringList east{u"squadra_est"_s};
        const QStringList north{u"squadra_nord"_s};
        const QStringList south{u"squadra_sud"_s};
        // Self-service keeps role and groups: only an administrator changes them.
        QTest::newRow("self") << "worker_alfa" << "" << "" << ok << "alfa" << "dipendente" << east;
        QTest::newRow("self named") << "worker_alfa" << "worker_alfa" << "" << ok << "alfa" << "dipendente" << east;
        // The arguments are the same as in the rows above, yet here the requested role and group
        // are stored, since the caller administers the employee's company.
        QTest::newRow("company admin") << "admin_alfa" << "worker_alfa" << "" << ok << "alfa" << "manager" << north;
        QTest::newRow("colleague") << "colleague_alfa" << "worker_alfa" << "" << denied << "alfa" << "dipendente" << east;
        QTest::newRow("other company's admin") << "admin_beta" << "worker_alfa" << "" << denied << "alfa" << "dipendente" << east;
        // Registration: company, role and groups come from the invitation.
        QTest::newRow("valid invite") << "newcomer" << "" << "valid-token" << ok << "alfa" << "dipendente" << south;
        // The invitation itself is good. The refusal comes from naming somebody else as the
        // target, and it is that person's profile which must stay as it was.
        QTest::newRow("invite for another") << "newcomer" << "worker_alfa" << "valid-token" << denied << "" << "" << QStringList();
        QTest::newRow("used invite") << "newcomer" << "" << "used-token" << precondition << "" << "" << QStringList();
        QTest::newRow("expired invite") << "newcomer" << "" << "expired-token" << precondition << "" << "" << QStringList();
        QTest::newRow("foreign token") << "newcomer" << "" << "never-issued" << int(ErrorCode::NotFound) << "" << "" << QStringList();
        // The invitation is open and for the caller's own company, and is still refused to someone
        // who already belongs to one.
        QTest::newRow("already in a company") << "colleague_alfa" << "" << "valid-token" << precondition << "alfa" << "dipendente" << QStringList();
        // Saving again after an incomplete registration: the used invitation is the caller's own.
        QTest::newRow("own used invite") << "member_beta" << "" << "own-used-token" << ok << "beta" << "dipendente" << QStringList();
    }
    // An empty userId stands for "not sent", so the target is then the caller; an empty token
    // likewise leaves the key out. A failed QCOMPARE returns from the function without throwing,
    // so the catch below sees nothing but errors of the backend.
    void rules()
    {
        QFETCH(QString, caller);
        QFETCH(QString, userId);
        QFETCH(QString, token);
        QFETCH(int, error);
        QFETCH(QString, company);
        QFETCH(QString, role);
        QFETCH(QStringList, groups);

        QVariantMap arguments = profileArguments();
        if (!userId.isEmpty())
            arguments.insert(u"userId"_s, userId);
        // With "valid-token" the request says beta while the invitation says alfa, and the row
        // expects alfa in the stored profile.
        if (!token.isEmpty()) {
            arguments.insert(u"inviteToken"_s, token);
            arguments.insert(u"companyId"_s, u"beta"_s); // never decides the company of a registration
        }
        const QString target = userId.isEmpty() ? caller : userId;
        // Read before the call, as the refused rows need it for comparison.
        const QVariantMap before = stored(u"users/"_s % target);
        // Stays Ok unless the call throws, so accepted and refused rows share one comparison.
        int code = int(ErrorCode::Ok);
        try {
            const QVariantMap result = call(caller, arguments);
            QCOMPARE(result.value(u"profileCompleted"_s), QVariant(true));
            QCOMPARE(result.value(u"missingFields"_s).toStringList(), QStringList());
        } catch (const BackendError &failure) {
            code = int(failure.code());
        }
        QCOMPARE(code, error);

        const QVariantMap after = stored(u"users/"_s % target);
        if (code != int(ErrorCode::Ok)) {
            // Compares the whole document, so a refusal that had already written a single field
            // would show.
            QCOMPARE(after, before);
            return;
        }
        QCOMPARE(after.value(u"companyId"_s).toString(), company);
        QCOMPARE(after.value(u"role"_s).toString(), role);
        // The built-in roles in these rows have the same text as id and as name. Where the two
        // differ is tested in builtInNameGivesTheCompanyRole().
        QCOMPARE(after.value(u"roleId"_s).toString(), role);
        if (!groups.isEmpty())
            QCOMPARE(after.value(u"groups"_s).toStringList(), groups);
        QCOMPARE(after.value(u"name"_s).toString(), u"Anna"_s);
        QCOMPARE(after.value(u"phone"_s).toString(), u"+39 3331234567"_s);
        QCOMPARE(after.value(u"certificates"_s).toStringList(), QStringList{u"primo_soccorso"_s});
        QCOMPARE(after.value(u"certificateValidityYears"_s).toMap().value(u"primo_soccorso"_s).toInt(), 3);
        // A null argument leaves no key behind, not even one holding null.
        QVERIFY(!after.contains(u"street"_s));
        QCOMPARE(after.value(u"profileCompleted"_s), QVariant(true));
        // A field the request does not mention survives, so the save has to merge into the stored
        // document and not replace it.
        if (target == u"worker_alfa")
            QCOMPARE(after.value(u"approvedDeviceId"_s).toString(), u"device-1"_s);
    }

    // Follows one invitation through its first use, an attempt by another account and a second
    // save by the account that spent it.
    void registrationUsesTheInvitationOnce()
    {
        QVariantMap arguments = profileArguments();
        arguments.insert(u"inviteToken"_s, u"valid-token"_s);
        call(u"newcomer"_s, arguments);
        const QVariantMap user = stored(u"users/newcomer"_s);
        // The company's name is in the invitation and not in the arguments, so it can have come
        // from nowhere else.
        QCOMPARE(user.value(u"companyName"_s).toString(), u"Alfa Impianti"_s);
        QVERIFY(user.contains(u"createdAt"_s));
        const QVariantMap invite = stored(u"invites/"_s % invitations::inviteDocumentId(u"valid-token"_s));
        QCOMPARE(invite.value(u"usedBy"_s).toString(), u"newcomer"_s);

        // A second account cannot use it, and the first one can save again.
        QVERIFY_THROWS_EXCEPTION(BackendError, call(u"second_newcomer"_s, arguments));
        // The same arguments pass again although the invitation is now marked used, because the
        // mark names this caller.
        QCOMPARE(call(u"newcomer"_s, arguments).value(u"profileCompleted"_s), QVariant(true));
        QCOMPARE(stored(u"users/newcomer"_s).value(u"companyId"_s).toString(), u"alfa"_s);
    }

    // Newcomers upload their photos before they have a company, through the invitation: what an
    // invitation takes in is bound, whoever uploads, and once a registration spends it the photos
    // nobody's profile names are removed.
    void uploadsThroughAnInvitationAreBounded()
    {
        // Two fifths of the bound per photo: with a bound of 100 each would take 40, so two come
        // to 80 and fit, while a third would make 120 and pass it.
        const qint64 share = AccessRules::kMaxInvitationUploadBytes * 2 / 5;
        const QByteArray photo(share, 'j');
        // The uid varies and the token does not, so the third upload shows that the bytes are
        // counted for the invitation and not for the uploader.
        const auto upload = [&](const QString &uid, const QString &name) {
            return m_core->files().put(Caller::user(uid), u"companies/alfa/profiles/"_s % uid % u'/' % name, photo,
                                       u"image/jpeg"_s, u"valid-token"_s);
        };
        const StoredFile kept = upload(u"newcomer"_s, u"profile_1.jpg"_s);
        const StoredFile unused = upload(u"newcomer"_s, u"profile_2.jpg"_s);
        try {
            upload(u"another_newcomer"_s, u"profile_1.jpg"_s);
            // QFAIL records the failure and returns; it does not throw, so the catch below cannot
            // swallow it.
            QFAIL("the invitation took in more than its bound");
        } catch (const BackendError &refused) {
            QCOMPARE(refused.code(), ErrorCode::PermissionDenied);
        }

        QVariantMap arguments = profileArguments();
        arguments.insert(u"inviteToken"_s, u"valid-token"_s);
        // Naming this photo in the registration is what sets it apart from the second one, which
        // came from the same user through the same invitation.
        arguments.insert(u"photoUrl"_s, kept.downloadUrl);
        call(u"newcomer"_s, arguments);
        QCOMPARE(m_core->files().download(kept.downloadUrl).first.size(), photo.size());
        QVERIFY_THROWS_EXCEPTION(BackendError, m_core->files().download(unused.downloadUrl));
    }

    // An invitation can end without a registration spending its photos: it expires, runs out or
    // is withdrawn. The server's sweep removes what was uploaded through it, except what a
    // profile names; an open invitation's uploads wait for their newcomers.
    void theSweepRemovesUploadsOfEndedInvitations_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("removed");
        // "open" matches neither branch of the test, so the invitation from init() stays valid.
        QTest::newRow("still open") << "open" << false;
        QTest::newRow("expired") << "expired" << true;
        QTest::newRow("withdrawn") << "withdrawn" << true;
    }
    void theSweepRemovesUploadsOfEndedInvitations()
    {
        QFETCH(QString, ending);
        QFETCH(bool, removed);
        // Both uploads are made before the invitation ends, so the rows differ in nothing but that
        // ending.
        const StoredFile abandoned = uploadThroughInvite(u"valid-token"_s, u"newcomer"_s);
        const StoredFile named = uploadThroughInvite(u"valid-token"_s, u"joined"_s);
        // The second photo is named by a profile. It must remain in all three rows, even where its
        // invitation has ended.
        seed(u"users/joined"_s, {{u"companyId"_s, u"alfa"_s}, {u"photoUrl"_s, named.downloadUrl}});
        if (ending == u"expired")
            seedInvite(u"valid-token"_s, u"alfa"_s, -kDayMicros, {});
        else if (ending == u"withdrawn")
            m_core->documents().commit(Caller::server(), {Write::remove(u"invites/"_s % invitations::inviteDocumentId(u"valid-token"_s))});

        m_core->sweepEndedInvitationUploads();
        QCOMPARE(isStored(abandoned), !removed);
        QVERIFY(isStored(named));
    }

    // The sweep takes a bounded batch per pass and goes on where it stopped.
    void theSweepGoesRoundInBatches()
    {
        QList<StoredFile> uploads;
        // Each token is seeded open, takes two uploads and is then seeded again as expired. That
        // makes six files whose invitations have ended and which no profile names.
        for (const QString &token : {u"ended-1"_s, u"ended-2"_s, u"ended-3"_s}) {
            seedInvite(token, u"alfa"_s, kDayMicros, {});
            uploads << uploadThroughInvite(token, token % u"_first"_s) << uploadThroughInvite(token, token % u"_second"_s);
            seedInvite(token, u"alfa"_s, -kDayMicros, {});
        }
        DocumentEngine &documents = m_core->documents();
        // An empty position starts from the beginning. With a batch of 4, two of the six files
        // remain, and the non-empty result is where the next pass goes on. The test counts the
        // remaining files without saying which they are, so it does not depend on the order of the
        // sweep.
        const QString next = invitation_uploads::sweepEnded(documents, m_core->files(), {}, 4);
        QVERIFY(!next.isEmpty());
        QCOMPARE(std::count_if(uploads.cbegin(), uploads.cend(), [&](const StoredFile &file) { return isStored(file); }), 2);
        // The second pass takes the last two files, and its empty result says that the round is
        // complete.
        QVERIFY(invitation_uploads::sweepEnded(documents, m_core->files(), next, 4).isEmpty());
        QVERIFY(std::none_of(uploads.cbegin(), uploads.cend(), [&](const StoredFile &file) { return isStored(file); }));
    }

    void roles_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("roleId");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("storedRole");

        // Blanks and capitals are dropped. No role document of the company bears this name here,
        // so the plain built-in name is stored.
        QTest::newRow("built-in name") << "admin_alfa" << " Manager " << int(ErrorCode::Ok) << "manager";
        // The request gives the document's id, "capisquadra", and the profile receives its name,
        // "Capisquadra".
        QTest::newRow("role document gives its name") << "admin_alfa" << "capisquadra" << int(ErrorCode::Ok) << "Capisquadra";
        QTest::newRow("unknown role document") << "admin_alfa" << "nessuno" << int(ErrorCode::InvalidArgument) << "dipendente";
        QTest::newRow("super admin from an admin") << "admin_alfa" << "super_admin" << int(ErrorCode::PermissionDenied) << "dipendente";
        // An employee's own request for a role is no error: the save succeeds and the role stays
        // as it was.
        QTest::newRow("ignored from the employee") << "worker_alfa" << "admin" << int(ErrorCode::Ok) << "dipendente";
        QTest::newRow("unchanged stored role") << "admin_alfa" << "dipendente" << int(ErrorCode::Ok) << "dipendente";
    }
    // Role id and role name are sent with the same text. The stored role is compared after
    // refusals too, where it must still be the seeded "dipendente".
    void roles()
    {
        QFETCH(QString, caller);
        QFETCH(QString, roleId);
        QFETCH(int, error);
        QFETCH(QString, storedRole);

        QVariantMap arguments = profileArguments();
        arguments.insert(u"userId"_s, u"worker_alfa"_s);
        arguments.insert(u"roleId"_s, roleId);
        arguments.insert(u"role"_s, roleId);
        int code = int(ErrorCode::Ok);
        try {
            call(caller, arguments);
        } catch (const BackendError &failure) {
            code = int(failure.code());
        }
        QCOMPARE(code, error);
        QCOMPARE(stored(u"users/worker_alfa"_s).value(u"role"_s).toString(), storedRole);
    }

    void missingFields_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QStringList>("missing");

        // The default arguments send a null street and no city, so neither is needed for a
        // complete profile.
        QTest::newRow("complete") << QVariantMap() << QStringList();
        QTest::newRow("blank surname") << QVariantMap{{u"surname"_s, u"  "_s}} << QStringList{u"surname"_s};
        // The licence class is missing because the arguments still say that the person has a
        // licence. The lists are compared in order, so "email" has to come before "licenseType".
        QTest::newRow("licence without class")
            << QVariantMap{{u"licenseType"_s, QVariant()}, {u"email"_s, QVariant()}}
            << QStringList{u"email"_s, u"licenseType"_s};
    }
    // An incomplete profile is saved, not refused. The answer and the stored document must then
    // name the same missing fields.
    void missingFields()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QStringList, missing);

        QVariantMap arguments = profileArguments();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            arguments.insert(it.key(), it.value());
        const QVariantMap result = call(u"worker_alfa"_s, arguments);
        QCOMPARE(result.value(u"missingFields"_s).toStringList(), missing);
        QCOMPARE(result.value(u"profileCompleted"_s).toBool(), missing.isEmpty());
        QCOMPARE(stored(u"users/worker_alfa"_s).value(u"missingProfileFields"_s).toStringList(), missing);
    }

    // Each row spoils one key of an otherwise valid request, so the refusal can be put down to
    // that key.
    void badArguments_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");

        QTest::newRow("name not text") << "name" << QVariant(qint64(3));
        QTest::newRow("overlong text") << "city" << QVariant(QString(10000, u'x'));
        QTest::newRow("validity zero") << "certificateValidityYears" << QVariant(QVariantMap{{u"x"_s, 0}});
        QTest::newRow("validity fraction") << "certificateValidityYears" << QVariant(QVariantMap{{u"x"_s, 1.5}});
        QTest::newRow("date not a date") << "certificateIssueDates" << QVariant(QVariantMap{{u"x"_s, u"ieri"_s}});
        QTest::newRow("unknown licence") << "licenseType" << QVariant(u"Z"_s);
        QTest::newRow("too many certificates") << "certificates" << QVariant(QVariantList(1000, u"x"_s));
    }
    void badArguments()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);

        QVariantMap arguments = profileArguments();
        arguments.insert(key, value);
        // This profile exists beforehand, so the comparison at the end would also notice a partial
        // write.
        const QVariantMap before = stored(u"users/worker_alfa"_s);
        try {
            call(u"worker_alfa"_s, arguments);
            QFAIL("accepted");
        } catch (const BackendError &failure) {
            QCOMPARE(failure.code(), ErrorCode::InvalidArgument);
        }
        QCOMPARE(stored(u"users/worker_alfa"_s), before);
    }

    // The bound the form and the own profile page check first, told with the field's label.
    void overlongTextIsToldWithItsLabel()
    {
        QVariantMap arguments = profileArguments();
        // One character over the bound is refused, and exactly 500 are accepted and stored whole
        // further down.
        arguments.insert(u"city"_s, QString(501, u'x'));
        try {
            call(u"worker_alfa"_s, arguments);
            QFAIL("accepted");
        } catch (const BackendError &failure) {
            QCOMPARE(failure.message(), u"Il campo Città è troppo lungo (al massimo 500 caratteri)."_s);
        }
        arguments.insert(u"city"_s, QString(500, u'x'));
        call(u"worker_alfa"_s, arguments);
        QCOMPARE(stored(u"users/worker_alfa"_s).value(u"city"_s).toString().size(), 500);
    }

    // A built-in name an administrator gives is the company's role of that name, permissions too.
    void builtInNameGivesTheCompanyRole()
    {
        // The document's id differs from the built-in name and its name differs in case, so a
        // match has to come from comparing names without regard to capitals.
        seed(u"roles/alfa_manager"_s, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, u"Manager"_s},
                                       {u"permissions"_s, QStringList{u"employees.view"_s}}});
        QVariantMap arguments = profileArguments();
        arguments.insert(u"userId"_s, u"worker_alfa"_s);
        arguments.insert(u"roleId"_s, u"manager"_s);
        call(u"admin_alfa"_s, arguments);
        const QVariantMap user = stored(u"users/worker_alfa"_s);
        // The id now points at the company's document, while role and permissions are copied from
        // its content.
        QCOMPARE(user.value(u"roleId"_s).toString(), u"alfa_manager"_s);
        QCOMPARE(user.value(u"role"_s).toString(), u"Manager"_s);
        QCOMPARE(user.value(u"permissions"_s).toStringList(), QStringList{u"employees.view"_s});
    }
};

// Runs the tests with a QCoreApplication and so without a display. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProfileFunction)
#include "tst_profile_function.moc"
