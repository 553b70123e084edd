/*
 * Shows snack bars in a real main window and checks their lifetime, look, placement and stacking
 * against dialogs. A fresh window is built before each test and destroyed after it, so no bar
 * carries over. Tests hand a widget to showSnackBar, then look the bar up through the window with
 * currentSnackBar. Stacking is judged by asking the window which child lies at the bar's centre.
 * The link test reaches the bar indirectly, through openLinkOrShowAddress and a stub browser.
 */
#include "platform/system_browser.h"
#include "ui/app_dialog.h"
#include "ui/link_opener.h"
#include "ui/snack_bar.h"
#include "support/await.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QUrl>

using namespace tarvio;

namespace {

QLabel *labelOf(QWidget *bar)
{
    // A null bar gives a null label, so the link test can ask for the label even when no bar is
    // expected.
    return bar ? bar->findChild<QLabel *>() : nullptr;
}

void saveScreenshot(QWidget *window, const QString &name)
{
    if (!qEnvironmentVariableIsSet("TARVIO_SCREENSHOT_DIR"))
        return;
    QCoreApplication::processEvents();
    window->grab().save(qEnvironmentVariable("TARVIO_SCREENSHOT_DIR") + u'/' + name);
}

// A desktop that has a program for web addresses only, or none at all.
class ChoosyBrowser : public SystemBrowser {
public:
    explicit ChoosyBrowser(bool opensWeb) : m_opensWeb(opensWeb) {}
    // A file URL is refused even when web addresses open, which is what the "no image viewer" row
    // needs.
    bool openUrl(const QUrl &url) override { return m_opensWeb && url.scheme() == u"https"; }

private:
    bool m_opensWeb;
};

} // namespace

class TestSnackBar : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void disappearsAfterItsTime();
    void styles_data();
    void styles();
    void selectableTextCanBeCopied();
    void newBarReplacesOld();
    void sitsAtTheBottomAndFollowsResize_data();
    void sitsAtTheBottomAndFollowsResize();
    void staysUnderOpenDialog();
    void dialogsOwnBarShowsAboveIt();
    void textIsNotMarkup();
    void unopenedLinkShowsItsAddress_data();
    void unopenedLinkShowsItsAddress();

private:
    std::unique_ptr<QMainWindow> m_window;
};

void TestSnackBar::init()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setCentralWidget(new QWidget);
    m_window->resize(640, 480);
    m_window->show();
    // A failure here makes Qt Test skip the test function, so no test runs against a window that
    // never appeared.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestSnackBar::cleanup()
{
    m_window.reset();
}

void TestSnackBar::disappearsAfterItsTime()
{
    QElapsedTimer clock;
    clock.start();
    // The bar is requested for the central widget but found through the window: any widget inside
    // leads to the window's bar.
    showSnackBar(m_window->centralWidget(), QStringLiteral("Sessione avviata"));
    QPointer<QWidget> bar = currentSnackBar(m_window.get());
    QVERIFY(bar);
    QVERIFY(bar->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(currentSnackBar(m_window.get()) == nullptr, 6000);
    // The clock starts before the bar is shown, so it can't read less than the bar's time on
    // screen. The 50 ms leave room for a timer that fires slightly early.
    QVERIFY(clock.elapsed() >= snackBarDuration.count() - 50);
    // The lookup may forget the bar before the widget is deleted, so deletion gets its own wait.
    QTRY_VERIFY(bar.isNull());
}

void TestSnackBar::styles_data()
{
    QTest::addColumn<SnackBarStyle>("style");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("selectable");
    QTest::newRow("plain") << SnackBarStyle::Plain << QColor(0x32, 0x32, 0x32) << false;
    QTest::newRow("selectable") << SnackBarStyle::Selectable << QColor(0x42, 0x42, 0x42) << true;
}

void TestSnackBar::styles()
{
    QFETCH(SnackBarStyle, style);
    QFETCH(QColor, background);
    QFETCH(bool, selectable);
    showSnackBar(m_window.get(), QStringLiteral("Impostazioni salvate"), style);
    QWidget *bar = currentSnackBar(m_window.get());
    QLabel *label = labelOf(bar);
    QCOMPARE(label->text(), QStringLiteral("Impostazioni salvate"));
    QCOMPARE(label->font().pixelSize(), 14);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse), selectable);

    const QImage image = bar->grab().toImage();
    // A point near the corner lies clear of the text and shows the plain background colour.
    QCOMPARE(image.pixelColor(2, 2), background);
    saveScreenshot(m_window.get(), QStringLiteral("snack_bar_%1.png").arg(QTest::currentDataTag()));
}

