// Invite links on the embedded backend: who makes them, what they store and for how long, what
// their verification tells a stranger, and how registering spends a link for one person and
// counts a group link.
#include "protocol/backend_error.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/functions/function_registry.h"
#include "server/rules/invitations.h"
#include "server/server_core.h"
#include "support/await.h"
#include "server_function_calls.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// The LL suffix makes the whole product 64-bit. A day is 86,400,000,000 microseconds, which a
// 32-bit int cannot hold.
constexpr qint64 kDayMicros = 24LL * 3600 * 1000 * 1000;
// init() hands this bound to the server through the environment, and the group test loops up to
// it, so the two cannot drift apart. It must stay at least 1, because that test has "persona1"
// save a second time.
constexpr int kGroupMaxUses = 2;

// Valid arguments for a link meant for one person. Rows that expect a refusal start from these and
// spoil a single value, so the refusal has one possible cause.
QVariantMap singleLink(const QString &phone = u"+393331234567"_s, const QString &name = u"Anna Ridid Rossi"_s)
{
    return {{u"companyName"_s, u"Alfa Impianti"_s}, {u"count"_s, 1},
            {u"phoneNumber"_s, phone},              {u"recipientName"_s, name}};
}

QVariantMap groupLink(const QString &group = u"squadra_nord"_s)
{
    return {{u"companyName"_s, u"Alfa Impianti"_s}, {u"count"_s, 1},
            {u"groupLabel"_s, u"Cantiere Est"_s},   {u"groupId"_s, group}};
}

// Takes the map by value, so the caller's map is untouched and the edited copy is returned. An
// invalid QVariant, which is what {} gives, removes the key. An empty or blank string is still a
// valid QVariant and is stored.
QVariantMap with(QVariantMap map, const QString &key, const QVariant &value)
{
    if (value.isValid())
        map.insert(key, value);
    else
        map.remove(key);
    return map;
}

// Returns an empty string when the link has no token parameter. Decoding fully matters because the
// result is compared with stored text and sent back to the server as it is.
QString tokenOf(const QString &link)
{
    return QUrlQuery(QUrl(link).query()).queryItemValue(u"token"_s, QUrl::FullyDecoded);
}

// The email follows the same pattern as the one in account(), so passing the same name to both
// gives a profile that matches its account. The explicit QString is needed because % yields a
// string builder expression, not a QString that a QVariant can hold.
QVariantMap profileOf(const QString &name, const QString &token)
{
    return {{u"name"_s, name}, {u"surname"_s, u"Neri"_s}, {u"email"_s, QString(name % u"@mail.example"_s)},
            {u"inviteToken"_s, token}};
}

} // namespace

class TestInviteLinkFunctions : public QObject {
    Q_OBJECT

private:
    // Declared before m_core, so it is destroyed after it: the directory outlives the server that
    // works in it.
    QTemporaryDir m_dir;
    std::unique_ptr<ServerCore> m_core;
    // Maps the short names used in the tests to the uids of the accounts created in the current
    // run.
    QHash<QString, QString> m_uids;
    // Numbers the storage directory of each run. Qt Test calls init() before every data row, so
    // each row gets its own directory and sees nothing left by the one before.
    int m_run = 0;

