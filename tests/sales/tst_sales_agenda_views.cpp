/*
 * Exercises the sales agenda's widgets, sheets and stock dialogs on data built in memory, with no
 * backend behind them. View tests set visits and then read texts, heights and rectangles back.
 * Dialog tests open a Host window, start the dialog's coroutine through keep(), and work its child
 * widgets by object name while the QTRY macros run the event loop. Writes end in lambdas that
 * record into the test's own variables, or in a temporary folder for the report, so a test can
 * count them or make them fail. The dialog's outcome arrives in a shared Answer, which stays empty
 * until the coroutine ends.
 */
#include "domain/sales/agenda_day_model.h"
#include "sales/agenda_cards.h"
#include "sales/agenda_day_view.h"
#include "sales/appointment_cards_view.h"
#include "sales/appointment_sheet.h"
#include "sales/appointments_tab.h"
#include "sales/monthly_report_action.h"
#include "platform/file_saver.h"
#include "sales/warehouse_dialogs.h"
#include "ui/app_dialog.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include <QCoroSignal>
#include <QCoroTask>

#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Returns an empty string while no snack bar is up, so QTRY_COMPARE can poll it until the expected
// message arrives.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    if (!bar)
        return {};
    QStringList texts;
    for (const QLabel *label : bar->findChildren<QLabel *>())
        texts << label->text();
    return texts.join(u' ');
}

// findChildren also returns hidden widgets, such as a remove button the sheet keeps out of sight,
// so the list is filtered here. isVisibleTo(root) ignores whether root itself is on screen.
// Callers use a position in the result as a row number.
template<class T>
QList<T *> visibleChildren(QWidget *root, const QString &name)
{
    QList<T *> found;
    for (T *child : root->findChildren<T *>(name)) {
        if (child->isVisibleTo(root))
            found << child;
    }
    return found;
}

// The client's name comes from the id, so visit "A" can be looked up as "Cliente A". The products
// text stays the same whatever `lines` says; a test that needs a longer one overwrites
// productsText.
AgendaVisit visit(const QString &id, const QDateTime &date, int lines, const QString &notes = {})
{
    return {id, date, u"Cliente "_s + id, notes, lines, u"Nessun prodotto consegnato"_s};
}


// A dialog's answer, shared with the coroutine that waits for it. A dialog still open when its
// test returns answers only once its window is gone, from the event loop of a later test: the
// answer must outlive the test function, never sit in its frame.
using Answer = std::shared_ptr<std::optional<bool>>;

// The pointer is set from the start and the optional inside is empty, which gives three states:
// empty while the dialog waits, then false or true.
Answer noAnswerYet()
{
    return std::make_shared<std::optional<bool>>();
}

// The answer is taken by value, so the coroutine frame owns a share of it and the assignment after
// the wait lands in live memory even when the test has already returned.
QCoro::Task<void> keep(QCoro::Task<bool> dialog, Answer answer)
{
    *answer = co_await std::move(dialog);
}

// The window that dialogs open over. dialog() gives the one on top: while a picker covers the
// appointment sheet it returns the picker, and it returns null when none is open.
struct Host {
    QWidget window;
    Host()
    {
        window.resize(1024, 760);
        window.show();
    }
    QWidget *dialog() const { return currentAppDialog(&window); }
};

// The stock is the limit the delivery dialog checks a quantity against, and it appears in that
// dialog's product list as "disp.".
ProductChoice product(const QString &id, qint64 stock)
{
    return {id, u"Prodotto "_s + id, stock};
}

} // namespace

// Qt Test runs each private slot as one test. The slots build their own widgets and share no
// fixture, so a new one can be added anywhere in the list.
class TestSalesAgendaViews : public QObject {
    Q_OBJECT

private slots:
    void agendasShowTheSelectedWeekAndDay();
    void agendaDayGrowsWithItsVisitsAndNotes();
    void editButtonNamesItsAppointment();
    void sheetRowsKeepTheirOwnQuantities();
    void sheetRefusesWithoutValidLineOrClient();
    void sheetSavesOnceAndStaysOpenOnFailure();
    void sheetKeepsAGoneProduct();
    void cancelledTimeKeepsTheDate();
    void warehouseDialogsCheckBeforeWriting();
    void deliveryChoosesNoAppointmentFirst();
    void reportIsSavedOnlyWithDeliveries();
};

