/*
 * Checks the sales form helpers as plain functions, then the list models with live data behind
 * them. The tests before modelsFollowTheirHolders pass typed text or hand-built records to
 * sales_forms and compare the parsed quantity, the refusal, the edited record, the history or the
 * date text, with no fixture involved. The last test seeds documents through AppFixture, signs a
 * member in and lets two providers feed the models. Rows arrive asynchronously there, so each row
 * count is awaited before a cell is read.
 */
#include "domain/sales/sales_forms.h"
#include "domain/sales/sales_list_models.h"
#include "support/app_fixture.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

class TestSalesForms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quantities_data();
    void quantities();
    void productChecks_data();
    void productChecks();
    void clientChecksAndEdits();
    void historyIsTheClientsNewestFirst();
    void datesAsShown();
    void modelsFollowTheirHolders();
};

// Blanks around the number and a leading sign are accepted, so "  12 " gives 12 and "-3" gives -3;
// whether a negative stock is allowed is left to the product checks. Text that is no whole number
// gives no value rather than 0, which keeps a typed "0" apart from an empty field.
void TestSalesForms::quantities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int>>("quantity");
    QTest::newRow("plain") << u"12"_s << std::optional(12);
    QTest::newRow("blanks around") << u"  12 "_s << std::optional(12);
    QTest::newRow("plus sign") << u"+7"_s << std::optional(7);
    QTest::newRow("minus sign") << u"-3"_s << std::optional(-3);
    QTest::newRow("zero") << u"0"_s << std::optional(0);
    QTest::newRow("empty") << QString() << std::optional<int>();
    QTest::newRow("a word") << u"dodici"_s << std::optional<int>();
    QTest::newRow("a fraction") << u"1.5"_s << std::optional<int>();
    QTest::newRow("blank inside") << u"1 2"_s << std::optional<int>();
    // Eleven digits go beyond a 32-bit int, and the result must be no value, not a wrapped number.
    QTest::newRow("beyond int") << u"99999999999"_s << std::optional<int>();
}

void TestSalesForms::quantities()
{
    QFETCH(QString, text);
    QFETCH(std::optional<int>, quantity);
    QCOMPARE(sales_forms::parseQuantity(text), quantity);
}

// The two verdicts part only at quantity 0: a new product needs at least one piece, while an
// existing one may be edited down to an empty stock. The upper bound is inclusive, so 1000000
// passes and 1000001 is refused in both forms.
void TestSalesForms::productChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("newAccepted");
    QTest::addColumn<bool>("editAccepted");
    QTest::newRow("a piece") << u"Crema"_s << u"1"_s << true << true;
    QTest::newRow("none") << u"Crema"_s << u"0"_s << false << true;
    QTest::newRow("negative") << u"Crema"_s << u"-3"_s << false << false;
    QTest::newRow("a word") << u"Crema"_s << u"molti"_s << false << false;
    QTest::newRow("blank name") << u"  "_s << u"4"_s << false << false;
    QTest::newRow("the largest stock") << u"Crema"_s << u"1000000"_s << true << true;
    QTest::newRow("one piece beyond it") << u"Crema"_s << u"1000001"_s << false << false;
}

void TestSalesForms::productChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, quantity);
    QFETCH(bool, newAccepted);
    QFETCH(bool, editAccepted);
    const sales_forms::ProductInput input{name, u" 30 ml "_s, quantity};
    // Beyond the bound the form says so, in place of the general refusal.
    const bool tooLarge = sales_forms::parseQuantity(quantity).value_or(0) > 1'000'000;
    // No value from the check means the input is accepted. For "molti" the parse gives nothing,
    // value_or makes it 0, and the general refusal is expected; for "1000001" the stock message is
    // expected instead.
    QCOMPARE(sales_forms::newProductError(input),
             newAccepted ? std::nullopt
                         : std::optional(tooLarge ? sales_forms::kStockTooLarge : sales_forms::kNewProductRefused));
    QCOMPARE(sales_forms::editedProductError(input),
             editAccepted ? std::nullopt
                          : std::optional(tooLarge ? sales_forms::kStockTooLarge : sales_forms::kEditedProductRefused));
    // The description was typed with blanks at both ends and must come out trimmed.
    if (editAccepted)
        QCOMPARE(sales_forms::productValues(input).description, u"30 ml"_s);
}

