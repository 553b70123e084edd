/*
 * Opens dialogs inside a main window and checks how they are sized, how they hold the keyboard and
 * how they end. `showAppDialog` hands back a coroutine task, which a test keeps while it clicks or
 * types in the open dialog and then awaits for the closing value; an invalid `QVariant` means the
 * dialog was dismissed. The barrier and the frame are looked up by object name and the topmost
 * content through `currentAppDialog`, so those names are part of what the tests rely on. Each test
 * and each data row gets its own window, and the dialogs live in it as child widgets.
 */
#include "ui/app_dialog.h"
#include "support/await.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

using namespace tarvio;

namespace {

// Looks only among the window's direct children, so the barrier has to be parented to the window
// itself. The result is null once the barrier is gone, which `closeValueArrives` uses to check the
// clean-up.
QWidget *barrierOf(const QWidget *window)
{
    return window->findChild<QWidget *>(QStringLiteral("tarvioAppDialogBarrier"),
                                        Qt::FindDirectChildrenOnly);
}

// Searches the whole widget tree and returns the first match, so it is meant for tests with a
// single dialog open; with nested ones the frame found may not be the topmost.
QWidget *frameOf(const QWidget *window)
{
    return window->findChild<QWidget *>(QStringLiteral("tarvioAppDialogFrame"));
}

// A dialog body with a text and two buttons; "Conferma" closes with the given value.
QWidget *confirmContent(const QVariant &value)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(new QLabel(QStringLiteral("Eliminare il dipendente?"), content));
    // Nothing is connected to this button. It gives the content a first focus stop ahead of
    // "Conferma", which `keyboardStaysInsideDialog` relies on.
    auto *cancel = new QPushButton(QStringLiteral("Annulla"), content);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *confirm = new QPushButton(QStringLiteral("Conferma"), content);
    confirm->setObjectName(QStringLiteral("confirm"));
    // The value is captured by copy because the parameter is a reference that may be gone by the
    // time of the click. Passing the button to `closeAppDialog` is enough to pick the dialog: it
    // is closed from a widget inside its content.
    QObject::connect(confirm, &QPushButton::clicked, confirm,
                     [confirm, value] { closeAppDialog(confirm, value); });
    layout->addWidget(cancel);
    layout->addWidget(confirm);
    return content;
}

QStringList labelTextsOf(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// Content that asks for more width than any window offers.
QWidget *wideContent()
{
    // Without wrapping, the label's size hint is one line of 400 characters, so the frame's width
    // comes from the dialog limit and not from the content.
    auto *label = new QLabel(QString(400, QLatin1Char('x')));
    label->setWordWrap(false);
    return label;
}

QWidget *tallContent()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    for (int i = 0; i < 60; ++i)
        layout->addWidget(new QLabel(QStringLiteral("Riga %1").arg(i), content));
    return content;
}

// Set TARVIO_SCREENSHOT_DIR to look at the dialogs as they are drawn.
void saveScreenshot(QWidget *window, const QString &name)
{
    // Without the variable nothing is grabbed and the test runs on unchanged. The result of `save`
    // is ignored, so a directory that doesn't exist gives no picture but fails no test.
    if (!qEnvironmentVariableIsSet("TARVIO_SCREENSHOT_DIR"))
        return;
    // Lets pending layout and paint events run first, so the picture shows the dialog in its
    // settled state.
    QCoreApplication::processEvents();
    window->grab().save(qEnvironmentVariable("TARVIO_SCREENSHOT_DIR") + u'/' + name);
}

} // namespace

class TestAppDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void maxWidthRule_data();
    void maxWidthRule();
    void closeValueArrives_data();
    void closeValueArrives();
    void dismissalsYieldNothing_data();
    void dismissalsYieldNothing();
    void guardedDismissalAsksFirst_data();
    void guardedDismissalAsksFirst();
    void guardedDialogClosesByItsOwnButton();
    void clickInsideFrameKeepsDialog();
    void doubleClickOnTheBarrierKeepsDialog();
    void frameCentredAndLimited_data();
    void frameCentredAndLimited();
    void frameFollowsWindowResize();
    void tallContentStaysInsideWindow();
    void tallFormScrollsOnlyDown();
    void wrappedTextFitsWithoutScrolling();
    void labelsAreSelectable();
    void keyboardStaysInsideDialog();
    void windowShortcutsSilentWhileOpen();
    void nestedDialogClosesFirst();
    void closedWindowEndsDialog();
    void nullContextEndsAtOnce();
    void errorDialog();
    void errorDialogShowsMarkupAsText();

