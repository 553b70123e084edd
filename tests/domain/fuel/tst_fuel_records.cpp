/*
 * Checks fuel entries and fuel cards along their whole path: read from a stored map, written back
 * to one, filled in from form text, and saved through the service. The reader and form tests need
 * no backend and compare plain values, mostly from tables of rows supplied by the matching _data
 * function. The service tests each build their own application fixture, sign a member in and read
 * the stored documents back with server rights, so that the result does not rest on what the
 * service reports. The error texts are compared literally, so a change of wording in the forms
 * shows up here.
 */
#include "domain/fuel/fuel_forms.h"
#include "domain/fuel/fuel_records.h"
#include "domain/fuel/fuel_service.h"
#include "protocol/timestamp.h"
#include "support/app_fixture.h"
#include "support/document_values.h"

#include <QtTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

// Qt Test runs the private slots in the order they are declared and calls a slot ending in _data
// first, to fill the table for the slot of the same name. A new test therefore has to be declared
// among these slots to run at all.
class TestFuelRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entryReaderDefaults_data();
    void entryReaderDefaults();
    void cardReaderDefaults_data();
    void cardReaderDefaults();
    void wrongTypesFail_data();
    void wrongTypesFail();
    void entryWritesAllFifteenFields();

    void entryFormChecks_data();
    void entryFormChecks();
    void entryFormMapsToTheEntry();
    void cardFormChecksAndMapping();

    void upsertAddsOnceThenOverwrites();
    void toggleOfAMissingCardIsRefused();
    void onlyFuelManagersWrite();
};

void TestFuelRecords::entryReaderDefaults_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("fuelType");
    // Values streamed into a row must have exactly the column's type, so totals are written as
    // 59.0 or 0.0; a plain 0 would be an int and stop the run.
    QTest::addColumn<double>("totalCost");
    // With no stored total the reader computes it: 30 * 1.8 + 5 = 59. The numbers come as int,
    // double and qint64 on purpose, as the reader has to accept each of them.
    QTest::newRow("total worked out") << doc({{u"liters"_s, 30}, {u"pricePerLiter"_s, 1.8}, {u"tollCost"_s, qint64(5)}})
                                      << u"diesel"_s << 59.0;
    // A stored total wins even when it is 0; working it out would give 54. Zero must not be taken
    // for "absent".
    QTest::newRow("stored zero total") << doc({{u"liters"_s, 30}, {u"pricePerLiter"_s, 1.8}, {u"totalCost"_s, 0}})
                                       << u"diesel"_s << 0.0;
    // An explicit null counts as absent, unlike the stored zero above, so the total is 10 * 2 =
    // 20.
    QTest::newRow("null total") << doc({{u"liters"_s, 10.0}, {u"pricePerLiter"_s, 2.0}, {u"totalCost"_s, QVariant::fromValue(nullptr)}})
                                << u"diesel"_s << 20.0;
    QTest::newRow("trimmed type") << doc({{u"fuelType"_s, u"  gpl "_s}}) << u"gpl"_s << 0.0;
    QTest::newRow("null type") << doc({{u"fuelType"_s, QVariant::fromValue(nullptr)}}) << u"diesel"_s << 0.0;
    QTest::newRow("empty document") << QVariantMap() << u"diesel"_s << 0.0;
}

void TestFuelRecords::entryReaderDefaults()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, fuelType);
    QFETCH(double, totalCost);
    // Taken before the read, because an entry without a stored date gets the current time. The
    // check below leaves one second of slack and sets no upper limit.
    const QDateTime before = QDateTime::currentDateTime();
    const FuelEntry entry = FuelEntry::fromMap(u"e1"_s, data);
    QCOMPARE(entry.id, u"e1"_s);
    QCOMPARE(entry.fuelType, fuelType);
    QCOMPARE(entry.totalCost, totalCost);
    QVERIFY(entry.date >= before.addSecs(-1));
    QVERIFY(!entry.region && !entry.cardId && !entry.createdBy);
}