void TestSnackBar::selectableTextCanBeCopied()
{
    showSnackBar(m_window.get(), QStringLiteral("Link copiato: https://example.invalid/i/abc"),
                 SnackBarStyle::Selectable);
    QLabel *label = labelOf(currentSnackBar(m_window.get()));
    QVERIFY(label);
    label->setSelection(0, 4);
    QCOMPARE(label->selectedText(), QStringLiteral("Link"));
    // Key input needs an active window and a focused label. Only the selected "Link" may then
    // reach the clipboard, not the whole message.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    label->setFocus();
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Link"));
}

void TestSnackBar::newBarReplacesOld()
{
    showSnackBar(m_window.get(), QStringLiteral("Primo"));
    QPointer<QWidget> first = currentSnackBar(m_window.get());
    showSnackBar(m_window.get(), QStringLiteral("Secondo"), SnackBarStyle::Selectable);
    QWidget *second = currentSnackBar(m_window.get());
    QVERIFY(second != first);
    QCOMPARE(labelOf(second)->text(), QStringLiteral("Secondo"));
    // The old bar may be deleted already or merely hidden at this point. The null test comes first
    // so that a deleted bar is not dereferenced.
    QVERIFY(!first || !first->isVisible());
    QTRY_VERIFY(first.isNull());

    QList<QWidget *> visibleBars;
    // Counts what is really on screen, whatever currentSnackBar reports. The central widget also
    // touches the bottom edge, but it holds no label and is left out.
    for (QWidget *child : m_window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && child->findChild<QLabel *>()
            && child->geometry().bottom() == m_window->rect().bottom())
            visibleBars << child;
    }
    QCOMPARE(visibleBars, (QList<QWidget *>{second}));
}

void TestSnackBar::sitsAtTheBottomAndFollowsResize_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("width");
    // Up to 672 pixels the bar spans the window. Beyond that it stays 672 wide and the rest is
    // split evenly: (900 - 672) / 2 = 114 and (1366 - 672) / 2 = 347.
    QTest::newRow("phone") << 360 << 0 << 360;
    QTest::newRow("widest that it spans") << 672 << 0 << 672;
    QTest::newRow("tablet") << 900 << 114 << 672;
    QTest::newRow("laptop") << 1366 << 347 << 672;
}

// Across a narrow window; centred at a bounded width in a wide one, on every resize.
void TestSnackBar::sitsAtTheBottomAndFollowsResize()
{
    QFETCH(int, windowWidth);
    QFETCH(int, left);
    QFETCH(int, width);
    showSnackBar(m_window.get(), QStringLiteral("Pausa registrata"));
    QWidget *bar = currentSnackBar(m_window.get());
    QCOMPARE(bar->geometry().bottom(), m_window->rect().bottom());
    // Every row starts from the 640 pixel window made in init(), which is narrower than 672, so
    // the bar fills it.
    QCOMPARE(bar->geometry().left(), 0);
    QCOMPARE(bar->width(), 640);
    QVERIFY(bar->height() >= 40);

    // Gone after its time, the bar reads as width -1.
    const QPointer<QWidget> shown(bar);
    m_window->resize(windowWidth, 700);
    // Waits for the bar to follow the resize. Success also proves that the bar still exists, since
    // -1 matches no row, so the lines below may use the raw pointer.
    QTRY_COMPARE(shown ? shown->width() : -1, width);
    QCOMPARE(bar->geometry().left(), left);
    // QRect::bottom() is top + height - 1, hence 699 in a window 700 high.
    QCOMPARE(bar->geometry().bottom(), 699);
}

