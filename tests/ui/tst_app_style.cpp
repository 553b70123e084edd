/*
 * Checks the look of the application in both base themes by measuring what is drawn or set. A
 * check box is painted into an image and its pixels are compared with the card colour; the weekend
 * colours of two calendars are read back after each palette change; a tool tip is raised by a
 * hand-made help event and then looked up among the top-level widgets. The `_data` functions feed
 * rows to the test of the same name. The tests share no fields, but the tip test sets the style of
 * the whole application.
 */
#include "domain/company/app_theme.h"
#include "ui/app_style.h"
#include "ui/date_picker.h"

#include "support/contrast.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QToolTip>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

using test::contrast;

// The box alone, drawn on the card colour it sits on in the punch clock.
QImage drawnBox(const QPalette &palette, QStyle::State state)
{
    // The style is called directly, without a widget, so the option has to carry the palette,
    // state and size a real check box would supply.
    AppStyle style;
    QStyleOptionButton option;
    option.palette = palette;
    option.state = state | QStyle::State_Enabled;
    option.rect = QRect(0, 0, 20, 20);
    QImage image(20, 20, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Filling it with the card colour also makes each pixel
    // the style leaves alone count as a contrast of 1:1.
    image.fill(palette.color(QPalette::Base));
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
    return image;
}

// Returns the highest contrast found at any one pixel. It starts at 1.0, the ratio of a colour
// with itself, so an image that is all background gives exactly 1.0.
double strongestContrast(const QImage &image, const QColor &background)
{
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), background));
    }
    return best;
}

// QTipLabel is private to Qt, so the tip is recognised by its class name and read through its
// QLabel base. The label may outlive its display, hence the visibility check. Null means no tip is
// up yet, which lets the caller poll.
const QLabel *shownTip()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qstrcmp(top->metaObject()->className(), "QTipLabel") == 0 && top->isVisible())
            return qobject_cast<const QLabel *>(top);
    }
    return nullptr;
}

} // namespace

class TestAppStyle : public QObject {
    Q_OBJECT

private slots:
    void checkBoxStandsOutOfTheCard_data();
    void checkBoxStandsOutOfTheCard();
    void calendarWeekendsReadInBothThemes_data();
    void calendarWeekendsReadInBothThemes();
    void tipsShowTextAsTyped_data();
    void tipsShowTextAsTyped();
};

void TestAppStyle::checkBoxStandsOutOfTheCard_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("light, empty") << false << false;
    QTest::newRow("light, ticked") << false << true;
    QTest::newRow("dark, empty") << true << false;
    QTest::newRow("dark, ticked") << true << true;
}

// Non-text parts of a control need a contrast of 3:1 with what surrounds them.
void TestAppStyle::checkBoxStandsOutOfTheCard()
{
    QFETCH(bool, dark);
    QFETCH(bool, ticked);
    const QPalette palette = (dark ? darkBaseTheme() : lightBaseTheme()).palette();
    const QImage box = drawnBox(palette, ticked ? QStyle::State_On : QStyle::State_Off);
    QVERIFY(strongestContrast(box, palette.color(QPalette::Base)) >= 3.0);
}

void TestAppStyle::calendarWeekendsReadInBothThemes_data()
{
    QTest::addColumn<bool>("startDark");
    QTest::newRow("light, then dark") << false;
    QTest::newRow("dark, then light") << true;
}

// Weekend names sit on the header's colour, weekend days on the base colour: both are text, and
// need 4.5:1 in the theme shown, also after a switch of theme.
void TestAppStyle::calendarWeekendsReadInBothThemes()
{
    QFETCH(bool, startDark);
    QCalendarWidget plain;
    DatePicker picker(QDate(2026, 5, 14), QDate(2026, 1, 1), QDate(2026, 12, 31));
    // Called once and before any palette is set, so the colours have to follow later palette
    // changes. The picker gets no such call and must manage by itself.
    useThemeWeekendColours(&plain);
    for (QCalendarWidget *calendar : {&plain, static_cast<QCalendarWidget *>(&picker)}) {
        // Both themes are applied to the same calendar: with startDark false the passes are light,
        // then dark. A colour kept from the first pass would be measured against the second theme.
        for (const bool dark : {startDark, !startDark}) {
            const QPalette palette = (dark ? darkBaseTheme() : lightBaseTheme()).palette();
            calendar->setPalette(palette);
            for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
                const QColor text = calendar->weekdayTextFormat(day).foreground().color();
                QVERIFY2(test::contrast(text, palette.color(QPalette::AlternateBase)) >= 4.5, qPrintable(text.name()));
                QVERIFY2(test::contrast(text, palette.color(QPalette::Base)) >= 4.5, qPrintable(text.name()));
            }
        }
    }
}

void TestAppStyle::tipsShowTextAsTyped_data()
{
    // Tells whether the tip is stored on the list itself or on its single row, as the two reach
    // the screen by different ways.
    QTest::addColumn<bool>("ofAListRow");
    QTest::addColumn<QString>("tip");
    QTest::newRow("a widget's tip") << false << u"Civici: <b>1</b>, <img src=x>"_s;
    QTest::newRow("a list row's tip") << true << u"<i>Via Italia</i>"_s;
    QTest::newRow("an ampersand") << false << u"Rossi & <Figli>"_s;
}

// A tip showing a stored or typed text shows its characters, never what they would mean as markup.
void TestAppStyle::tipsShowTextAsTyped()
{
    QFETCH(bool, ofAListRow);
    QFETCH(QString, tip);
    // QApplication takes ownership of the style, so it is not deleted here.
    QApplication::setStyle(new AppStyle);
    QWidget window;
    window.resize(300, 200);
    QListWidget list(&window);
    list.setGeometry(window.rect());
    // The row is needed in both cases, since the point of the event is taken from it.
    list.addItem(u"Via"_s);
    if (ofAListRow)
        list.item(0)->setToolTip(tip);
    else
        list.setToolTip(tip);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint point = list.visualItemRect(list.item(0)).center();
    QHelpEvent help(QEvent::ToolTip, point, list.viewport()->mapToGlobal(point));
    // Item views handle help events on their viewport, so the point is in viewport coordinates. An
    // event that no row answers passes on to the list.
    QApplication::sendEvent(list.viewport(), &help);
    const QLabel *shown = nullptr;
    QTRY_VERIFY((shown = shownTip()));
    QCOMPARE(shown->text(), tip);
    // The text alone proves little, because a label showing markup also returns its source from
    // text(). The format settles it.
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    // shownTip accepts any visible tip, so one left up could be taken for that of the next row.
    QToolTip::hideText();
}

QTEST_MAIN(TestAppStyle)
#include "tst_app_style.moc"