    // Writes as the server itself, so fixtures do not depend on what a signed-in user may write.
    void seed(const QString &path, const QVariantMap &data)
    {
        m_core->documents().commit(Caller::server(), {Write::set(path, data)});
    }
    // Reads the document without going through a caller, so a test can inspect what no user was
    // given. Gives nullopt when nothing is stored at the path, and callers that dereference
    // directly rely on the document existing.
    std::optional<QVariantMap> stored(const QString &path)
    {
        const std::optional<StoredDocument> document = m_core->documents().getUnchecked(path);
        return document ? std::optional(document->data) : std::nullopt;
    }
    // Creates only the account and seeds no users/ document, which is how a newcomer starts out
    // before registering. The name is recorded so that call() can later find the uid.
    QString account(const QString &name)
    {
        const QString uid = m_core->accounts().createAccount(name % u"@mail.example"_s, u"password-1"_s, name).uid;
        m_uids.insert(name, uid);
        return uid;
    }
    // Creates an account and its users/ document. The given fields are inserted last, so they win
    // over the company or name set here.
    void member(const QString &name, const QString &company, const QVariantMap &fields)
    {
        QVariantMap user{{u"companyId"_s, company}, {u"name"_s, name}};
        user.insert(fields);
        seed(u"users/"_s % account(name), user);
    }
    // An empty caller is signed out. Otherwise the caller is looked up as a name, and if it is not
    // one, it is taken as a uid. Both "admin" and the value returned by account() therefore work,
    // but a misspelled name is not reported: it becomes an unknown uid.
    QVariantMap call(const QString &caller, const QString &function, const QVariantMap &arguments)
    {
        const Caller who = caller.isEmpty() ? Caller::anonymous() : Caller::user(m_uids.value(caller, caller));
        return callFunction(*m_core, who, function, arguments);
    }
    // Drops the answer and keeps only the outcome, as an int so that it compares directly with the
    // int columns of the data tables.
    int codeOf(const QString &caller, const QString &function, const QVariantMap &arguments)
    {
        return errorCodeOf([&] { call(caller, function, arguments); });
    }
    // Derives the document id from the token with the server's own function. This is the only way
    // from a link to its document, as the token itself is not stored.
    QString invitePath(const QString &token) const
    {
        return u"invites/"_s % invitations::inviteDocumentId(token);
    }
    // Creates a link as the administrator and returns its token. A group answer carries its URL
    // inside the "invites" list, while the answer for one person has it at the top level, hence
    // the two branches.
    QString makeLink(const QVariantMap &arguments)
    {
        const QVariantMap answer = call(u"admin"_s, u"createInviteLink"_s, arguments);
        const QVariantList invites = answer.value(u"invites"_s).toList();
        return tokenOf(invites.isEmpty() ? answer.value(u"inviteUrl"_s).toString()
                                         : invites.first().toMap().value(u"inviteUrl"_s).toString());
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The environment is set before the core is constructed, so that the core can find these
        // values when it starts. init() creates five accounts for every data row, so the cost of
        // handling a password is paid many times over.
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
        qputenv("TARVIO_INVITES_GROUPMAXUSES", QByteArray::number(kGroupMaxUses));
        m_core = std::make_unique<ServerCore>(ServerCore::Options{m_dir.path() % u"/"_s % QString::number(++m_run), false});
        // Uids from the previous core mean nothing to the new one.
        m_uids.clear();
        // The stored name, with "S.r.l.", differs on purpose from the "Alfa Impianti" in the link
        // arguments. That lets the tests tell which of the two an answer was built from. The time
        // zone is needed by the check on the group link's expiry.
        seed(u"companies/alfa"_s, {{u"name"_s, u"Alfa Impianti S.r.l."_s}, {u"timezoneId"_s, u"Europe/Rome"_s}});
        seed(u"companies/beta"_s, {{u"name"_s, u"Beta Servizi"_s}});
        seed(u"groups/squadra_nord"_s, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, u"Squadra nord"_s}});
        seed(u"groups/squadra_beta"_s, {{u"companyId"_s, u"beta"_s}, {u"name"_s, u"Squadra beta"_s}});
        member(u"admin"_s, u"alfa"_s, {{u"role"_s, u"admin"_s}});
        // Has the same role as "worker" and differs only in the permission, so the two rows in
        // creation_data() show that the permission alone makes the difference.
        member(u"inviter"_s, u"alfa"_s, {{u"role"_s, u"dipendente"_s}, {u"permissions"_s, QStringList{u"employees.invite"_s}}});
        member(u"worker"_s, u"alfa"_s, {{u"role"_s, u"dipendente"_s}});
        member(u"admin_beta"_s, u"beta"_s, {{u"role"_s, u"admin"_s}});
        // Has a users/ document but no companyId, unlike the accounts made through member().
        seed(u"users/"_s % account(u"loner"_s), {{u"name"_s, u"Loner"_s}});
    }
    void cleanup() { m_core.reset(); }

    void creation_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<int>("error");

        const int ok = int(ErrorCode::Ok);
        const int invalid = int(ErrorCode::InvalidArgument);
        const int denied = int(ErrorCode::PermissionDenied);
        QTest::newRow("administrator, one person") << "admin" << singleLink() << ok;
        QTest::newRow("administrator, group") << "admin" << groupLink() << ok;
        QTest::newRow("employees.invite") << "inviter" << singleLink() << ok;
        QTest::newRow("plain employee") << "worker" << singleLink() << denied;
        QTest::newRow("account without a company") << "loner" << singleLink() << denied;
        QTest::newRow("signed out") << "" << singleLink() << int(ErrorCode::Unauthenticated);
        // Only spaces: the name must be refused even though the string is not empty.
        QTest::newRow("blank company name") << "admin" << with(singleLink(), u"companyName"_s, u"   "_s) << invalid;
        QTest::newRow("two links at once") << "admin" << with(groupLink(), u"count"_s, 2) << invalid;
        // The {} is an invalid QVariant, so with() removes groupId and leaves a group label with
        // no group behind it.
        QTest::newRow("group without a group") << "admin" << with(groupLink(), u"groupId"_s, {}) << invalid;
        QTest::newRow("group of another company") << "admin" << groupLink(u"squadra_beta"_s) << invalid;
        // A link for one person may also name a group, and that group is held to the same rule: it
        // must belong to the inviter's company.
        QTest::newRow("person with a group of another company")
            << "admin" << with(singleLink(), u"groupId"_s, u"squadra_beta"_s) << invalid;
        QTest::newRow("phone with letters") << "admin" << singleLink(u"+39 333 abc"_s) << invalid;
        QTest::newRow("person without a name") << "admin" << singleLink(u"+393331234567"_s, u" "_s) << invalid;
        QTest::newRow("name beyond bounds") << "admin" << singleLink(u"+393331234567"_s, QString(300, u'a')) << invalid;
    }
    void creation()
    {
        QFETCH(QString, caller);
        QFETCH(QVariantMap, arguments);
        QFETCH(int, error);
        QCOMPARE(codeOf(caller, u"createInviteLink"_s, arguments), error);
    }

    void linksStoreOnlyTheHashOfAFreshToken_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<int>("validDays");
        QTest::addColumn<QString>("kind");
        QTest::newRow("one person") << singleLink() << 7 << u"single"_s;
        QTest::newRow("group") << groupLink() << 2 << u"group"_s;
    }
    void linksStoreOnlyTheHashOfAFreshToken()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(int, validDays);
        QFETCH(QString, kind);
        // Taken before the link is made. The expiry must then fall between this moment plus the
        // validity and the present plus the validity, which holds however long the calls take.
        const qint64 before = Timestamp::now().micros();
        const QString token = makeLink(arguments);
        // Same arguments, second call: a token derived from the arguments would come out equal and
        // fail the next check.
        const QString second = makeLink(arguments);
        QVERIFY(token != second);
        // 43 URL-safe characters carry 256 bits.
        QVERIFY(QByteArray::fromBase64(token.toLatin1(), QByteArray::Base64UrlEncoding).size() >= 16);
        const std::optional<QVariantMap> invite = stored(invitePath(token));
        QVERIFY(invite);
        QCOMPARE(invite->value(u"companyId"_s).toString(), u"alfa"_s);
        QCOMPARE(invite->value(u"kind"_s).toString(), kind);
        // Searches the whole document as JSON text, so a token copied into any string field is
        // caught, not just one in an expected place.
        QVERIFY(!QString::fromUtf8(QJsonDocument::fromVariant(*invite).toJson()).contains(token));
        const qint64 expires = invite->value(u"expiresAt"_s).value<Timestamp>().micros();
        QVERIFY(expires >= before + validDays * kDayMicros);
        QVERIFY(expires <= Timestamp::now().micros() + validDays * kDayMicros);
    }

    void answersWhatThePageReads()
    {
        const QVariantMap single = call(u"admin"_s, u"createInviteLink"_s, singleLink());
        // Compares the full set of keys, so an added field fails as well as a missing one. The
        // outer parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(QSet<QString>(single.keyBegin(), single.keyEnd()), (QSet<QString>{u"inviteUrl"_s, u"message"_s}));
        QVERIFY(single.value(u"inviteUrl"_s).toString().startsWith(u"tarvio://invite?token="_s));
        // The link carries the company name as the caller typed it, not the stored one with
        // "S.r.l.".
        QCOMPARE(QUrlQuery(QUrl(single.value(u"inviteUrl"_s).toString()).query())
                     .queryItemValue(u"company"_s, QUrl::FullyDecoded),
                 u"Alfa Impianti"_s);
        QVERIFY(single.value(u"message"_s).toString().contains(u"Anna Ridid Rossi"_s));

        const QVariantMap group = call(u"admin"_s, u"createInviteLink"_s, groupLink());
        QCOMPARE(group.value(u"invites"_s).toList().size(), 1);
        QVERIFY(group.value(u"message"_s).toString().contains(u"Cantiere Est"_s));
        // In the company's zone, with its offset, so that its first 16 characters are its clock.
        const QDateTime expires = QDateTime::fromString(group.value(u"expiresAt"_s).toString(), Qt::ISODate);
        QVERIFY(expires.isValid());
        // The expected offset is computed for the expiry instant itself, so the check holds in
        // winter (3600 seconds) and summer (7200), even when the clocks change before the link
        // expires.
        QCOMPARE(expires.offsetFromUtc(), QTimeZone("Europe/Rome").offsetFromUtc(expires));
    }

    void verification_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<int>("error");
        QTest::newRow("open, signed out") << "open" << "" << int(ErrorCode::Ok);
        QTest::newRow("open, signed in") << "open" << "worker" << int(ErrorCode::Ok);
        QTest::newRow("unknown") << "unknown" << "" << int(ErrorCode::NotFound);
        QTest::newRow("empty token") << "empty" << "" << int(ErrorCode::NotFound);
        QTest::newRow("token beyond bounds") << "long" << "" << int(ErrorCode::NotFound);
        QTest::newRow("not a text") << "number" << "" << int(ErrorCode::NotFound);
        QTest::newRow("expired") << "expired" << "" << int(ErrorCode::FailedPrecondition);
        QTest::newRow("used") << "used" << "" << int(ErrorCode::FailedPrecondition);
    }
    void verification()
    {
        QFETCH(QString, state);
        QFETCH(QString, caller);
        QFETCH(int, error);
        const QString token = makeLink(singleLink());
        const QString path = invitePath(token);
        // A QVariant rather than a QString, so that one row can send a number in place of text.
        QVariant asked = token;
        // Changing the first character to one it cannot already be gives a token of the same
        // length and alphabet that was never issued. The expired state merges a time 1 millisecond
        // in the past into the real document and leaves its other fields alone. The used state is
        // reached by really registering someone.
        if (state == u"unknown")
            asked = QString(token).replace(0, 1, token.startsWith(u'A') ? u"B"_s : u"A"_s);
        else if (state == u"empty")
            asked = QString();
        else if (state == u"long")
            asked = QString(600, u'x');
        else if (state == u"number")
            asked = 42;
        else if (state == u"expired")
            m_core->documents().commit(Caller::server(), {Write::merge(path, {{u"expiresAt"_s, QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() - 1000))}})});
        else if (state == u"used")
            call(account(u"nuovo"_s), u"updateUserProfile"_s, profileOf(u"nuovo"_s, token));
        // Tokens that match no invite, whatever their shape, get the same NotFound.
        // FailedPrecondition is kept for an invite that exists but can no longer be used.
        QCOMPARE(codeOf(caller, u"verifyInviteToken"_s, {{u"token"_s, asked}}), error);
    }

    void verificationTellsNothingElse()
    {
        const QString token = makeLink(with(singleLink(), u"groupId"_s, u"squadra_nord"_s));
        const QVariantMap answer = call(QString(), u"verifyInviteToken"_s, {{u"token"_s, token}});
        // The complete answer is compared, so any further field shown to a signed-out caller fails
        // the test. The company name expected here is the stored one, not the text given when the
        // link was made.
        const QVariantMap expected{{u"companyId"_s, u"alfa"_s},
                                   {u"companyName"_s, u"Alfa Impianti S.r.l."_s},
                                   {u"channel"_s, u"whatsapp"_s},
                                   {u"contact"_s, u"+393331234567"_s},
                                   {u"recipientName"_s, u"Anna Ridid Rossi"_s},
                                   {u"groupIds"_s, QVariantList{u"squadra_nord"_s}},
                                   // What a newcomer signed out cannot read: the group's name and
                                   // the company's certificate types (none here).
                                   {u"groupNames"_s, QVariantMap{{u"squadra_nord"_s, u"Squadra nord"_s}}},
                                   {u"certificates"_s, QVariantList()}};
        QCOMPARE(answer, expected);
        // A group link is addressed to nobody in particular, so the keys for a person must be
        // absent rather than empty.
        const QVariantMap group = call(QString(), u"verifyInviteToken"_s, {{u"token"_s, makeLink(groupLink())}});
        QVERIFY(!group.contains(u"contact"_s));
        QVERIFY(!group.contains(u"recipientName"_s));
    }

    void aLinkForOnePersonIsUsedOnce()
    {
        // The group named in the link is the one the new user is expected to end up in below.
        const QString token = makeLink(with(singleLink(), u"groupId"_s, u"squadra_nord"_s));
        const QString first = account(u"primo"_s);
        const QVariantMap answer = call(first, u"updateUserProfile"_s, profileOf(u"primo"_s, token));
        QVERIFY(answer.value(u"profileCompleted"_s).toBool());
        const QVariantMap user = *stored(u"users/"_s % first);
        QCOMPARE(user.value(u"companyId"_s).toString(), u"alfa"_s);
        // The link arguments name no role; registering through the link gives this one.
        QCOMPARE(user.value(u"role"_s).toString(), u"dipendente"_s);
        QCOMPARE(user.value(u"groups"_s).toList(), QVariantList{u"squadra_nord"_s});
        // The same person saves again; somebody else is refused.
        QCOMPARE(codeOf(first, u"updateUserProfile"_s, profileOf(u"primo"_s, token)), int(ErrorCode::Ok));
        QCOMPARE(codeOf(account(u"secondo"_s), u"updateUserProfile"_s, profileOf(u"secondo"_s, token)),
                 int(ErrorCode::FailedPrecondition));
    }

    // With a bound of 2, the count goes to 1 and then 2. "persona1" saving again leaves it at 2,
    // and the next newcomer is refused.
    void aGroupLinkCountsEachPersonUpToItsBound()
    {
        const QString token = makeLink(groupLink());
        for (int person = 1; person <= kGroupMaxUses; ++person) {
            const QString name = u"persona"_s % QString::number(person);
            QCOMPARE(codeOf(account(name), u"updateUserProfile"_s, profileOf(name, token)), int(ErrorCode::Ok));
            QCOMPARE(stored(invitePath(token))->value(u"useCount"_s).toLongLong(), qint64(person));
        }
        // A member saving again is not counted; one person more is refused, and so is verifying.
        QCOMPARE(codeOf(u"persona1"_s, u"updateUserProfile"_s, profileOf(u"persona1"_s, token)), int(ErrorCode::Ok));
        QCOMPARE(stored(invitePath(token))->value(u"useCount"_s).toLongLong(), qint64(kGroupMaxUses));
        // A new account, so the refusal comes from the spent link and not from anything the person
        // did earlier.
        QCOMPARE(codeOf(account(u"troppo"_s), u"updateUserProfile"_s, profileOf(u"troppo"_s, token)),
                 int(ErrorCode::FailedPrecondition));
        QCOMPARE(codeOf(QString(), u"verifyInviteToken"_s, {{u"token"_s, token}}), int(ErrorCode::FailedPrecondition));
    }

    void registrationRefusals_data()
    {
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("state");
        // An empty person means a newcomer with a group link; a named one is an existing member
        // with a link for one person.
        QTest::newRow("account of another company") << "admin_beta" << "open";
        QTest::newRow("member of the same company, one-person link") << "worker" << "open";
        QTest::newRow("expired group link") << "" << "expired";
    }
    void registrationRefusals()
    {
        QFETCH(QString, person);
        QFETCH(QString, state);
        const QString token = makeLink(person.isEmpty() ? groupLink() : singleLink());
        // The link is made valid and expired afterwards through the server, because the arguments
        // for creating one carry no expiry.
        if (state == u"expired")
            m_core->documents().commit(Caller::server(), {Write::merge(invitePath(token), {{u"expiresAt"_s, QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() - 1000))}})});
        const QString uid = person.isEmpty() ? account(u"ritardo"_s) : m_uids.value(person);
        // A new account may have no users/ document yet. An empty map stands for that case, so the
        // comparison after the refusal also catches a document that was created.
        const QVariantMap before = stored(u"users/"_s % uid).value_or(QVariantMap());
        // The profile uses a name that none of these accounts has, so even a partial write would
        // show up in the next comparison.
        QCOMPARE(codeOf(uid, u"updateUserProfile"_s, profileOf(u"intruso"_s, token)), int(ErrorCode::FailedPrecondition));
        QCOMPARE(stored(u"users/"_s % uid).value_or(QVariantMap()), before);
        // A missing useCount also reads as 0, so this holds whether the field starts at zero or is
        // absent until the first use.
        QCOMPARE(stored(invitePath(token))->value(u"useCount"_s).toLongLong(), qint64(0));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestInviteLinkFunctions)
#include "tst_invite_link_functions.moc"
