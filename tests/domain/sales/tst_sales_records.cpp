/*
 * Checks how the sales records are read from stored maps and written back. The builders at the top
 * give one valid map per record, and with() makes variants by replacing or removing one field, so
 * each case differs from a readable map only where it says. The readers are judged by whether they
 * throw FieldTypeError and for which field; the other tests cover time formats, defaults, a write
 * followed by a read, copies and new ids. They work on values in memory, with no backend or
 * fixture.
 */
#include "domain/company/record_fields.h"
#include "domain/sales/sales_records.h"
#include "protocol/field_value.h"
#include "protocol/timestamp.h"
#include "protocol/value.h"

#include <QTest>
#include <QTimeZone>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

enum class Kind { Product, Client, Appointment, Entry };

// Whole numbers are qint64 here and in the other maps, the type the readers accept; a double is
// refused. The times are text without a zone.
QVariantMap productMap()
{
    return {{u"id"_s, u"p1"_s},           {u"name"_s, u"Crema"_s},
            {u"description"_s, u"50 ml"_s}, {u"quantity"_s, qint64(12)},
            {u"companyId"_s, u"c1"_s},    {u"createdAt"_s, u"2025-03-07T09:05:00.000"_s},
            {u"updatedAt"_s, u"2025-03-08T10:00:00.000"_s}};
}

// The smallest readable client: the empty e-mail is allowed because the field is there, while
// address, notes and times are left out as optional.
QVariantMap clientMap()
{
    return {{u"id"_s, u"k1"_s},     {u"name"_s, u"Farmacia Centrale"_s}, {u"email"_s, QString()},
            {u"phone"_s, u"+39 02 123"_s}, {u"companyId"_s, u"c1"_s}};
}

// Each delivered line carries a full copy of its product beside the product's id, and the reader
// goes through that copy as strictly as through a product on its own.
QVariantMap appointmentMap()
{
    return {{u"id"_s, u"a1"_s},
            {u"clientId"_s, u"k1"_s},
            {u"date"_s, u"2025-03-07T09:05:00.000"_s},
            {u"notes"_s, QString()},
            {u"deliveredProducts"_s,
             QVariantList{QVariantMap{{u"productId"_s, u"p1"_s}, {u"product"_s, productMap()}, {u"quantity"_s, qint64(2)}}}},
            {u"companyId"_s, u"c1"_s}};
}

