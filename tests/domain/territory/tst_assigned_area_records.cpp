/*
 * Checks the conversions around a stored area: the building of its field map, and the reading of
 * such a map back into street records, titles, subtitles, house numbers and expiry. Each test
 * builds its input by hand, calls a function under test and compares the result, with no backend
 * and no sign-in. Stored data may hold blanks, wrong types or missing keys, so many rows pin down
 * which fallback such input gets. The two helpers below build values in the stored shape and keep
 * no state between tests.
 */
#include "domain/territory/assigned_area.h"
#include "protocol/field_value.h"
#include "protocol/timestamp.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

// Makes the list known to the meta-type system, because streetRecords_data uses it as a column
// type and QFETCH reads it back by that type.
Q_DECLARE_METATYPE(QList<tarvio::StreetRecord>)

namespace {

// Wraps the moment as a Timestamp inside the variant. The type matters: the retention rows show
// that a date given as text does not count as a creation time.
QVariant stampAt(const QDateTime &moment)
{
    return QVariant::fromValue(Timestamp::fromDateTime(moment));
}

// Takes the house numbers as a variant list rather than strings, so that a row can mix in a number
// such as 3 and see how it is treated.
QVariantMap detail(const QString &name, const QVariantList &civics)
{
    return {{u"name"_s, name}, {u"civics"_s, civics}};
}

} // namespace

// Qt Test runs a slot once per row that its _data slot adds. The columns are matched by name and
// type, so a QFETCH must use exactly the name and type given to addColumn.
class TestAssignedAreaRecords : public QObject {
    Q_OBJECT

private slots:
    void employeeLabel_data();
    void employeeLabel();
    void labelsSortByCharacterCode();
    void assignmentDocument();
    void assignmentKeepsRepeatedStreetsApart();
    void streetRecords_data();
    void streetRecords();
    void rowTitleAndHeading_data();
    void rowTitleAndHeading();
    void subtitleListsEachStatusOnce();
    void offeredHouseNumbers();
    void statusUpdateIsOneKeyWhateverTheName_data();
    void statusUpdateIsOneKeyWhateverTheName();
    void retention_data();
    void retention();
};

void TestAssignedAreaRecords::employeeLabel_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("label");

    // Both parts are trimmed before they are joined by one space, so " Anna " and "Rossi" give
    // "Anna Rossi".
    QTest::newRow("name and surname") << QVariantMap{{u"name"_s, u" Anna "_s}, {u"surname"_s, u"Rossi"_s}} << u"Anna Rossi"_s;
    QTest::newRow("surname only") << QVariantMap{{u"surname"_s, u"Rossi"_s}, {u"email"_s, u"a@x.it"_s}} << u"Rossi"_s;
    // A name made of blanks counts as missing, and the e-mail that takes its place is trimmed too.
    QTest::newRow("blank names give the e-mail")
        << QVariantMap{{u"name"_s, u"  "_s}, {u"email"_s, u" a@x.it "_s}} << u"a@x.it"_s;
    // The number 7 is not text, so it is no name. With no surname or e-mail either, the id is the
    // last resort and the label is not left empty.
    QTest::newRow("nothing gives the id") << QVariantMap{{u"name"_s, 7}} << u"uid-1"_s;
}

void TestAssignedAreaRecords::employeeLabel()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, label);
    const EmployeeOption option = employeeOptionOf(u"uid-1"_s, data);
    QCOMPARE(option.employeeId, u"uid-1"_s);
    QCOMPARE(option.employeeName, label);
}

void TestAssignedAreaRecords::labelsSortByCharacterCode()
{
    QList<EmployeeOption> options{{u"1"_s, u"anna"_s}, {u"2"_s, u"Zeno"_s}, {u"3"_s, u"Élia"_s}, {u"4"_s, u"Bruno"_s}};
    sortByLabel(options);
    QStringList labels;
    for (const EmployeeOption &option : options)
        labels.append(option.employeeName);
    // Character codes put capitals before small letters and accented letters after both: B is 66,
    // Z is 90, a is 97 and É is 201. A sort by language rules would put anna first.
    QCOMPARE(labels, (QStringList{u"Bruno"_s, u"Zeno"_s, u"anna"_s, u"Élia"_s}));
}