void TestSalesAgendaViews::agendasShowTheSelectedWeekAndDay()
{
    AppointmentsTab tab;
    tab.resize(800, 600);
    tab.show();
    // This Monday belongs to ISO week 1 of 2026, and its week ends on Sunday 04/01, so week number
    // and day titles are checked across the change of year.
    const QDate monday(2025, 12, 29);
    tab.setSelectedDate(QDateTime(monday, QTime(10, 0)));
    // The 15:00 visit is given before the 09:00 one on purpose: both cards must put them in order
    // of time. The visit on Sunday at 23:30 checks that the week reaches to the late hours of its
    // last day.
    tab.setVisits({visit(u"B"_s, QDateTime(monday, QTime(15, 0)), 0), visit(u"A"_s, QDateTime(monday, QTime(9, 0)), 2, u"portare listino"_s),
                   visit(u"L"_s, QDateTime(monday.addDays(6), QTime(23, 30)), 1)});
    tab.setLoading(false);

    WeeklyAgendaCard *week = tab.weeklyAgenda();
    QVERIFY(week->title().endsWith(u"(settimana 1/52)"_s));
    QCOMPARE(week->dayTitle(0), u"Lunedì 29/12"_s);
    QCOMPARE(week->dayTitle(6), u"Domenica 04/01"_s);
    const QString mondayText = week->dayText(0);
    QVERIFY2(mondayText.indexOf(u"09:00"_s) < mondayText.indexOf(u"15:00"_s), qPrintable(mondayText));
    QVERIFY(mondayText.contains(u"portare listino"_s));
    QCOMPARE(week->dayText(1), u"Nessun appuntamento"_s);
    QVERIFY(week->dayText(6).contains(u"23:30"_s));

    DailyAgendaCard *day = tab.dailyAgenda();
    QCOMPARE(day->dateText(), u"29/12/2025"_s);
    const QString dayText = day->contentText();
    QVERIFY2(dayText.indexOf(u"Cliente A"_s) < dayText.indexOf(u"Cliente B"_s), qPrintable(dayText));
    QVERIFY(dayText.contains(u"2 prodotti"_s));
    QVERIFY(dayText.contains(u"—"_s));

    // Finds the arrow buttons by tooltip. When no tooltip matches, nothing is clicked and the
    // comparison of the selected date that follows fails.
    const auto press = [](QWidget *card, const QString &tip) {
        for (QToolButton *button : card->findChildren<QToolButton *>()) {
            if (button->toolTip() == tip)
                button->click();
        }
    };
    // The four presses make a round trip: 29/12 goes back a day to 28/12 (week 52), on a week to
    // 04/01, back a week to 28/12, and on a day to 29/12. The time of 10:00 must survive each
    // step.
    press(day, u"Giorno precedente"_s);
    QCOMPARE(tab.selectedDate(), QDateTime(monday.addDays(-1), QTime(10, 0)));
    QVERIFY(week->title().endsWith(u"(settimana 52/52)"_s));
    QCOMPARE(day->contentText(), u"Nessun appuntamento per questo giorno."_s);
    press(week, u"Settimana successiva"_s);
    QCOMPARE(tab.selectedDate(), QDateTime(monday.addDays(6), QTime(10, 0)));
    QVERIFY(day->contentText().contains(u"23:30"_s));
    press(week, u"Settimana precedente"_s);
    press(day, u"Giorno successivo"_s);
    QCOMPARE(tab.selectedDate(), QDateTime(monday, QTime(10, 0)));

    QVERIFY(!tab.findChild<QLabel *>(u"emptyText"_s)->isVisibleTo(&tab));
    tab.setVisits({});
    QVERIFY(tab.findChild<QLabel *>(u"emptyText"_s)->isVisibleTo(&tab));
    QCOMPARE(tab.findChild<QLabel *>(u"emptyText"_s)->text(), u"Nessun appuntamento registrato."_s);
}

