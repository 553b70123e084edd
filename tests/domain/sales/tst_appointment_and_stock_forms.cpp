/*
 * Checks the rules of the appointment form and of the warehouse movements, and the two list models
 * that show visits and stock. Typed quantities pass through parseQuantityText, which turns
 * unusable text into 0, so later checks need only test a number. A refusal is an optional text:
 * empty means the action may go ahead, otherwise it holds the message for the user. The models are
 * filled in one call and read back by role.
 */
#include "domain/sales/agenda_day_model.h"
#include "domain/sales/appointment_form.h"
#include "domain/sales/warehouse_checks.h"
#include "domain/sales/warehouse_stock_model.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

using OptionalText = std::optional<QString>;
// Makes the optional text known to Qt's meta-type system, through which addColumn and QFETCH carry
// values. A row can then expect either a message or no refusal at all.
Q_DECLARE_METATYPE(OptionalText)

class TestAppointmentAndStockForms : public QObject {
    Q_OBJECT

private slots:
    void quantityText_data();
    void quantityText();
    void openingNeedsClientsAndProducts();
    void saveKeepsOnlyValidRows();
    void rowsAreRemovedByPosition();
    void datePickerOpensInsideItsRange_data();
    void datePickerOpensInsideItsRange();
    void warehouseRefusals_data();
    void warehouseRefusals();
    void warehouseTexts();
    void dayAndStockModelsServeTheirRows();
};

void TestAppointmentAndStockForms::quantityText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("quantity");

    QTest::newRow("plain") << u"12"_s << 12;
    QTest::newRow("blanks around") << u"  12 \t"_s << 12;
    QTest::newRow("plus sign") << u"+3"_s << 3;
    // The sign is kept and not turned into 0, so callers must refuse values below 1 and not only
    // zero.
    QTest::newRow("minus sign") << u"-3"_s << -3;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("word") << u"dieci"_s << 0;
    QTest::newRow("decimal") << u"2.5"_s << 0;
    QTest::newRow("blank inside") << u"1 2"_s << 0;
    // 99999999999 does not fit in an int, whose largest value is 2147483647. It becomes 0 and is
    // not cut down to some other number.
    QTest::newRow("beyond a stock") << u"99999999999"_s << 0;
}

void TestAppointmentAndStockForms::quantityText()
{
    QFETCH(QString, text);
    QFETCH(int, quantity);
    QCOMPARE(parseQuantityText(text), quantity);
}

void TestAppointmentAndStockForms::openingNeedsClientsAndProducts()
{
    // With both missing, only the client message is given; the product message appears once there
    // is a client.
    QCOMPARE(appointmentFormOpenRefusal(false, false), OptionalText(u"Aggiungi almeno un cliente."_s));
    QCOMPARE(appointmentFormOpenRefusal(true, false), OptionalText(u"Aggiungi almeno un prodotto campione."_s));
    QCOMPARE(appointmentFormOpenRefusal(true, true), std::nullopt);
}

void TestAppointmentAndStockForms::saveKeepsOnlyValidRows()
{
    AppointmentForm form;
    // Four rows leave two lines: b loses its quantity when the text below is not a number, and the
    // third row has no product. The two rows for product a stay separate, in order, and are not
    // added up to 3.
    form.rows = {{u"a"_s, 2}, {u"b"_s, 1}, {QString(), 4}, {u"a"_s, 1}};
    form.setQuantityText(1, u"zero"_s);
    form.notes = u"  al bar  "_s;

    const QList<AppointmentForm::Line> lines = form.deliveredLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).productId, u"a"_s);
    QCOMPARE(lines.at(0).quantity, 2);
    QCOMPARE(lines.at(1).productId, u"a"_s);
    QCOMPARE(lines.at(1).quantity, 1);
    QCOMPARE(form.saveRefusal(true), std::nullopt);
    QCOMPARE(form.trimmedNotes(), u"al bar"_s);
    // The lines are still valid here, so the refusal comes from the client alone.
    QCOMPARE(form.saveRefusal(false), OptionalText(appointment_form_texts::kClientGone));

    // Each row fails for its own reason, one with a negative quantity and the other with no
    // product, so nothing is left to save.
    form.rows = {{u"a"_s, 0}, {QString(), 3}};
    form.setQuantityText(0, u"-1"_s);
    QCOMPARE(form.saveRefusal(true), OptionalText(u"Aggiungi almeno un prodotto con quantità valida."_s));
}