void TestSalesForms::clientChecksAndEdits()
{
    // A phone made only of blanks counts as missing. The next check shows that the form of the
    // e-mail is not judged: any words will do.
    QCOMPARE(sales_forms::clientError({u"Bar"_s, u"a@b.it"_s, u"  "_s, {}}), sales_forms::kClientRefused);
    QCOMPARE(sales_forms::clientError({u"Bar"_s, u"non una mail"_s, u"02"_s, {}}), std::nullopt);

    const Client client{u"k1"_s, u"Bar"_s, u"a@b.it"_s, u"02"_s, u"c1"_s, u"Via Roma 1"_s, u"VIP"_s, {}, {}};
    // The edit starts from the stored client: typed fields are trimmed and replace the old ones,
    // while the notes, which the form input does not carry, stay.
    const Client moved = sales_forms::editedClient(client, {u" Bar Roma "_s, u"a@b.it"_s, u"02"_s, u" Via Po 2 "_s});
    QCOMPARE(moved.name, u"Bar Roma"_s);
    QCOMPARE(moved.address, u"Via Po 2"_s);
    QCOMPARE(moved.notes, u"VIP"_s);
    // A blank address removes the stored one instead of saving blanks, and inputOf turns the
    // missing address back into empty text for the form.
    const Client cleared = sales_forms::editedClient(client, {u"Bar"_s, u"a@b.it"_s, u"02"_s, u"  "_s});
    QCOMPARE(cleared.address, std::nullopt);
    QCOMPARE(sales_forms::inputOf(cleared).address, QString());
    QCOMPARE(sales_forms::addressOf({u"Bar"_s, u"a@b.it"_s, u"02"_s, u""_s}), std::nullopt);
}

void TestSalesForms::historyIsTheClientsNewestFirst()
{
    const auto visit = [](const QString &id, const QString &clientId, int day) {
        return Appointment{id, clientId, {}, QDateTime(QDate(2025, 3, day), QTime(9, 0)), {}, {}, u"c1"_s, {}, {}};
    };
    // The visits of k1 fall on days 3, 20 and 11, so newest first means c, d, a. Neither the given
    // order (a, c, d) nor its reverse would pass by chance.
    const QList<Appointment> all{visit(u"a"_s, u"k1"_s, 3), visit(u"b"_s, u"k2"_s, 9), visit(u"c"_s, u"k1"_s, 20),
                                 visit(u"d"_s, u"k1"_s, 11)};
    QStringList ids;
    for (const Appointment &appointment : sales_forms::clientHistory(all, u"k1"_s))
        ids << appointment.id;
    QCOMPARE(ids, (QStringList{u"c"_s, u"d"_s, u"a"_s}));
    QVERIFY(sales_forms::clientHistory(all, u"k3"_s).isEmpty());
}

void TestSalesForms::datesAsShown()
{
    // One-digit month, day, hour and minute show that each is padded to two digits.
    const QDateTime morning(QDate(2025, 3, 7), QTime(9, 5));
    QCOMPARE(sales_forms::formatDateTime(morning), u"2025-03-07 09:05"_s);
    QCOMPARE(sales_forms::formatDay(morning), u"2025-03-07"_s);
}

void TestSalesForms::modelsFollowTheirHolders()
{
    AppFixture app;
    app.createMember(u"c1"_s, u"agente@example.com"_s);
    app.setAsServer(u"sample_products/p1"_s,
                    SampleProduct{u"p1"_s, u"apple"_s, u"rossa"_s, 3, u"c1"_s, {}, {}}.toJson());
    app.setAsServer(u"sample_products/p2"_s,
                    SampleProduct{u"p2"_s, u"Banana"_s, u"gialla"_s, 0, u"c1"_s, {}, {}}.toJson());
    app.setAsServer(u"clients/k1"_s,
                    Client{u"k1"_s, u"Bar"_s, u"bar@example.it"_s, u"02 1"_s, u"c1"_s, {}, {}, {}, {}}.toJson());
    app.signIn(u"agente@example.com"_s);
    SampleProductsProvider products(*app.backend);
    ClientsProvider clients(*app.backend);
    // Declared after the providers they are built on, the models are destroyed before them, and
    // the testers below go before the models. Keep this order.
    SampleProductsModel productRows(products);
    ClientsModel clientRows(clients);
    // The testers are attached before the first rows are awaited, so the initial inserts are
    // checked as well.
    QAbstractItemModelTester productsTester(&productRows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester clientsTester(&clientRows, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QTRY_COMPARE(productRows.rowCount(), 2);
    // Banana comes before apple because the order goes by character code, where B (66) precedes a
    // (97).
    QCOMPARE(productRows.index(0, 0).data().toString(), u"Banana"_s);
    QCOMPARE(productRows.index(0, 0).data(SalesRowRoles::SubtitleRole).toString(), u"gialla\nQuantità: 0"_s);
    QCOMPARE(productRows.index(1, 0).data(SalesRowRoles::IdRole).toString(), u"p1"_s);
    QTRY_COMPARE(clientRows.rowCount(), 1);
    QCOMPARE(clientRows.index(0, 0).data(SalesRowRoles::SubtitleRole).toString(), u"bar@example.it\n02 1"_s);

    app.setAsServer(u"sample_products/p3"_s,
                    SampleProduct{u"p3"_s, u"cherry"_s, {}, 1, u"c1"_s, {}, {}}.toJson());
    // The new row must reach the existing model without rebuilding it; cherry sorts after apple
    // and lands last.
    QTRY_COMPARE(productRows.rowCount(), 3);
    QCOMPARE(productRows.index(2, 0).data().toString(), u"cherry"_s);
}

QTEST_GUILESS_MAIN(TestSalesForms)
#include "tst_sales_forms.moc"