// The day's height follows its model and its wrapped notes, so no visit or note is cut off.
void TestSalesAgendaViews::agendaDayGrowsWithItsVisitsAndNotes()
{
    AgendaDayModel model;
    AgendaDayView view(AgendaDayView::Style::Week, u"Nessun appuntamento"_s);
    view.setModel(&model);
    // A day without visits still needs room for its message, so its height must not fall to zero.
    const int empty = view.heightForWidth(400);
    QVERIFY(empty > 0);

    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5));
    model.setVisits({visit(u"A"_s, at, 0)});
    const int oneVisit = view.heightForWidth(400);
    model.setVisits({visit(u"A"_s, at, 0), visit(u"B"_s, at.addSecs(3600), 0)});
    // Exactly double: each visit without notes takes the same height, and nothing is added around
    // or between them.
    QCOMPARE(view.heightForWidth(400), 2 * oneVisit);

    // Twenty words of eight letters with their spaces make 179 characters, enough to wrap in a
    // narrow view.
    const QString notes = QStringList(20, u"campioni"_s).join(u' ');
    model.setVisits({visit(u"A"_s, at, 0, notes)});
    const int wide = view.heightForWidth(2000);
    QVERIFY(wide > oneVisit);
    // wide - oneVisit is what the notes add at 2000 px. At 200 px they must add at least three
    // times as much: if one visit took 20 and wide were 36, the narrow height would have to be 68
    // or more.
    QVERIFY2(view.heightForWidth(200) >= wide + 2 * (wide - oneVisit),
             qPrintable(u"%1 %2 %3"_s.arg(oneVisit).arg(wide).arg(view.heightForWidth(200))));
    QCOMPARE(view.shownText(), u"09:05 Cliente A\n"_s + notes);

    // The view was never told about the change directly. It has to follow the model back to the
    // height and text of an empty day, keeping nothing of the long notes.
    model.setVisits({});
    QCOMPARE(view.heightForWidth(400), empty);
    QCOMPARE(view.shownText(), u"Nessun appuntamento"_s);
}

void TestSalesAgendaViews::editButtonNamesItsAppointment()
{
    AppointmentCardsView view;
    view.resize(600, 800);
    view.show();
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5));
    view.setVisits({visit(u"first"_s, at, 0), visit(u"second"_s, at.addDays(1), 0)});
    QSignalSpy edits(&view, &AppointmentCardsView::editRequested);
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.editButtonRect(1).center());
    // This click lands on the first card's body, 100 px left of its centre and away from its
    // button. It must not ask for an edit, so the spy still holds the one signal from the click
    // before.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.cardRect(0).center() - QPoint(100, 0));
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits.first().first().toString(), u"second"_s);
    // QRect::bottom() is the last row inside the rectangle, so + 3 means two free pixels under the
    // last card.
    QCOMPARE(view.heightForWidth(600), view.cardRect(1).bottom() + 3);

    // A long list of products wraps in a narrow window instead of being cut off.
    AgendaVisit many = visit(u"many"_s, at, 12);
    many.productsText = QStringList(12, u"Cronotermostato Wi-Fi (3 pz)"_s).join(u", "_s);
    view.setVisits({visit(u"first"_s, at, 0), many});
    QVERIFY(view.heightForWidth(400) > view.heightForWidth(4000));
    // At 4000 px the long list fits on one line, so both cards are as high as the first one, which
    // does not wrap at the current 600 px either. Of the rest, 8 is spacing ahead of the second
    // card and 2 is the margin at the end.
    QCOMPARE(view.heightForWidth(4000), 2 * (view.cardRect(0).height()) + 8 + 2);
    // The rectangles read below belong to the view's current size. Resizing to the height computed
    // for 400 px lays the cards out anew and keeps the second button inside the view, where the
    // click can reach it.
    view.resize(400, view.heightForWidth(400));
    QVERIFY(view.cardRect(1).height() > view.cardRect(0).height());
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.editButtonRect(1).center());
    QCOMPARE(edits.size(), 2);
    QCOMPARE(edits.last().first().toString(), u"many"_s);
}

namespace {

// A form that is valid as it stands: an existing client, a date and one piece of p1. Each test
// changes just the part it is about, so a refusal can come from that part alone.
AppointmentSheetInput sheetInput(std::function<QCoro::Task<void>(AppointmentForm)> save)
{
    AppointmentSheetInput input;
    input.clients = {{u"c1"_s, u"Bar Centrale"_s}, {u"c2"_s, u"Ottica Rossi"_s}};
    input.products = {product(u"p1"_s, 10), product(u"p2"_s, 4)};
    input.form.clientId = u"c1"_s;
    input.form.date = QDateTime(QDate(2026, 12, 17), QTime(11, 0));
    input.form.rows = {{u"p1"_s, 1}};
    input.clientExists = [](const QString &id) { return id == u"c1"_s || id == u"c2"_s; };
    input.save = std::move(save);
    return input;
}

// For a test that never presses save: it finishes at once and records nothing.
QCoro::Task<void> noSave(AppointmentForm)
{
    co_return;
}

} // namespace

