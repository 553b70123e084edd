/*
 * Drives the icon picker as a user would, inside a real main window. Each test opens the dialog
 * with open(), types or clicks in the returned view, and then takes the picker's answer with
 * result(). The pending answer lives in m_task between those two calls, so each open() is paired
 * with one result(). Tests that are not about choosing an icon close the dialog themselves and
 * expect an empty answer.
 */
#include "ui/app_dialog.h"
#include "ui/icon_picker_dialog.h"
#include "support/await.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Set TARVIO_SCREENSHOT_DIR to look at the picker as it is drawn.
void saveScreenshot(QWidget *window, const QString &name)
{
    if (!qEnvironmentVariableIsSet("TARVIO_SCREENSHOT_DIR"))
        return;
    // Lets pending layout and paint work finish first, so the picture shows the current state.
    QCoreApplication::processEvents();
    window->grab().save(qEnvironmentVariable("TARVIO_SCREENSHOT_DIR") + u'/' + name);
}

QStringList keysOf(const QList<FontAwesomeIconOption> &options)
{
    QStringList keys;
    for (const FontAwesomeIconOption &option : options)
        keys.append(option.key);
    return keys;
}

// Reads the keys from the cells in the grid rather than from the view's list of options. Comparing
// both with the same expected keys shows that the list and the drawn grid agree.
QStringList cellKeysOf(const IconPickerView *view)
{
    QStringList keys;
    for (const IconPickerCell *cell : view->cells())
        keys.append(cell->key());
    return keys;
}

} // namespace

class TestIconPickerDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so no dialog or search text carries over from one
    // row to the next.
    void init();
    void cleanup();
    void listsTheCatalogueInAFiveColumnGrid();
    void filtersOnEveryChange_data();
    void filtersOnEveryChange();
    void tappingACellYieldsItsKey();
    void closesWithNothing_data();
    void closesWithNothing();
    void marksOnlyTheCurrentKey();

private:
    // Opens the picker and waits until its view is on screen.
    IconPickerView *open(std::optional<QString> currentKey);
    std::optional<QString> result();

    std::unique_ptr<QMainWindow> m_window;
    // Declared after the window, so it is destroyed before it; cleanup() keeps the same order.
    std::optional<QCoro::Task<std::optional<QString>>> m_task;
};

void TestIconPickerDialog::init()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setCentralWidget(new QLabel(u"Pagina"_s));
    m_window->resize(900, 760);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestIconPickerDialog::cleanup()
{
    // The task goes first, while the window that its dialog was opened on still exists.
    m_task.reset();
    m_window.reset();
}

IconPickerView *TestIconPickerDialog::open(std::optional<QString> currentKey)
{
    // The coroutine runs up to its first suspension inside this call, so the dialog can be looked
    // up on the next line without waiting.
    m_task.emplace(FontAwesomeIconPicker::show(m_window.get(), std::move(currentKey)));
    // Gives null when no dialog is open or when it is of another kind, which is why the callers
    // check the view before they use it.
    auto *view = qobject_cast<IconPickerView *>(currentAppDialog(m_window.get()));
    if (view)
        QCoreApplication::processEvents();
    return view;
}

std::optional<QString> TestIconPickerDialog::result()
{
    // Moves the task out, so a second call needs a new open() before it.
    return test::await(std::move(*m_task));
}

void TestIconPickerDialog::listsTheCatalogueInAFiveColumnGrid()
{
    IconPickerView *view = open(std::nullopt);
    QVERIFY(view);
    QCOMPARE(keysOf(view->visibleOptions()), keysOf(FontAwesomeIconCatalog::options()));
    QCOMPARE(cellKeysOf(view).size(), 36);
    QVERIFY(!view->showsNoResults());
    QVERIFY(view->findChild<QLabel *>() && view->findChild<QLabel *>()->text() == u"Seleziona icona"_s);
    QCOMPARE(view->searchField()->placeholderText(), u"Cerca icona"_s);

    const QList<IconPickerCell *> cells = view->cells();
    const QRect first = cells.at(0)->geometry();
    QCOMPARE(first.width(), first.height());
    QVERIFY(first.width() > 40);
    // QRect::right() is the last column inside the rectangle, hence the extra 1. With a first cell
    // covering 0 to 79 and the second starting at 92, the gap is 92 - 79 - 1 = 12.
    QCOMPARE(cells.at(1)->geometry().left() - first.right() - 1, 12);
    // Cell 4 still lies in the top row and cell 5 is back at the left edge, which together make
    // five columns.
    QCOMPARE(cells.at(4)->geometry().top(), first.top());
    QCOMPARE(cells.at(5)->geometry().left(), first.left());
    QCOMPARE(cells.at(5)->geometry().top() - first.bottom() - 1, 12);
    QCOMPARE(cells.at(13)->toolTip(), u"id Badge"_s);

    // 36 cells in rows of five do not fit in 480 pixels: the grid scrolls inside the dialog.
    auto *scroll = view->findChild<QScrollArea *>(u"iconGridScroll"_s);
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    saveScreenshot(m_window.get(), u"icon_picker.png"_s);
    closeAppDialog(view);
    QCOMPARE(result(), std::nullopt);
}

