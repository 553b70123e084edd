// Invite links and their acceptance without widgets: the argument and reply of
// "createInviteLink", the copied and shared texts, the reading of "verifyInviteToken" with its
// group ids and name split, and the whole road on the embedded backend, from a link made by an
// administrator to a registration, for open, expired, used and unknown tokens.
#include "domain/people/invite_acceptance.h"
#include "domain/people/invite_link_request.h"
#include "domain/people/profile_form_start.h"
#include "domain/people/profile_save_service.h"
#include "backend/functions.h"
#include "protocol/timestamp.h"
#include "server/rules/invitations.h"
#include "support/app_fixture.h"

#include <QTest>
#include <QUrlQuery>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

using Opt = std::optional<QString>;

// The texts are padded so that the tests can see them trimmed. The code is +41 so that it cannot
// be mistaken for the +39 used when a company has none.
InviteLinkForm singleForm()
{
    InviteLinkForm form;
    form.companyName = u" Alfa Impianti "_s;
    form.phone = u" 3331234567 "_s;
    form.recipientName = u" Anna Rossi "_s;
    form.countryCode = u"+41"_s;
    return form;
}

// Besides the group's own choice, "nord", this sets a phone and a singleGroupId, which belong to a
// link for one person. They must not show up in the arguments of a group link.
InviteLinkForm groupForm()
{
    InviteLinkForm form;
    form.companyName = u"Alfa Impianti"_s;
    form.groupMode = true;
    form.groupLabel = u" Cantiere "_s;
    form.groupId = u"nord"_s;
    form.singleGroupId = u"sud"_s;
    form.phone = u"333"_s;
    return form;
}

// Takes the token out of the link's query with percent encoding undone. A link without one gives
// an empty string, so callers have to check for that.
QString tokenOf(const QString &link)
{
    return QUrlQuery(QUrl(link).query()).queryItemValue(u"token"_s, QUrl::FullyDecoded);
}

// Runs the verification to its end and turns the outcome into text, so that success and each kind
// of refusal can be compared with one column of a data table.
QString failureOf(QCoro::Task<InviteDetails> task)
{
    std::optional<InviteDetails> details;
    const std::exception_ptr error = QCoro::waitFor(detail::capture(std::move(task), details)).error;
    // No error means the invitation was accepted. The parentheses keep this marker apart from any
    // message the tests expect of the backend.
    if (!error)
        return u"(valid)"_s;
    try {
        // An exception_ptr does not reveal its type, so it is thrown again to pick out the
        // backend's own message.
        std::rethrow_exception(error);
    } catch (const BackendError &failure) {
        return failure.message();
    } catch (...) {
        // Any other exception becomes text too, so it appears as a failed comparison instead of
        // ending the test function.
        return detail::describeException(error);
    }
}

} // namespace