void TestAppointmentAndStockForms::rowsAreRemovedByPosition()
{
    AppointmentForm form;
    form.addRow(u"a"_s);
    QVERIFY(!form.canRemoveRows());
    // The last remaining row cannot be removed: the call is ignored, so the form always keeps a
    // row to fill in.
    form.removeRow(0);
    QCOMPARE(form.rows.size(), 1);

    form.addRow(u"b"_s);
    form.addRow(u"c"_s);
    form.setQuantityText(2, u"7"_s);
    QVERIFY(form.canRemoveRows());
    // Removing the middle row moves c from position 2 to 1, and its typed quantity must move with
    // it.
    form.removeRow(1);
    QCOMPARE(form.rows.size(), 2);
    QCOMPARE(form.rows.at(1).productId, u"c"_s);
    QCOMPARE(form.rows.at(1).quantity, 7);
    // A position past the end changes nothing.
    form.removeRow(5);
    QCOMPARE(form.rows.size(), 2);
}

void TestAppointmentAndStockForms::datePickerOpensInsideItsRange_data()
{
    QTest::addColumn<QDate>("formDate");
    QTest::addColumn<QDate>("opening");

    QTest::newRow("inside") << QDate(2026, 6, 1) << QDate(2026, 6, 1);
    // A date outside the range opens on the nearest end, so an old appointment can still be edited
    // without the picker starting on a day it does not offer.
    QTest::newRow("older than a year") << QDate(2024, 1, 5) << QDate(2025, 12, 17);
    QTest::newRow("further than two years") << QDate(2030, 1, 1) << QDate(2028, 12, 16);
}

void TestAppointmentAndStockForms::datePickerOpensInsideItsRange()
{
    QFETCH(QDate, formDate);
    QFETCH(QDate, opening);

    const AppointmentDateRange range = appointmentDateRange(QDateTime(QDate(2026, 12, 17), QTime(12, 0)));
    QCOMPARE(range.first, QDate(2025, 12, 17));
    // 16 December 2028 is 730 days after 17 December 2026. Because 29 February 2028 lies between,
    // the same date two years on would be 17 December, a day later.
    QCOMPARE(range.last, QDate(2028, 12, 16));
    QCOMPARE(range.opening(formDate), opening);
    // Seconds and milliseconds are dropped, so 09:41:33.120 is stored as 09:41.
    QCOMPARE(appointmentDateTime(opening, QTime(9, 41, 33, 120)), QDateTime(opening, QTime(9, 41)));
}

void TestAppointmentAndStockForms::warehouseRefusals_data()
{
    QTest::addColumn<bool>("hasProduct");
    QTest::addColumn<QString>("quantityText");
    QTest::addColumn<qint64>("stock");
    QTest::addColumn<OptionalText>("addition");
    QTest::addColumn<OptionalText>("delivery");

    const OptionalText choose = u"Seleziona un prodotto e inserisci una quantità."_s;
    const OptionalText above = u"Quantità richiesta superiore alla giacenza."_s;
    QTest::newRow("no product") << false << u"2"_s << qint64(5) << choose << choose;
    QTest::newRow("zero") << true << u"0"_s << qint64(5) << choose << choose;
    QTest::newRow("empty field") << true << QString() << qint64(5) << choose << choose;
    QTest::newRow("negative") << true << u"-2"_s << qint64(5) << choose << choose;
    // Stock limits only deliveries: 5 pieces may be added to a stock of 3 but not delivered from
    // it.
    QTest::newRow("more than the stock") << true << u"5"_s << qint64(3) << OptionalText() << above;
    // Taking the whole stock is allowed, and the blanks around the typed number do not matter.
    QTest::newRow("exactly the stock") << true << u" 3 "_s << qint64(3) << OptionalText() << OptionalText();
    QTest::newRow("sold out") << true << u"1"_s << qint64(0) << OptionalText() << above;
    const OptionalText tooMany = u"Al massimo 1.000.000 pezzi per movimento."_s;
    QTest::newRow("the largest movement") << true << u"1000000"_s << qint64(1'000'000) << OptionalText() << OptionalText();
    // The stock of 2,000,000 would cover this quantity, so the refusal comes from the limit per
    // movement, which holds for additions as well. One piece less is accepted in the row above.
    QTest::newRow("beyond the largest movement") << true << u"1000001"_s << qint64(2'000'000) << tooMany << tooMany;
}