void TestSalesAgendaViews::sheetRowsKeepTheirOwnQuantities()
{
    Host host;
    std::optional<AppointmentForm> saved;
    auto input = sheetInput([&saved](AppointmentForm form) -> QCoro::Task<void> {
        saved = form;
        co_return;
    });
    const Answer result = noAnswerYet();
    auto running = keep(showAppointmentSheet(&host.window, input), result);
    QTRY_VERIFY(host.dialog());
    QWidget *sheet = host.dialog();
    // A single row offers no remove button, so the sheet cannot be left without rows this way.
    QCOMPARE(visibleChildren<QToolButton>(sheet, u"removeRowButton"_s).size(), 0);

    auto *add = sheet->findChild<QPushButton *>(u"addProductButton"_s);
    add->click();
    add->click();
    QTRY_COMPARE(visibleChildren<QToolButton>(sheet, u"removeRowButton"_s).size(), 3);
    QList<QLineEdit *> quantities = visibleChildren<QLineEdit>(sheet, u"rowQuantity"_s);
    // The row with 5 is the one removed later. If quantities were tied to positions instead of
    // rows, the 5 would turn up again in the row that moves to the top.
    quantities.at(0)->setText(u"5"_s);
    quantities.at(1)->setText(u"zero"_s);
    quantities.at(2)->setText(u" 3 "_s);
    // Index 1 is p2, the second product of sheetInput(), so the third row differs from the others
    // in product as well as in quantity.
    visibleChildren<QComboBox>(sheet, u"rowProduct"_s).at(2)->setCurrentIndex(1);
    visibleChildren<QToolButton>(sheet, u"removeRowButton"_s).at(0)->click();
    QTRY_COMPARE(visibleChildren<QLineEdit>(sheet, u"rowQuantity"_s).size(), 2);
    // The list is fetched again because the old one still points to the field of the removed row.
    quantities = visibleChildren<QLineEdit>(sheet, u"rowQuantity"_s);
    QCOMPARE(quantities.at(0)->text(), u"zero"_s);
    QCOMPARE(quantities.at(1)->text(), u" 3 "_s);

    sheet->findChild<QPushButton *>(u"saveButton"_s)->click();
    QTRY_COMPARE(*result, std::optional<bool>(true));
    QVERIFY(saved);
    // "zero" is not a number and its row is dropped, while " 3 " is read without its spaces. One
    // line is left: three pieces of p2.
    const auto lines = saved->deliveredLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().productId, u"p2"_s);
    QCOMPARE(lines.first().quantity, 3);
}

void TestSalesAgendaViews::sheetRefusesWithoutValidLineOrClient()
{
    Host host;
    int saves = 0;
    auto input = sheetInput([&saves](AppointmentForm) -> QCoro::Task<void> {
        ++saves;
        co_return;
    });
    bool clientThere = true;
    // Reads the flag at each call, so the client can vanish while the sheet is open. The second
    // refusal below shows that the check is made on saving and not just on opening.
    input.clientExists = [&clientThere](const QString &) { return clientThere; };
    const Answer result = noAnswerYet();
    auto running = keep(showAppointmentSheet(&host.window, input), result);
    QTRY_VERIFY(host.dialog());
    QWidget *sheet = host.dialog();
    // A number, but not a quantity that can be delivered, so the refusal must treat it like a
    // missing line.
    visibleChildren<QLineEdit>(sheet, u"rowQuantity"_s).at(0)->setText(u"0"_s);
    sheet->findChild<QPushButton *>(u"saveButton"_s)->click();
    QTRY_COMPARE(snackText(sheet), u"Aggiungi almeno un prodotto con quantità valida."_s);

    visibleChildren<QLineEdit>(sheet, u"rowQuantity"_s).at(0)->setText(u"2"_s);
    clientThere = false;
    sheet->findChild<QPushButton *>(u"saveButton"_s)->click();
    QTRY_COMPARE(snackText(sheet), u"Il cliente scelto non esiste più: scegline un altro."_s);
    QCOMPARE(saves, 0);
    // This tests whether the optional is empty, not whether it holds false: the sheet must still
    // be waiting, neither saved nor cancelled.
    QVERIFY(!*result);
    QCOMPARE(host.dialog(), sheet);
}

