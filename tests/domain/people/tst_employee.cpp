/*
 * Checks how an employee record is built from a stored users document. Each case writes the
 * document with server rights, reads it back as a signed-in member of the same company and passes
 * the snapshot to Employee::fromSnapshot, so access rules and value conversion both take part. The
 * fields fall into two groups: lenient ones drop or replace what they cannot read, strict ones
 * make the whole read fail with an error naming the field. The lenient cases share one table, for
 * which the helpers at the top turn differently typed fields into comparable QVariants. Building
 * the full name is tested without any document.
 */
#include "domain/people/employee.h"
#include "support/app_fixture.h"

#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Shared by init, which creates this member and signs it in; the reads in storeAndRead run under
// this account.
const QString kReaderEmail = u"lettore@example.com"_s;

// Builds a stored timestamp from milliseconds: ts(5000) holds 5'000'000 microseconds, which reads
// back as 5000 ms.
QVariant ts(qint64 millis)
{
    return QVariant::fromValue(Timestamp::fromMicros(millis * 1000));
}

// A missing date becomes an invalid QVariant, the same value the table uses for "no date
// expected". Dates are compared as milliseconds since the epoch, so the time zone a QDateTime
// carries plays no part.
QVariant millisOf(const std::optional<QDateTime> &dateTime)
{
    return dateTime ? QVariant(dateTime->toMSecsSinceEpoch()) : QVariant();
}

QVariantMap millisOf(const QMap<QString, QDateTime> &dates)
{
    QVariantMap result;
    for (auto it = dates.cbegin(); it != dates.cend(); ++it)
        result.insert(it.key(), it.value().toMSecsSinceEpoch());
    return result;
}

// The lenient fields, in a form one table can compare.
QVariant readBack(const Employee &employee, const QString &field)
{
    if (field == u"certificates")
        return employee.certificates;
    if (field == u"groups")
        return employee.groups;
    if (field == u"certificateRenewals")
        return millisOf(employee.certificateRenewals);
    if (field == u"certificateIssueDates")
        return millisOf(employee.certificateIssueDates);
    if (field == u"certificatePhotos") {
        // Copied entry by entry into a QVariantMap because the expected values are QVariantMaps,
        // and two QVariants compare as equal maps only when they hold the same map type.
        QVariantMap photos;
        for (auto it = employee.certificatePhotos.cbegin(); it != employee.certificatePhotos.cend(); ++it)
            photos.insert(it.key(), it.value());
        return photos;
    }
    if (field == u"certificateValidityYears") {
        QVariantMap years;
        for (auto it = employee.certificateValidityYears.cbegin();
             it != employee.certificateValidityYears.cend(); ++it)
            years.insert(it.key(), it.value());
        return years;
    }
    if (field == u"createdAt")
        return millisOf(employee.createdAt);
    if (field == u"servicesCompleted")
        return employee.servicesCompleted;
    return QVariant();
}

} // namespace

// Qt Test calls init before and cleanup after every test function and every table row, so each row
// starts with a fresh backend and no document left by the row before.
class TestEmployee : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup() { m_app.reset(); }

    void emptyDocumentGivesEmptyRecord_data();
    void emptyDocumentGivesEmptyRecord();
    void everyFieldIsRead();
    void lenientFieldsDropWhatTheyCannotRead_data();
    void lenientFieldsDropWhatTheyCannotRead();
    void strictFieldsRejectOtherTypes_data();
    void strictFieldsRejectOtherTypes();
    void fullName_data();
    void fullName();

private:
    // Stores users/e1 of the reader's company with `fields` and reads it back as the program does.
    DocumentSnapshot storeAndRead(const QVariantMap &fields);

    std::unique_ptr<AppFixture> m_app;
};

void TestEmployee::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->createMember(u"c1"_s, kReaderEmail);
    m_app->signIn(kReaderEmail);
}

// Needs the member signed in by init. The company is put in first and matches the reader's, which
// lets the member read the document; a companyId in `fields` would replace it.
DocumentSnapshot TestEmployee::storeAndRead(const QVariantMap &fields)
{
    QVariantMap data{{u"companyId"_s, u"c1"_s}};
    data.insert(fields);
    m_app->setAsServer(u"users/e1"_s, data);
    return await(m_app->documents().doc(u"users/e1"_s).get());
}