private:
    // Owned by the fixture and rebuilt by `init`. `closedWindowEndsDialog` empties it early, which
    // the reset in `cleanup` tolerates.
    std::unique_ptr<QMainWindow> m_window;
};

void TestAppDialog::init()
{
    m_window = std::make_unique<QMainWindow>();
    // The window takes ownership of this widget. Some tests use it as the page behind the dialog:
    // one opens a dialog from it, another lays out input fields on it.
    m_window->setCentralWidget(new QWidget);
    m_window->resize(800, 600);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestAppDialog::cleanup()
{
    // A failed check returns from its test at once and can leave a dialog open. Deleting the
    // window takes its child widgets along, so the next test starts without them.
    m_window.reset();
}

void TestAppDialog::maxWidthRule_data()
{
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("expected");
    // The rule leaves 16 pixels on each side and stops at 900: 400 - 32 = 368, while 1920 - 32 =
    // 1888 is cut to 900. The limit is first reached at 932.
    QTest::newRow("narrow window") << 400 << 368;
    QTest::newRow("wide window") << 1920 << 900;
    QTest::newRow("exactly at the limit") << 932 << 900;
    QTest::newRow("just below the limit") << 931 << 899;
    QTest::newRow("one pixel beyond the margins") << 33 << 1;
    // At 32 pixels or less the margins would leave nothing, so the whole width is used instead.
    // The result therefore jumps from 1 at a width of 33 to 32 at a width of 32.
    QTest::newRow("no room for margins") << 32 << 32;
    QTest::newRow("tiny") << 20 << 20;
    QTest::newRow("nothing") << 0 << 0;
}

void TestAppDialog::maxWidthRule()
{
    QFETCH(int, available);
    QFETCH(int, expected);
    QCOMPARE(maxDialogWidth(available), expected);
}

void TestAppDialog::closeValueArrives_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("yes/no answer") << QVariant(true);
    QTest::newRow("chosen record") << QVariant(QStringLiteral("emp-7"));
    QVariantMap entered{{QStringLiteral("name"), QStringLiteral("Anna")},
                        {QStringLiteral("hours"), 38}};
    QTest::newRow("entered values") << QVariant(entered);
}

void TestAppDialog::closeValueArrives()
{
    QFETCH(QVariant, value);
    QWidget *content = confirmContent(value);
    QPointer<QWidget> guard(content);
    // The context is the central widget, yet the dialog is then found through the window: any
    // widget inside a window can serve as the context. It is already open when the call returns,
    // with no event loop run in between.
    QCoro::Task<QVariant> dialog = showAppDialog(m_window->centralWidget(), content);
    QCOMPARE(currentAppDialog(m_window.get()), content);

    QTest::mouseClick(content->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
    QCOMPARE(test::await(std::move(dialog)), value);
    // The content may be deleted a little after the task has its result, so this check retries.
    // Once it passes, the barrier has to be gone too.
    QTRY_VERIFY(guard.isNull());
    QVERIFY(!barrierOf(m_window.get()));
    QCOMPARE(currentAppDialog(m_window.get()), nullptr);
}

void TestAppDialog::dismissalsYieldNothing_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("click on the barrier") << false;
    QTest::newRow("escape") << true;
}

void TestAppDialog::dismissalsYieldNothing()
{
    QFETCH(bool, byEscape);
    QWidget *content = confirmContent(true);
    QPointer<QWidget> guard(content);
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    QWidget *barrier = barrierOf(m_window.get());
    QVERIFY(barrier);
    QCOMPARE(barrier->geometry(), m_window->rect());

    // Escape is sent to a label within the content, so it has to work from a child widget and not
    // only on the barrier. The click lands at (5, 5), in the window's corner and outside the
    // centred frame.
    if (byEscape)
        QTest::keyClick(content->findChild<QLabel *>(), Qt::Key_Escape);
    else
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    const QVariant result = test::await(std::move(dialog));
    // "Conferma" would have delivered a valid `true` here, so an invalid value can only stand for
    // a dismissal.
    QVERIFY(!result.isValid());
    QTRY_VERIFY(guard.isNull());
}