// Most slots check pure functions on plain values; endToEnd builds an application fixture of its
// own for each row, so no account or document carries over.
class TestInvitations : public QObject {
    Q_OBJECT

private slots:
    void refusals_data()
    {
        // The value names one edit that the test makes to a complete form; an empty one leaves the
        // form as it is.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("groupsLoading");
        QTest::addColumn<QString>("message");
        // Groups are still loading here, and that must not hold up a link for one person.
        QTest::newRow("complete, one person") << "" << true << "";
        QTest::newRow("complete, group") << "group" << false << "";
        QTest::newRow("no company name") << "noCompany" << false << "Inserisci il nome azienda";
        // A name of blanks is refused like an empty one, which fits the arguments, where the name
        // is trimmed.
        QTest::newRow("company name of blanks") << "blankCompany" << false << "Inserisci il nome azienda";
        QTest::newRow("no recipient") << "noName" << false << "Compila tutti i campi";
        QTest::newRow("no phone") << "noPhone" << false << "Compila tutti i campi";
        // The form has a group chosen and is otherwise complete, so the loading alone causes the
        // refusal.
        QTest::newRow("group while groups load") << "group" << true << "Attendi il caricamento dei gruppi";
        QTest::newRow("group without a choice") << "groupNoChoice" << false
                                                << "Seleziona il gruppo destinazione per il link.";
        // An empty id counts as no choice, just like an unset one.
        QTest::newRow("group with an empty choice") << "groupEmptyChoice" << false
                                                    << "Seleziona il gruppo destinazione per il link.";
    }
    void refusals()
    {
        QFETCH(QString, change);
        QFETCH(bool, groupsLoading);
        QFETCH(QString, message);
        // A change whose name begins with "group" starts from the group form, any other from the
        // form for one person. New rows have to be named accordingly.
        InviteLinkForm form = change.startsWith(u"group"_s) ? groupForm() : singleForm();
        if (change == u"noCompany")
            form.companyName.clear();
        else if (change == u"blankCompany")
            form.companyName = u"   "_s;
        else if (change == u"noName")
            form.recipientName.clear();
        else if (change == u"noPhone")
            form.phone.clear();
        else if (change == u"groupNoChoice")
            form.groupId.reset();
        else if (change == u"groupEmptyChoice")
            form.groupId = QString();
        // An empty string stands for no refusal, as in the first two rows.
        QCOMPARE(inviteLinkRefusal(form, groupsLoading), message);
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QVariantMap>("expected");
        // Code and trimmed number are joined with no blank between them: "+41" and "3331234567"
        // give "+413331234567". The form's own groupId is unset, so the map holds no group.
        const QVariantMap single{{u"companyName"_s, u"Alfa Impianti"_s}, {u"count"_s, 1},
                                 {u"phoneNumber"_s, u"+413331234567"_s}, {u"recipientName"_s, u"Anna Rossi"_s}};
        QVariantMap withPlus = single;
        // A number that begins with a plus once trimmed keeps its own code and its inner blanks;
        // the company's +41 is not added.
        withPlus.insert(u"phoneNumber"_s, u"+39 333 1234567"_s);
        QVariantMap noCode = single;
        // With no company code, +39 takes its place in front of the number.
        noCode.insert(u"phoneNumber"_s, u"+393331234567"_s);
        QVariantMap singleGroup = single;
        singleGroup.insert(u"groupId"_s, u"sud"_s);
        QTest::newRow("company code in front") << "" << single;
        QTest::newRow("typed with a plus") << "plus" << withPlus;
        QTest::newRow("no company code") << "noCode" << noCode;
        QTest::newRow("one person with a group") << "singleGroup" << singleGroup;
        // The map must contain neither the phone nor "sud", although groupForm sets both.
        QTest::newRow("group") << "group"
                               << QVariantMap{{u"companyName"_s, u"Alfa Impianti"_s}, {u"count"_s, 1},
                                              {u"groupLabel"_s, u"Cantiere"_s}, {u"groupId"_s, u"nord"_s}};
        // A blank label is left out of the map and not sent as an empty text.
        QTest::newRow("group, blank label") << "groupBlankLabel"
                                            << QVariantMap{{u"companyName"_s, u"Alfa Impianti"_s}, {u"count"_s, 1},
                                                           {u"groupId"_s, u"nord"_s}};
    }
    void arguments()
    {
        QFETCH(QString, change);
        QFETCH(QVariantMap, expected);
        // "singleGroup" does not begin with "group", so that row edits the form for one person, as
        // its expected map requires.
        InviteLinkForm form = change.startsWith(u"group"_s) ? groupForm() : singleForm();
        if (change == u"plus")
            form.phone = u" +39 333 1234567"_s;
        else if (change == u"noCode")
            form.countryCode.reset();
        else if (change == u"singleGroup")
            form.singleGroupId = u"sud"_s;
        else if (change == u"groupBlankLabel")
            form.groupLabel = u"  "_s;
        // Equality of the whole maps also proves that keys which do not belong to the kind of link
        // are absent.
        QCOMPARE(createInviteLinkArguments(form), expected);
    }

