// What the employee list shows: the search, the four orders, the tile kind by width, the missing
// fields note and the certificates found in the catalogue.
#include "domain/people/employee_list.h"

#include <QTest>
#include <QTimeZone>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// The e-mail may be left out, which leaves it empty. Role, hire date and count of services are for
// the caller to set.
Employee person(const QString &id, const QString &name, const QString &surname, const QString &email = {})
{
    Employee employee;
    employee.userId = id;
    employee.name = name;
    employee.surname = surname;
    employee.email = email;
    return employee;
}

// Reduces a result to its ids, so that a failed comparison shows which order or selection came
// out.
QStringList idsOf(const QList<Employee> &employees)
{
    QStringList ids;
    for (const Employee &employee : employees)
        ids << employee.userId;
    return ids;
}

// The same for rows, whose id can be read even where the employee is missing.
QStringList idsOf(const QList<EmployeeRow> &rows)
{
    QStringList ids;
    for (const EmployeeRow &row : rows)
        ids << row.userId;
    return ids;
}

// Five people whose orders differ under every sort: the role ids sort otherwise than the
// names they stand for would, two lack a hire date, and one has an empty surname.
QList<Employee> staff()
{
    Employee anna = person(u"anna"_s, u"anna"_s, u"Verdi"_s);
    anna.roleId = u"zeta-role"_s; // named "Amministrazione" by the company
    anna.createdAt = QDateTime(QDate(2021, 3, 1), QTime(9, 0), QTimeZone::utc());
    anna.servicesCompleted = 3;
    Employee bruno = person(u"bruno"_s, u"Bruno"_s, u"Bianchi"_s);
    // The capital A is deliberate: in a comparison by case it would precede each lower-case id,
    // and the role order is expected to ignore case.
    bruno.roleId = u"Alpha-role"_s; // named "Squadra"
    bruno.servicesCompleted = 40;
    Employee carla = person(u"carla"_s, u"Carla"_s, QString());
    carla.createdAt = QDateTime(QDate(2024, 1, 10), QTime(9, 0), QTimeZone::utc());
    carla.servicesCompleted = 12;
    // No hire date and no count of services are set. In the order by services this employee is
    // expected after the one with 3.
    Employee dario = person(u"dario"_s, u"Dario"_s, u"Neri"_s);
    dario.roleId = u"manager"_s;
    Employee elena = person(u"elena"_s, u"  Elena"_s, u"Rossi"_s);
    elena.roleId = u"dipendente"_s;
    elena.createdAt = QDateTime(QDate(2019, 6, 5), QTime(9, 0), QTimeZone::utc());
    // The same count as Carla's, which makes the tie that the order by services must leave as it
    // stands.
    elena.servicesCompleted = 12;
    // This order is the input of the sorts and settles their ties: elena stands before carla, with
    // 12 services each, and dario before bruno, both without a hire date. Moving entries changes
    // the expected lists below.
    return {elena, dario, anna, carla, bruno};
}

} // namespace