// A removal: type 1 with a negative quantity. The creation time is a Timestamp here, unlike the
// text in productMap, so both stored forms are read.
QVariantMap entryMap()
{
    return {{u"id"_s, u"e1"_s},     {u"productId"_s, u"p1"_s}, {u"product"_s, productMap()},
            {u"quantity"_s, qint64(-2)}, {u"type"_s, qint64(1)},  {u"companyId"_s, u"c1"_s},
            {u"createdAt"_s, QVariant::fromValue(Timestamp::fromMicros(1'700'000'000'000'000))}};
}

// Returns a changed copy. An invalid QVariant removes the key, whereas a QVariant holding nullptr
// is valid and is stored as null, so a missing field and a null one can be tested apart.
QVariantMap with(QVariantMap map, const QString &key, const QVariant &value)
{
    if (value.isValid())
        map.insert(key, value);
    else
        map.remove(key);
    return map;
}

// The record is thrown away, as only an exception matters to the caller. The client passed with an
// appointment is empty because it comes from outside the map and takes no part in the checks.
void read(Kind kind, const QVariantMap &data)
{
    switch (kind) {
    case Kind::Product:
        SampleProduct::fromJson(data);
        break;
    case Kind::Client:
        Client::fromJson(data);
        break;
    case Kind::Appointment:
        Appointment::fromJson(data, Client{});
        break;
    case Kind::Entry:
        WarehouseEntry::fromJson(data);
        break;
    }
}

// An invalid QVariant, which with() takes as the order to remove the key.
const QVariant kMissing;

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestSalesRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readers_data();
    void readers();
    void datesReadAsWallClockOrInstant();
    void storedTimesCompareByTheirTime_data();
    void storedTimesCompareByTheirTime();
    void appointmentDefaults();
    void recordsSurviveAWriteAndRead();
    void clientWithoutAddressWritesNulls();
    void entryWithoutTimesAsksForServerTime();
    void copyWithKeepsIdentity();
    void newIdsAreVersionFourLowerCase();
};

// Required fields are refused when missing, null or of another type. Optional ones may be missing
// but are still refused when present with a wrong type, as the address and notes rows show.
void TestSalesRecords::readers_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("refusedField"); // empty: readable

    QTest::newRow("product") << Kind::Product << productMap() << QString();
    QTest::newRow("product, times missing") << Kind::Product
        << with(with(productMap(), u"createdAt"_s, kMissing), u"updatedAt"_s, kMissing) << QString();
    // Refused although 12.0 is a whole number: the reader goes by the stored type and does not
    // convert.
    QTest::newRow("product, quantity as double") << Kind::Product << with(productMap(), u"quantity"_s, 12.0) << u"quantity"_s;
    QTest::newRow("product, quantity as text") << Kind::Product << with(productMap(), u"quantity"_s, u"12"_s) << u"quantity"_s;
    QTest::newRow("product, description missing") << Kind::Product << with(productMap(), u"description"_s, kMissing) << u"description"_s;
    QTest::newRow("product, name null") << Kind::Product << with(productMap(), u"name"_s, QVariant::fromValue(nullptr)) << u"name"_s;
    QTest::newRow("client") << Kind::Client << clientMap() << QString();
    QTest::newRow("client, email missing") << Kind::Client << with(clientMap(), u"email"_s, kMissing) << u"email"_s;
    QTest::newRow("client, companyId missing") << Kind::Client << with(clientMap(), u"companyId"_s, kMissing) << u"companyId"_s;
    QTest::newRow("client, address a number") << Kind::Client << with(clientMap(), u"address"_s, qint64(4)) << u"address"_s;
    QTest::newRow("appointment") << Kind::Appointment << appointmentMap() << QString();
    QTest::newRow("appointment, notes missing") << Kind::Appointment << with(appointmentMap(), u"notes"_s, kMissing) << u"notes"_s;
    QTest::newRow("appointment, clientId missing") << Kind::Appointment << with(appointmentMap(), u"clientId"_s, kMissing) << u"clientId"_s;
    // An unreadable line refuses the whole appointment; it is not skipped.
    QTest::newRow("appointment, line without product") << Kind::Appointment
        << with(appointmentMap(), u"deliveredProducts"_s, QVariantList{QVariantMap{{u"productId"_s, u"p1"_s}, {u"quantity"_s, qint64(1)}}})
        << u"product"_s;
    // The error names the innermost field, here the id inside the embedded product, and not the
    // path that leads to it.
    QTest::newRow("appointment, line's product unreadable") << Kind::Appointment
        << with(appointmentMap(), u"deliveredProducts"_s,
                QVariantList{QVariantMap{{u"productId"_s, u"p1"_s}, {u"product"_s, with(productMap(), u"id"_s, kMissing)}, {u"quantity"_s, qint64(1)}}})
        << u"id"_s;
    QTest::newRow("appointment, lines not a list") << Kind::Appointment << with(appointmentMap(), u"deliveredProducts"_s, u"p1"_s) << u"deliveredProducts"_s;
    QTest::newRow("entry") << Kind::Entry << entryMap() << QString();
    QTest::newRow("entry, addition") << Kind::Entry << with(with(entryMap(), u"type"_s, qint64(0)), u"quantity"_s, qint64(5)) << QString();
    // Only 0 and 1 are valid types, so the values just outside on both sides are tried.
    QTest::newRow("entry, type 2") << Kind::Entry << with(entryMap(), u"type"_s, qint64(2)) << u"type"_s;
    QTest::newRow("entry, type -1") << Kind::Entry << with(entryMap(), u"type"_s, qint64(-1)) << u"type"_s;
    QTest::newRow("entry, productId missing") << Kind::Entry << with(entryMap(), u"productId"_s, kMissing) << u"productId"_s;
    QTest::newRow("entry, product missing") << Kind::Entry << with(entryMap(), u"product"_s, kMissing) << u"product"_s;
    QTest::newRow("entry, notes a flag") << Kind::Entry << with(entryMap(), u"notes"_s, true) << u"notes"_s;
}

void TestSalesRecords::readers()
{
    QFETCH(Kind, kind);
    QFETCH(QVariantMap, data);
    QFETCH(QString, refusedField);
    try {
        // Reaching the next line means the map was accepted, which is right only if no refused
        // field was given.
        read(kind, data);
        QVERIFY2(refusedField.isEmpty(), "the reader accepted it");
    } catch (const FieldTypeError &error) {
        // This also catches a refusal nobody expected: the expected name is then empty and cannot
        // match the field reported.
        QCOMPARE(error.field(), refusedField);
    }
}

void TestSalesRecords::datesReadAsWallClockOrInstant()
{
    // Without a zone given, this is local time, the same reading that zone-less text gets.
    const QDateTime written(QDate(2025, 3, 7), QTime(9, 5));
    QCOMPARE(sales_dates::toIsoText(written), u"2025-03-07T09:05:00.000"_s);
    // Text is the writer's wall clock: the same hour wherever it is read.
    QCOMPARE(sales_dates::read(u"2025-03-07T09:05:00.000"_s), written);
    // Digits after the milliseconds are dropped, so .123456 is read as 123 ms.
    QCOMPARE(sales_dates::read(u"2025-03-07T09:05:00.123456"_s)->time(), QTime(9, 5, 0, 123));
    // Unreadable text and values of another type give no time instead of throwing.
    QCOMPARE(sales_dates::read(u"ieri"_s), std::nullopt);
    QCOMPARE(sales_dates::read(qint64(5)), std::nullopt);

    const QDateTime instant(QDate(2025, 3, 7), QTime(8, 5), Qt::UTC);
    const SampleProduct moved = SampleProduct::fromJson(
        with(productMap(), u"updatedAt"_s, QVariant::fromValue(Timestamp::fromDateTime(instant))));
    // A timestamp is an instant and is shown in the reader's zone, while the text in createdAt
    // keeps the hour as written. Comparing with toLocalTime makes the check hold in any zone.
    QCOMPARE(moved.updatedAt, instant.toLocalTime());
    QCOMPARE(moved.createdAt, written);
}

// Equality goes by the time that is read and not by the stored form. Text with or without
// milliseconds and a timestamp of the same moment are all equal.
void TestSalesRecords::storedTimesCompareByTheirTime_data()
{
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QVariant>("right");
    QTest::addColumn<bool>("same");
    const QVariant text(u"2025-03-07T09:05:00.000"_s);
    // Starts from 09:05 local time and converts it to UTC, so it matches the zone-less text on
    // whichever machine the test runs.
    const QVariant instant =
        QVariant::fromValue(Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5)).toUTC()));
    QTest::newRow("the same text") << text << text << true;
    QTest::newRow("the same time written apart") << text << QVariant(u"2025-03-07T09:05:00"_s) << true;
    QTest::newRow("text and timestamp of one time") << text << instant << true;
    QTest::newRow("another minute") << text << QVariant(u"2025-03-07T09:06:00.000"_s) << false;
    // Neither can be read as a time, so both count as no time and are equal.
    QTest::newRow("unreadable and missing") << QVariant(u"ieri"_s) << QVariant() << true;
    QTest::newRow("unreadable and a time") << QVariant(u"ieri"_s) << text << false;
}