void TestEmployee::emptyDocumentGivesEmptyRecord_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QVariantMap>("fields");

    // A null that is really stored, as opposed to an invalid QVariant, which in the lenient table
    // means the field is left out.
    const QVariant null = QVariant::fromValue(nullptr);
    QTest::newRow("missing document") << false << QVariantMap();
    QVariantMap nulls;
    // Fields not listed here, such as groups or the certificate maps, are simply absent from the
    // stored document, so this row covers both null and missing values.
    for (const char *field : {"name", "surname", "email", "photoUrl", "phone", "licenseType",
                              "hasDriverLicense", "hasCar", "profileCompleted",
                              "missingProfileFields", "certificates", "createdAt",
                              "servicesCompleted"})
        nulls.insert(QString::fromLatin1(field), null);
    QTest::newRow("fields holding null") << true << nulls;
}

void TestEmployee::emptyDocumentGivesEmptyRecord()
{
    QFETCH(bool, exists);
    QFETCH(QVariantMap, fields);
    // A member reads any users document of the company, but only their own missing one.
    const QString ownId = m_app->accounts().currentUser()->uid;
    // The member's own document is deleted with server rights while the session stays signed in.
    // The uid was fetched beforehand, as it forms the path to read.
    if (!exists)
        m_app->removeAsServer(u"users/"_s % ownId);
    const DocumentSnapshot snapshot =
        exists ? storeAndRead(fields) : await(m_app->documents().doc(u"users/"_s % ownId).get());
    QCOMPARE(snapshot.exists(), exists);

    const Employee employee = Employee::fromSnapshot(snapshot);
    // The id comes from the document path and not from its contents, so it is set even when the
    // document does not exist.
    QCOMPARE(employee.userId, exists ? u"e1"_s : ownId);
    QCOMPARE(employee.name, QString());
    QCOMPARE(employee.surname, QString());
    QCOMPARE(employee.email, QString());
    QCOMPARE(employee.photoUrl, std::nullopt);
    QCOMPARE(employee.phone, std::nullopt);
    QCOMPARE(employee.licenseType, std::nullopt);
    QCOMPARE(employee.hasDriverLicense, std::nullopt);
    QCOMPARE(employee.hasCar, std::nullopt);
    QVERIFY(employee.certificates.isEmpty());
    QVERIFY(employee.groups.isEmpty());
    QVERIFY(employee.certificateRenewals.isEmpty());
    QVERIFY(employee.certificateValidityYears.isEmpty());
    QVERIFY(employee.certificatePhotos.isEmpty());
    QCOMPARE(employee.profileCompleted, false);
    QVERIFY(employee.missingProfileFields.isEmpty());
    QCOMPARE(employee.createdAt, std::nullopt);
    QCOMPARE(employee.servicesCompleted, 0);
}

