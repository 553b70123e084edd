// The kit's date and time pickers as a user meets them: days that cannot be chosen look so, and
// digits typed after a click change the hour.
#include "support/await.h"
#include "ui/app_dialog.h"
#include "ui/date_picker.h"
#include "ui/time_picker.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

using namespace tarvio;
using namespace Qt::StringLiterals;

class TestPickers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void daysOutsideTheRangeLookInactive();
    void typedDigitsChangeTheHourAfterAClick();
};

void TestPickers::daysOutsideTheRangeLookInactive()
{
    const QDate today(2026, 5, 14);
    DatePicker picker(today, today, today.addDays(365));
    const QBrush inactive = picker.palette().brush(QPalette::Disabled, QPalette::Text);
    QCOMPARE(picker.dateTextFormat(today.addDays(-1)).foreground(), inactive);
    QCOMPARE(picker.dateTextFormat(QDate(2026, 5, 1)).foreground(), inactive);
    QVERIFY(picker.dateTextFormat(today).foreground() != inactive);
    // The month before, once shown, as well.
    picker.setDateRange(today.addDays(-400), today);
    picker.setCurrentPage(2026, 6);
    QCOMPARE(picker.dateTextFormat(QDate(2026, 6, 2)).foreground(), inactive);
}

void TestPickers::typedDigitsChangeTheHourAfterAClick()
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoro::Task<std::optional<QTime>> picking = pickTime(&window, QTime(9, 30));
    QWidget *dialog = currentAppDialog(&window);
    QVERIFY(dialog);
    auto *edit = dialog->findChild<QTimeEdit *>(u"timePickerEdit"_s);
    QLineEdit *line = edit->findChild<QLineEdit *>();
    QVERIFY(line);
    // A click on the hour ("09" at the left of "09:30"), then "14".
    const int hourX = line->fontMetrics().horizontalAdvance(u"0"_s) + 4;
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(hourX, line->height() / 2));
    QTRY_COMPARE(edit->currentSection(), QDateTimeEdit::HourSection);
    QTRY_VERIFY(line->hasSelectedText());
    QTest::keyClicks(edit, u"14"_s);
    QCOMPARE(edit->time(), QTime(14, 30));
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"okButton"_s), Qt::LeftButton);
    QCOMPARE(test::await(std::move(picking)), std::optional(QTime(14, 30)));
}

QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"