void TestAssignedAreaRecords::assignmentDocument()
{
    const QList<StreetResult> streets{{u"Corso Roma"_s, {u"1"_s, u"3"_s}}, {u"Via Milano"_s, {}}};
    const QList<MapCoordinate> polygon{{45.1, 9.1}, {45.2, 9.2}, {45.0, 9.3}, {45.05, 9.0}};
    const QVariantMap fields = assignmentFields(u"C1"_s, {u"emp"_s, u"Anna Rossi"_s}, streets, polygon,
                                                {u"boss"_s, std::nullopt});
    QCOMPARE(fields.value(u"companyId"_s).toString(), u"C1"_s);
    QCOMPARE(fields.value(u"employeeId"_s).toString(), u"emp"_s);
    QCOMPARE(fields.value(u"employeeName"_s).toString(), u"Anna Rossi"_s);
    QCOMPARE(fields.value(u"streets"_s).toList(), (QVariantList{u"Corso Roma"_s, u"Via Milano"_s}));
    // The city is taken from the first street's name, so the order of the streets decides it.
    QCOMPARE(fields.value(u"city"_s).toString(), u"Corso Roma"_s);
    const QVariantList details = fields.value(u"streetDetails"_s).toList();
    QCOMPARE(details.size(), 2);
    // The type is checked as well as the emptiness, because toList() on a missing value would give
    // an empty list too. A street without house numbers must still store a list.
    QCOMPARE(details.at(1).toMap().value(u"civics"_s).typeId(), QMetaType::QVariantList);
    QVERIFY(details.at(1).toMap().value(u"civics"_s).toList().isEmpty());
    const QVariantList vertices = fields.value(u"polygon"_s).toList();
    QCOMPARE(vertices.size(), 4);
    QCOMPARE(vertices.at(2).toMap().value(u"longitude"_s).toDouble(), 9.3);
    // The creation time is a placeholder at this point, not a moment read from the device's clock.
    QVERIFY(FieldValue::isSentinel(fields.value(u"createdAt"_s)));
    QCOMPARE(fields.value(u"createdBy"_s).toString(), u"boss"_s);
    // An unknown e-mail is stored as an explicit null. Reading it with toString() would not tell
    // it from an empty text, hence the check on the type.
    QCOMPARE(fields.value(u"createdByEmail"_s).typeId(), QMetaType::Nullptr);
    QVERIFY(!fields.contains(u"streetStatuses"_s));

    const QVariantMap none = assignmentFields(u"C1"_s, {u"emp"_s, u"A"_s}, {}, polygon, {});
    // Without streets there is no first name to use, and the city reads as empty text.
    QCOMPARE(none.value(u"city"_s).toString(), QString());
    QCOMPARE(none.value(u"createdBy"_s).typeId(), QMetaType::Nullptr);
}

void TestAssignedAreaRecords::assignmentKeepsRepeatedStreetsApart()
{
    // Statuses are stored by street name, so equal names would share one entry. The second "Via
    // Roma" becomes "Via Roma (2)"; the third street already bears that name and gets its own
    // suffix, "Via Roma (2) (2)"; the fourth finds both "Via Roma" and "Via Roma (2)" taken and
    // becomes "Via Roma (3)".
    const QList<StreetResult> streets{{u"Via Roma"_s, {u"1"_s}}, {u"Via Roma"_s, {u"2"_s}},
                                      {u"Via Roma (2)"_s, {}}, {u"Via Roma"_s, {}}};
    const QVariantMap fields = assignmentFields(u"C"_s, {u"e"_s, u"E"_s}, streets, {}, {});
    QCOMPARE(fields.value(u"streets"_s).toList(),
             (QVariantList{u"Via Roma"_s, u"Via Roma (2)"_s, u"Via Roma (2) (2)"_s, u"Via Roma (3)"_s}));
}

