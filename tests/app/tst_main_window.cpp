/*
 * Opens a MainWindow on a temporary data folder and checks what is there at first sight: title,
 * smallest size, and a placeholder page that names the folder.
 */
#include "shell/main_window.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using tarvio::MainWindow;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsPlaceholderPageWithDataFolder();
};

void TestMainWindow::showsPlaceholderPageWithDataFolder()
{
    QTemporaryDir dataDirectory;
    QVERIFY(dataDirectory.isValid());

    MainWindow window(dataDirectory.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Tarvio"));
    QVERIFY(window.minimumWidth() >= 1024);
    QVERIFY(window.minimumHeight() >= 700);

    QCOMPARE(window.centralWidget(), window.pages());
    QWidget *page = window.pages()->currentWidget();
    QVERIFY(page);
    QCOMPARE(page->objectName(), QStringLiteral("placeholderPage"));
    QVERIFY(page->isVisible());

    auto *title = page->findChild<QLabel *>(QStringLiteral("placeholderTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Tarvio"));

    auto *path = page->findChild<QLabel *>(QStringLiteral("dataDirectoryLabel"));
    QVERIFY(path);
    // The path is turned to the platform's separators first, because QTemporaryDir gives forward
    // slashes. The label may hold other words around it, and a failure prints its whole text.
    QVERIFY2(path->text().contains(QDir::toNativeSeparators(dataDirectory.path())),
             qPrintable(path->text()));
    // Both fonts need a size in points: for a font set in pixels pointSizeF() gives -1.
    QVERIFY(path->font().pointSizeF() < title->font().pointSizeF());
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
