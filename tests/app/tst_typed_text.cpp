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

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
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

// A tip holds the seeded text, as typed or escaped.
bool holdsSeed(const QString &tip)
{
    return tip.contains(u"<b>x</b>"_s) || tip.contains(u"&lt;b&gt;x"_s);
}

// A tip shown as plain text that wraps or escapes the typed text shows those characters too.
bool showsOwnMarkup(const QString &tip)
{
    return tip.contains(u"<p"_s) || tip.contains(u"&lt;"_s) || tip.contains(u"&amp;"_s);
}

// The tip label on screen, when one shows.
const QLabel *shownTip()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qstrcmp(top->metaObject()->className(), "QTipLabel") == 0 && top->isVisible())
            return qobject_cast<const QLabel *>(top);
    }
    return nullptr;
}

// Asks `widget` for its tip at `point` as a hovering pointer does, and tells how the tip reads it;
// empty when no tip shows the seeded text or it shows it as typed.
QString misreadTipAt(QWidget *widget, QPoint point)
{
    QHelpEvent help(QEvent::ToolTip, point, widget->mapToGlobal(point));
    QApplication::sendEvent(widget, &help);
    const QLabel *tip = shownTip();
    if (!tip || !holdsSeed(tip->text()))
        return {};
    const bool rich = tip->textFormat() == Qt::RichText
                      || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(tip->text()));
    return rich || showsOwnMarkup(tip->text()) ? widget->objectName() + u": "_s + tip->text() : QString();
}

// The visible widgets and list rows whose tip holds a seeded text: how many, and those misread.
std::pair<int, QStringList> tipsShowingMarkup()
{
    int shown = 0;
    QStringList misread;
    const auto check = [&](QWidget *widget, QPoint point) {
        ++shown;
        if (const QString wrong = misreadTipAt(widget, point); !wrong.isEmpty())
            misread.append(wrong);
    };
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(window))
                continue;
            if (holdsSeed(widget->toolTip()))
                check(widget, widget->rect().center());
            // A drop-down's entries tip in its popup, which is not shown yet: its texts are judged
            // as the program's style shows every tip, as plain text.
            if (auto *box = qobject_cast<QComboBox *>(widget)) {
                for (int item = 0; item < box->count(); ++item) {
                    const QString text = box->itemData(item, Qt::ToolTipRole).toString();
                    if (!holdsSeed(text))
                        continue;
                    ++shown;
                    if (showsOwnMarkup(text))
                        misread.append(box->objectName() + u": "_s + text);
                }
            }
            auto *view = qobject_cast<QAbstractItemView *>(widget);
            if (!view || !view->model())
                continue;
            for (int row = 0; row < std::min(view->model()->rowCount(), 20); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                const QRect place = view->visualRect(index);
                if (holdsSeed(index.data(Qt::ToolTipRole).toString()) && !place.isEmpty())
                    check(view->viewport(), place.center());
            }
        }
    }
    return {shown, misread};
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
    void toolTipsShowTextAsTyped_data();
    void toolTipsShowTextAsTyped();

private:
    void signInAs(const QString &role);
    std::unique_ptr<PageWindow> open(const QString &route, const QVariant &argument = {});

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

std::unique_ptr<PageWindow> TestTypedText::open(const QString &route, const QVariant &argument)
{
    auto window = std::make_unique<PageWindow>(
        *m_app->backend, m_app->dir.filePath(u"preferences.ini"_s),
        [](AppContext &context, const RouteSettings &settings) { return RouteTable::build(context, settings); },
        PageWindowServices{}, 850);
    registerProgram(window->context);
    window->navigator.pushNamed(route, argument);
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

void TestTypedText::toolTipsShowTextAsTyped_data()
{
    pagesShowTextAsTyped_data();
    QTest::newRow("new meeting") << u"/meeting-organization"_s << u"admin"_s;
}

// What a tip shows of a stored text (a street's house numbers, a name cut short) reads as typed.
void TestTypedText::toolTipsShowTextAsTyped()
{
    QFETCH(QString, route);
    QFETCH(QString, role);
    signInAs(role);
    // The meeting page opens the new meeting's dialog for the event the calendar passes on.
    Event fair;
    fair.id = u"fair"_s;
    fair.title = u"Fiera"_s + kMarkup;
    fair.start = QDateTime::currentDateTime().addDays(1);
    const QVariant argument =
        route == u"/meeting-organization" ? QVariant(QVariantMap{{u"event"_s, QVariant::fromValue(fair)}}) : QVariant();
    const std::unique_ptr<PageWindow> window = open(route, argument);
    if (route == u"/assigned-area") {
        QTRY_VERIFY_WITH_TIMEOUT(window->page<AssignedAreaPage>(), 10000);
        QListView *areas = window->page<AssignedAreaPage>()->areaList();
        QTRY_VERIFY_WITH_TIMEOUT(areas->model()->rowCount() > 0, 10000);
        QTest::mouseClick(areas->viewport(), Qt::LeftButton, {},
                          areas->visualRect(areas->model()->index(0, 0)).center());
    }
    if (route == u"/meeting-organization") // the events of its drop-down, each whole in its tip
        QTRY_VERIFY_WITH_TIMEOUT(tipsShowingMarkup().first > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(labelsShowingMarkup() > 0, 10000);
    const auto [shown, misread] = tipsShowingMarkup();
    if (shown == 0)
        QSKIP("no tip of this page shows a stored text");
    QCOMPARE(misread, QStringList());
}

QTEST_MAIN(TestTypedText)
#include "tst_typed_text.moc"