void TestAssignedAreaRecords::streetRecords_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QList<StreetRecord>>("records");

    // Of " 1 ", "", 3 and "5b" only the texts that are not empty survive, trimmed. The plain
    // street names are not consulted while there are details.
    QTest::newRow("details with trimmed house numbers")
        << QVariantMap{{u"streetDetails"_s, QVariantList{detail(u" Via Po "_s, {u" 1 "_s, u""_s, 3, u"5b"_s})}},
                       {u"streets"_s, QVariantList{u"ignorata"_s}}}
        << QList<StreetRecord>{{u"Via Po"_s, {u"1"_s, u"5b"_s}}};
    // A blank name, a map without a name and an entry that is no map at all each still yield a
    // street, so no stored entry is lost.
    QTest::newRow("an empty name reads Via, twice kept apart")
        << QVariantMap{{u"streetDetails"_s, QVariantList{detail(u" "_s, {}), QVariantMap{}, 5}}}
        << QList<StreetRecord>{{u"Via"_s, {}}, {u"Via (2)"_s, {}}, {u"Via (3)"_s, {}}};
    // In this fallback an entry that is not text is skipped, unlike in the details, where it
    // becomes "Via".
    QTest::newRow("empty details fall back to the names")
        << QVariantMap{{u"streetDetails"_s, QVariantList{}}, {u"streets"_s, QVariantList{u"Via Uno"_s, 4, u"Via Due"_s}}}
        << QList<StreetRecord>{{u"Via Uno"_s, {}}, {u"Via Due"_s, {}}};
    QTest::newRow("nothing stored") << QVariantMap{} << QList<StreetRecord>{};
    QTest::newRow("wrong types") << QVariantMap{{u"streetDetails"_s, u"x"_s}, {u"streets"_s, 3}} << QList<StreetRecord>{};
}

void TestAssignedAreaRecords::streetRecords()
{
    QFETCH(QVariantMap, data);
    QFETCH(QList<StreetRecord>, records);
    QCOMPARE(streetRecordsFromData(data), records);
}

void TestAssignedAreaRecords::rowTitleAndHeading_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("heading");

    const QDateTime noon(QDate(2025, 3, 7), QTime(12, 0));
    const QVariantList two{u"Via A"_s, u"Via B"_s};
    // The city is trimmed and the day comes before the month. The next two rows show that a
    // missing part takes its separator or brackets with it.
    QTest::newRow("everything")
        << QVariantMap{{u"city"_s, u" Via A "_s}, {u"createdAt"_s, stampAt(noon)}, {u"streets"_s, two}}
        << u"Via A - 07/03/2025 - Vie: 2"_s << u"Vie incluse (2) - Via A (07/03/2025)"_s;
    QTest::newRow("no time, no city") << QVariantMap{{u"streets"_s, two}} << u"Vie: 2"_s << u"Vie incluse (2)"_s;
    QTest::newRow("nothing at all") << QVariantMap{} << u"Vie: 0"_s << u"Vie incluse (0)"_s;
}

void TestAssignedAreaRecords::rowTitleAndHeading()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, title);
    QFETCH(QString, heading);
    const AssignedArea area = AssignedArea::fromData(u"a1"_s, data);
    QCOMPARE(area.rowTitle(), title);
    QCOMPARE(area.streetsHeading(), heading);
}