void TestAppointmentAndStockForms::warehouseRefusals()
{
    QFETCH(bool, hasProduct);
    QFETCH(QString, quantityText);
    QFETCH(qint64, stock);
    QFETCH(OptionalText, addition);
    QFETCH(OptionalText, delivery);

    // Parsing comes first, as the checks take a number: an empty field reaches them as 0 and gets
    // the same message as a typed zero.
    const int quantity = parseQuantityText(quantityText);
    QCOMPARE(warehouse_checks::additionRefusal(hasProduct, quantity), addition);
    QCOMPARE(warehouse_checks::deliveryRefusal(hasProduct, quantity, stock), delivery);
}

void TestAppointmentAndStockForms::warehouseTexts()
{
    // Notes made of blanks are stored as no value, not as an empty text.
    QCOMPARE(warehouse_checks::storedNotes(u"   "_s), std::nullopt);
    QCOMPARE(warehouse_checks::storedNotes(u" campionatura "_s), OptionalText(u"campionatura"_s));
    QCOMPARE(warehouse_checks::deliverableProductLabel(u"Crema"_s, 12), u"Crema (disp. 12)"_s);
    QCOMPARE(warehouse_checks::appointmentChoiceLabel(QDateTime(QDate(2025, 3, 7), QTime(9, 5)), u"Rossi Srl"_s),
             u"2025-03-07 09:05 - Rossi Srl"_s);
    QCOMPARE(warehouse_checks::stockStateText(0), u"Esaurito"_s);
    QVERIFY(warehouse_checks::isSoldOut(0));
    QCOMPARE(warehouse_checks::stockStateText(1), u"Disponibile"_s);
    QVERIFY(!warehouse_checks::isSoldOut(1));
}

// Both models are reset whole by their views' owners; the testers check each reset and every
// role read against the model contract.
void TestAppointmentAndStockForms::dayAndStockModelsServeTheirRows()
{
    AgendaDayModel day;
    // The tester is attached while the model is still empty, so it watches every reset that
    // follows. In QtTest mode a broken model rule is reported as a test failure.
    QAbstractItemModelTester dayTester(&day, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5));
    day.setVisits({{u"a1"_s, at, u"Cliente A"_s, u"campioni"_s, 2, {}}, {u"a2"_s, at.addSecs(3600), u"Cliente B"_s, {}, 0, {}}});
    QCOMPARE(day.rowCount(), 2);
    const QModelIndex first = day.index(0, 0);
    QCOMPARE(first.data().toString(), u"Cliente A"_s);
    QCOMPARE(first.data(AgendaDayModel::TimeRole).toString(), u"09:05"_s);
    QCOMPARE(first.data(AgendaDayModel::NotesRole).toString(), u"campioni"_s);
    QCOMPARE(first.data(AgendaDayModel::DeliveredLinesRole).toString(), u"2 prodotti"_s);
    QCOMPARE(day.index(1, 0).data(AgendaDayModel::DeliveredLinesRole).toString(), u"—"_s);
    QCOMPARE(day.index(1, 0).data(AgendaDayModel::AppointmentIdRole).toString(), u"a2"_s);
    // Two visits occupy rows 0 and 1, so row 2 must give an invalid index.
    QVERIFY(!day.index(2, 0).isValid());
    day.setVisits({});
    QCOMPARE(day.rowCount(), 0);

    WarehouseStockModel stock;
    QAbstractItemModelTester stockTester(&stock, QAbstractItemModelTester::FailureReportingMode::QtTest);
    stock.setProducts({{u"p1"_s, u"Crema"_s, 12}, {u"p2"_s, u"Siero"_s, 0}});
    QCOMPARE(stock.rowCount(), 2);
    const QModelIndex soldOut = stock.index(1, 0);
    QCOMPARE(soldOut.data().toString(), u"Siero"_s);
    QCOMPARE(soldOut.data(WarehouseStockModel::SubtitleRole).toString(), u"Quantità disponibile: 0"_s);
    QCOMPARE(soldOut.data(WarehouseStockModel::StateRole).toString(), u"Esaurito"_s);
    QVERIFY(soldOut.data(WarehouseStockModel::SoldOutRole).toBool());
    QVERIFY(!stock.index(0, 0).data(WarehouseStockModel::SoldOutRole).toBool());
    QCOMPARE(soldOut.data(WarehouseStockModel::ProductIdRole).toString(), u"p2"_s);
    // New products replace the old ones and are not appended: two rows become one. Indexes taken
    // before a reset are no longer valid, so soldOut must not be read after this call.
    stock.setProducts({{u"p3"_s, u"Tonico"_s, 1}});
    QCOMPARE(stock.rowCount(), 1);
}

QTEST_GUILESS_MAIN(TestAppointmentAndStockForms)
#include "tst_appointment_and_stock_forms.moc"