// Whether looked at before or not, two stored times are the same when they read the same.
void TestSalesRecords::storedTimesCompareByTheirTime()
{
    QFETCH(QVariant, left);
    QFETCH(QVariant, right);
    QFETCH(bool, same);
    const StoredTime stored = StoredTime::fromStored(left);
    // Compared before value() has been called on it, and again afterwards, because asking for the
    // time must not change the outcome.
    QCOMPARE(stored == StoredTime::fromStored(right), same);
    QCOMPARE(stored.value(), sales_dates::read(left));
    QCOMPARE(stored == StoredTime::fromStored(right), same);
    // A StoredTime made from a time already read has to compare like one made from the stored
    // value.
    QCOMPARE(stored == StoredTime(sales_dates::read(right)), same);
}

void TestSalesRecords::appointmentDefaults()
{
    // One millisecond of slack keeps the lower bound below any time taken from here on.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    // A missing or unreadable date does not refuse the appointment but becomes the current time.
    // Notes and clientId, by contrast, are required.
    const Appointment undated = Appointment::fromJson(with(appointmentMap(), u"date"_s, kMissing), {});
    const Appointment garbled = Appointment::fromJson(with(appointmentMap(), u"date"_s, u"domani"_s), {});
    const Appointment noLines = Appointment::fromJson(with(appointmentMap(), u"deliveredProducts"_s, kMissing), {});
    QVERIFY(undated.date >= before);
    QVERIFY(garbled.date >= before);
    QVERIFY(noLines.deliveredProducts.isEmpty());
}

