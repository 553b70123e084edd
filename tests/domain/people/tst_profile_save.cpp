// The profile save: phone numbers, the argument map of "updateUserProfile", the reading of its
// answer, and the pipeline on the embedded backend with a refusal at each check.
#include "domain/company/country_dial_codes.h"
#include "domain/people/profile_form_start.h"
#include "domain/people/profile_save_request.h"
#include "domain/people/profile_save_service.h"
#include "backend/files.h"
#include "server/rules/invitations.h"
#include "support/app_fixture.h"

#include <QDirIterator>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"alfa"_s;

// A form that passes the save's checks and serves as the base for the other tests. Name, phone
// number and birth date are padded so that the request tests can see them trimmed. The country
// code keeps its default, which requestFields expects to come out as "+39".
ProfileFormValues filledForm()
{
    ProfileFormValues values;
    values.companyId = kCompany;
    values.name = u" Anna "_s;
    values.surname = u"Rossi"_s;
    values.email = u"anna@alfa.example"_s;
    values.phoneNumber = u" 3331234567 "_s;
    values.city = u"Torino"_s;
    values.birthDate = u" 1 marzo 1990 "_s;
    // The catalogue entry and the certificate below belong together through the id "ps". The
    // catalogue supplies the title "Primo soccorso" that the refusal messages quote.
    values.catalogue = {CompanyCertificate{u"ps"_s, u"Primo soccorso"_s, u"kit"_s, u"#2196F3"_s, 3}};
    values.certificates = {CertificateDetails{u"ps"_s, QDate(2024, 5, 2), QDate(2025, 3, 14), u"3"_s}};
    return values;
}

// The fixed userId is enough for tests that only build a request. A test that saves to the backend
// must replace it with the id of a real account, as adminSaveKeepsOtherGroups does.
Employee employeeWith(const QString &roleId, const QStringList &groups)
{
    Employee employee;
    employee.userId = u"u-7"_s;
    employee.roleId = roleId;
    employee.groups = groups;
    return employee;
}

// The message of a save that was refused, or what happened instead.
QString refusalOf(QCoro::Task<ProfileSaveOutcome> task)
{
    std::optional<ProfileSaveOutcome> saved;
    // waitFor runs the event loop until the task has ended. capture hands back an exception as a
    // value and puts a result into saved, so nothing is thrown at this point.
    const std::exception_ptr error = QCoro::waitFor(detail::capture(std::move(task), saved)).error;
    if (!error)
        return u"(saved)"_s;
    // ProfileSaveError gives the exact message shown to the user. Other errors go through
    // describeException, so an unexpected backend failure cannot pass for one of the refusals.
    try {
        std::rethrow_exception(error);
    } catch (const ProfileSaveError &refused) {
        return refused.message();
    } catch (...) {
        return detail::describeException(error);
    }
}

} // namespace

// The first slots test pure functions on values, and the later ones run ProfileSaveService against
// an embedded backend of their own. The helpers used by both of the invitation tests are private
// static functions, which Qt Test does not run as tests.
class TestProfileSave : public QObject {
    Q_OBJECT

private slots:
    void phoneSplit_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("number");