    void results_data()
    {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<Opt>("url");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("shared");

        const QVariantMap u1{{u"inviteUrl"_s, u"tarvio://invite?token=1"_s}};
        const QVariantMap u2{{u"inviteUrl"_s, u"tarvio://invite?token=2"_s}};
        // What is copied is the bare address. What is shared puts the trimmed message on a line of
        // its own before the invitation sentence.
        QTest::newRow("one person") << QVariantMap{{u"inviteUrl"_s, u"U"_s}, {u"message"_s, u" M "_s}} << Opt(u"U"_s)
                                    << QStringList() << "U" << "M\nTi invito a registrarti su Tarvio: U";
        // A null message leaves no empty line at the start of the shared text.
        QTest::newRow("one person, no message") << QVariantMap{{u"inviteUrl"_s, u"U"_s}, {u"message"_s, QVariant::fromValue(nullptr)}}
                                                << Opt(u"U"_s) << QStringList() << "U"
                                                << "Ti invito a registrarti su Tarvio: U";
        // The entry without an address is skipped and the other two keep their order. Group links
        // are shared without the invitation sentence, one empty line below the message.
        QTest::newRow("group, one map without an address")
            << QVariantMap{{u"invites"_s, QVariantList{u1, QVariantMap{{u"other"_s, 1}}, u2}}, {u"message"_s, u"M"_s}}
            << Opt() << QStringList{u"tarvio://invite?token=1"_s, u"tarvio://invite?token=2"_s}
            << "tarvio://invite?token=1\ntarvio://invite?token=2"
            << "M\n\ntarvio://invite?token=1\ntarvio://invite?token=2";
        // When a reply has both, the list wins: the single address is dropped and not added to the
        // links.
        QTest::newRow("both kinds: a group link") << QVariantMap{{u"invites"_s, QVariantList{u1}}, {u"inviteUrl"_s, u"U"_s}}
                                                  << Opt() << QStringList{u"tarvio://invite?token=1"_s}
                                                  << "tarvio://invite?token=1" << "tarvio://invite?token=1";
        // A message without any link gives nothing to copy and nothing to share.
        QTest::newRow("message alone") << QVariantMap{{u"message"_s, u"M"_s}} << Opt() << QStringList() << "" << "";
        // The number 5 is ignored; it is neither converted to text nor reported as an error.
        QTest::newRow("address of another type") << QVariantMap{{u"inviteUrl"_s, 5}} << Opt() << QStringList() << "" << "";
    }
    void results()
    {
        QFETCH(QVariantMap, reply);
        QFETCH(Opt, url);
        QFETCH(QStringList, links);
        QFETCH(QString, copied);
        QFETCH(QString, shared);
        const InviteLinkResult result = readInviteLinkResult(reply);
        QCOMPARE(result.inviteUrl, url);
        // A missing list is compared as an empty one, so these rows do not tell the two apart.
        QCOMPARE(result.links.value_or(QStringList()), links);
        QCOMPARE(copiedInviteText(result), copied);
        QCOMPARE(sharedInviteText(result), shared);
    }

    void expiryNote_data()
    {
        QTest::addColumn<QString>("expiresAt");
        QTest::addColumn<QString>("note");
        // The text is cut after the minutes, at 16 characters. The offset is dropped without
        // converting the time, so the note shows the clock time just as it was written.
        QTest::newRow("full") << "2026-12-19T04:20:00+01:00" << "Validi fino al 2026-12-19T04:20";
        // A text shorter than the cut is used whole.
        QTest::newRow("short") << "2026-12-19" << "Validi fino al 2026-12-19";
    }
    void expiryNote()
    {
        QFETCH(QString, expiresAt);
        QFETCH(QString, note);
        QCOMPARE(inviteExpiryNote(expiresAt), note);
        // An unset and a blank code both fall back to +39. These two lines do not depend on the
        // row.
        QCOMPARE(inviteCallingCode(std::nullopt), u"+39"_s);
        QCOMPARE(inviteCallingCode(u" "_s), u"+39"_s);
    }