void TestEmployee::everyFieldIsRead()
{
    // Every value differs from what an empty record would hold, apart from the empty province,
    // which tests a point of its own. Renewals use a timestamp and issue dates a text, so both
    // date forms pass through the stored maps.
    const QVariantMap fields{
        {u"name"_s, u"Mario"_s}, {u"surname"_s, u"Rossi"_s}, {u"email"_s, u"mario@example.com"_s},
        {u"photoUrl"_s, u"https://foto.example.com/m.jpg"_s}, {u"roleId"_s, u"r1"_s},
        {u"phone"_s, u"+39 3331234567"_s}, {u"street"_s, u"Via Roma"_s},
        {u"streetNumber"_s, u"12/B"_s}, {u"zipCode"_s, u"20100"_s}, {u"city"_s, u"Milano"_s},
        {u"province"_s, u""_s}, {u"birthDate"_s, u"01/02/1990"_s}, {u"licenseType"_s, u"B"_s},
        {u"hasDriverLicense"_s, true}, {u"hasCar"_s, false},
        {u"certificates"_s, QVariantList{u"haccp"_s, u"antincendio"_s}},
        {u"groups"_s, QVariantList{u"g1"_s}},
        {u"certificateRenewals"_s, QVariantMap{{u"haccp"_s, ts(5000)}}},
        {u"certificateIssueDates"_s, QVariantMap{{u"haccp"_s, u"2020-01-01T00:00:00Z"_s}}},
        {u"certificateValidityYears"_s, QVariantMap{{u"haccp"_s, 2}}},
        {u"certificatePhotos"_s, QVariantMap{{u"haccp"_s, u"https://foto.example.com/h.jpg"_s}}},
        {u"profileCompleted"_s, true},
        {u"missingProfileFields"_s, QVariantList{u"birthDate"_s}},
        {u"createdAt"_s, ts(1'700'000'000'000)}, {u"servicesCompleted"_s, 42},
    };
    const Employee employee = Employee::fromSnapshot(storeAndRead(fields));

    QCOMPARE(employee.userId, u"e1"_s);
    QCOMPARE(employee.name, u"Mario"_s);
    QCOMPARE(employee.surname, u"Rossi"_s);
    QCOMPARE(employee.email, u"mario@example.com"_s);
    QCOMPARE(employee.photoUrl, std::optional(u"https://foto.example.com/m.jpg"_s));
    QCOMPARE(employee.roleId, std::optional(u"r1"_s));
    QCOMPARE(employee.phone, std::optional(u"+39 3331234567"_s));
    QCOMPARE(employee.street, std::optional(u"Via Roma"_s));
    QCOMPARE(employee.streetNumber, std::optional(u"12/B"_s));
    QCOMPARE(employee.zipCode, std::optional(u"20100"_s));
    QCOMPARE(employee.city, std::optional(u"Milano"_s));
    QCOMPARE(employee.province, std::optional(QString(u""_s))); // empty text stays text
    QCOMPARE(employee.birthDate, std::optional(u"01/02/1990"_s));
    QCOMPARE(employee.licenseType, std::optional(u"B"_s));
    QCOMPARE(employee.hasDriverLicense, std::optional(true));
    // A stored false must stay distinct from no value, which is what a null gives in the empty
    // record test.
    QCOMPARE(employee.hasCar, std::optional(false));
    // The list keeps its stored order; it is not sorted alphabetically.
    QCOMPARE(employee.certificates, QStringList({u"haccp"_s, u"antincendio"_s}));
    QCOMPARE(employee.groups, QStringList{u"g1"_s});
    QCOMPARE(millisOf(employee.certificateRenewals), QVariantMap({{u"haccp"_s, qint64(5000)}}));
    // QDateTime equality compares the moment, so the check holds whatever zone the reader returns
    // it in.
    QCOMPARE(employee.certificateIssueDates.value(u"haccp"_s),
             QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(employee.certificateValidityYears.value(u"haccp"_s), 2);
    QCOMPARE(employee.certificatePhotos.value(u"haccp"_s), u"https://foto.example.com/h.jpg"_s);
    QCOMPARE(employee.profileCompleted, true);
    QCOMPARE(employee.missingProfileFields, QStringList{u"birthDate"_s});
    QCOMPARE(millisOf(employee.createdAt), QVariant(qint64(1'700'000'000'000)));
    QCOMPARE(employee.servicesCompleted, 42);
}

void TestEmployee::lenientFieldsDropWhatTheyCannotRead_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("stored"); // invalid: field missing
    QTest::addColumn<QVariant>("expected");

    // The same clock time taken once as UTC and once as local time. The two differ by the
    // machine's offset and coincide where it runs on UTC.
    const qint64 utcMorning = QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 localMorning = QDateTime(QDate(2024, 3, 5), QTime(10, 0)).toMSecsSinceEpoch();
    // A timestamp in map form: 1 s and 600'000'000 ns make 1000 + 600 = 1600 ms.
    const QVariantMap secondsMap{{u"seconds"_s, 1}, {u"nanoseconds"_s, 600'000'000}};

    QTest::newRow("certificates: text entries only")
        << u"certificates"_s << QVariant(QVariantList{u"a"_s, 3, u"b"_s})
        << QVariant(QStringList{u"a"_s, u"b"_s});
    QTest::newRow("certificates: not a list") << u"certificates"_s << QVariant(u"a"_s)
                                              << QVariant(QStringList());
    QTest::newRow("groups: text entries only") << u"groups"_s << QVariant(QVariantList{true, u"g1"_s})
                                               << QVariant(QStringList{u"g1"_s});
    // Numbers lose their fraction, so 2.9 gives 2. Texts may have blanks around them but must be
    // whole numbers: " 5 " gives 5 and "-3" gives -3, while "cinque", "4.5" and the flag are
    // dropped with their keys.
    QTest::newRow("validity years: numbers cut, texts of whole numbers")
        << u"certificateValidityYears"_s
        << QVariant(QVariantMap{{u"x"_s, 2.9}, {u"y"_s, u" 5 "_s}, {u"z"_s, u"cinque"_s},
                                {u"w"_s, u"-3"_s}, {u"v"_s, u"4.5"_s}, {u"u"_s, true}})
        << QVariant(QVariantMap{{u"x"_s, 2}, {u"y"_s, 5}, {u"w"_s, -3}});
    // Blankness decides only whether an entry is kept; the address that stays keeps its leading
    // space and is not trimmed.
    QTest::newRow("photos: blank addresses dropped")
        << u"certificatePhotos"_s
        << QVariant(QVariantMap{{u"x"_s, u"  "_s}, {u"y"_s, u" https://foto.example.com/y.jpg"_s},
                                {u"z"_s, 7}})
        << QVariant(QVariantMap{{u"y"_s, u" https://foto.example.com/y.jpg"_s}});
    // One bad entry costs only its own key. Dropped are the text that is no date, the bare number
    // 12 and the map that has seconds but no nanoseconds.
    QTest::newRow("renewals: every date form, others dropped")
        << u"certificateRenewals"_s
        << QVariant(QVariantMap{{u"a"_s, ts(5000)}, {u"b"_s, u"2024-03-05T10:00:00Z"_s},
                                {u"c"_s, u"non è una data"_s}, {u"d"_s, secondsMap},
                                {u"e"_s, 12}, {u"f"_s, QVariantMap{{u"seconds"_s, 1}}}})
        << QVariant(QVariantMap{{u"a"_s, qint64(5000)}, {u"b"_s, utcMorning}, {u"d"_s, qint64(1600)}});
    QTest::newRow("issue dates: not a map") << u"certificateIssueDates"_s
                                            << QVariant(QVariantList{ts(1)}) << QVariant(QVariantMap());
    QTest::newRow("created: seconds and nanoseconds")
        << u"createdAt"_s << QVariant(secondsMap) << QVariant(qint64(1600));
    // 1'499'999 ns is just under 1.5 ms and counts as 1, so the result is 2000 + 1 = 2001. The
    // seconds are stored as a double and still accepted.
    QTest::newRow("created: nanoseconds rounded to the millisecond")
        << u"createdAt"_s
        << QVariant(QVariantMap{{u"seconds"_s, 2.0}, {u"nanoseconds"_s, 1'499'999}})
        << QVariant(qint64(2001));
    QTest::newRow("created: text with zone") << u"createdAt"_s
                                             << QVariant(u"2024-03-05T10:00:00.000Z"_s)
                                             << QVariant(utcMorning);
    // Without a trailing Z the text is taken in the machine's zone, so the expected value is built
    // from local time as well.
    QTest::newRow("created: text without zone is local")
        << u"createdAt"_s << QVariant(u"2024-03-05T10:00:00"_s) << QVariant(localMorning);
    // A bare date means midnight local time, not midnight UTC.
    QTest::newRow("created: date only") << u"createdAt"_s << QVariant(u"2024-03-05"_s)
                                        << QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0))
                                                        .toMSecsSinceEpoch());
    QTest::newRow("created: text that is no date") << u"createdAt"_s
                                                   << QVariant(u"ieri"_s) << QVariant();
    // A plain number is not read as milliseconds or seconds; the field ends up without a date.
    QTest::newRow("created: a number") << u"createdAt"_s << QVariant(1000) << QVariant();
    QTest::newRow("services: text of a whole number") << u"servicesCompleted"_s
                                                      << QVariant(u"12"_s) << QVariant(12);
    // The whole text has to be a number: "12a" gives 0 and not the leading 12.
    QTest::newRow("services: letter after the digits") << u"servicesCompleted"_s
                                                       << QVariant(u"12a"_s) << QVariant(0);
    QTest::newRow("services: fraction cut") << u"servicesCompleted"_s << QVariant(3.7) << QVariant(3);
    // Cutting drops the fraction, so -3.7 gives -3; rounding down would give -4.
    QTest::newRow("services: negative fraction cut toward zero")
        << u"servicesCompleted"_s << QVariant(-3.7) << QVariant(-3);
    QTest::newRow("services: missing") << u"servicesCompleted"_s << QVariant() << QVariant(0);
}