void TestSalesRecords::recordsSurviveAWriteAndRead()
{
    // An address is added so that an optional field that is set passes through the write as well.
    const Client client = Client::fromJson(with(clientMap(), u"address"_s, u"Via Roma 1, Milano"_s));
    QCOMPARE(Client::fromJson(client.toJson()), client);

    const SampleProduct product = SampleProduct::fromJson(productMap());
    QCOMPARE(SampleProduct::fromJson(product.toJson()), product);

    // The client is not read from the map, so the same one has to be passed to both reads for the
    // results to be equal.
    const Appointment appointment = Appointment::fromJson(appointmentMap(), client);
    QCOMPARE(Appointment::fromJson(appointment.toJson(), client), appointment);
    QCOMPARE(appointment.deliveredProducts.first().product, product);

    WarehouseEntry entry = WarehouseEntry::fromJson(entryMap());
    // entryMap has no updatedAt, and an empty time is written as a request for the server's time,
    // which could not be read back as the same value.
    entry.updatedAt = entry.createdAt;
    entry.notes = u"Consegna appuntamento"_s;
    QCOMPARE(WarehouseEntry::fromJson(entry.toJson()), entry);
    // The type is written as the qint64 the reader expects, not as an enum or a name.
    QCOMPARE(entry.toJson().value(u"type"_s), QVariant(qint64(1)));
}

void TestSalesRecords::clientWithoutAddressWritesNulls()
{
    // The map read had five fields, and nine are written: the optional ones appear as well, even
    // without a value.
    const QVariantMap written = Client::fromJson(clientMap()).toJson();
    QCOMPARE(written.keys().size(), 9);
    // The key is looked for first because value() on an absent key gives an invalid variant, and
    // the point is that the null is really stored.
    QVERIFY(written.contains(u"address"_s) && valueKind(written.value(u"address"_s)) == ValueKind::Null);
    QVERIFY(written.contains(u"notes"_s) && valueKind(written.value(u"notes"_s)) == ValueKind::Null);
    QCOMPARE(Client::fromJson(written).address, std::nullopt);
}

void TestSalesRecords::entryWithoutTimesAsksForServerTime()
{
    WarehouseEntry entry = WarehouseEntry::fromJson(entryMap());
    // updatedAt is already missing from entryMap, so clearing this one leaves the entry with no
    // times at all.
    entry.createdAt.reset();
    const QVariantMap written = entry.toJson();
    QCOMPARE(valueKind(written.value(u"createdAt"_s)), ValueKind::Sentinel);
    QCOMPARE(valueKind(written.value(u"updatedAt"_s)), ValueKind::Sentinel);
    // A missing appointment is written as a plain null; only the two times ask the server for a
    // value.
    QCOMPARE(valueKind(written.value(u"appointmentId"_s)), ValueKind::Null);
}

void TestSalesRecords::copyWithKeepsIdentity()
{
    const SampleProduct product = SampleProduct::fromJson(productMap());
    // Fields not named in the change keep their value, so an empty change gives an equal record.
    QCOMPARE(product.copyWith({}), product);
    const SampleProduct renamed = product.copyWith({.name = u"Siero"_s, .quantity = 3});
    QCOMPARE(renamed.name, u"Siero"_s);
    QCOMPARE(renamed.quantity, 3);
    QCOMPARE(renamed.description, product.description);
    QCOMPARE(renamed.id, product.id);
    QCOMPARE(renamed.companyId, product.companyId);
    // The stored time stays as it was; a copy does not stamp a new one.
    QCOMPARE(renamed.createdAt, product.createdAt);

    Client client = Client::fromJson(with(with(clientMap(), u"address"_s, u"Via Roma 1"_s), u"notes"_s, u"VIP"_s));
    QCOMPARE(client.copyWith({}), client);
    const Client moved = client.copyWith({.phone = u"333"_s});
    QCOMPARE(moved.address, client.address);
    QCOMPARE(moved.notes, u"VIP"_s);
    // As copyWith keeps whatever it is not given, removing the address has its own method, which
    // must leave the notes alone.
    QCOMPARE(client.withoutAddress().address, std::nullopt);
    QCOMPARE(client.withoutAddress().notes, u"VIP"_s);

    const Appointment appointment = Appointment::fromJson(appointmentMap(), client);
    QCOMPARE(appointment.copyWith({}), appointment);
    QCOMPARE(appointment.copyWith({.notes = u"ok"_s}).id, appointment.id);
}

void TestSalesRecords::newIdsAreVersionFourLowerCase()
{
    const QString id = newSalesId();
    // A UUID without braces: 32 hexadecimal digits and 4 hyphens.
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toLower());
    // The version digit opens the third group: 8 digits, a hyphen, 4 digits and a hyphen come
    // before it, which makes its index 14.
    QCOMPARE(id.at(14), u'4');
    QVERIFY(id != newSalesId());
}

QTEST_GUILESS_MAIN(TestSalesRecords)
#include "tst_sales_records.moc"