void TestIconPickerDialog::filtersOnEveryChange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("keyword") << u"premio"_s << QStringList{u"certificate"_s, u"medal"_s};
    QTest::newRow("label") << u"CAP"_s << QStringList{u"graduationCap"_s};
    QTest::newRow("blank shows all") << u"   "_s << keysOf(FontAwesomeIconCatalog::options());
    QTest::newRow("nothing") << u"xyz"_s << QStringList();
}

void TestIconPickerDialog::filtersOnEveryChange()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    IconPickerView *view = open(std::nullopt);
    QVERIFY(view);
    // The keys arrive one by one and the results are compared without waiting, so filtering has to
    // happen within the key events.
    QTest::keyClicks(view->searchField(), text);
    QCOMPARE(keysOf(view->visibleOptions()), keys);
    QCOMPARE(cellKeysOf(view), keys);
    QCOMPARE(view->showsNoResults(), keys.isEmpty());
    auto *none = view->findChild<QLabel *>(u"iconNoResults"_s);
    // The label exists even when there are results; only its visibility changes.
    QVERIFY(none);
    QCOMPARE(none->text(), u"Nessuna icona trovata"_s);
    QCOMPARE(none->isVisible(), keys.isEmpty());
    if (keys.isEmpty())
        saveScreenshot(m_window.get(), u"icon_picker_empty.png"_s);

    // Clearing the field brings the whole catalogue back.
    view->searchField()->clear();
    QCOMPARE(view->cells().size(), 36);
    closeAppDialog(view);
    QCOMPARE(result(), std::nullopt);
}

void TestIconPickerDialog::tappingACellYieldsItsKey()
{
    IconPickerView *view = open(u"medal"_s);
    QVERIFY(view);
    QTest::keyClicks(view->searchField(), u"soccorso"_s);
    QCOMPARE(cellKeysOf(view),
             (QStringList{u"heartPulse"_s, u"kitMedical"_s, u"truckMedical"_s, u"userInjured"_s}));
    // The index counts the filtered cells, so 2 is truckMedical from the list just compared, not
    // the third icon of the catalogue.
    QTest::mouseClick(view->cells().at(2), Qt::LeftButton);
    QCOMPARE(result(), std::optional(u"truckMedical"_s));
    // The answer may arrive before the dialog is gone, so its removal is polled for.
    QTRY_COMPARE(currentAppDialog(m_window.get()), nullptr);
}

void TestIconPickerDialog::closesWithNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Annulla") << u"cancel"_s;
    QTest::newRow("click outside") << u"outside"_s;
    QTest::newRow("Escape") << u"escape"_s;
}

void TestIconPickerDialog::closesWithNothing()
{
    QFETCH(QString, how);
    // A current key is passed on purpose: closing without a choice must yield nothing, not "vest"
    // again.
    IconPickerView *view = open(u"vest"_s);
    QVERIFY(view);
    if (how == u"cancel"_s) {
        auto *cancel = view->findChild<QPushButton *>(u"iconPickerCancel"_s);
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), u"Annulla"_s);
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else if (how == u"outside"_s) {
        // The barrier is searched from the top-level window because it need not be a child of the
        // view.
        QWidget *barrier = view->window()->findChild<QWidget *>(u"tarvioAppDialogBarrier"_s);
        QVERIFY(barrier);
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
    } else {
        // Escape goes to the search field, so the field must not keep the key to itself.
        QTest::keyClick(view->searchField(), Qt::Key_Escape);
    }
    QCOMPARE(result(), std::nullopt);
}

void TestIconPickerDialog::marksOnlyTheCurrentKey()
{
    IconPickerView *view = open(u"vest"_s);
    QVERIFY(view);
    // Collects each marked key instead of testing "vest" alone, so a second marked cell would fail
    // the comparison.
    QStringList current;
    for (const IconPickerCell *cell : view->cells()) {
        if (cell->isCurrent())
            current.append(cell->key());
    }
    QCOMPARE(current, QStringList{u"vest"_s});
    closeAppDialog(view);
    QCOMPARE(result(), std::nullopt);

    // A stored key the catalogue no longer knows marks nothing and still lists everything.
    view = open(u"Vest"_s);
    QVERIFY(view);
    QCOMPARE(view->cells().size(), 36);
    for (const IconPickerCell *cell : view->cells())
        QVERIFY(!cell->isCurrent());
    closeAppDialog(view);
    QCOMPARE(result(), std::nullopt);
}

QTEST_MAIN(TestIconPickerDialog)

#include "tst_icon_picker_dialog.moc"