void TestEmployee::lenientFieldsDropWhatTheyCannotRead()
{
    QFETCH(QString, field);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    QVariantMap fields;
    // An invalid value is never stored, so that the "missing" row really tests a document without
    // the field.
    if (stored.isValid())
        fields.insert(field, stored);

    const Employee employee = Employee::fromSnapshot(storeAndRead(fields));
    QCOMPARE(readBack(employee, field), expected);
}

void TestEmployee::strictFieldsRejectOtherTypes_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("phone as a number") << u"phone"_s << QVariant(3331234567LL);
    QTest::newRow("name as a flag") << u"name"_s << QVariant(true);
    QTest::newRow("licence type as a list") << u"licenseType"_s << QVariant(QVariantList{u"B"_s});
    QTest::newRow("car as text") << u"hasCar"_s << QVariant(u"sì"_s);
    QTest::newRow("profile completed as text") << u"profileCompleted"_s << QVariant(u"true"_s);
    // One number spoils the whole list here, whereas certificates and groups just skip such
    // entries. The valid "phone" beside it does not save the read.
    QTest::newRow("missing fields with a number")
        << u"missingProfileFields"_s << QVariant(QVariantList{u"phone"_s, 3});
}

void TestEmployee::strictFieldsRejectOtherTypes()
{
    QFETCH(QString, field);
    QFETCH(QVariant, stored);
    const DocumentSnapshot snapshot = storeAndRead({{field, stored}});

    // Caught by hand because the error's code and message are checked too. If nothing is thrown,
    // QFAIL records the failure and returns from the function.
    try {
        Employee::fromSnapshot(snapshot);
        QFAIL("the read should have failed");
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::InvalidArgument);
        // The message must contain the field's name, so that a bad document can be traced to the
        // value at fault; on failure the full message is printed.
        QVERIFY2(error.message().contains(field), qPrintable(error.message()));
    }
}

void TestEmployee::fullName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("fullName");

    QTest::newRow("both") << u"Mario"_s << u"Rossi"_s << u"Mario Rossi"_s;
    QTest::newRow("empty surname") << u"Mario"_s << QString() << u"Mario"_s;
    QTest::newRow("empty name") << QString() << u"Rossi"_s << u"Rossi"_s;
    QTest::newRow("both empty") << QString() << QString() << QString();
    // The parts are joined with one space and only the result is trimmed. The three inner spaces
    // are the one after "Anna", the joining one and the one before "Maria".
    QTest::newRow("blanks at the ends only") << u" Anna "_s << u" Maria Bianchi "_s
                                             << u"Anna   Maria Bianchi"_s;
}

void TestEmployee::fullName()
{
    QFETCH(QString, name);
    QFETCH(QString, surname);
    QFETCH(QString, fullName);
    Employee employee;
    employee.name = name;
    employee.surname = surname;
    QCOMPARE(employee.fullName(), fullName);
}

// The application object is chosen by the Qt modules the test is built with. The .moc include must
// stay after the class, as its code refers to it.
QTEST_MAIN(TestEmployee)
#include "tst_employee.moc"