    void groupIds_data()
    {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QStringList>("ids");
        // The list is read before the single value, ids are trimmed, and the second "g1" is
        // dropped.
        QTest::newRow("list and single, repeated")
            << QVariantMap{{u"groupIds"_s, QVariantList{u"g1"_s, u" g2 "_s}}, {u"groupId"_s, u"g1"_s}}
            << QStringList{u"g1"_s, u"g2"_s};
        // Entries that are no text are passed over one by one, without spoiling the rest: 7, the
        // map and the 3 vanish, and "g9" is still found under the last key.
        QTest::newRow("blank, number and map ignored")
            << QVariantMap{{u"group_ids"_s, QVariantList{u"  "_s, 7, QVariantMap()}}, {u"groupId"_s, 3},
                           {u"group"_s, u"g9"_s}}
            << QStringList{u"g9"_s};
        // The keys have an order of their own. Walking through the map as it is sorted would meet
        // "group_id" before "group_ids" and give a, d, b, c.
        QTest::newRow("keys in their order")
            << QVariantMap{{u"groups"_s, QVariantList{u"c"_s}}, {u"group_ids"_s, QVariantList{u"b"_s}},
                           {u"groupIds"_s, QVariantList{u"a"_s}}, {u"group_id"_s, u"d"_s}}
            << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        // A list is accepted under the plural keys; under a singular key it is ignored, even with
        // a usable id inside.
        QTest::newRow("a single value that is a list is no id")
            << QVariantMap{{u"groupId"_s, QVariantList{u"x"_s}}} << QStringList();
        QTest::newRow("none") << QVariantMap() << QStringList();
    }
    void groupIds()
    {
        QFETCH(QVariantMap, reply);
        QFETCH(QStringList, ids);
        QCOMPARE(inviteGroupIds(reply), ids);
    }

    void nameSplit_data()
    {
        QTest::addColumn<Opt>("name");
        QTest::addColumn<Opt>("first");
        QTest::addColumn<Opt>("rest");
        // Runs of blanks collapse: the first word becomes the first name, and the remaining words
        // are joined again with single blanks.
        QTest::newRow("three words, many blanks") << Opt(u" Anna   Ridid  Rossi "_s) << Opt(u"Anna"_s) << Opt(u"Ridid Rossi"_s);
        QTest::newRow("two words") << Opt(u"Mario Rossi"_s) << Opt(u"Mario"_s) << Opt(u"Rossi"_s);
        // With one word the rest is unset, not empty.
        QTest::newRow("one word") << Opt(u"Anna"_s) << Opt(u"Anna"_s) << Opt();
        // Blanks alone count as no name, so both parts stay unset.
        QTest::newRow("blanks") << Opt(u"   "_s) << Opt() << Opt();
        QTest::newRow("none") << Opt() << Opt() << Opt();
    }
    void nameSplit()
    {
        QFETCH(Opt, name);
        QFETCH(Opt, first);
        QFETCH(Opt, rest);
        const DisplayNameParts parts = splitRecipientName(name);
        // The optionals are compared directly, so an empty string in place of an unset part would
        // fail.
        QCOMPARE(parts.first, first);
        QCOMPARE(parts.rest, rest);
    }

