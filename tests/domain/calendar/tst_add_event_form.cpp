/*
 * Checks the form for a new calendar event on its own, with no window and no backend. Each test
 * makes a form for one fixed day, fills it through its fields and its select, choose and remove
 * methods, and reads back choices, error texts or the map of fields to store. Work places,
 * colleagues and groups are passed into the calls that need them, and the place itself is kept as
 * plain text. That is why a chosen entry is first turned into a name and only then stored.
 */
#include "domain/calendar/add_event_form.h"
#include "protocol/timestamp.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// A fixed day keeps the expected times independent of the date on which the tests run.
const QDate kDay(2026, 5, 14);

Location place(const QString &id, const QString &name)
{
    Location location;
    location.id = id;
    location.name = name;
    return location;
}

Employee person(const QString &id, const QString &name, const QString &surname)
{
    Employee employee;
    employee.userId = id;
    employee.name = name;
    employee.surname = surname;
    return employee;
}

// The map holds a Timestamp, while the tests build their expected times in local time. Converting
// back to local time lets the comparison hold in whatever time zone the tests run.
QDateTime storedTime(const QVariant &value)
{
    return value.value<Timestamp>().toDateTime().toLocalTime();
}

} // namespace

class TestAddEventForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placeChoices_data();
    void placeChoices();
    void choosingAWorkPlaceTakesItsName();
    void groupsAndUsersAreChosenOnceInOrder();
    void onlyNamedColleaguesAreOffered();
    void checks_data();
    void checks();
    void eventDocument();
};

void TestAddEventForm::placeChoices_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("current");

    // Both places called Sede are listed, as they have different ids. The entry for a place of
    // one's own comes before them all.
    const QStringList workPlaces{u"Inserisci luogo personalizzato..."_s, u"Sede"_s, u"Sede"_s, u"Cantiere"_s};
    QTest::newRow("nothing typed") << QString() << workPlaces << QString();
    // Text equal to a work place's name selects that place by its id, l3, and adds no entry.
    QTest::newRow("a work place's name") << u"Cantiere"_s << workPlaces << u"l3"_s;
    // Text that matches no work place gets an entry of its own at the end, with the text itself as
    // its value, so the selection has something to point to.
    QTest::newRow("a place of one's own")
        << u"Bar Centrale"_s << (QStringList(workPlaces) << u"Bar Centrale"_s) << u"Bar Centrale"_s;
}

void TestAddEventForm::placeChoices()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, labels);
    QFETCH(QString, current);
    const QList<Location> locations{place(u"l1"_s, u"Sede"_s), place(u"l2"_s, u"Sede"_s), place(u"l3"_s, u"Cantiere"_s)};
    AddEventForm form(kDay);
    form.place = typed;
    QStringList shown;
    for (const FormChoice &choice : form.placeChoices(locations))
        shown << choice.label;
    QCOMPARE(shown, labels);
    QCOMPARE(form.placeChoices(locations).first().value, AddEventForm::kCustomPlace);
    QCOMPARE(form.placeChoiceValue(locations), current);
}

void TestAddEventForm::choosingAWorkPlaceTakesItsName()
{
    const QList<Location> locations{place(u"l1"_s, u"Sede"_s), place(u"l2"_s, u"Magazzino"_s)};
    AddEventForm form(kDay);
    form.place = u"Bar Centrale"_s;
    // The entry for a custom place names no place itself, so choosing it must keep what was typed.
    form.choosePlace(AddEventForm::kCustomPlace, locations);
    QCOMPARE(form.place, u"Bar Centrale"_s);
    form.choosePlace(u"l2"_s, locations);
    QCOMPARE(form.place, u"Magazzino"_s);
    // The place is stored by name, never by the entry's value.
    QCOMPARE(form.eventFields(u"c1"_s).value(u"location"_s).toString(), u"Magazzino"_s);
}

void TestAddEventForm::groupsAndUsersAreChosenOnceInOrder()
{
    AddEventForm form(kDay);
    form.selectGroup(u"g2"_s);
    form.selectGroup(u"g1"_s);
    // Selecting g2 again neither doubles it nor moves it. It goes to the end only after being
    // removed and selected anew, as the next steps show.
    form.selectGroup(u"g2"_s);
    QCOMPARE(form.groupIds(), (QStringList{u"g2"_s, u"g1"_s}));
    form.removeGroup(u"g2"_s);
    form.selectGroup(u"g2"_s);
    QCOMPARE(form.groupIds(), (QStringList{u"g1"_s, u"g2"_s}));

    form.selectUser(u"u1"_s);
    form.selectUser(u"u1"_s);
    form.selectUser(u"u2"_s);
    // One removal is enough although u1 was selected twice, because the second selection added
    // nothing.
    form.removeUser(u"u1"_s);
    QCOMPARE(form.userIds(), QStringList{u"u2"_s});

    // A chip whose group left the live list shows its id.
    const QList<FormChoice> groups{{u"g1"_s, u"Squadra Nord"_s}};
    QCOMPARE(AddEventForm::chipLabel(u"g1"_s, groups), u"Squadra Nord"_s);
    QCOMPARE(AddEventForm::chipLabel(u"g2"_s, groups), u"g2"_s);
}

