// The kit's fitting of a drop-down of names: a very long name neither widens the box nor the
// dialog, and a long list can be searched.
#include "ui/choice_combo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

class TestChoiceCombo : public QObject {
    Q_OBJECT

private slots:
    void longNamesKeepTheWidth();
    void longListsCanBeSearched_data();
    void longListsCanBeSearched();
};

void TestChoiceCombo::longNamesKeepTheWidth()
{
    // The box of short names is the yardstick: both boxes get the same fitting, so any difference
    // in width would come from the long name.
    QComboBox plain;
    plain.addItems({u"Crema"_s, u"Siero"_s});
    fitChoiceBox(&plain);
    QComboBox stretched;
    const QString longName = QString(5000, u'x');
    stretched.addItems({u"Crema"_s, longName});
    fitChoiceBox(&stretched);

    QCOMPARE(stretched.sizeHint().width(), plain.sizeHint().width());
    // The ellipsis counts towards the limit: 5000 characters become exactly
    // kChoiceBoxShownCharacters, the last being U+2026. The tool tip keeps the full name.
    QCOMPARE(stretched.itemText(1).size(), kChoiceBoxShownCharacters);
    QVERIFY(stretched.itemText(1).endsWith(QChar(0x2026)));
    QCOMPARE(stretched.itemData(1, Qt::ToolTipRole).toString(), longName);
    QCOMPARE(stretched.itemText(0), u"Crema"_s);
}

void TestChoiceCombo::longListsCanBeSearched_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("searchable");
    // The limit itself still counts as short: a list that fills the visible rows exactly stays
    // without a search field.
    QTest::newRow("a short list") << kChoiceBoxRows << false;
    QTest::newRow("62 products") << 62 << true;
}

void TestChoiceCombo::longListsCanBeSearched()
{
    QFETCH(int, entries);
    QFETCH(bool, searchable);
    QComboBox box;
    for (int index = 0; index < entries; ++index)
        box.addItem(u"Prodotto %1"_s.arg(index, 2, 10, QChar(u'0')), index);
    // Selected before the fitting, which must keep the choice when it makes the box editable.
    box.setCurrentIndex(3);
    fitChoiceBox(&box);
    QCOMPARE(box.maxVisibleItems(), kChoiceBoxRows);
    QCOMPARE(box.isEditable(), searchable);
    if (!searchable)
        return;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.completer()->filterMode(), Qt::MatchContains);
    // Typing what names no entry changes nothing.
    box.lineEdit()->setText(u"nessuno"_s);
    // setText does not emit this signal, so the test sends it to stand for leaving the field.
    Q_EMIT box.lineEdit()->editingFinished();
    QCOMPARE(box.currentIndex(), 3);
    QCOMPARE(box.currentText(), u"Prodotto 03"_s);
    QCOMPARE(box.count(), entries);
    // Any part of a name finds it.
    box.completer()->setCompletionPrefix(u"to 4"_s);
    // The names run from "Prodotto 00" to "Prodotto 61". Only 40 to 49 contain "to 4"; "Prodotto
    // 04" has a 0 after the space.
    QCOMPARE(box.completer()->completionCount(), 10);
}

QTEST_MAIN(TestChoiceCombo)
#include "tst_choice_combo.moc"
