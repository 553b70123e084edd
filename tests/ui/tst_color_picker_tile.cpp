/*
 * Takes a colour tile through its dialog: a click on the swatch opens it, a click on the wheel
 * picks a colour, and confirming, cancelling or closing ends it. The tile reports a new colour
 * through a callback that appends to m_changes, so the tests can tell one report from none or
 * several. The wheel's mapping from points to colours is also checked alone, at a fixed size.
 * Window, tile and list are set up afresh before each test and each data row.
 */
#include "ui/app_dialog.h"
#include "ui/color_picker_tile.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

using namespace tarvio;

class TestColorPickerTile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wheelPicksHueAndSaturation();
    void outcomes_data();
    void outcomes();

private:
    std::unique_ptr<QMainWindow> m_window;
    // Owned by the window as its central widget, so it dangles from cleanup until the next init.
    ColorPickerTile *m_tile = nullptr;
    QList<QColor> m_changes;
};

void TestColorPickerTile::init()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(800, 600);
    m_changes.clear();
    m_tile = new ColorPickerTile(QStringLiteral("colore primario"), QColor(0x21, 0x96, 0xF3),
                                 [this](const QColor &color) { m_changes << color; });
    m_window->setCentralWidget(m_tile);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestColorPickerTile::cleanup()
{
    m_window.reset();
}

void TestColorPickerTile::wheelPicksHueAndSaturation()
{
    ColorWheel wheel{QColor(Qt::white)};
    wheel.resize(208, 208);
    const QPoint centre(104, 104);
    // The centre is white at the start colour's brightness; the right edge is pure red, the top
    // edge a hue of 90 degrees; outside the circle there is nothing.
    QCOMPARE(wheel.colorAt(centre).hsvSaturation(), 0);
    // The point lies 99 of the 104 pixels between the centre and the edge of the widget, so
    // saturation must be close to its maximum of 255.
    const QColor right = wheel.colorAt(centre + QPoint(99, 0));
    QCOMPARE(right.hsvHue(), 0);
    QVERIFY(right.hsvSaturation() > 245);
    // Widget coordinates grow downwards, so a negative y offset points to the top.
    QCOMPARE(wheel.colorAt(centre + QPoint(0, -99)).hsvHue(), 90);
    // This corner point is about 144 pixels from the centre, well beyond the 104 that a circle
    // inside the widget can reach.
    QVERIFY(!wheel.colorAt(QPoint(2, 2)).isValid());
    ColorWheel dim(QColor::fromHsv(0, 0, 100));
    dim.resize(208, 208);
    // Moving across the wheel changes hue and saturation only; the brightness of 100 comes from
    // the start colour.
    QCOMPARE(dim.colorAt(centre + QPoint(50, 0)).value(), 100);
}

void TestColorPickerTile::outcomes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("changed");
    QTest::newRow("confirmed") << "confirm" << true;
    QTest::newRow("cancelled") << "cancel" << false;
    QTest::newRow("dismissed") << "dismiss" << false;
}

void TestColorPickerTile::outcomes()
{
    QFETCH(QString, how);
    QFETCH(bool, changed);
    const QColor start = m_tile->color();
    QTest::mouseClick(m_tile->findChild<QPushButton *>(QStringLiteral("colorSwatch")), Qt::LeftButton);
    QWidget *dialog = nullptr;
    QTRY_VERIFY((dialog = currentAppDialog(m_window.get())));
    QVERIFY(dialog->findChild<QLabel *>()->text().startsWith(QStringLiteral("Seleziona colore primario")));
    auto *wheel = dialog->findChild<ColorWheel *>();
    QVERIFY(wheel);
    // The click below is computed from the wheel's size, so the layout has to be done first.
    QTRY_VERIFY(wheel->isVisible() && wheel->width() > 100);
    const QPoint centre = wheel->rect().center();
    // A quarter of the width is half the way to the edge: 52 pixels for a width of 208. Right of
    // the centre the hue is red, which cannot equal the blue start colour.
    QTest::mouseClick(wheel, Qt::LeftButton, {}, centre + QPoint(wheel->width() / 4, 0));
    QVERIFY(wheel->color() != start);
    if (const QString shots = qEnvironmentVariable("TARVIO_SCREENSHOT_DIR"); !shots.isEmpty())
        QCoreApplication::processEvents(), m_window->grab().save(shots + QStringLiteral("/color_picker.png"));

    if (how == u"confirm")
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    else if (how == u"cancel")
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    else
        closeAppDialog(dialog);
    QTRY_VERIFY(!currentAppDialog(m_window.get()));
    // The answer reaches the tile one turn of the event loop after the dialog closed.
    QTRY_COMPARE(m_changes.size(), changed ? 1 : 0);
    // When no change is expected, the check above passes at once, before a late report could
    // arrive. Another turn of the event loop and a second count catch that, as well as a repeated
    // report.
    QCoreApplication::processEvents();
    QCOMPARE(m_changes.size(), changed ? 1 : 0);
    QCOMPARE(m_tile->color() != start, changed);
    if (changed)
        QCOMPARE(m_tile->color(), m_changes.first());
}

QTEST_MAIN(TestColorPickerTile)
#include "tst_color_picker_tile.moc"