void TestAppDialog::guardedDismissalAsksFirst_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::addColumn<bool>("unsaved");
    QTest::newRow("click on the barrier, nothing chosen") << false << false;
    QTest::newRow("escape, nothing chosen") << true << false;
    QTest::newRow("click on the barrier, choices made") << false << true;
    QTest::newRow("escape, choices made") << true << true;
}

// A dialog whose guard says it holds unsaved choices asks before a dismissal; "Annulla" keeps it,
// "Chiudi senza salvare" lets it go. Without choices it goes at once.
void TestAppDialog::guardedDismissalAsksFirst()
{
    QFETCH(bool, byEscape);
    QFETCH(bool, unsaved);
    QWidget *content = confirmContent(true);
    guardDismissal(content, [unsaved] { return unsaved; });
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    // Called twice in the unsaved case, so the target is looked up anew each time: the focus may
    // have moved after the question closed. The content stands in when no widget has the focus.
    const auto dismiss = [&] {
        if (byEscape)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : content, Qt::Key_Escape);
        else
            QTest::mouseClick(barrierOf(m_window.get()), Qt::LeftButton, {}, QPoint(5, 5));
    };
    dismiss();
    // With nothing to lose the guard returns false and the task ends straight from the dismissal,
    // with no question in between.
    if (!unsaved) {
        QVERIFY(!test::await(std::move(dialog)).isValid());
        return;
    }
    QWidget *question = nullptr;
    // The question may open only after the event loop has run, and until then the current dialog
    // is still the content, so the object name is what tells them apart. The null test comes first
    // to keep `objectName` from being called on nothing.
    QTRY_VERIFY((question = currentAppDialog(m_window.get())) && question->objectName() == u"confirmDialog");
    QVERIFY(labelTextsOf(question).contains(QStringLiteral("Modifiche non salvate")));
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    // Cancelling the question closes only the question: the guarded content is on top again, and
    // its task must still be pending.
    QTRY_COMPARE(currentAppDialog(m_window.get()), content);
    QVERIFY(!dialog.isReady());

    // The guard has to ask again on each attempt; an earlier "Annulla" doesn't settle the next
    // dismissal.
    dismiss();
    QTRY_VERIFY((question = currentAppDialog(m_window.get())) && question->objectName() == u"confirmDialog");
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // Accepting the question ends the guarded dialog as a plain dismissal. The caller gets an
    // invalid value, not the question's own answer.
    QVERIFY(!test::await(std::move(dialog)).isValid());
    QTRY_COMPARE(currentAppDialog(m_window.get()), nullptr);
}