void TestSalesAgendaViews::sheetSavesOnceAndStaysOpenOnFailure()
{
    Host host;
    int saves = 0;
    bool fail = true;
    // Holds a save in progress until the test lets it go by renaming this object. Qt emits
    // objectNameChanged for an actual change of name, so each release needs a new name: first
    // "failed", then "saved".
    QObject gate;
    auto input = sheetInput([&](AppointmentForm) -> QCoro::Task<void> {
        ++saves;
        co_await qCoro(&gate, &QObject::objectNameChanged);
        // Read after the gate opens, so the value at the time of the release decides how that save
        // ends.
        if (fail)
            throw std::runtime_error("Insufficient stock");
    });
    input.editing = true;
    const Answer result = noAnswerYet();
    auto running = keep(showAppointmentSheet(&host.window, input), result);
    QTRY_VERIFY(host.dialog());
    QWidget *sheet = host.dialog();
    auto *save = sheet->findChild<QPushButton *>(u"saveButton"_s);
    QVERIFY(sheet->findChild<QLabel *>(u"dialogTitle"_s)->text() == u"Modifica appuntamento"_s);
    save->click();
    QTRY_VERIFY(!save->isEnabled());
    // click() does nothing on a disabled button, so a second press during a pending save must not
    // start another one; the count of 1 below confirms it.
    save->click();
    gate.setObjectName(u"failed"_s);
    QTRY_VERIFY(save->isEnabled());
    QCOMPARE(saves, 1);
    QTRY_COMPARE(snackText(sheet), u"Errore: Exception: Insufficient stock"_s);
    QCOMPARE(host.dialog(), sheet);
    QVERIFY(!*result);

    fail = false;
    save->click();
    // There is no wait before this release, so it depends on click() having already run the save
    // up to the gate. A signal sent before the coroutine listens would be lost and the next line
    // would time out.
    gate.setObjectName(u"saved"_s);
    QTRY_COMPARE(*result, std::optional<bool>(true));
    QCOMPARE(saves, 2);
}

void TestSalesAgendaViews::sheetKeepsAGoneProduct()
{
    Host host;
    std::optional<AppointmentForm> saved;
    auto input = sheetInput([&saved](AppointmentForm form) -> QCoro::Task<void> {
        saved = form;
        co_return;
    });
    input.editing = true;
    // "gone" is missing from input.products, and its name comes from goneProducts. The row must
    // offer it all the same; otherwise saving an untouched form would swap the product or lose the
    // line.
    input.form.rows = {{u"gone"_s, 2}, {u"p2"_s, 1}};
    input.goneProducts = {{u"gone"_s, u"Siero vecchio"_s}};
    const Answer result = noAnswerYet();
    auto running = keep(showAppointmentSheet(&host.window, input), result);
    QTRY_VERIFY(host.dialog());
    QWidget *sheet = host.dialog();
    QComboBox *first = visibleChildren<QComboBox>(sheet, u"rowProduct"_s).at(0);
    QCOMPARE(first->currentText(), u"Siero vecchio (eliminato)"_s);
    sheet->findChild<QPushButton *>(u"saveButton"_s)->click();
    QTRY_VERIFY(saved);
    QCOMPARE(saved->deliveredLines().first().productId, u"gone"_s);
    QCOMPARE(saved->deliveredLines().first().quantity, 2);
}

void TestSalesAgendaViews::cancelledTimeKeepsTheDate()
{
    Host host;
    auto input = sheetInput(noSave);
    const Answer result = noAnswerYet();
    auto running = keep(showAppointmentSheet(&host.window, input), result);
    QTRY_VERIFY(host.dialog());
    QWidget *sheet = host.dialog();
    auto *dateButton = sheet->findChild<QPushButton *>(u"dateButton"_s);
    const QString before = dateButton->text();
    QVERIFY(before.startsWith(u"2026-12-17 11:00\n"_s));
    dateButton->click();
    // The date is chosen in two steps, a date picker followed by a time picker. The first is
    // confirmed and the second cancelled, and that must discard both.
    QTRY_VERIFY(host.dialog() && host.dialog()->objectName() == u"datePickerDialog"_s);
    QWidget *datePicker = host.dialog();
    for (QPushButton *button : datePicker->findChildren<QPushButton *>()) {
        if (button->text() == u"OK"_s)
            button->click();
    }
    QTRY_VERIFY(host.dialog() && host.dialog()->objectName() == u"timePickerDialog"_s);
    // 08:15 differs from the form's 11:00, so a time that leaked through the cancel would show in
    // the button's text.
    host.dialog()->findChild<QTimeEdit *>(u"timeField"_s)->setTime(QTime(8, 15));
    host.dialog()->findChild<QPushButton *>(u"cancelButton"_s)->click();
    QTRY_COMPARE(host.dialog(), sheet);
    QCOMPARE(dateButton->text(), before);
}