// A colleague needs both a name and a surname. A surname of blanks counts as missing, so u2 and u3
// drop out and the others keep their order.
void TestAddEventForm::onlyNamedColleaguesAreOffered()
{
    const QList<Employee> users{person(u"u1"_s, u"Anna"_s, u"Rossi"_s), person(u"u2"_s, u"Luca"_s, u"  "_s),
                                person(u"u3"_s, QString(), u"Bianchi"_s), person(u"u4"_s, u"Sara"_s, u"Neri"_s)};
    const QList<FormChoice> expected{{u"u1"_s, u"Anna Rossi"_s}, {u"u4"_s, u"Sara Neri"_s}};
    QCOMPARE(AddEventForm::userChoices(users), expected);
}

// An empty text in an error column means that no error is expected, and an invalid time means that
// the form's own time is left untouched.
void TestAddEventForm::checks_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<QString>("titleError");
    QTest::addColumn<QString>("placeError");
    QTest::addColumn<QString>("timesError");

    const QTime none;
    QTest::newRow("complete") << u"Fiera"_s << u"Sede"_s << QTime(9, 0) << QTime(10, 0) << QString() << QString()
                              << QString();
    // Only a title with no characters at all is refused. The end time may be missing too, as this
    // row shows.
    QTest::newRow("blanks are a title") << u"   "_s << u"Sede"_s << QTime(9, 0) << none << QString() << QString()
                                        << QString();
    QTest::newRow("no title") << QString() << u"Sede"_s << QTime(9, 0) << none << u"Inserisci il titolo"_s
                              << QString() << QString();
    QTest::newRow("no place") << u"Fiera"_s << QString() << QTime(9, 0) << none << QString()
                              << u"Seleziona o inserisci un luogo"_s << QString();
    QTest::newRow("no start") << u"Fiera"_s << u"Sede"_s << none << QTime(10, 0) << QString() << QString()
                              << u"Seleziona l'orario di inizio"_s;
    QTest::newRow("end before start") << u"Fiera"_s << u"Sede"_s << QTime(9, 30) << QTime(9, 0) << QString()
                                      << QString() << u"L'orario di fine non può precedere l'orario di inizio"_s;
    // Only an end earlier than the start is an error, so 9:30 to 9:30 passes.
    QTest::newRow("end at the start") << u"Fiera"_s << u"Sede"_s << QTime(9, 30) << QTime(9, 30) << QString()
                                      << QString() << QString();
}

void TestAddEventForm::checks()
{
    QFETCH(QString, title);
    QFETCH(QString, place);
    QFETCH(QTime, start);
    QFETCH(QTime, end);
    QFETCH(QString, titleError);
    QFETCH(QString, placeError);
    QFETCH(QString, timesError);
    AddEventForm form(kDay);
    form.title = title;
    form.place = place;
    // Assigning the invalid time would not be the same as a time nobody chose, so the field is
    // skipped.
    if (start.isValid())
        form.start = start;
    if (end.isValid())
        form.end = end;
    QCOMPARE(form.titleError().value_or(QString()), titleError);
    QCOMPARE(form.placeError().value_or(QString()), placeError);
    QCOMPARE(form.timesError().value_or(QString()), timesError);
    // The form has to be valid exactly when none of the three checks gives an error.
    QCOMPARE(form.isValid(), titleError.isEmpty() && placeError.isEmpty() && timesError.isEmpty());
}

void TestAddEventForm::eventDocument()
{
    AddEventForm form(kDay);
    form.title = u" Fiera "_s;
    form.place = u"Sede"_s;
    // The seconds are there to be dropped: 9:15:42 is stored as 9:15.
    form.start = QTime(9, 15, 42);
    QVariantMap fields = form.eventFields(u"c1"_s);
    // QVariantMap returns its keys sorted, hence the alphabetical list. The key end is expected
    // even though no end was chosen, and its value is null.
    QCOMPARE(fields.keys(), (QStringList{u"companyId"_s, u"employeeIds"_s, u"end"_s, u"groupIds"_s, u"location"_s,
                                         u"start"_s, u"title"_s, u"visibilityType"_s}));
    QCOMPARE(fields.value(u"companyId"_s).toString(), u"c1"_s);
    QCOMPARE(fields.value(u"title"_s).toString(), u" Fiera "_s);
    QCOMPARE(storedTime(fields.value(u"start"_s)), QDateTime(kDay, QTime(9, 15)));
    QVERIFY(fields.value(u"end"_s).isNull());
    QCOMPARE(fields.value(u"groupIds"_s).toList(), QVariantList());
    QCOMPARE(fields.value(u"employeeIds"_s).toList(), QVariantList());
    // The event is restricted even with no group and no user chosen.
    QCOMPARE(fields.value(u"visibilityType"_s).toString(), u"restricted"_s);

    form.end = QTime(18, 0);
    form.selectGroup(u"g1"_s);
    form.selectUser(u"u1"_s);
    // The map is a snapshot, so it has to be made again after the form has changed.
    fields = form.eventFields(u"c1"_s);
    QCOMPARE(storedTime(fields.value(u"end"_s)), QDateTime(kDay, QTime(18, 0)));
    QCOMPARE(fields.value(u"groupIds"_s).toList(), QVariantList{u"g1"_s});
    QCOMPARE(fields.value(u"employeeIds"_s).toList(), QVariantList{u"u1"_s});
}

QTEST_GUILESS_MAIN(TestAddEventForm)
#include "tst_add_event_form.moc"
