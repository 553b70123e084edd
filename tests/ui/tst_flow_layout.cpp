// The flow layout's rows: a fixed-width card of wrapped text is as tall as its text needs at that
// width, not as its size hint guesses at another.
#include "ui/flow_layout.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace tarvio;
using namespace Qt::StringLiterals;

class TestFlowLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wrappedTextTakesTheHeightOfItsWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << u"Poche parole."_s;
        QTest::newRow("two lines")
            << u"Configura template (Zucchetti, TeamSystem, INAZ, CSV) e genera export mensili via Cloud Functions."_s;
        QTest::newRow("many lines") << QString(u"Una frase che va a capo più volte. "_s).repeated(8);
    }

    void wrappedTextTakesTheHeightOfItsWidth()
    {
        QFETCH(QString, text);
        QWidget area;
        auto *flow = new FlowLayout(&area, 12, 12);
        auto *card = new QFrame(&area);
        card->setFixedWidth(420);
        auto *column = new QVBoxLayout(card);
        auto *label = new QLabel(text, card);
        label->setWordWrap(true);
        column->addWidget(label);
        flow->addWidget(card);
        area.resize(980, 600);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTRY_COMPARE(card->height(), card->heightForWidth(420));
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flow_layout.moc"