namespace {

// Collects the stock moves a dialog writes. The writer captures `this`, so the object must outlive
// the dialog that holds it. `fail` is read at each write and can be switched while the dialog is
// open; a failing write throws before it appends, so `moves` holds the successful ones alone.
struct Writes {
    QList<StockMove> moves;
    bool fail = false;
    StockMoveWrite writer()
    {
        return [this](StockMove move) -> QCoro::Task<void> {
            if (fail)
                throw std::runtime_error("Product not found");
            moves.append(move);
            co_return;
        };
    }
};

} // namespace

void TestSalesAgendaViews::warehouseDialogsCheckBeforeWriting()
{
    Host host;
    Writes writes;
    const Answer result = noAnswerYet();
    // With no product to choose from, the dialog never opens: the answer is false straight away
    // and the message appears on the host window.
    auto none = keep(showAddToWarehouseDialog(&host.window, {}, writes.writer()), result);
    QTRY_COMPARE(*result, std::optional<bool>(false));
    QCOMPARE(snackText(&host.window), u"Aggiungi prima un prodotto."_s);
    QVERIFY(!host.dialog());

    // Empties the optional and keeps the shared pointer, so the same answer serves the next
    // dialog. Left at false, it would not show that the second dialog is still waiting.
    result->reset();
    auto deliver = keep(showDeliverProductsDialog(&host.window, {product(u"p1"_s, 3)}, {}, writes.writer()), result);
    QTRY_VERIFY(host.dialog());
    QWidget *dialog = host.dialog();
    // Without appointments to link to, the dialog has no appointment field at all.
    QVERIFY(!dialog->findChild<QComboBox *>(u"appointmentField"_s));
    QCOMPARE(dialog->findChild<QComboBox *>(u"productField"_s)->currentText(), u"Prodotto p1 (disp. 3)"_s);
    auto *quantity = dialog->findChild<QLineEdit *>(u"quantityField"_s);
    auto *confirm = dialog->findChild<QPushButton *>(u"confirmButton"_s);
    quantity->setText(u"5"_s);
    confirm->click();
    QTRY_COMPARE(snackText(dialog), u"Quantità richiesta superiore alla giacenza."_s);
    quantity->clear();
    confirm->click();
    QTRY_COMPARE(snackText(dialog), u"Seleziona un prodotto e inserisci una quantità."_s);
    // Equal to the stock of 3, so it passes the check that refused 5. What stops this attempt is
    // the failing write, after which the dialog must stay open for another try.
    quantity->setText(u"3"_s);
    writes.fail = true;
    confirm->click();
    QTRY_COMPARE(snackText(dialog), u"Errore: Exception: Product not found"_s);
    QCOMPARE(host.dialog(), dialog);
    writes.fail = false;
    // Notes made of spaces count as no notes and are written as nullopt, not as an empty text.
    dialog->findChild<QLineEdit *>(u"notesField"_s)->setText(u"   "_s);
    confirm->click();
    QTRY_COMPARE(*result, std::optional<bool>(true));
    QCOMPARE(writes.moves.size(), 1);
    QCOMPARE(writes.moves.first().productId, u"p1"_s);
    QCOMPARE(writes.moves.first().quantity, 3);
    QCOMPARE(writes.moves.first().notes, std::nullopt);
    QCOMPARE(writes.moves.first().appointmentId, std::nullopt);
}