    void verificationReply_data()
    {
        QTest::addColumn<QVariantMap>("reply");
        // The company name known before the call; the reply may override it.
        QTest::addColumn<Opt>("companyInput");
        QTest::addColumn<Opt>("companyName");
        QTest::addColumn<Opt>("email");
        QTest::addColumn<Opt>("phone");
        QTest::addColumn<QString>("header");

        // The name in the reply wins over the one brought along, and the e-mail channel puts the
        // contact in the e-mail prefill alone.
        QTest::newRow("e-mail") << QVariantMap{{u"channel"_s, u"email"_s}, {u"contact"_s, u"a@b.it"_s},
                                               {u"companyId"_s, u"alfa"_s}, {u"companyName"_s, u"Alfa"_s}}
                                << Opt(u"Rossi Impianti"_s) << Opt(u"Alfa"_s) << Opt(u"a@b.it"_s) << Opt()
                                << "Invito ricevuto via EMAIL. Userai l'email a@b.it per registrarti.";
        // The reply names no company, so the name brought along is kept. The contact of a phone
        // channel goes to the phone prefill.
        QTest::newRow("whatsapp, no company name") << QVariantMap{{u"channel"_s, u"whatsapp"_s}, {u"contact"_s, u"+39333"_s}}
                                                   << Opt(u"Rossi Impianti"_s) << Opt(u"Rossi Impianti"_s) << Opt()
                                                   << Opt(u"+39333"_s)
                                                   << "Invito ricevuto via WHATSAPP. Userai il numero +39333 per completare i dati.";
        // An empty name brought along stays an empty string and does not become unset. With no
        // contact, the header ends after the channel.
        QTest::newRow("bare path") << QVariantMap{{u"channel"_s, u"sms"_s}} << Opt(QString()) << Opt(QString()) << Opt()
                                   << Opt() << "Invito ricevuto via SMS.";
        // A channel that is not among the known ones still appears in the header, in capitals, but
        // its contact fills neither prefill.
        QTest::newRow("other channel") << QVariantMap{{u"channel"_s, u"telegram"_s}, {u"contact"_s, u"x"_s}} << Opt() << Opt()
                                       << Opt() << Opt() << "Invito ricevuto via TELEGRAM.";
        // A null channel reads as a missing one and is not an error; without a channel there is no
        // header, even though a contact is present.
        QTest::newRow("no channel") << QVariantMap{{u"contact"_s, u"x"_s}, {u"channel"_s, QVariant::fromValue(nullptr)}}
                                    << Opt() << Opt() << Opt() << Opt() << "";
    }
    void verificationReply()
    {
        QFETCH(QVariantMap, reply);
        QFETCH(Opt, companyInput);
        QFETCH(Opt, companyName);
        QFETCH(Opt, email);
        QFETCH(Opt, phone);
        QFETCH(QString, header);
        const InviteDetails details = readInviteVerification(reply, companyInput);
        QCOMPARE(details.companyName, companyName);
        QCOMPARE(details.emailPrefill, email);
        QCOMPARE(details.phonePrefill, phone);
        QCOMPARE(inviteHeaderMessage(details), header);
    }