// The slots work on values built in memory and share no state, so they can be run singly and in
// any order.
class TestEmployeeList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty keeps all") << QString() << QStringList{u"rossi"_s, u"bianca"_s, u"luigi"_s};
        // Blanks are trimmed away first, so this query counts as empty and filters nothing.
        QTest::newRow("blanks keep all") << u"   "_s << QStringList{u"rossi"_s, u"bianca"_s, u"luigi"_s};
        QTest::newRow("surname in capitals with blanks") << u"  ROSSI "_s << QStringList{u"rossi"_s};
        // "ian" occurs in both the first name and the surname of this person, and in no field of
        // the other two.
        QTest::newRow("part of a first name") << u"ian"_s << QStringList{u"bianca"_s};
        QTest::newRow("e-mail") << u"@ditta.it"_s << QStringList{u"luigi"_s};
        // Each field is searched separately, so a query that runs from the first name into the
        // surname finds nobody.
        QTest::newRow("full name is not one field") << u"Mario Rossi"_s << QStringList{};
        // A blank inside the query is no obstacle when a single field contains it: "gian maria" is
        // found in the first name, with case ignored.
        QTest::newRow("full name inside one field") << u"gian maria"_s << QStringList{u"bianca"_s};
        QTest::newRow("nobody") << u"zzz"_s << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        const QList<Employee> people{person(u"rossi"_s, u"Mario"_s, u"Rossi"_s, u"mario@esempio.it"_s),
                                     person(u"bianca"_s, u"Gian Maria"_s, u"Bianca"_s, u"gm@esempio.it"_s),
                                     person(u"luigi"_s, u"Luigi"_s, u"Verde"_s, u"luigi@ditta.it"_s)};
        QStringList matched;
        // The input order is kept, so the expected lists follow the order of people above.
        for (const Employee &employee : people) {
            if (employeeMatches(employee, query))
                matched << employee.userId;
        }
        QCOMPARE(matched, found);
    }

    void sorting_data()
    {
        QTest::addColumn<EmployeeSort>("sort");
        QTest::addColumn<QStringList>("order");
        // "  Elena" does not sort first: the full name is trimmed.
        QTest::newRow("alphabetical, case ignored")
            << EmployeeSort::Alphabetical << QStringList{u"anna"_s, u"bruno"_s, u"carla"_s, u"dario"_s, u"elena"_s};
        // Carla has no role id (""), then the ids in lower case: alpha, dipendente, manager, zeta.
        QTest::newRow("role ids, not names")
            << EmployeeSort::Role << QStringList{u"carla"_s, u"bruno"_s, u"elena"_s, u"dario"_s, u"anna"_s};
        // 2024, 2021 and 2019 come first; dario and bruno have no date and keep the order they
        // have in staff().
        QTest::newRow("newest hire first, undated last in their order")
            << EmployeeSort::HireDate << QStringList{u"carla"_s, u"anna"_s, u"elena"_s, u"dario"_s, u"bruno"_s};
        // The counts run 40, 12, 12, 3. An unstable sort could swap elena and carla, who have the
        // same count.
        QTest::newRow("most services first, ties stable")
            << EmployeeSort::ServicesCount << QStringList{u"bruno"_s, u"elena"_s, u"carla"_s, u"anna"_s, u"dario"_s};
    }
    void sorting()
    {
        QFETCH(EmployeeSort, sort);
        QFETCH(QStringList, order);
        // Sorting works in place, so each row starts from a fresh list and cannot inherit an order
        // from the row before.
        QList<Employee> people = staff();
        sortEmployees(people, sort);
        QCOMPARE(idsOf(people), order);
    }

    void sortLabels()
    {
        QStringList labels;
        for (EmployeeSort sort : employeeSorts())
            labels << employeeSortLabel(sort);
        // This fixes the order in which the sorts are offered as well as their labels.
        QCOMPARE(labels, (QStringList{u"A-Z"_s, u"Ruolo"_s, u"Data assunzione"_s, u"Servizi svolti"_s}));
    }

    // Without the sort permission the query's order stays; an unreadable document shows last
    // and only while nothing is searched.
    void visibleRows_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("unsorted keeps the query order")
            << QString() << false << QStringList{u"elena"_s, u"dario"_s, u"anna"_s, u"carla"_s, u"bruno"_s, u"broken"_s};
        QTest::newRow("sorted, broken last")
            << QString() << true << QStringList{u"anna"_s, u"bruno"_s, u"carla"_s, u"dario"_s, u"elena"_s, u"broken"_s};
        // "ar" is found in Carla and Dario. The unreadable row has no fields to search, so it is
        // left out instead of being shown at the end.
        QTest::newRow("searching hides the broken row") << u"ar"_s << true << QStringList{u"carla"_s, u"dario"_s};
    }
    void visibleRows()
    {
        QFETCH(QString, search);
        QFETCH(bool, sorted);
        QFETCH(QStringList, shown);
        QList<EmployeeRow> rows;
        for (const Employee &employee : staff())
            rows.append({employee.userId, employee, {}});
        // The row goes in second, between elena and dario, so that finding it last proves it was
        // moved, in the unsorted case too. It has no employee, just an id and the reason it could
        // not be read.
        rows.insert(1, {u"broken"_s, std::nullopt, u"phone: not a text"_s});
        // The order is passed in every row, but it must have no effect where sorted is false.
        QCOMPARE(idsOf(visibleEmployeeRows(rows, search, sorted, EmployeeSort::Alphabetical)), shown);
    }

    void tileKind_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<EmployeeTileKind>("kind");
        QTest::newRow("599") << 599 << EmployeeTileKind::Narrow;
        // The limit itself belongs to the wide kind; 599 is the last narrow width.
        QTest::newRow("600") << 600 << EmployeeTileKind::Wide;
        QTest::newRow("0") << 0 << EmployeeTileKind::Narrow;
        // 16777215 is the value of QWIDGETSIZE_MAX, written out here so that the test needs no
        // widgets header.
        QTest::newRow("unbounded (the widgets' largest size)") << (1 << 24) - 1 << EmployeeTileKind::Wide;
    }
    void tileKind()
    {
        QFETCH(int, width);
        QFETCH(EmployeeTileKind, kind);
        QCOMPARE(employeeTileKind(width), kind);
    }

    void missingNote_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("note");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("one") << QStringList{u"telefono"_s} << u"Mancano: telefono"_s;
        // Three names fit completely, so nothing marks a cut. A fourth would be the first one left
        // out.
        QTest::newRow("exactly three, no full stop")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << u"Mancano: a, b, c"_s;
        // The closing full stop is the sign that names were dropped, here the last two of five.
        QTest::newRow("five, the first three and a full stop")
            << QStringList{u"telefono"_s, u"via"_s, u"città"_s, u"cap"_s, u"provincia"_s}
            << u"Mancano: telefono, via, città."_s;
    }
    void missingNote()
    {
        QFETCH(QStringList, missing);
        QFETCH(QString, note);
        // No note and an empty note look the same in this comparison.
        QCOMPARE(missingFieldsNote(missing).value_or(QString()), note);
    }

    void catalogueCertificates()
    {
        Employee employee = person(u"anna"_s, u"Anna"_s, u"Verdi"_s);
        // The ids are in a different order from the catalogue, and one of them is not in it.
        employee.certificates = {u"b"_s, u"gone"_s, u"a"_s};
        // The id "a" appears twice with different names, to show which entry is used.
        const QList<CompanyCertificate> catalogue{{u"a"_s, u"Antincendio"_s, u"fire"_s, u"#FF0000"_s, 5},
                                                  {u"b"_s, u"Primo soccorso"_s, u"kitMedical"_s, u"#00FF00"_s, 3},
                                                  {u"a"_s, u"Antincendio alto rischio"_s, u"fire"_s, u"#FF0000"_s, 5}};
        const QList<CompanyCertificate> found = catalogueCertificatesOf(employee, catalogue);
        // Two are expected from three ids: the unknown one is skipped without leaving a gap, and
        // the doubled one counts once.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].name, u"Primo soccorso"_s);
        // The result follows the employee's order, b before a, and for a repeated id the later
        // catalogue entry wins.
        QCOMPARE(found[1].name, u"Antincendio alto rischio"_s);
        employee.certificates = {u"gone"_s};
        QVERIFY(catalogueCertificatesOf(employee, catalogue).isEmpty());
    }
};

// These functions need no GUI, so a core application is enough; the .moc include below supplies
// the meta-object code for the class above.
QTEST_GUILESS_MAIN(TestEmployeeList)
#include "tst_employee_list.moc"
