// Text that people typed (an event's title, a place, a name, a street) is shown exactly as typed on
// every page and dialog: the demo company's records, with markup added to their texts, must never
// be read as markup by a label.
#include "app/my_app.h"
#include "app/route_table.h"
#include "calendar/calendar_page.h"
#include "calendar/event_card.h"
#include "calendar/event_details_dialog.h"
#include "console/demo_data.h"
#include "server/server_core.h"
#include "support/app_fixture.h"
#include "support/page_window.h"
#include "territory/assigned_area_page.h"
#include "ui/app_dialog.h"
#include "ui/app_style.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kMarkup = u" <b>x</b><img src=x>"_s;

// The fields that hold what somebody typed, in every record kind of the demo.
const QStringList kTypedFields{u"title"_s,       u"location"_s,     u"description"_s, u"name"_s,
                               u"surname"_s,     u"address"_s,      u"city"_s,        u"notes"_s,
                               u"streets"_s,     u"employeeName"_s, u"meetingPoint"_s, u"eventTitle"_s,
                               u"companyName"_s, u"studioName"_s,   u"displayName"_s, u"brand"_s,
                               u"model"_s,       u"plate"_s,        u"category"_s,    u"productName"_s,
                               u"clientName"_s,  u"userName"_s,     u"note"_s,        u"streetDetails"_s};

// A string under a typed field gets the markup; a map's own keys decide for its values.
QVariant markedUp(const QVariant &value, bool typed)
{
    if (value.typeId() == QMetaType::QString)
        return typed ? QVariant(value.toString() + kMarkup) : value;
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList items = value.toList();
        for (QVariant &item : items)
            item = markedUp(item, typed);
        return items;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = markedUp(it.value(), kTypedFields.contains(it.key()));
        return map;
    }
    return value;
}

QList<QLabel *> visibleLabels()
{
    QList<QLabel *> labels;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->isVisibleTo(window))
                labels.append(label);
        }
    }
    return labels;
}

// Labels showing a seeded text, and those of them that read it as markup.
int labelsShowingMarkup()
{
    int shown = 0;
    for (const QLabel *label : visibleLabels())
        shown += label->text().contains(u"<b>x</b>"_s) ? 1 : 0;
    return shown;
}

QStringList misreadLabels()
{
    QStringList misread;
    for (const QLabel *label : visibleLabels()) {
        const QString text = label->text();
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich && (text.contains(u"<b>x</b>"_s) || text.contains(u"<img src=x>"_s)))
            misread.append(label->objectName() + u": "_s + text);
    }
    return misread;
}

} // namespace

class TestTypedText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pagesShowTextAsTyped_data();
    void pagesShowTextAsTyped();
    void eventDetailsShowTextAsTyped();

private:
    void signInAs(const QString &role);
    std::unique_ptr<PageWindow> open(const QString &route);

    std::unique_ptr<AppFixture> m_app;
    DemoData::Result m_demo;
};

void TestTypedText::initTestCase()
{
    // The program's style, which decides how labels read their text.
    QApplication::setStyle(new AppStyle);
    m_app = std::make_unique<AppFixture>();
    m_demo = DemoData(m_app->core()).load();
    QVERIFY(m_demo.created);
    const QString company = m_demo.companyId;
    QStringList collections{u"users"_s,        u"companies"_s,   u"groups"_s,
                            u"locations"_s,    u"events"_s,      u"meeting_organizations"_s,
                            u"workSessions"_s, u"assignedAreas"_s, u"clients"_s,
                            u"appointments"_s, u"sample_products"_s, u"warehouse_entries"_s,
                            u"studios"_s,      u"roles"_s};
    collections << u"companies/"_s + company + u"/fuel_cards"_s << u"companies/"_s + company + u"/fuel_entries"_s;
    QList<Write> writes;
    for (const QString &collection : collections) {
        QuerySpec query;
        query.collectionPath = collection;
        for (const StoredDocument &document : m_app->core().documents().query(Caller::server(), query))
            writes.append(Write::set(collection + u'/' + document.id(), markedUp(document.data, false).toMap()));
    }
    QVERIFY(!writes.isEmpty());
    m_app->core().documents().commit(Caller::server(), writes);
}

void TestTypedText::cleanupTestCase()
{
    m_app.reset();
}

void TestTypedText::signInAs(const QString &role)
{
    for (const DemoAccount &account : m_demo.accounts) {
        if (account.role == role && !account.superAdmin) {
            if (!m_app->accounts().currentUser() || m_app->accounts().currentUser()->uid != account.uid) {
                if (m_app->accounts().currentUser())
                    await(m_app->accounts().signOut());
                m_app->signIn(account.email, account.password);
            }
            return;
        }
    }
    QFAIL("no such demo account");
}

std::unique_ptr<PageWindow> TestTypedText::open(const QString &route)
{
    auto window = std::make_unique<PageWindow>(
        *m_app->backend, m_app->dir.filePath(u"preferences.ini"_s),
        [](AppContext &context, const RouteSettings &settings) { return RouteTable::build(context, settings); },
        PageWindowServices{}, 850);
    registerProgram(window->context);
    window->navigator.pushNamed(route);
    return window;
}

void TestTypedText::pagesShowTextAsTyped_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("role");

    QTest::newRow("employees") << u"/employees"_s << u"admin"_s;
    QTest::newRow("groups and locations") << u"/groups-and-locations"_s << u"admin"_s;
    QTest::newRow("calendar") << u"/calendar"_s << u"admin"_s;
    QTest::newRow("assigned area") << u"/assigned-area"_s << u"dipendente"_s;
}

void TestTypedText::pagesShowTextAsTyped()
{
    QFETCH(QString, route);
    QFETCH(QString, role);
    signInAs(role);
    const std::unique_ptr<PageWindow> window = open(route);
    if (route == u"/assigned-area") {
        // The streets show once an area is chosen.
        QTRY_VERIFY_WITH_TIMEOUT(window->page<AssignedAreaPage>(), 10000);
        AssignedAreaPage *page = window->page<AssignedAreaPage>();
        QListView *areas = page->areaList();
        QTRY_VERIFY_WITH_TIMEOUT(areas->model()->rowCount() > 0, 10000);
        QTest::mouseClick(areas->viewport(), Qt::LeftButton, {},
                          areas->visualRect(areas->model()->index(0, 0)).center());
    }
    QTRY_VERIFY_WITH_TIMEOUT(labelsShowingMarkup() > 0, 10000);
    QCOMPARE(misreadLabels(), QStringList());
}

void TestTypedText::eventDetailsShowTextAsTyped()
{
    signInAs(u"admin"_s);
    const std::unique_ptr<PageWindow> window = open(u"/calendar"_s);
    QTRY_VERIFY_WITH_TIMEOUT(window->page<CalendarPage>(), 10000);
    CalendarPage *page = window->page<CalendarPage>();
    QTRY_COMPARE_WITH_TIMEOUT(page->state().loadState(), CalendarState::LoadState::Loaded, 10000);
    const EventsByDay &days = page->state().eventsByDay();
    QVERIFY(!days.empty());
    page->state().selectDay(days.begin()->first);
    QTRY_VERIFY(!page->eventCards().isEmpty());
    QVERIFY(!page->eventCards().isEmpty());
    QTest::mouseClick(page->eventCards().first(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<EventDetailsDialog *>(currentAppDialog(page)));
    QVERIFY(labelsShowingMarkup() > 0);
    QCOMPARE(misreadLabels(), QStringList());
}

QTEST_MAIN(TestTypedText)
#include "tst_typed_text.moc"