void TestFuelRecords::cardReaderDefaults_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<bool>("active");
    QTest::newRow("nothing stored") << QVariantMap() << u"Carta carburante"_s << u"Generica"_s << true;
    QTest::newRow("blank name") << doc({{u"name"_s, u"   "_s}, {u"issuer"_s, u" Eni "_s}})
                                << u"Carta carburante"_s << u"Eni"_s << true;
    // Name and issuer differ: a blank name falls back to the default, while a blank issuer is kept
    // as empty text. Only an absent issuer reads as "Generica".
    QTest::newRow("blank issuer stays blank") << doc({{u"name"_s, u" Flotta "_s}, {u"issuer"_s, u"  "_s}, {u"active"_s, false}})
                                              << u"Flotta"_s << u""_s << false;
}

void TestFuelRecords::cardReaderDefaults()
{
    QFETCH(QVariantMap, data);
    const FuelCard card = FuelCard::fromMap(u"c1"_s, data);
    QTEST(card.name, "name");
    QTEST(card.issuer, "issuer");
    QTEST(card.active, "active");
}

// Each row holds two independent documents, one for the entry reader and one for the card reader.
// The row name describes only the entry; the card half covers name, active and last4 in turn.
void TestFuelRecords::wrongTypesFail_data()
{
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<QVariantMap>("card");
    QTest::newRow("text litres") << doc({{u"liters"_s, u"30"_s}}) << doc({{u"name"_s, 4}});
    QTest::newRow("number region") << doc({{u"region"_s, 3}}) << doc({{u"active"_s, u"sì"_s}});
    QTest::newRow("text date") << doc({{u"date"_s, u"2025-03-03"_s}}) << doc({{u"last4"_s, 1234}});
}

void TestFuelRecords::wrongTypesFail()
{
    QFETCH(QVariantMap, entry);
    QFETCH(QVariantMap, card);
    // A value of the wrong type must throw and not fall back to a default, so the text "30" is not
    // converted to 30 litres.
    QVERIFY_THROWS_EXCEPTION(FieldTypeError, FuelEntry::fromMap(u"e"_s, entry));
    QVERIFY_THROWS_EXCEPTION(FieldTypeError, FuelCard::fromMap(u"c"_s, card));
}

void TestFuelRecords::entryWritesAllFifteenFields()
{
    FuelEntry entry;
    // The id belongs to the document path. It is set here to prove that toJson leaves it out, and
    // it is handed to fromMap separately for the round trip.
    entry.id = u"ignored"_s;
    entry.date = QDateTime(QDate(2025, 3, 3), QTime(8, 30));
    entry.liters = 40;
    entry.region = u"Lazio"_s;
    const QVariantMap json = entry.toJson();
    QCOMPARE(json.size(), 15);
    QVERIFY(!json.contains(u"id"_s));
    QCOMPARE(json.value(u"date"_s).value<Timestamp>(), Timestamp::fromDateTime(entry.date));
    // Whole litres such as 40 must still be written as a double, so that the stored type does not
    // vary with the value.
    QCOMPARE(json.value(u"liters"_s).typeId(), QMetaType::Double);
    QCOMPARE(json.value(u"region"_s), QVariant(u"Lazio"_s));
    // An unset optional is written as an explicit null and not skipped, which is why the size is
    // 15 even though most fields were never set here.
    QCOMPARE(json.value(u"cardId"_s).typeId(), QMetaType::Nullptr);
    QCOMPARE(FuelEntry::fromMap(entry.id, json), entry);
    // QVariantMap keeps its keys sorted, so this list has to stay in alphabetical order.
    QCOMPARE(FuelCard().toJson().keys(), (QStringList{u"active"_s, u"issuer"_s, u"last4"_s, u"name"_s}));
}

