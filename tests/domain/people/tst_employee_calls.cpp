// The argument maps of the employee functions, the invitation's contact, name and share text,
// and what the employee's page derives: certificate expiry and tooltips, address and licence.
#include "domain/people/employee_calls.h"
#include "domain/people/employee_details.h"
#include "protocol/backend_error.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

using FieldErrors = QMap<QString, QString>;

namespace {

// Gives a form with both names, both kinds of contact and a group filled in, so that a test
// changes just the fields it is about. The custom message is not set here; a test that needs one
// assigns it to the returned copy.
InviteForm inviteForm(const QString &channel)
{
    InviteForm form;
    form.firstName = u"Anna"_s;
    form.surname = u"Verdi"_s;
    form.channel = channel;
    form.email = u"anna@esempio.it"_s;
    form.callingCode = u"+39"_s;
    form.phone = u"3331234567"_s;
    form.groupId = u"nord"_s;
    return form;
}

// QDateTime built from a date and a time alone is in local time, so date() gives back the day
// passed in, whatever zone the machine runs in.
QDateTime localDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(10, 30));
}

} // namespace

// Qt Test calls each private slot as a test and runs it once per row of the slot with the same
// name and the suffix _data. Renaming one of a pair without the other leaves the test without its
// rows, and QFETCH then fails.
class TestEmployeeCalls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roleAndDeletionArguments()
    {
        // The whole map is compared, so an additional key or a swap of the two ids fails as well.
        QCOMPARE(assignRoleArguments(u"u1"_s, u"r9"_s), (QVariantMap{{u"userId"_s, u"u1"_s}, {u"roleId"_s, u"r9"_s}}));
        QCOMPARE(deleteEmployeeArguments(u"u1"_s), (QVariantMap{{u"userId"_s, u"u1"_s}}));
    }

    // Nothing is trimmed: what was typed is sent.
    void addArguments()
    {
        // Blanks stand after the first name, before the surname and on both sides of the password,
        // so trimming any of these three changes the map and fails the comparison.
        const NewEmployee typed{u"Anna "_s, u" Verdi"_s, u"anna@esempio.it"_s, u"  ab  "_s, u"dipendente"_s};
        QCOMPARE(addEmployeeArguments(u"acme"_s, typed),
                 (QVariantMap{{u"companyId"_s, u"acme"_s}, {u"name"_s, u"Anna "_s}, {u"surname"_s, u" Verdi"_s},
                              {u"email"_s, u"anna@esempio.it"_s}, {u"password"_s, u"  ab  "_s},
                              {u"role"_s, u"dipendente"_s}}));
        // A missing role is sent as an empty string under its key. If the key were left out,
        // value() would return an invalid QVariant, which does not equal one holding an empty
        // QString.
        QCOMPARE(addEmployeeArguments(u"acme"_s, {u"a"_s, u"b"_s, u"c"_s, u"dddddd"_s, std::nullopt})
                     .value(u"role"_s),
                 QVariant(QString()));
    }

    void addChecks_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        QTest::addColumn<FieldErrors>("errors");
        QTest::newRow("valid") << u"segreto"_s << u"Anna"_s << FieldErrors{};
        // The checks count what was typed: six blanks are six characters, and a name of one blank
        // is not empty. This agrees with the arguments, which are sent untrimmed too.
        QTest::newRow("six blanks pass") << u"      "_s << u" "_s << FieldErrors{};
        // Five is the longest length still refused, one below the minimum of six in the message.
        QTest::newRow("five characters")
            << u"abcde"_s << u"Anna"_s
            << FieldErrors{{u"password"_s, u"La password deve essere di almeno 6 caratteri"_s}};
        // An empty password is also shorter than six characters, yet it gets the request to enter
        // one, so emptiness has to be decided before length.
        QTest::newRow("all empty") << QString() << QString()
                                   << FieldErrors{{u"name"_s, u"Inserisci il nome"_s},
                                                             {u"password"_s, u"Inserisci la password"_s}};
    }
    void addChecks()
    {
        QFETCH(QString, password);
        QFETCH(QString, name);
        QFETCH(FieldErrors, errors);
        // Surname and e-mail are filled in here, so a row lists errors for the name and the
        // password alone. Comparing the complete map also catches an error reported for a field
        // that is in order.
        QCOMPARE(newEmployeeErrors({name, u"Verdi"_s, u"a@b.it"_s, password, std::nullopt}), errors);
        // The rows cannot reach the surname and e-mail messages because those fields are filled
        // above, so a form with nothing in it covers them.
        const FieldErrors blank = newEmployeeErrors({});
        QCOMPARE(blank.value(u"surname"_s), u"Inserisci il cognome"_s);
        QCOMPARE(blank.value(u"email"_s), u"Inserisci l'email"_s);
    }

    void preselection_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QString>("chosen");
        // The wanted role stands last of three, which shows that it is found by its value and that
        // its position does not matter.
        QTest::newRow("built-in list: dipendente, not admin")
            << QStringList{u"admin"_s, u"manager"_s, u"dipendente"_s} << u"dipendente"_s;
        QTest::newRow("without dipendente: the first") << QStringList{u"capo"_s, u"squadra"_s} << u"capo"_s;
        QTest::newRow("no roles") << QStringList{} << QString();
    }
    void preselection()
    {
        QFETCH(QStringList, roles);
        QFETCH(QString, chosen);
        // No preselection becomes an empty string here, which is what the row without roles
        // expects. The comparison therefore does not tell nullopt from an empty role.
        QCOMPARE(preselectedRole(roles).value_or(QString()), chosen);
    }

    void inviteContact_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("contact");
        // The number is trimmed first and then joined to the chosen code with one blank: "+41" and
        // "  791234567 " give "+41 791234567".
        QTest::newRow("whatsapp, blanks around the number") << u"whatsapp"_s << u"+41"_s << u"  791234567 "_s
                                                            << u"+41 791234567"_s;
        // The blank before the plus matters: the number has to be trimmed before its first
        // character is looked at, otherwise the chosen +39 would be put in front of a number that
        // already has a code.
        QTest::newRow("sms, a number that brings its own code") << u"sms"_s << u"+39"_s << u" +393331234567"_s
                                                                << u"+393331234567"_s;
        // Blanks inside a number are kept; trimming touches the two ends.
        QTest::newRow("sms, own code with a blank") << u"sms"_s << u"+39"_s << u"+41 79 123"_s << u"+41 79 123"_s;
        // The phone column holds a word that is no number, so the row fails if the e-mail channel
        // takes its contact from the phone field.
        QTest::newRow("email, trimmed") << u"email"_s << u"+39"_s << u"ignored"_s << u"anna@esempio.it"_s;
    }
    void inviteContact()
    {
        QFETCH(QString, channel);
        QFETCH(QString, code);
        QFETCH(QString, typed);
        QFETCH(QString, contact);
        InviteForm form = inviteForm(channel);
        // The address is padded in every row, but it matters for the e-mail row, whose expected
        // contact has no blanks around it.
        form.email = u"  anna@esempio.it "_s;
        form.callingCode = code;
        form.phone = typed;
        // The namespace is needed: inside the class the plain name means this slot, which hides
        // the free function under test.
        QCOMPARE(tarvio::inviteContact(form), contact);
        // The argument map must carry the same contact as the function on its own, so the two
        // cannot drift apart.
        QCOMPARE(createInviteArguments(u"acme"_s, form).value(u"contact"_s).toString(), contact);
    }

    void inviteArguments_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariant>("recipient");
        QTest::addColumn<QVariant>("custom");
        // A variant holding nullptr is null but still valid, which lets a row say that a value is
        // sent as null.
        const QVariant null = QVariant::fromValue(nullptr);
        QTest::newRow("both names, trimmed") << u" Anna "_s << u" Verdi "_s << u" Benvenuta! "_s
                                             << QVariant(u"Anna Verdi"_s) << QVariant(u"Benvenuta!"_s);
        // With the surname missing, the result is the first name with no blank left over from
        // joining the two.
        QTest::newRow("first name alone") << u"Anna"_s << QString() << QString() << QVariant(u"Anna"_s) << null;
        QTest::newRow("no names, blank message") << u"  "_s << QString() << u"   "_s << null << null;
    }
    void inviteArguments()
    {
        QFETCH(QString, first);
        QFETCH(QString, surname);
        QFETCH(QString, message);
        QFETCH(QVariant, recipient);
        QFETCH(QVariant, custom);
        InviteForm form = inviteForm(u"email"_s);
        form.firstName = first;
        form.surname = surname;
        form.customMessage = message;
        const QVariantMap arguments = createInviteArguments(u"acme"_s, form);
        // keys() of a QVariantMap comes back sorted, hence the alphabetical list. It holds in all
        // rows, so a missing name or message keeps its key with a null value and is not dropped
        // from the map.
        QCOMPARE(arguments.keys(), (QStringList{u"channel"_s, u"companyId"_s, u"contact"_s, u"customMessage"_s,
                                                u"groupId"_s, u"recipientName"_s}));
        QCOMPARE(arguments.value(u"companyId"_s), QVariant(u"acme"_s));
        QCOMPARE(arguments.value(u"channel"_s), QVariant(u"email"_s));
        QCOMPARE(arguments.value(u"groupId"_s), QVariant(u"nord"_s));
        // Nullness is compared separately, and the values below are compared where the row expects
        // one. The test thus does not depend on the exact type of the null that is sent.
        QCOMPARE(arguments.value(u"recipientName"_s).isNull(), recipient.isNull());
        QCOMPARE(arguments.value(u"customMessage"_s).isNull(), custom.isNull());
        if (!recipient.isNull())
            QCOMPARE(arguments.value(u"recipientName"_s), recipient);
        if (!custom.isNull())
            QCOMPARE(arguments.value(u"customMessage"_s), custom);
    }

    void shareMessage_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("text");
        const QString heading = u"Ecco il tuo link di invito Tarvio:\n"_s;
        // The message is trimmed and set off from the link by one empty line, which is why two
        // line breaks follow the address.
        QTest::newRow("link and message") << u"https://x/invite"_s << u" Ciao "_s
                                          << heading + u"https://x/invite\n\nCiao"_s;
        // A blank message adds nothing, but the line break after the link stays. Code that trims
        // the finished text would fail here.
        QTest::newRow("link, blank message") << u"https://x/invite"_s << u"   "_s << heading + u"https://x/invite\n"_s;
        // The heading belongs to the link: without one, the message goes out by itself.
        QTest::newRow("message alone") << QString() << u"Ciao"_s << u"Ciao"_s;
        QTest::newRow("nothing") << QString() << QString() << QString();
    }
    void shareMessage()
    {
        QFETCH(QString, link);
        QFETCH(QString, custom);
        QFETCH(QString, text);
        // An empty link column stands for no link and becomes nullopt here, so no row passes a
        // link that is present but empty.
        QCOMPARE(composeShareMessage(link.isEmpty() ? std::nullopt : std::optional(link), custom), text);
    }

    void inviteResult()
    {
        const InviteResult full = readInviteResult({{u"inviteLink"_s, u"https://x/i"_s}, {u"message"_s, u"  Testo \n"_s}});
        QCOMPARE(full.inviteLink.value_or(QString()), u"https://x/i"_s);
        QCOMPARE(full.message.value_or(QString()), u"Testo"_s);
        // The reply above has no "sent" key, so a missing value counts as sent; the next line
        // shows that an explicit false is respected.
        QVERIFY(full.sent);
        QVERIFY(!readInviteResult({{u"sent"_s, false}}).sent);
        // A null link and a number in place of the message both read as absent. The 3 is not
        // turned into the text "3", and neither value makes the reading fail.
        const InviteResult bare = readInviteResult({{u"inviteLink"_s, QVariant::fromValue(nullptr)}, {u"message"_s, 3}});
        QVERIFY(!bare.inviteLink);
        QVERIFY(!bare.message);
        QCOMPARE(inviteFailureText(BackendError(ErrorCode::ResourceExhausted, u"Troppi inviti"_s)),
                 u"Code: resource-exhausted, Message: Troppi inviti"_s);
        // With no message from the backend, a fixed Italian sentence takes its place, while the
        // code is still shown.
        QCOMPARE(inviteFailureText(BackendError(ErrorCode::Internal, QString())),
                 u"Code: internal, Message: Impossibile inviare l'invito."_s);
    }

    void callingCodes()
    {
        const QStringList &codes = inviteCallingCodes();
        QCOMPARE(codes.size(), 206);
        QCOMPARE(codes.first(), u"+1"_s);
        QCOMPARE(codes.last(), u"+998"_s);
        QVERIFY(codes.contains(u"+39"_s));
        // The codes are compared as numbers, without the plus: as text "+355" would come before
        // "+39". The strict comparison also rules out duplicates, and an entry that is no number
        // reads as 0 and fails.
        for (qsizetype i = 1; i < codes.size(); ++i)
            QVERIFY2(codes[i - 1].mid(1).toInt() < codes[i].mid(1).toInt(), qPrintable(codes[i]));
    }

    void expiry_data()
    {
        QTest::addColumn<QDateTime>("renewal");
        QTest::addColumn<int>("validity");
        QTest::addColumn<QDate>("expiry");
        QTest::newRow("same month and day") << localDay(2023, 5, 17) << 3 << QDate(2026, 5, 17);
        // 2025 has no 29 February. QDate::addYears would stop at 28 February, so this row fails if
        // the expiry is computed with that call alone.
        QTest::newRow("29 February rolls to 1 March") << localDay(2024, 2, 29) << 1 << QDate(2025, 3, 1);
        // 2028 is a leap year, so the day exists and must not be moved to March.
        QTest::newRow("29 February into a leap year") << localDay(2024, 2, 29) << 4 << QDate(2028, 2, 29);
        // A validity of 0 gives no expiry at all, not one on the day of renewal.
        QTest::newRow("validity 0: none") << localDay(2024, 1, 1) << 0 << QDate();
        QTest::newRow("no renewal: none") << QDateTime() << 2 << QDate();
    }
    void expiry()
    {
        QFETCH(QDateTime, renewal);
        QFETCH(int, validity);
        QFETCH(QDate, expiry);
        // An invalid date in the row stands for a certificate without a renewal, and it is passed
        // on as nullopt.
        const std::optional<QDateTime> renewed = renewal.isValid() ? std::optional(renewal) : std::nullopt;
        QCOMPARE(certificateExpiry(renewed, validity).value_or(QDate()), expiry);
    }

    void tooltip_data()
    {
        QTest::addColumn<bool>("renewed");
        QTest::addColumn<int>("validity"); // -1: the type has none
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("renewal and expiry") << true << 1 << u"Ultimo rinnovo: 29/02/2024\nScadenza: 01/03/2025"_s;
        // A validity of 0 and a missing validity differ: 0 leaves the expiry line out, while a
        // missing one yields "Scadenza: non prevista", as the next row shows.
        QTest::newRow("validity 0: renewal only") << true << 0 << u"Ultimo rinnovo: 29/02/2024"_s;
        QTest::newRow("no validity, renewed") << true << -1 << u"Ultimo rinnovo: 29/02/2024\nScadenza: non prevista"_s;
        QTest::newRow("no validity, never renewed") << false << -1 << u"Scadenza: non prevista"_s;
        // The type does expire, but without a renewal there is no date to count from, so neither
        // line can be written and the text is empty.
        QTest::newRow("validity, never renewed: no lines") << false << 2 << QString();
    }
    void tooltip()
    {
        QFETCH(bool, renewed);
        QFETCH(int, validity);
        QFETCH(QString, tooltip);
        Employee employee;
        employee.certificates = {u"ps"_s};
        // The employee's own validity never changes what the catalogue says.
        employee.certificateValidityYears.insert(u"ps"_s, 10);
        // The renewal is the leap day again, so one year of validity must show 01/03/2025. If the
        // employee's own 10 years were used, the year would be 2034.
        if (renewed)
            employee.certificateRenewals.insert(u"ps"_s, localDay(2024, 2, 29));
        // The column's -1 becomes nullopt here; 0 is passed on as a real value.
        CompanyCertificate certificate{u"ps"_s, u"Primo soccorso"_s, u"kitMedical"_s, u"#E53935"_s,
                                       validity < 0 ? std::nullopt : std::optional(validity)};
        QCOMPARE(certificateTooltip(employee, certificate), tooltip);
    }

    // One employee is filled in step by step and each check relies on the assignments before it,
    // so the order of the statements matters.
    void detailTexts()
    {
        Employee employee;
        QCOMPARE(employeeInitials(employee), QString());
        employee.name = u"anna"_s;
        QCOMPARE(employeeInitials(employee), u"A"_s);
        employee.surname = u"verdi"_s;
        QCOMPARE(employeeInitials(employee), u"AV"_s);
        QCOMPARE(employeeAddressLine(employee), QString());
        employee.city = u"Milano"_s;
        // The street is set but empty, and it must leave no comma in front of the city.
        employee.street = QString();
        QCOMPARE(employeeAddressLine(employee), u"Milano"_s);
        employee.street = u"Via Roma"_s;
        employee.zipCode = u"20100"_s;
        // The parts come out as street, postcode, city, although the city was set first.
        QCOMPARE(employeeAddressLine(employee), u"Via Roma, 20100, Milano"_s);
        QCOMPARE(drivingLicenceText(employee), u"Non posseduta"_s);
        // A licence type without the flag does not count: the text stays "Non posseduta" until
        // hasDriverLicense is true.
        employee.licenseType = u"B"_s;
        QCOMPARE(drivingLicenceText(employee), u"Non posseduta"_s);
        employee.hasDriverLicense = true;
        QCOMPARE(drivingLicenceText(employee), u"B"_s);
        // With the flag set and no type known, the text falls back to a plain confirmation.
        employee.licenseType.reset();
        QCOMPARE(drivingLicenceText(employee), u"Presente"_s);
    }
};

// A core application without a GUI is enough for these functions. The .moc file has to be included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestEmployeeCalls)
#include "tst_employee_calls.moc"