void TestSalesAgendaViews::deliveryChoosesNoAppointmentFirst()
{
    Host host;
    Writes writes;
    const Answer result = noAnswerYet();
    const QList<AppointmentChoice> appointments = {{u"latest"_s, QDateTime(QDate(2026, 12, 18), QTime(9, 5)), u"Bar Centrale"_s},
                                                   {u"older"_s, QDateTime(QDate(2026, 12, 1), QTime(16, 0)), u"Ottica Rossi"_s}};
    auto deliver = keep(showDeliverProductsDialog(&host.window, {product(u"p1"_s, 9), product(u"p2"_s, 2)}, appointments,
                                                  writes.writer()),
                        result);
    QTRY_VERIFY(host.dialog());
    QWidget *dialog = host.dialog();
    auto *appointment = dialog->findChild<QComboBox *>(u"appointmentField"_s);
    QVERIFY(appointment);
    QCOMPARE(appointment->currentText(), u"Nessuno"_s);
    QCOMPARE(appointment->itemText(1), u"2026-12-18 09:05 - Bar Centrale"_s);
    // "Nessuno" takes index 0, which shifts the appointments by one: index 1 is "latest" and index
    // 2 is "older".
    appointment->setCurrentIndex(2);
    dialog->findChild<QComboBox *>(u"productField"_s)->setCurrentIndex(1);
    dialog->findChild<QLineEdit *>(u"quantityField"_s)->setText(u"2"_s);
    dialog->findChild<QLineEdit *>(u"notesField"_s)->setText(u" campionatura "_s);
    dialog->findChild<QPushButton *>(u"confirmButton"_s)->click();
    QTRY_COMPARE(*result, std::optional<bool>(true));
    QCOMPARE(writes.moves.size(), 1);
    QCOMPARE(writes.moves.first().productId, u"p2"_s);
    QCOMPARE(writes.moves.first().appointmentId, std::optional<QString>(u"older"_s));
    QCOMPARE(writes.moves.first().notes, std::optional<QString>(u"campionatura"_s));
}

namespace {

// Runs one report the way a caller would. `done` is set last, so once a test sees it, `told` is
// complete and the file, if there is one, has been written. The saver and the two pointers are
// used across suspensions and must stay valid until then.
QCoro::Task<void> runReport(QWidget *context, FileSaver &saver, QList<MissingProduct> totals, bool fail,
                            QStringList *told, bool *done)
{
    // Kept as a local of this coroutine, so its captures live until the report ends. A month other
    // than the one requested makes it throw, and the error text would then spoil the comparison of
    // `told`.
    const auto read = [totals, fail](QDate month) -> QCoro::Task<QList<MissingProduct>> {
        if (month != QDate(2025, 3, 31))
            throw std::runtime_error("wrong month");
        if (fail)
            throw std::runtime_error("letture non riuscite");
        co_return totals;
    };
    std::function<void(const QString &)> tell = [told](const QString &text) { told->append(text); };
    co_await generateMonthlyReport(context, saver, QDate(2025, 3, 31), read, std::move(tell));
    *done = true;
}

} // namespace

void TestSalesAgendaViews::reportIsSavedOnlyWithDeliveries()
{
    Host host;
    QTemporaryDir folder;
    FolderFileSaver saver(folder.path());
    QStringList told;
    bool done = false;
    auto empty = runReport(&host.window, saver, {}, false, &told, &done);
    QTRY_VERIFY(done);
    QCOMPARE(told, QStringList{u"Nessun prodotto mancante per questo mese."_s});
    QVERIFY(QDir(folder.path()).isEmpty());

    done = false;
    told.clear();
    // The totals are not empty here, so the missing file can be put down to the failed read and
    // not to a month without products.
    auto failed = runReport(&host.window, saver, {{u"Crema"_s, 5}}, true, &told, &done);
    QTRY_VERIFY(done);
    QCOMPARE(told, QStringList{u"Errore nella generazione del report: Exception: letture non riuscite"_s});
    QVERIFY(QDir(folder.path()).isEmpty());

    done = false;
    told.clear();
    auto saved = runReport(&host.window, saver, {{u"Crema"_s, 5}}, false, &told, &done);
    QTRY_VERIFY(done);
    // The name carries month and year without a leading zero: 31 March 2025 gives 3_2025.
    const QString path = folder.filePath(u"report_prodotti_campione_3_2025.pdf"_s);
    QCOMPARE(told, QStringList{u"Report generato con successo: salvato in "_s + path});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Checks the PDF signature at the start of the file, not the content of the pages.
    QVERIFY(file.readAll().startsWith("%PDF-"));
}

// Creates the QApplication the widgets need and runs the slots. The class is declared in this
// source file, so its moc output has to be included after it.
QTEST_MAIN(TestSalesAgendaViews)
#include "tst_sales_agenda_views.moc"
