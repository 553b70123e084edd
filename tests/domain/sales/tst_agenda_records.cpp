/*
 * Checks the conversions between stored appointments and what the agenda shows: the form for a new
 * or existing visit, the delivered products built back from its rows, and the summary and choice
 * lists. The helpers build small records whose stored product copies can differ from the current
 * product list. That difference is the point of the edit test, where a product may since have been
 * renamed or have disappeared.
 */
#include "domain/sales/agenda_records.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

SampleProduct product(const QString &id, const QString &name, int stock)
{
    SampleProduct made;
    made.id = id;
    made.name = name;
    made.quantity = stock;
    made.companyId = u"acme"_s;
    return made;
}

Client client(const QString &id, const QString &name)
{
    Client made;
    made.id = id;
    made.name = name;
    made.companyId = u"acme"_s;
    return made;
}

// The client carries the same id as clientId, so tests can read the name from the embedded record
// without passing any client list.
Appointment appointmentWith(QList<DeliveredProduct> lines)
{
    Appointment made;
    made.id = u"a1"_s;
    made.clientId = u"c2"_s;
    made.client = client(u"c2"_s, u"Ottica Rossi"_s);
    made.date = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
    made.notes = u"vetrina"_s;
    made.deliveredProducts = std::move(lines);
    return made;
}

} // namespace

class TestAgendaRecords : public QObject {
    Q_OBJECT

private slots:
    void newFormStartsOnFirstClientAndProduct();
    void editedFormKeepsItsLinesAndGoneProducts();
    void visitsShowLinesNotPieces();
};

void TestAgendaRecords::newFormStartsOnFirstClientAndProduct()
{
    const QDateTime now(QDate(2026, 12, 17), QTime(12, 0));
    // With no appointment the form takes the first client, the time passed in, and one row with
    // the first product and quantity 1.
    const AppointmentForm form = agenda_records::formFor(std::nullopt, {client(u"c1"_s, u"Bar Centrale"_s)},
                                                         {product(u"p1"_s, u"Crema"_s, 3)}, now);
    QCOMPARE(form.clientId, u"c1"_s);
    QCOMPARE(form.date, now);
    QVERIFY(form.notes.isEmpty());
    QCOMPARE(form.rows.size(), 1);
    QCOMPARE(form.rows.first().productId, u"p1"_s);
    QCOMPARE(form.rows.first().quantity, 1);

    // An existing visit keeps its own client even when the client list is empty. Having no lines,
    // it still gets one starting row, so the form does not open without rows.
    const AppointmentForm withoutLines = agenda_records::formFor(appointmentWith({}), {}, {product(u"p1"_s, u"Crema"_s, 3)}, now);
    QCOMPARE(withoutLines.clientId, u"c2"_s);
    QCOMPARE(withoutLines.rows.size(), 1);
    QCOMPARE(withoutLines.rows.first().productId, u"p1"_s);
}

void TestAgendaRecords::editedFormKeepsItsLinesAndGoneProducts()
{
    const SampleProduct storedGone = product(u"gone"_s, u"Siero vecchio"_s, 8);
    const SampleProduct storedCrema = product(u"p1"_s, u"Crema"_s, 10);
    const Appointment existing = appointmentWith({{u"gone"_s, storedGone, 2}, {u"p1"_s, storedCrema, 1}});
    const QList<SampleProduct> now = {product(u"p1"_s, u"Crema nuova"_s, 4), product(u"p2"_s, u"Balsamo"_s, 9)};

    // The current time passed here must have no effect: an existing appointment keeps its own
    // date, as checked below.
    const AppointmentForm form = agenda_records::formFor(existing, {}, now, QDateTime::currentDateTime());
    QCOMPARE(form.rows.size(), 2);
    QCOMPARE(form.rows.at(0).productId, u"gone"_s);
    QCOMPARE(form.rows.at(0).quantity, 2);
    QCOMPARE(form.date, existing.date);
    QCOMPARE(form.notes, u"vetrina"_s);
    QCOMPARE(agenda_records::goneProducts(existing, now), (QHash<QString, QString>{{u"gone"_s, u"Siero vecchio"_s}}));

    // Each row finds its product in the current list first, so p1 comes back under its new name.
    // The product gone from that list falls back to the copy stored in the visit, and an id found
    // in neither is dropped: four rows give three lines.
    const QList<DeliveredProduct> lines =
        agenda_records::deliveredProductsOf({{u"gone"_s, 2}, {u"p1"_s, 3}, {u"p2"_s, 1}, {u"unknown"_s, 1}}, now, existing);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).product, storedGone);
    QCOMPARE(lines.at(1).product.name, u"Crema nuova"_s);
    QCOMPARE(lines.at(1).quantity, 3);
    QCOMPARE(lines.at(2).productId, u"p2"_s);
}

void TestAgendaRecords::visitsShowLinesNotPieces()
{
    const Appointment two = appointmentWith({{u"p1"_s, product(u"p1"_s, u"Crema"_s, 10), 5},
                                             {u"p2"_s, product(u"p2"_s, u"Siero"_s, 10), 5}});
    // Two products of five pieces each count as 2 delivered lines, not 10; the pieces appear only
    // in the text.
    const AgendaVisit visit = agenda_records::visitOf(two);
    QCOMPARE(visit.deliveredLines, 2);
    QCOMPARE(visit.productsText, u"Crema (5 pz), Siero (5 pz)"_s);
    QCOMPARE(visit.clientName, u"Ottica Rossi"_s);
    QCOMPARE(agenda_records::visitOf(appointmentWith({})).productsText, u"Nessun prodotto consegnato"_s);

    const auto choices = agenda_records::appointmentChoices({two});
    QCOMPARE(choices.first().clientName, u"Ottica Rossi"_s);
    // A product with no stock stays among the choices, with its zero shown.
    QCOMPARE(agenda_records::productChoices({product(u"p1"_s, u"Crema"_s, 0)}).first().stock, 0);
}

QTEST_GUILESS_MAIN(TestAgendaRecords)
#include "tst_agenda_records.moc"
