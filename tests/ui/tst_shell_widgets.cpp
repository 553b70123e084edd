/*
 * Checks an error block, a loading spinner and the built-in logo as a user would see them. Each
 * test builds its own object on the stack, so the tests share no state and may run in any order.
 * The centring and spinner tests show their widget and wait for exposure before they measure or
 * grab it. Screenshots are extra output and decide no result.
 */
#include "ui/error_message_widget.h"
#include "ui/loading_widget.h"
#include "shell/shell_resources.h"

#include <QLabel>
#include <QPixmap>
#include <QTest>

using namespace tarvio;

namespace {

void saveScreenshot(QWidget *widget, const QString &name)
{
    if (!qEnvironmentVariableIsSet("TARVIO_SCREENSHOT_DIR"))
        return;
    QCoreApplication::processEvents();
    widget->grab().save(qEnvironmentVariable("TARVIO_SCREENSHOT_DIR") + u'/' + name);
}

} // namespace

class TestShellWidgets : public QObject {
    Q_OBJECT

private slots:
    void errorBlockShowsTitleAndMessage();
    void errorBlockIsCentred();
    void spinnerAnimatesOnlyWhileShown();
    void productLogoIsBuiltIn();
};

void TestShellWidgets::errorBlockShowsTitleAndMessage()
{
    const QString message = QStringLiteral("Errore: <b>permesso</b> negato");
    ErrorMessageWidget block(message);
    const QList<QLabel *> labels = block.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    // The indexes depend on the order of the block's children: title first, then message.
    QCOMPARE(labels.at(0)->text(), QStringLiteral("Errore"));
    QCOMPARE(labels.at(1)->text(), message);
    QCOMPARE(labels.at(1)->textFormat(), Qt::PlainText);
    QCOMPARE(block.message(), message);
}

void TestShellWidgets::errorBlockIsCentred()
{
    ErrorMessageWidget block(QStringLiteral("Impossibile caricare i dipendenti"));
    block.resize(500, 600);
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    const QPoint middle = block.rect().center();
    // Integer rounding can move a centre by half a pixel or so, hence the tolerance of 1. The
    // block is 600 high, so its middle is y = 299.
    QVERIFY(qAbs(block.childrenRect().center().y() - middle.y()) <= 1);
    for (const QWidget *child : block.findChildren<QWidget *>())
        QVERIFY(qAbs(child->geometry().center().x() - middle.x()) <= 1);
    saveScreenshot(&block, QStringLiteral("error_block.png"));
}

void TestShellWidgets::spinnerAnimatesOnlyWhileShown()
{
    LoadingWidget spinner;
    spinner.resize(200, 200);
    QVERIFY(!spinner.isAnimating());
    spinner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spinner));
    QVERIFY(spinner.isAnimating());

    const QImage first = spinner.grab().toImage();
    QTRY_VERIFY(spinner.grab().toImage() != first);
    saveScreenshot(&spinner, QStringLiteral("spinner.png"));
    spinner.hide();
    QVERIFY(!spinner.isAnimating());
}

void TestShellWidgets::productLogoIsBuiltIn()
{
    initShellResources();
    const QPixmap logo(QStringLiteral(":/assets/logo/tarvio_logo.png"));
    QVERIFY(!logo.isNull());
    QCOMPARE(logo.size(), QSize(320, 96));
    QVERIFY(logo.hasAlphaChannel());
    // An opaque image can also carry an alpha channel, so the corner pixel has to be fully
    // transparent as well.
    QCOMPARE(logo.toImage().pixelColor(0, 0).alpha(), 0);
}

QTEST_MAIN(TestShellWidgets)
#include "tst_shell_widgets.moc"