// Closing with the dialog's own button is the user's choice: nothing is asked.
void TestAppDialog::guardedDialogClosesByItsOwnButton()
{
    QWidget *content = confirmContent(7);
    // This guard always reports unsaved choices, so if the button's path consulted it, a question
    // would hold the task back and the value 7 would not arrive.
    guardDismissal(content, [] { return true; });
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    QTest::mouseClick(content->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
    QCOMPARE(test::await(std::move(dialog)), QVariant(7));
    QCOMPARE(currentAppDialog(m_window.get()), nullptr);
}

void TestAppDialog::clickInsideFrameKeepsDialog()
{
    QWidget *content = confirmContent(1);
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    QWidget *frame = frameOf(m_window.get());
    QVERIFY(frame);
    // The frame's padding: inside the dialog but on no control of it.
    QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(4, 4));
    // Without a position QtTest clicks the middle of the widget, so this press goes to the
    // content's own background handling, the one before it to the frame's.
    QTest::mouseClick(content, Qt::LeftButton);
    // Gives a close that was merely queued the chance to happen; without it the next checks could
    // pass too early.
    QCoreApplication::processEvents();
    QVERIFY(!dialog.isReady());
    QCOMPARE(currentAppDialog(m_window.get()), content);

    QTest::mouseClick(content->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
    QCOMPARE(test::await(std::move(dialog)), QVariant(1));
}

// A double-click on a button that opens a dialog: its second press falls on the barrier.
void TestAppDialog::doubleClickOnTheBarrierKeepsDialog()
{
    QWidget *content = confirmContent(1);
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    QWidget *barrier = barrierOf(m_window.get());
    QVERIFY(barrier);
    // Sent by hand because the barrier must see the second press without a first one of its own,
    // as when the first fell on a button of the page. Neither this event nor the release after it
    // may close the dialog.
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(5, 5), barrier->mapToGlobal(QPointF(5, 5)),
                       Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(barrier, &second);
    QTest::mouseRelease(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    QVERIFY(!dialog.isReady());
    QCOMPARE(currentAppDialog(m_window.get()), content);
    // A click of its own still closes it.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!test::await(std::move(dialog)).isValid());
}

void TestAppDialog::frameCentredAndLimited_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::newRow("narrow") << QSize(400, 700);
    QTest::newRow("wide") << QSize(1920, 1000);
    // With odd sizes the spare pixels don't split evenly, which is why the centre checks accept a
    // difference of one pixel.
    QTest::newRow("odd width") << QSize(641, 481);
}

void TestAppDialog::frameCentredAndLimited()
{
    QFETCH(QSize, windowSize);
    m_window->resize(windowSize);
    QTRY_COMPARE(m_window->size(), windowSize);

    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), wideContent());
    const QRect frame = frameOf(m_window.get())->geometry();
    // The content asks for more than it can get, so the frame sits exactly at the limit: 368 in a
    // window of 400, 900 in one of 1920, and 609 in one of 641.
    QCOMPARE(frame.width(), maxDialogWidth(windowSize.width()));
    QVERIFY(qAbs(frame.center().x() - QRect(QPoint(), windowSize).center().x()) <= 1);
    QVERIFY(qAbs(frame.center().y() - QRect(QPoint(), windowSize).center().y()) <= 1);
    QVERIFY(frame.left() >= 16);

    QTest::keyClick(barrierOf(m_window.get()), Qt::Key_Escape);
    test::await(std::move(dialog));
}

void TestAppDialog::frameFollowsWindowResize()
{
    m_window->resize(1920, 1000);
    QTRY_COMPARE(m_window->width(), 1920);
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), wideContent());
    QWidget *frame = frameOf(m_window.get());
    QCOMPARE(frame->width(), 900);

    // The frame found before the resize is the one checked after it, so the open dialog has to
    // adapt in place. In a window of 400 it shrinks from 900 to 368, which leaves 16 pixels on the
    // left.
    m_window->resize(400, 700);
    QTRY_COMPARE(frame->width(), 368);
    QCOMPARE(frame->x(), 16);
    QCOMPARE(barrierOf(m_window.get())->size(), QSize(400, 700));

    QTest::keyClick(barrierOf(m_window.get()), Qt::Key_Escape);
    test::await(std::move(dialog));
}

void TestAppDialog::tallContentStaysInsideWindow()
{
    m_window->resize(500, 300);
    QTRY_COMPARE(m_window->height(), 300);
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), tallContent());
    const QRect frame = frameOf(m_window.get())->geometry();
    // Top and bottom margins are 24 pixels each, so a window of 300 leaves 252 for the frame. The
    // sixty rows need more than that and have to scroll.
    QCOMPARE(frame.top(), 24);
    QCOMPARE(frame.height(), 300 - 48);
    auto *scroll = frameOf(m_window.get())->findChild<QScrollArea *>();
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible()
                && !scroll->horizontalScrollBar()->isVisible());

    QTest::keyClick(barrierOf(m_window.get()), Qt::Key_Escape);
    test::await(std::move(dialog));
}

// A tall form whose fields need their width, as the employee profile form does: the vertical
// scroll bar comes beside it, and nothing runs past the frame's right edge.
void TestAppDialog::tallFormScrollsOnlyDown()
{
    m_window->resize(1366, 850);
    QTRY_COMPARE(m_window->height(), 850);
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    for (int i = 0; i < 40; ++i) {
        auto *field = new QLineEdit(form);
        // The window of 1366 allows a frame of 900, so there is ample room for 420 pixels. The
        // point is that the vertical bar needs extra width, and the frame must grow for it rather
        // than squeeze the fields.
        field->setMinimumWidth(420);
        layout->addWidget(field);
    }
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), form);
    auto *scroll = frameOf(m_window.get())->findChild<QScrollArea *>();
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
    // A hidden horizontal bar alone proves little, as the form could still be cut off at the right
    // edge. Comparing the widths rules that out.
    QVERIFY(form->width() <= scroll->viewport()->width());
    saveScreenshot(m_window.get(), QStringLiteral("tall_form_dialog.png"));

    QTest::keyClick(barrierOf(m_window.get()), Qt::Key_Escape);
    test::await(std::move(dialog));
}