void TestAssignedAreaRecords::subtitleListsEachStatusOnce()
{
    // The sheet order 10, 2, 1 gives presente, presente, venduto, and the repeat is dropped.
    // Walking the status map instead would start with number 1 and put venduto first. For Via B
    // the statuses are a text instead of a map, so they are ignored.
    const QVariantMap data{
        {u"streetDetails"_s, QVariantList{detail(u"Via A"_s, {u"10"_s, u"2"_s, u"1"_s}), detail(u"Via B"_s, {})}},
        {u"streetStatuses"_s,
         QVariantMap{{u"Via A"_s, QVariantMap{{u"1"_s, u"venduto"_s}, {u"2"_s, u"presente"_s}, {u"10"_s, u"presente"_s}}},
                     {u"Via B"_s, u"rotto"_s}}}};
    const AssignedArea area = AssignedArea::fromData(u"a"_s, data);
    // In the order of the house numbers as the sheet shows them.
    QCOMPARE(area.subtitleOf(area.streets.at(0)), u"Civici: 10, 2, 1 | Stato: presente, venduto"_s);
    QCOMPARE(area.subtitleOf(area.streets.at(1)), u"Civici: n/d"_s);
}

void TestAssignedAreaRecords::offeredHouseNumbers()
{
    // The namespace is spelled out because the test slot of the same name would otherwise hide the
    // function.
    QCOMPARE(tarvio::offeredHouseNumbers({u"Via"_s, {u"3"_s}}), QStringList{u"3"_s});
    // A street without known house numbers offers 1 to 100 instead of nothing.
    const QStringList hundred = tarvio::offeredHouseNumbers({u"Via"_s, {}});
    QCOMPARE(hundred.size(), 100);
    QCOMPARE(hundred.first(), u"1"_s);
    QCOMPARE(hundred.last(), u"100"_s);
}

void TestAssignedAreaRecords::statusUpdateIsOneKeyWhateverTheName_data()
{
    // These names hold characters that would split or quote a field path if it were written as one
    // text.
    QTest::addColumn<QString>("street");
    QTest::newRow("initials") << u"Via G. B. Pergolesi"_s;
    QTest::newRow("slash") << u"Strada 1/A"_s;
    QTest::newRow("backticks and brackets") << u"Via `Nuova` [lato] (2)"_s;
}

void TestAssignedAreaRecords::statusUpdateIsOneKeyWhateverTheName()
{
    QFETCH(QString, street);
    const auto update = streetStatusUpdate(street, {{u"1"_s, u"venduto"_s}});
    QCOMPARE(update.size(), 1);
    // The path is compared by segments: exactly two, with the street name whole in the second.
    QCOMPARE(update.first().first.segments(), (QStringList{u"streetStatuses"_s, street}));
    QCOMPARE(update.first().second.toMap(), (QVariantMap{{u"1"_s, u"venduto"_s}}));
}

void TestAssignedAreaRecords::retention_data()
{
    QTest::addColumn<QVariant>("createdAt");
    QTest::addColumn<bool>("expired");
    const QDateTime now(QDate(2026, 6, 1), QTime(10, 0));
    QTest::newRow("a year and a day") << stampAt(now.addDays(-366)) << true;
    // Sixty seconds inside the limit, so the area must stay. Areas whose creation time is missing
    // or unreadable stay as well.
    QTest::newRow("just under a year") << stampAt(now.addSecs(-kAreaRetentionSeconds + 60)) << false;
    QTest::newRow("without time") << QVariant() << false;
    QTest::newRow("time as text") << QVariant(u"2020-01-01"_s) << false;
}

void TestAssignedAreaRecords::retention()
{
    QFETCH(QVariant, createdAt);
    QFETCH(bool, expired);
    QVariantMap data;
    // An invalid variant stands for a missing key, so it is not inserted at all.
    if (createdAt.isValid())
        data.insert(u"createdAt"_s, createdAt);
    // This moment must equal the one in retention_data, since the rows are reckoned back from it.
    QCOMPARE(isExpiredArea(data, QDateTime(QDate(2026, 6, 1), QTime(10, 0))), expired);
}

// Needs no display. The class is declared in a source file, so its moc output has to be included
// after it.
QTEST_GUILESS_MAIN(TestAssignedAreaRecords)
#include "tst_assigned_area_records.moc"