void TestFuelRecords::entryFormChecks_data()
{
    QTest::addColumn<QString>("liters");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("km");
    QTest::addColumn<QString>("tolls");
    // Expected errors in the order the test collects them: region, litres, price, km, tolls. The
    // form starts with a region, so no row expects a region error.
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("decimal commas pass") << u"1,5"_s << u"1,80"_s << u""_s << u""_s << QStringList();
    QTest::newRow("empty litres") << u""_s << u"1.8"_s << u""_s << u""_s << QStringList{u"Inserisci litri"_s};
    QTest::newRow("zero litres and price") << u"0"_s << u"0,0"_s << u""_s << u""_s
                                           << QStringList{u"Inserisci litri"_s, u"Inserisci il prezzo"_s};
    QTest::newRow("text litres") << u"tanti"_s << u"1.8"_s << u""_s << u""_s << QStringList{u"Inserisci litri"_s};
    // Unreadable km count as zero and pass, whereas unreadable litres are an error in the row
    // above.
    QTest::newRow("text km is zero") << u"10"_s << u"1.8"_s << u"molti"_s << u""_s << QStringList();
    QTest::newRow("negative km and tolls") << u"10"_s << u"1.8"_s << u"-5"_s << u"-1,5"_s
                                           << QStringList{u"I km non possono essere negativi"_s,
                                                          u"I pedaggi non possono essere negativi"_s};
    // One refuelling is bounded, so that no entry can make a total infinite or absurd.
    QTest::newRow("the largest refuelling") << u"2000"_s << u"50"_s << u"10000"_s << u"2000"_s << QStringList();
    // The bounds are inclusive: 2000 litres passed in the row above and 2000,1 fails here. 1e200
    // is huge but finite, so it gets the "at most" message.
    QTest::newRow("above every bound") << u"2000,1"_s << u"1e200"_s << u"10001"_s << u"2000.5"_s
                                       << QStringList{u"Al massimo 2.000 litri"_s, u"Al massimo 50 € al litro"_s,
                                                      u"Al massimo 10.000 km"_s, u"Al massimo 2.000 € di pedaggi"_s};
    // 1e400 overflows a double, and "inf" is no usable number either, so both get the message for
    // a missing value and not the one for the upper bound. "nan" km fall back to zero without an
    // error.
    QTest::newRow("not a finite number") << u"1e400"_s << u"inf"_s << u"nan"_s << u""_s
                                         << QStringList{u"Inserisci litri"_s, u"Inserisci il prezzo"_s};
}

void TestFuelRecords::entryFormChecks()
{
    FuelEntryForm form;
    QFETCH(QString, liters);
    QFETCH(QString, price);
    QFETCH(QString, km);
    QFETCH(QString, tolls);
    form.litersText = liters;
    form.priceText = price;
    form.kmText = km;
    form.tollText = tolls;
    QStringList errors;
    for (const std::optional<QString> &error :
         {form.regionError(), form.litersError(), form.priceError(), form.kmError(), form.tollError()}) {
        if (error)
            errors << *error;
    }
    QTEST(errors, "errors");
    // isValid must agree with the separate checks in every row, so a new check has to be added
    // both to the form and to the list above.
    QCOMPARE(form.isValid(), errors.isEmpty());
}

void TestFuelRecords::entryFormMapsToTheEntry()
{
    FuelEntryForm form;
    QCOMPARE(form.fuelType, u"diesel"_s);
    QCOMPARE(form.region, u"Abruzzo"_s);
    QCOMPARE(FuelEntryForm::regions().size(), 20);
    QCOMPARE(FuelEntryForm::fuelTypes().size(), 5);
    // The region is preset, so its error can only be provoked by clearing it.
    form.region.clear();
    QCOMPARE(form.regionError(), std::optional(u"Seleziona una regione"_s));
    form.region = u"Lazio"_s;
    form.litersText = u"1,5"_s;
    form.priceText = u"1,80"_s;
    form.tollText = u"2"_s;
    form.kmText = u"non so"_s;
    form.fuelReceiptNumber = u"  "_s;
    const FuelEntry entry = form.toEntry(u"uid1"_s);
    QVERIFY(entry.id.isEmpty());
    QCOMPARE(entry.liters, 1.5);
    QCOMPARE(entry.pricePerLiter, 1.8);
    QCOMPARE(entry.distanceKm, 0.0);
    // 1.5 * 1.8 + 2 = 4.7: the tolls are added to the fuel cost, and both decimal commas have been
    // read.
    QCOMPARE(entry.totalCost, 1.5 * 1.8 + 2);
    QCOMPARE(entry.region, std::optional(u"Lazio"_s));
    QCOMPARE(entry.createdBy, std::optional(u"uid1"_s));
    QVERIFY(!entry.cardId && !entry.fuelReceiptUrl && !entry.tollReceiptUrl);
    // The receipt number was set to blanks above and must come out as no value, not as empty text.
    QVERIFY(!entry.fuelReceiptNumber && !entry.tollReceiptNumber && !entry.notes);
}