void TestSnackBar::staysUnderOpenDialog()
{
    auto *content = new QLabel(QStringLiteral("Confermi?"));
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    showSnackBar(m_window.get(), QStringLiteral("Salvato"));
    QWidget *bar = currentSnackBar(m_window.get());
    const QPoint inBar = bar->geometry().center();
    // childAt() returns the topmost child at that point, so finding the barrier there means the
    // dialog layer covers the bar.
    QCOMPARE(m_window->childAt(inBar)->objectName(), QStringLiteral("tarvioAppDialogBarrier"));

    closeAppDialog(content);
    // The dialog's task has to finish before the second look, which expects the same point to hit
    // the bar or its label.
    test::await(std::move(dialog));
    QWidget *hit = m_window->childAt(inBar);
    QVERIFY(hit == bar || bar->isAncestorOf(hit));
}

void TestSnackBar::dialogsOwnBarShowsAboveIt()
{
    auto *content = new QLabel(QStringLiteral("Dettagli sessione"));
    QCoro::Task<QVariant> dialog = showAppDialog(m_window.get(), content);
    // Passing the dialog's content instead of the window is what lifts the bar above the dialog;
    // the test before this one passes the window and expects the bar below.
    showSnackBar(content, QStringLiteral("Ricevuta caricata con successo."));
    QWidget *bar = currentSnackBar(m_window.get());
    QWidget *hit = m_window->childAt(bar->geometry().center());
    QVERIFY(hit == bar || bar->isAncestorOf(hit));

    // A dialog opened over that one covers the bar again.
    auto *question = new QLabel(QStringLiteral("Confermi?"));
    QCoro::Task<QVariant> second = showAppDialog(content, question);
    // The same call now has to land lower, because its content belongs to the first dialog and the
    // second one lies on top.
    showSnackBar(content, QStringLiteral("Ricevuta caricata con successo."));
    bar = currentSnackBar(m_window.get());
    QWidget *cover = m_window->childAt(bar->geometry().center());
    // The widget hit at the bar's centre contains the question, so it belongs to the second dialog
    // and not to the first.
    QVERIFY(cover && cover->isAncestorOf(question));

    // The dialogs are closed from the top down, and each task is awaited before the next one is
    // closed.
    closeAppDialog(question);
    test::await(std::move(second));
    closeAppDialog(content);
    test::await(std::move(dialog));
}

void TestSnackBar::textIsNotMarkup()
{
    const QString message = QStringLiteral("Errore: <i>nessuna</i> strada trovata");
    showSnackBar(m_window.get(), message, SnackBarStyle::Selectable);
    QLabel *label = labelOf(currentSnackBar(m_window.get()));
    // By default a QLabel guesses the format and would render these tags, so the format is checked
    // along with the text.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), message);
}

void TestSnackBar::unopenedLinkShowsItsAddress_data()
{
    QTest::addColumn<bool>("opensWeb");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("shown");
    // An empty address marks the row where the link opens and no bar may appear.
    QTest::newRow("opened") << true << QUrl(QStringLiteral("https://tarvio.example/pricing")) << QString();
    QTest::newRow("no browser") << false << QUrl(QStringLiteral("https://tarvio.example/pricing"))
                                << QStringLiteral("https://tarvio.example/pricing");
    // For a local file the bar shows the plain path, without the file scheme.
    QTest::newRow("no image viewer") << true << QUrl::fromLocalFile(QStringLiteral("/tmp/tarvio-ricevuta-ab12.png"))
                                     << QStringLiteral("/tmp/tarvio-ricevuta-ab12.png");
}

void TestSnackBar::unopenedLinkShowsItsAddress()
{
    QFETCH(bool, opensWeb);
    QFETCH(QUrl, url);
    QFETCH(QString, shown);
    ChoosyBrowser browser(opensWeb);
    // The result is true only when the browser took the link, which is the case where no address
    // is shown.
    QCOMPARE(openLinkOrShowAddress(browser, m_window->centralWidget(), url), shown.isEmpty());
    QLabel *label = labelOf(currentSnackBar(m_window.get()));
    if (shown.isEmpty()) {
        QVERIFY(!label);
        return;
    }
    QVERIFY(label);
    // Only the end of the text is checked, so the wording before the address can change freely.
    // The space keeps the address apart from it.
    QVERIFY(label->text().endsWith(u' ' + shown));
    QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

QTEST_MAIN(TestSnackBar)
#include "tst_snack_bar.moc"