    void wronglyTypedReplies_data()
    {
        QTest::addColumn<QString>("key");
        // One row for each text field, so that a failure names the field whose type was let
        // through.
        for (const char *key : {"contact", "channel", "recipientName", "companyId", "companyName"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }
    void wronglyTypedReplies()
    {
        QFETCH(QString, key);
        QVariantMap reply{{u"companyId"_s, u"alfa"_s}};
        // For "companyId" this replaces the valid value set above; for the other keys it adds a
        // wrong one beside it.
        reply.insert(key, 12);
        // A number in one of these fields must raise an error, unlike in the group ids, where a
        // value of the wrong type is skipped.
        QVERIFY_THROWS_EXCEPTION(InviteReplyError, readInviteVerification(reply, std::nullopt));
    }

    void endToEnd_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("verification");
        // The marker is the text that failureOf returns when the verification raises nothing.
        QTest::newRow("open") << "open" << "(valid)";
        QTest::newRow("expired") << "expired" << "Invito scaduto.";
        QTest::newRow("used") << "used" << "Invito gia' utilizzato.";
        QTest::newRow("unknown") << "unknown" << "Invito non valido.";
        QTest::newRow("no token") << "empty" << "Invito non valido.";
    }
    void endToEnd()
    {
        QFETCH(QString, state);
        QFETCH(QString, verification);
        AppFixture app;
        // The group has to exist and belong to the same company before an administrator makes a
        // link for it.
        app.setAsServer(u"groups/nord"_s, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, u"Squadra nord"_s}});
        const QString adminEmail = u"capo@alfa.example"_s;
        app.createMember(u"alfa"_s, adminEmail, {{u"role"_s, u"admin"_s}});
        app.signIn(adminEmail);
        InviteLinkForm form = groupForm();
        // The open row follows a group link, the refused ones a link for one person into the same
        // group, so both kinds of reply come from the backend and not from made-up maps.
        if (state != u"open") {
            form = singleForm();
            form.singleGroupId = u"nord"_s;
        }
        const InviteLinkResult made = readInviteLinkResult(
            await(app.backend->functions().call(u"createInviteLink"_s, createInviteLinkArguments(form))));
        // A group link arrives in a list and a link for one person as a single address; either way
        // one link goes on from here.
        const QString link = made.hasLinks() ? made.links->first() : made.inviteUrl.value_or(QString());
        QString token = tokenOf(link);
        // Checked before the token is altered below. With an empty one, the refusals would be
        // reached for the wrong reason.
        QVERIFY(!token.isEmpty());
        // The administrator leaves before the token is verified, so the verification and the
        // registration run without that account's rights.
        await(app.accounts().signOut());
        // The stored expiry is moved to one microsecond before the present, so it has passed by
        // the time the token is verified and no waiting is needed.
        if (state == u"expired")
            app.mergeAsServer(u"invites/"_s % invitations::inviteDocumentId(token),
                              {{u"expiresAt"_s, QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() - 1))}});
        else if (state == u"used")
            app.mergeAsServer(u"invites/"_s % invitations::inviteDocumentId(token),
                              {{u"used"_s, true}, {u"usedBy"_s, u"altro"_s}});
        else if (state == u"unknown")
            token = token.left(10);
        else if (state == u"empty")
            token.clear();

        // The company name comes from the link itself, as the token does, and the next check shows
        // that the link carries it trimmed and readable after decoding.
        const InvitePageArgs args{token, QUrlQuery(QUrl(link).query()).queryItemValue(u"company"_s, QUrl::FullyDecoded)};
        QCOMPARE(args.company, Opt(u"Alfa Impianti"_s));
        // Runs for all five states. The refused ones are finished after this; the open one goes on
        // to register.
        QCOMPARE(failureOf(verifyInvite(app.backend->functions(), args)), verification);
        if (state != u"open")
            return;

        // The newcomer registers with what the invitation said, then signs in as anyone does.
        const InviteDetails details = await(verifyInvite(app.backend->functions(), args));
        QCOMPARE(details.companyId, Opt(u"alfa"_s));
        // The group chosen by the administrator comes back as the one the newcomer is bound to.
        QCOMPARE(details.lockedGroupId(), Opt(u"nord"_s));
        ProfileFormPrefill prefill;
        prefill.companyId = *details.companyId;
        prefill.inviteToken = token;
        prefill.lockedGroupId = details.lockedGroupId();
        prefill.inviteMode = true;
        // There is no existing profile, so the starting values come from the invitation's prefill;
        // the personal fields are filled in afterwards, as a newcomer would do.
        ProfileFormValues values = startingProfileValues(std::nullopt, prefill, {});
        values.name = u"Nico"_s;
        values.surname = u"Neri"_s;
        values.email = u"nico@mail.example"_s;
        values.password = values.confirmPassword = u"segreto-1"_s;
        values.needsAccount = true;
        // The same group that the invitation locks.
        values.selectedGroupId = u"nord"_s;
        const ProfileSaveOutcome outcome = await(ProfileSaveService(*app.backend).save(values, {}));
        QVERIFY(outcome.complete);
        // Saving has left the newcomer signed in, so the current account is the one just created.
        const QString uid = app.accounts().currentUser()->uid;
        // Read with the server's rights, so the check sees the stored document whatever the
        // account itself may read.
        const QVariantMap user = *app.readAsServer(u"users/"_s % uid);
        QCOMPARE(user.value(u"companyId"_s).toString(), u"alfa"_s);
        QCOMPARE(user.value(u"groups"_s).toStringList(), QStringList{u"nord"_s});
        // The token was verified twice above and used for one registration, so a count of 1 shows
        // that verifying alone does not use up an invitation.
        QCOMPARE(app.readAsServer(u"invites/"_s % invitations::inviteDocumentId(token))->value(u"useCount"_s).toLongLong(),
                 qint64(1));
    }
};

// This test runs with the full application object that QTEST_MAIN creates for the Qt modules in
// use. The .moc include below is needed because the class is defined in this source file.
QTEST_MAIN(TestInvitations)
#include "tst_invitations.moc"