void TestFuelRecords::cardFormChecksAndMapping()
{
    FuelCardForm form;
    QCOMPARE(form.nameError(), std::optional(u"Inserisci un nome"_s));
    form.name = u"  Flotta  "_s;
    form.last4 = u"123"_s;
    QCOMPARE(form.last4Error(), std::optional(u"Inserisci 4 cifre"_s));
    form.last4 = u"12ab"_s;
    QCOMPARE(form.last4Error(), std::optional(u"Inserisci 4 cifre"_s));
    form.last4 = u"1234"_s;
    form.issuer = u"   "_s;
    QVERIFY(form.isValid());
    const FuelCard card = form.toCard();
    QCOMPARE(card.name, u"Flotta"_s);
    // A blank issuer becomes "Generica" when it comes from the form, although the reader keeps a
    // stored blank as it is.
    QCOMPARE(card.issuer, u"Generica"_s);
    QVERIFY(card.active && card.id.isEmpty());
    QCOMPARE(cardChoiceLabel(card), u"Flotta (1234)"_s);
}

void TestFuelRecords::upsertAddsOnceThenOverwrites()
{
    AppFixture app;
    app.createMember(u"acme"_s, u"capo@example.it"_s, {{u"role"_s, u"admin"_s}});
    app.signIn(u"capo@example.it"_s);
    // The fixture is declared before the service that uses its backend, so it is destroyed after
    // it.
    FuelService service(*app.backend);
    FuelCard card;
    card.name = u"Flotta"_s;
    const QString first = await(service.upsertCard(u"acme"_s, card));
    const QString second = await(service.upsertCard(u"acme"_s, card));
    // A card with an empty id is new on each call: saving the same object twice gives two ids and
    // two documents.
    QVERIFY(!first.isEmpty() && first != second);
    card.id = first;
    card.name = u"Flotta nord"_s;
    QCOMPARE(await(service.upsertCard(u"acme"_s, card)), first);
    // Still two cards, so the third call, made with an id, overwrote the first one and added
    // nothing.
    QCOMPARE(await(service.cards(u"acme"_s).get()).docs().size(), 2);
    QCOMPARE(app.readAsServer(u"companies/acme/fuel_cards/"_s + first)->value(u"name"_s), QVariant(u"Flotta nord"_s));
    await(service.toggleCard(u"acme"_s, first, false));
    QCOMPARE(app.readAsServer(u"companies/acme/fuel_cards/"_s + first)->value(u"active"_s), QVariant(false));
}

void TestFuelRecords::toggleOfAMissingCardIsRefused()
{
    AppFixture app;
    app.createMember(u"acme"_s, u"capo@example.it"_s, {{u"role"_s, u"admin"_s}});
    app.signIn(u"capo@example.it"_s);
    FuelService service(*app.backend);
    QVERIFY(expectError(service.toggleCard(u"acme"_s, u"nessuna"_s, false), ErrorCode::NotFound));
    // The refusal must also leave nothing behind: switching an unknown card must not create a
    // document holding just the active flag.
    QVERIFY(!app.readAsServer(u"companies/acme/fuel_cards/nessuna"_s));
}

void TestFuelRecords::onlyFuelManagersWrite()
{
    AppFixture app;
    const QString uid = app.createMember(u"acme"_s, u"anna@example.it"_s);
    app.createMember(u"acme"_s, u"rifornimenti@example.it"_s, {{u"permissions"_s, list({u"fuel.manage"_s})}});
    app.signIn(u"anna@example.it"_s);
    FuelService service(*app.backend);
    FuelEntry entry;
    entry.liters = 10;
    // The entry carries the signed-in member's own uid, so the refusal below can only come from
    // the lacking fuel.manage permission.
    entry.createdBy = uid;
    QVERIFY(expectError(service.upsertEntry(u"acme"_s, entry), ErrorCode::PermissionDenied));
    // The same service now acts for the new user, while the entry still names the first member as
    // its creator.
    app.signIn(u"rifornimenti@example.it"_s);
    // Saved as somebody else: refused.
    QVERIFY(expectError(service.upsertEntry(u"acme"_s, entry), ErrorCode::PermissionDenied));
    entry.createdBy = app.accounts().currentUser()->uid;
    QVERIFY(!await(service.upsertEntry(u"acme"_s, entry)).isEmpty());
}

// These tests need no GUI, so a core application is enough. The .moc include below supplies the
// meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestFuelRecords)
#include "tst_fuel_records.moc"