void TestAppDialog::wrappedTextFitsWithoutScrolling()
{
    const QString message = QStringLiteral("Il link di invito non è più valido. ").repeated(12);
    QCoro::Task<void> dialog = showSelectableErrorDialog(m_window.get(), message);
    auto *scroll = frameOf(m_window.get())->findChild<QScrollArea *>();
    // The error dialog holds two labels, the title and then the message, so the last one is the
    // wrapped text. `errorDialog` checks that order.
    const auto *text = currentAppDialog(m_window.get())->findChildren<QLabel *>().last();
    QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible()
                && !scroll->horizontalScrollBar()->isVisible());
    // `heightForWidth` gives the height the wrapped text needs at its actual width; a smaller
    // label would cut off its last lines.
    QVERIFY(text->height() >= text->heightForWidth(text->width()));
    // The label's geometry is relative to its parent, so it is shifted by the parent's position in
    // the viewport. A label at (0, 30) in a parent at (10, 20) is compared as (10, 50).
    QVERIFY(scroll->viewport()->rect().contains(
        text->geometry().translated(text->parentWidget()->mapTo(scroll->viewport(), QPoint()))));
    saveScreenshot(m_window.get(), QStringLiteral("long_error_dialog.png"));

    QTest::keyClick(barrierOf(m_window.get()), Qt::Key_Escape);
    test::await(std::move(dialog));
}

void TestAppDialog::labelsAreSelectable()
{
    QWidget *content = confirmContent(true);
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    const auto *label = content->findChild<QLabel *>();
    // `confirmContent` leaves the label's flags alone, so it is `showAppDialog` that makes the
    // labels of the content it is given selectable.
    QVERIFY(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    saveScreenshot(m_window.get(), QStringLiteral("confirm_dialog.png"));

    QTest::keyClick(barrierOf(m_window.get()), Qt::Key_Escape);
    test::await(std::move(dialog));
}

void TestAppDialog::keyboardStaysInsideDialog()
{
    auto *page = m_window->centralWidget();
    auto *layout = new QVBoxLayout(page);
    auto *before = new QLineEdit(page);
    auto *after = new QLineEdit(page);
    layout->addWidget(before);
    layout->addWidget(after);
    // Qt reports a focus widget only while a window of the application is active, so activation
    // has to come before any focus check.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    before->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), before);

    QWidget *content = confirmContent(true);
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    auto *cancel = content->findChild<QPushButton *>(QStringLiteral("cancel"));
    auto *confirm = content->findChild<QPushButton *>(QStringLiteral("confirm"));
    // The first control gets the focus on opening, without the content asking for it. From there
    // Tab goes to "Conferma" and wraps round to "Annulla", and Backtab wraps the other way.
    QCOMPARE(QApplication::focusWidget(), cancel);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), confirm);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), cancel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), confirm);
    // Asks for the focus from code, past the Tab handling, for a field behind the barrier. The
    // dialog must keep or regain it.
    after->setFocus();
    QVERIFY(content->isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    test::await(std::move(dialog));
    // The focus returns to the field that had it when the dialog opened, not to `after`, which
    // asked for it in the meantime.
    QCOMPARE(QApplication::focusWidget(), before);
}