        QTest::newRow("blank") << "  " << "" << "";
        QTest::newRow("code and blank") << "+39 3331234567" << "+39" << "3331234567";
        QTest::newRow("code and hyphen") << "+39-3331234567" << "+39" << "3331234567";
        QTest::newRow("code run on") << "+393331234567" << "+39" << "3331234567";
        QTest::newRow("longest known code") << "+3538612345" << "+353" << "8612345";
        QTest::newRow("one digit code") << "+12025550100" << "+1" << "2025550100";
        // A separator marks where the code ends, so even a code missing from the table is split
        // off. In the next row nothing marks the end, and the whole text stays in the number with
        // no code.
        QTest::newRow("unknown code with blank") << "+998 901234567" << "+998" << "901234567";
        QTest::newRow("unknown code run on") << "+99890123" << "" << "+99890123";
        QTest::newRow("no code") << " 3331234567 " << "" << "3331234567";
    }
    void phoneSplit()
    {
        QFETCH(QString, stored);
        QFETCH(QString, code);
        QFETCH(QString, number);

        const PhoneParts parts = splitPhoneNumber(stored);
        // A missing code and an empty one compare alike here, so the rows write "" for no code.
        QCOMPARE(parts.code.value_or(QString()), code);
        QCOMPARE(parts.number, number);
        // Joining the parts again gives the normal form with a single blank, whatever the
        // separator was: "+39-3331234567" comes back as "+39 3331234567". Without a code there is
        // nothing to join.
        if (!code.isEmpty())
            QCOMPARE(combinePhoneNumber(*parts.code, parts.number), code % u' ' % number);
    }

    void dialCodes()
    {
        // Pins the length and both ends of the table. Adding, removing or reordering countries
        // needs a change here.
        QCOMPARE(countryDialCodes().size(), 29);
        QCOMPARE(countryDialCodes().first().code, u"+39"_s);
        QCOMPARE(countryDialCodes().last().country, u"Citta del Vaticano"_s);
    }

    void startingCertificate_data()
    {
        QTest::addColumn<QVariant>("storedYears");    // invalid: none stored
        QTest::addColumn<QVariant>("catalogueYears"); // invalid: the catalogue has none
        QTest::addColumn<bool>("storedRenewal");
        QTest::addColumn<bool>("storedIssue");
        QTest::addColumn<QString>("validity");
        QTest::addColumn<QString>("issue");
        QTest::addColumn<QString>("renewal");

        // A stored value wins over the catalogue even when it is out of range, and is then limited
        // to 1 to 1000. Stored 0 with catalogue 3 therefore gives "1", not "3".
        QTest::newRow("stored zero") << QVariant(0) << QVariant(3) << true << true << "1" << "02/05/2024" << "14/03/2025";
        QTest::newRow("stored negative") << QVariant(-2) << QVariant() << true << true << "1" << "02/05/2024" << "14/03/2025";
        QTest::newRow("stored too many") << QVariant(1500) << QVariant() << true << true << "1000" << "02/05/2024" << "14/03/2025";
        // With no stored years the catalogue's 3 is used. The missing issue date takes over the
        // stored renewal date, which is why both columns show 14/03/2025.
        QTest::newRow("catalogue's") << QVariant() << QVariant(3) << true << false << "3" << "14/03/2025" << "14/03/2025";
        const QString today = QDate::currentDate().toString(u"dd/MM/yyyy"_s);
        // The last fallback: one year, and the current day for both dates.
        QTest::newRow("neither, no dates: today") << QVariant() << QVariant() << false << false << "1" << today << today;
    }
    void startingCertificate()
    {
        QFETCH(QVariant, storedYears);
        QFETCH(QVariant, catalogueYears);
        QFETCH(bool, storedRenewal);
        QFETCH(bool, storedIssue);
        QFETCH(QString, validity);
        QFETCH(QString, issue);
        QFETCH(QString, renewal);

        Employee employee = employeeWith(u"dipendente"_s, {});
        // The id is stored twice on purpose; the form must still show a single certificate.
        employee.certificates = {u"ps"_s, u"ps"_s};
        // The key is inserted only for rows that have a value, because an absent entry and a
        // stored 0 lead to different results.
        if (storedYears.isValid())
            employee.certificateValidityYears.insert(u"ps"_s, storedYears.toInt());
        if (storedRenewal)
            employee.certificateRenewals.insert(u"ps"_s, QDate(2025, 3, 14).startOfDay());
        if (storedIssue)
            employee.certificateIssueDates.insert(u"ps"_s, QDate(2024, 5, 2).startOfDay());
        CompanyCertificate entry{u"ps"_s, u"Primo soccorso"_s, u"kit"_s, u"#2196F3"_s, std::nullopt};
        if (catalogueYears.isValid())
            entry.validityYears = catalogueYears.toInt();

        const ProfileFormValues values = startingProfileValues(employee, ProfileFormPrefill{kCompany}, {entry});
        QCOMPARE(values.certificates.size(), 1);
        const CertificateDetails &details = values.certificates.first();
        QCOMPARE(details.validityText, validity);
        // Turns a missing date into an empty string, so a wrong result fails the comparison
        // instead of dereferencing an empty optional.
        const auto shown = [](const std::optional<QDate> &date) {
            return date ? date->toString(u"dd/MM/yyyy"_s) : QString();
        };
        QCOMPARE(shown(details.issueDate), issue);
        QCOMPARE(shown(details.renewalDate), renewal);
    }

    void startingValues_data()
    {
        QTest::addColumn<QVariant>("phone");
        QTest::addColumn<QVariant>("hasLicence");
        QTest::addColumn<QVariant>("licenceType");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("licenceOn");
        QTest::addColumn<QString>("licenceShown");

        QTest::newRow("stored phone") << QVariant(u"+39 3331234567"_s) << QVariant() << QVariant() << "+39" << "3331234567" << false << "";
        // A number stored without a code does not clear the code prefilled from the company, so
        // "+41" stays selected beside the bare number.
        QTest::newRow("phone without code keeps the company's") << QVariant(u"3331234567"_s) << QVariant() << QVariant() << "+41" << "3331234567" << false << "";
        // Either licence field is enough to switch the licence on. A type without a flag keeps its
        // type, and a flag without a type starts with "B".
        QTest::newRow("licence type only") << QVariant() << QVariant() << QVariant(u"C"_s) << "+41" << "" << true << "C";
        QTest::newRow("licence flag only") << QVariant() << QVariant(true) << QVariant() << "+41" << "" << true << "B";
    }
    void startingValues()
    {
        QFETCH(QVariant, phone);
        QFETCH(QVariant, hasLicence);
        QFETCH(QVariant, licenceType);
        QFETCH(QString, code);
        QFETCH(QString, number);
        QFETCH(bool, licenceOn);
        QFETCH(QString, licenceShown);

        // The first stored group becomes the selected one, trimmed from " nord " to "nord".
        Employee employee = employeeWith(u"dipendente"_s, {u" nord "_s, u"sud"_s});
        if (phone.isValid())
            employee.phone = phone.toString();
        if (hasLicence.isValid())
            employee.hasDriverLicense = hasLicence.toBool();
        if (licenceType.isValid())
            employee.licenseType = licenceType.toString();
        ProfileFormPrefill prefill{kCompany};
        prefill.companyCountryCode = u"+41"_s;
        const ProfileFormValues values = startingProfileValues(employee, prefill, {});
        QCOMPARE(values.countryCode, code);
        QCOMPARE(values.phoneNumber, number);
        QCOMPARE(values.hasDriverLicense, licenceOn);
        QCOMPARE(values.licenseType.value_or(QString()), licenceShown);
        QCOMPARE(values.selectedGroupId.value_or(QString()), u"nord"_s);
        // Both ids must start out equal. requestGroups later uses shownGroupId to find the stored
        // group that the user's choice replaces.
        QCOMPARE(values.shownGroupId, values.selectedGroupId);
    }

    void requestFields()
    {
        ProfileFormValues values = filledForm();
        // The type is still filled in while the licence is off, and the request must send null for
        // it.
        values.hasDriverLicense = false;
        values.licenseType = u"C"_s;
        // Stands for certificate photos that already have a URL. The map is passed on as it is,
        // even for the id "old", which is not among the form's certificates.
        const QVariantMap request = buildUpdateProfileRequest(values, std::nullopt, {{u"old"_s, u"tarvio-file:x"_s}});
        QCOMPARE(request.value(u"name"_s).toString(), u"Anna"_s);
        QCOMPARE(request.value(u"phone"_s).toString(), u"+39 3331234567"_s);
        QCOMPARE(request.value(u"birthDate"_s).toString(), u"1 marzo 1990"_s);
        QVERIFY(request.value(u"street"_s).isNull());
        QVERIFY(request.value(u"licenseType"_s).isNull());
        QVERIFY(request.value(u"photoUrl"_s).isNull());
        QCOMPARE(request.value(u"certificates"_s).toStringList(), QStringList{u"ps"_s});
        // Dates travel as local midnight in text with milliseconds and no zone suffix, so the
        // calendar day cannot shift between time zones.
        QCOMPARE(request.value(u"certificateRenewals"_s).toMap().value(u"ps"_s).toString(),
                 u"2025-03-14T00:00:00.000"_s);
        QCOMPARE(request.value(u"certificateIssueDates"_s).toMap().value(u"ps"_s).toString(),
                 u"2024-05-02T00:00:00.000"_s);
        QCOMPARE(request.value(u"certificateValidityYears"_s).toMap().value(u"ps"_s).toInt(), 3);
        QCOMPARE(request.value(u"certificatePhotos"_s).toMap().value(u"old"_s).toString(), u"tarvio-file:x"_s);

        // With a blank number the phone must be null; the country code alone would otherwise be
        // sent as a phone number.
        values.phoneNumber = u"  "_s;
        QVERIFY(buildUpdateProfileRequest(values, std::nullopt, {}).value(u"phone"_s).isNull());
    }

    void requestIdentity_data()
    {
        // "-" stands for "not set" in these columns because the empty string is a case of its own.
        QTest::addColumn<QString>("roleId");     // stored role of the employee; "-" for no employee
        QTest::addColumn<QString>("token");      // "-" for none
        QTest::addColumn<QString>("sentRole");   // "-" for no role keys
        QTest::addColumn<bool>("sendsUserId");

        QTest::newRow("edit with role") << " manager " << "-" << "manager" << true;
        // A blank role leaves both role keys out of the request, so the edit does not send an
        // empty role.
        QTest::newRow("edit without role") << "" << "-" << "-" << true;
        QTest::newRow("registration") << "-" << "tok-1" << "dipendente" << false;
        // An empty token still travels as inviteToken, but it does not count as a registration:
        // the default role "dipendente" is not added.
        QTest::newRow("empty token") << "-" << "" << "-" << false;
    }
    void requestIdentity()
    {
        QFETCH(QString, roleId);
        QFETCH(QString, token);
        QFETCH(QString, sentRole);
        QFETCH(bool, sendsUserId);

        ProfileFormValues values = filledForm();
        // An employee makes the form an edit, which sends a userId. Without one the request has no
        // userId at all.
        if (roleId != u"-")
            values.employee = employeeWith(roleId, {});
        if (token != u"-")
            values.inviteToken = token;
        const QVariantMap request = buildUpdateProfileRequest(values, std::nullopt, {});
        QCOMPARE(request.contains(u"role"_s), sentRole != u"-");
        QCOMPARE(request.contains(u"roleId"_s), sentRole != u"-");
        if (sentRole != u"-") {
            QCOMPARE(request.value(u"role"_s).toString(), sentRole);
            QCOMPARE(request.value(u"roleId"_s).toString(), sentRole);
        }
        QCOMPARE(request.contains(u"userId"_s), sendsUserId);
        QCOMPARE(request.contains(u"inviteToken"_s), token != u"-");
    }

    void requestGroups_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("sent");

        // The choice takes the place of the shown group and the others keep their order: a, b, c
        // with a shown and x chosen gives x, b, c.
        QTest::newRow("replaces the shown group") << QStringList{u"a"_s, u"b"_s, u"c"_s} << "a" << "x"
                                                  << QStringList{u"x"_s, u"b"_s, u"c"_s};
        QTest::newRow("cleared choice drops it") << QStringList{u"a"_s, u"b"_s} << "a" << ""
                                                 << QStringList{u"b"_s};
        QTest::newRow("first choice is added") << QStringList() << "" << "x" << QStringList{u"x"_s};
        // Replacing a with b would list b twice, so the result holds it once.
        QTest::newRow("choice already a member") << QStringList{u"a"_s, u"b"_s} << "a" << "b"
                                                 << QStringList{u"b"_s};
    }
    void requestGroups()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, shown);
        QFETCH(QString, chosen);
        QFETCH(QStringList, sent);

        ProfileFormValues values = filledForm();
        values.employee = employeeWith(u"dipendente"_s, stored);
        if (!shown.isEmpty())
            values.shownGroupId = shown;
        if (!chosen.isEmpty())
            values.selectedGroupId = chosen;
        // The qualification is needed: inside the class the plain name finds the test slot, which
        // hides the function.
        QCOMPARE(tarvio::requestGroups(values), sent);
    }

    void resultReading_data()
    {
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("message");

        const QVariantList phoneCity{u"phone"_s, u"city"_s};
        QTest::newRow("complete") << QVariant(QVariantMap{{u"missingFields"_s, QVariantList()}, {u"profileCompleted"_s, true}})
                                  << true << "Profilo salvato con successo!";
        // The profileCompleted flag outranks the list. Without the flag the list decides: empty
        // means complete, and any entry means incomplete.
        QTest::newRow("completed despite a list")
            << QVariant(QVariantMap{{u"missingFields"_s, QVariantList{u"phone"_s}}, {u"profileCompleted"_s, true}})
            << true << "Profilo salvato con successo!";
        QTest::newRow("no flag, empty list") << QVariant(QVariantMap{{u"missingFields"_s, QVariantList()}})
                                             << true << "Profilo salvato con successo!";
        QTest::newRow("incomplete")
            << QVariant(QVariantMap{{u"missingFields"_s, phoneCity}, {u"profileCompleted"_s, false}})
            << false << "Profilo salvato. Mancano ancora: phone, city";
        QTest::newRow("no flag, fields missing") << QVariant(QVariantMap{{u"missingFields"_s, phoneCity}})
                                                 << false << "Profilo salvato. Mancano ancora: phone, city";
        // An answer that is not a map still counts as a complete save.
        QTest::newRow("not a map") << QVariant(u"ok"_s) << true << "Profilo salvato con successo!";
    }
    void resultReading()
    {
        QFETCH(QVariant, result);
        QFETCH(bool, complete);
        QFETCH(QString, message);

        const ProfileSaveOutcome outcome = readProfileSaveResult(result);
        QCOMPARE(outcome.complete, complete);
        QCOMPARE(outcome.message, message);
        // A complete outcome must carry no missing fields, even in the row where the answer listed
        // "phone" beside a true flag.
        QCOMPARE(outcome.missingFields.isEmpty(), complete);
    }

    void resultWithAnUnreadableList()
    {
        // A list with an element that is not text raises an error, unlike an answer that is no map
        // at all.
        QVERIFY_THROWS_EXCEPTION(BackendError,
                                 readProfileSaveResult(QVariantMap{{u"missingFields"_s, QVariantList{u"a"_s, 3}}}));
    }

    // Each check refuses before anything exists: no account, no file, no profile.
    void refusals_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");

        QTest::newRow("blank name") << "name" << "Campo obbligatorio";
        QTest::newRow("e-mail without @") << "email" << "Inserisci un indirizzo email valido";
        QTest::newRow("short password") << "password" << "La password deve avere almeno 6 caratteri.";
        QTest::newRow("passwords differ") << "confirm" << "Le password non coincidono.";
        QTest::newRow("wrong group") << "group"
                                     << "Seleziona il gruppo assegnato dall'invito: Squadra sud.";
        QTest::newRow("no renewal date") << "renewal"
                                         << "Seleziona la data di rinnovo per l'attestato \"Primo soccorso\".";
        QTest::newRow("no issue date") << "issue"
                                       << "Seleziona la data di conseguimento per l'attestato \"Primo soccorso\".";
        // Zero and a word that is no number share one message, since neither gives a usable number
        // of years.
        QTest::newRow("validity zero") << "validity0"
                                       << "Inserisci la validita in anni per l'attestato \"Primo soccorso\".";
        QTest::newRow("validity word") << "validityWord"
                                       << "Inserisci la validita in anni per l'attestato \"Primo soccorso\".";
    }
    void refusals()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);

        AppFixture app;
        seedInvite(app);
        // Counted after the invitation is seeded, so the later comparison measures the save alone.
        const int before = filesBefore(app);
        // Starts from a form that saves successfully, as the registration test shows. Each row
        // breaks one field, so the expected message belongs to that fault and no other check may
        // speak first.
        ProfileFormValues values = registrationForm();
        // Two faults depend on how values are read. " 12345 " has seven characters but five after
        // trimming, one short of the six required. The group "nord" exists in the form only as a
        // choice and conflicts with the locked group "sud", whose name the message takes from
        // groupNames.
        if (fault == u"name")
            values.name = u"  "_s;
        else if (fault == u"email")
            values.email = u"anna.alfa.example"_s;
        else if (fault == u"password")
            values.password = values.confirmPassword = u" 12345 "_s;
        else if (fault == u"confirm")
            values.confirmPassword = u"altro-segreto"_s;
        else if (fault == u"group")
            values.selectedGroupId = u"nord"_s;
        else if (fault == u"renewal")
            values.certificates[0].renewalDate.reset();
        else if (fault == u"issue")
            values.certificates[0].issueDate.reset();
        else if (fault == u"validity0")
            values.certificates[0].validityText = u"0"_s;
        else if (fault == u"validityWord")
            values.certificates[0].validityText = u"tre"_s;

        ProfileSaveService service(*app.backend);
        QCOMPARE(refusalOf(service.save(values, photos())), message);
        // A registration that succeeds leaves its new account signed in, so a current user here
        // would mean that the account was created before the check.
        QVERIFY(!app.accounts().currentUser());
        // No account was made: signing in is refused as any unknown account is.
        QVERIFY(expectError(app.accounts().signInWithEmailAndPassword(u"anna@alfa.example"_s, u"segreto-1"_s),
                            ErrorCode::Unauthenticated));
        QCOMPARE(filesBefore(app), before);
        // seedInvite writes only an invitation, so any document in this collection would have come
        // from the refused save.
        QuerySpec users;
        users.collectionPath = u"users"_s;
        QCOMPARE(app.core().documents().queryUnchecked(users).size(), 0);
    }

    void registrationThroughAnInvitation()
    {
        AppFixture app;
        seedInvite(app);
        const int before = filesBefore(app);
        ProfileSaveService service(*app.backend);
        QStringList uploaded;
        ProfileSaveProgress progress;
        // The callback captures the list by reference, so the list must live until the awaited
        // save has finished.
        progress.photoStored = [&](const QString &url) { uploaded << url; };
        const ProfileSaveOutcome outcome = await(service.save(registrationForm(), photos(), progress));
        QVERIFY(outcome.complete);
        QCOMPARE(outcome.message, u"Profilo salvato con successo!"_s);

        // Nobody signs in explicitly in this test. The current user is the account that the save
        // created from the form's e-mail and password.
        const QString uid = app.accounts().currentUser()->uid;
        const QVariantMap user = *app.readAsServer(u"users/"_s % uid);
        QCOMPARE(user.value(u"companyId"_s).toString(), kCompany);
        // The form leaves selectedGroupId unset and holds the locked group as " sud ", yet the
        // profile must end up with the clean id.
        QCOMPARE(user.value(u"groups"_s).toStringList(), QStringList{u"sud"_s});
        QCOMPARE(user.value(u"phone"_s).toString(), u"+39 3331234567"_s);
        QCOMPARE(user.value(u"certificates"_s).toStringList(), QStringList{u"ps"_s});
        QCOMPARE(app.accounts().currentUser()->displayName, u"Anna Rossi"_s);
        // The pictures keep what they are: a PNG stays a PNG.
        QCOMPARE(uploaded.size(), 1);
        Files &files = app.backend->files();
        // The upload was named "ritratto.PNG" and must be stored with the suffix in lower case.
        // The certificate picture was named "attestato", with no suffix at all, so its ".webp" has
        // to come from elsewhere than the file name.
        QVERIFY(files.refFromUrl(user.value(u"photoUrl"_s).toString()).name.endsWith(u".png"_s));
        QVERIFY(files.refFromUrl(user.value(u"certificatePhotos"_s).toMap().value(u"ps"_s).toString())
                    .name.endsWith(u".webp"_s));
        QCOMPARE(filesBefore(app), before + 2);
    }

    void adminSaveKeepsOtherGroups()
    {
        AppFixture app;
        // The signed-in account differs from the edited one, so the test can tell whose data the
        // save touches.
        app.createMember(kCompany, u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
        const QString worker = app.createMember(kCompany, u"luca@alfa.example"_s,
                                                {{u"groups"_s, QVariantList{u"est"_s, u"ovest"_s}}});
        // The server takes only groups of the company.
        for (const QString &group : {u"nord"_s, u"est"_s, u"ovest"_s})
            app.setAsServer(u"groups/"_s % group, {{u"companyId"_s, kCompany}, {u"name"_s, group}});
        app.signIn(u"capo@alfa.example"_s);
        ProfileFormValues values = filledForm();
        // The form's employee repeats the groups stored for the worker because requestGroups
        // builds the new list from this copy. Replacing the shown "est" with "nord" in est, ovest
        // gives nord, ovest.
        values.employee = employeeWith(u"dipendente"_s, {u"est"_s, u"ovest"_s});
        values.employee->userId = worker;
        values.shownGroupId = u"est"_s;
        values.selectedGroupId = u"nord"_s;
        ProfileSaveService service(*app.backend);
        // No photos are passed, and without needsAccount the form is saved under the
        // administrator's session.
        QVERIFY(await(service.save(values, {})).complete);
        const QVariantMap user = *app.readAsServer(u"users/"_s % worker);
        QCOMPARE(user.value(u"groups"_s).toStringList(), (QStringList{u"nord"_s, u"ovest"_s}));
        QCOMPARE(user.value(u"name"_s).toString(), u"Anna"_s);
        // The administrator's own account is left as it was.
        QCOMPARE(app.accounts().currentUser()->displayName, QString());
    }

private:
    // Extends filledForm into a registration by invitation. The password is padded and its
    // confirmation is not, so the two match only after trimming. The token must equal the one in
    // seedInvite, and the locked group must be the group that the invitation names.
    static ProfileFormValues registrationForm()
    {
        ProfileFormValues values = filledForm();
        values.inviteMode = true;
        values.inviteToken = u"invito-1"_s;
        values.lockedGroupId = u" sud "_s;
        values.groupNames = {{u"sud"_s, u"Squadra sud"_s}};
        values.needsAccount = true;
        values.password = u" segreto-1 "_s;
        values.confirmPassword = u"segreto-1"_s;
        return values;
    }
    // The names are chosen to disagree with the wanted suffixes: one is in capitals and the other
    // has none. The contents begin with the signatures of PNG and WebP, matching the declared
    // types, and the certificate picture is keyed by the id used in the form.
    static ProfilePhotos photos()
    {
        ProfilePhotos photos;
        photos.profile = PickedImage{QByteArray("\x89PNG\r\n\x1a\n", 8), u"ritratto.PNG"_s, u"image/png"_s};
        photos.certificates = {{u"ps"_s, PickedImage{QByteArray("RIFF0000WEBP", 12), u"attestato"_s, u"image/webp"_s}}};
        return photos;
    }
    // The document id is derived from the token by the server's own function, so a save finds the
    // invitation by presenting "invito-1". It expires one hour ahead: 3600 × 1000 × 1000
    // microseconds. The LL suffix matters, because 3,600,000,000 does not fit a 32-bit int.
    static void seedInvite(AppFixture &app)
    {
        app.setAsServer(u"invites/"_s % invitations::inviteDocumentId(u"invito-1"_s),
                        {{u"companyId"_s, kCompany},
                         {u"companyName"_s, u"Alfa Impianti"_s},
                         {u"groupIds"_s, QVariantList{u"sud"_s}},
                         {u"expiresAt"_s, QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() + 3600LL * 1000 * 1000))}});
    }
    // Returns the number of files stored at the moment of the call. Despite its name it is also
    // called after a save, to compare with the earlier count.
    static int filesBefore(AppFixture &app) { return app.storedFileCount(); }
};

// The guiless variant creates a QCoreApplication, which provides the event loop for waitFor
// without needing a display.
QTEST_GUILESS_MAIN(TestProfileSave)
#include "tst_profile_save.moc"