void TestAppDialog::windowShortcutsSilentWhileOpen()
{
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *action = new QAction(m_window.get());
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_window->addAction(action);
    int triggered = 0;
    connect(action, &QAction::triggered, this, [&triggered] { ++triggered; });
    // Shows first that the shortcut works at all; otherwise a count that stays at 1 with the
    // dialog open would prove nothing.
    QTest::keyClick(m_window.get(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(triggered, 1);

    QWidget *content = confirmContent(true);
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(triggered, 1);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    test::await(std::move(dialog));
    // Closing the dialog has to give the window its shortcuts back, so the count now moves from 1
    // to 2.
    QTest::keyClick(m_window.get(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(triggered, 2);
}

void TestAppDialog::nestedDialogClosesFirst()
{
    QWidget *outer = confirmContent(QStringLiteral("outer"));
    QCoro::Task<QVariant> outerDialog = showAppDialog(m_window.get(), outer);
    QWidget *inner = confirmContent(QStringLiteral("inner"));
    // The context is the outer dialog's content, and the inner dialog still opens in the same
    // window, on top of the outer one.
    QCoro::Task<QVariant> innerDialog = showAppDialog(outer, inner);
    QCOMPARE(currentAppDialog(m_window.get()), inner);

    QTest::keyClick(inner, Qt::Key_Escape);
    QVERIFY(!test::await(std::move(innerDialog)).isValid());
    // One Escape closes one dialog: the outer content is current again, and its task still waits
    // for an answer of its own.
    QCOMPARE(currentAppDialog(m_window.get()), outer);
    QVERIFY(!outerDialog.isReady());

    QTest::mouseClick(outer->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
    QCOMPARE(test::await(std::move(outerDialog)), QVariant(QStringLiteral("outer")));
}

void TestAppDialog::closedWindowEndsDialog()
{
    QWidget *content = confirmContent(true);
    QPointer<QWidget> guard(content);
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    // Deletes the window under a waiting task. The content goes with it at once, so the guard is
    // checked without retrying, and the task still has to finish, with an invalid value, instead
    // of waiting for ever.
    m_window.reset();
    QVERIFY(guard.isNull());
    QVERIFY(!test::await(std::move(dialog)).isValid());
}

void TestAppDialog::nullContextEndsAtOnce()
{
    QPointer<QWidget> content = confirmContent(true);
    QCoro::Task<QVariant> dialog = showAppDialog(nullptr, content);
    // With no window to open in, the task is finished when the call returns, before any event is
    // handled. The content is deleted as well: the caller gives up ownership even when nothing is
    // shown.
    QVERIFY(dialog.isReady());
    QVERIFY(!test::await(std::move(dialog)).isValid());
    QVERIFY(content.isNull());
}

void TestAppDialog::errorDialog()
{
    const QString message = QStringLiteral("Errore: link non valido");
    QCoro::Task<void> dialog = showSelectableErrorDialog(m_window.get(), message);
    QWidget *content = currentAppDialog(m_window.get());
    QVERIFY(content);

    QStringList texts;
    for (const QLabel *label : content->findChildren<QLabel *>()) {
        texts << label->text();
        QVERIFY(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("Errore"), message}));
    auto *message14 = content->findChildren<QLabel *>().last();
    // `pixelSize` is -1 for a font sized in points, so this also requires the size to have been
    // set in pixels.
    QCOMPARE(message14->font().pixelSize(), 14);

    const QList<QPushButton *> buttons = content->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), QStringLiteral("OK"));
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    test::await(std::move(dialog));
    QCOMPARE(currentAppDialog(m_window.get()), nullptr);

    // The task carries no value, so a caller can't tell "OK" from a dismissal; a click on the
    // barrier merely has to end it too.
    QCoro::Task<void> again = showSelectableErrorDialog(m_window.get(), message);
    QTest::mouseClick(barrierOf(m_window.get()), Qt::LeftButton, {}, QPoint(3, 3));
    test::await(std::move(again));
    QCOMPARE(currentAppDialog(m_window.get()), nullptr);
}

void TestAppDialog::errorDialogShowsMarkupAsText()
{
    const QString message = QStringLiteral("Errore: <b>token</b> & altro");
    QCoro::Task<void> dialog = showSelectableErrorDialog(m_window.get(), message);
    const auto *label = currentAppDialog(m_window.get())->findChildren<QLabel *>().last();
    QCOMPARE(label->text(), message);
    // The text alone isn't enough: a label that detects its format returns the same string from
    // `text` but would draw "token" in bold and hide the tags. Only the plain format keeps them
    // visible.
    QCOMPARE(label->textFormat(), Qt::PlainText);

    saveScreenshot(m_window.get(), QStringLiteral("error_dialog.png"));
    QTest::keyClick(barrierOf(m_window.get()), Qt::Key_Escape);
    test::await(std::move(dialog));
}

QTEST_MAIN(TestAppDialog)
#include "tst_app_dialog.moc"
