/*
 * Sends synthetic mouse events to labels and checks that text becomes selectable while a plain
 * click still reaches the clickable widget around the label. initTestCase() calls
 * installTextSelection() on the application, and that state stays in force for the cases after it.
 * The card cases put a label inside a ClickableCard, press, drag or click on the label, then read
 * the card's counters to see what was passed on. The last case covers makeTextSelectable(), which
 * is called on given widgets instead of the application.
 */
#include "ui/text_selection.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace tarvio;

namespace {

// A card as pages build them: it reacts to a click anywhere on it.
class ClickableCard : public QWidget {
public:
    explicit ClickableCard(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // This property marks the card as a click target. labelOutsideClickableKeepsPress() sets
        // it to false on the same class, and then the card receives nothing.
        setProperty("tarvioClickable", true);
    }

    // Presses and releases are counted apart, so a press passed on without its release shows up.
    int presses = 0;
    int clicks = 0;
    // In the card's own coordinates, so an event passed on from a label must have its position
    // translated.
    QPoint lastReleaseAt;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        ++clicks;
        lastReleaseAt = event->position().toPoint();
        event->accept();
    }
};

bool isSelectable(const QLabel *label)
{
    return label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}

// Presses at x = 2, moves to a third of the width, then to two pixels before the right edge, and
// releases there. On a label 120 wide that is 2, 40, 118, all at mid height.
void dragAcross(QLabel *label)
{
    const int y = label->height() / 2;
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(2, y));
    QTest::mouseMove(label, QPoint(label->width() / 3, y));
    QTest::mouseMove(label, QPoint(label->width() - 2, y));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() - 2, y));
}

} // namespace

class TestTextSelection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void labelsBecomeSelectable();
    void optOutAndToolTipsStay();
    void clickOnLabelReachesCard();
    void clickOnLabelInsideButtonClicksIt();
    void linkInsideCardOpensLink();
    void dragSelectsInsteadOfClicking();
    void clickAfterSelectionClearsIt();
    void labelOutsideClickableKeepsPress();
    void installingTwiceChangesNothing();
    void subtreeWithoutInstall();

private:
    // Made in initTestCase() before the install, then checked and deleted in
    // labelsBecomeSelectable(), which therefore has to stay the first case. Qt Test runs the slots
    // in the order they are declared.
    QLabel *m_earlyLabel = nullptr;
};

void TestTextSelection::initTestCase()
{
    m_earlyLabel = new QLabel(QStringLiteral("Prima"));
    // Polishing now means the label has had its polish event before the install, so the install
    // has to deal with widgets that already exist.
    m_earlyLabel->ensurePolished();
    QVERIFY(!isSelectable(m_earlyLabel));
    installTextSelection(*qApp);
}

void TestTextSelection::labelsBecomeSelectable()
{
    QVERIFY(isSelectable(m_earlyLabel));
    delete m_earlyLabel;

    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *plain = new QLabel(QStringLiteral("Mario Rossi"), &page);
    auto *link = new QLabel(QStringLiteral("<a href=\"x\">Dettagli</a>"), &page);
    // Starts with link access alone. Both flags are checked below, since selection must be added
    // to this flag and not replace it.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    layout->addWidget(plain);
    layout->addWidget(link);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QVERIFY(isSelectable(plain));
    QVERIFY(isSelectable(link));
    QVERIFY(link->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse));

    // Labels added to a page already shown are polished when they appear.
    auto *late = new QLabel(QStringLiteral("Arrivato dopo"), &page);
    layout->addWidget(late);
    // A child added to a visible parent stays hidden until shown. show() polishes it at once, so
    // the flag can be read without waiting.
    late->show();
    QVERIFY(isSelectable(late));
}

void TestTextSelection::optOutAndToolTipsStay()
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *icon = new QLabel(QStringLiteral("\u2713"), &page);
    icon->setProperty("tarvioSelectable", false);
    auto *clickableLabel = new QLabel(QStringLiteral("Apri mappa"), &page);
    clickableLabel->setProperty("tarvioClickable", true);
    layout->addWidget(icon);
    layout->addWidget(clickableLabel);
    // The ToolTip flag makes this label a window of its own despite its parent, so showing the
    // page does not show it.
    auto *popup = new QLabel(QStringLiteral("Suggerimento"), &page, Qt::ToolTip);
    page.show();
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!isSelectable(icon));
    QVERIFY(!isSelectable(clickableLabel));
    QVERIFY(!isSelectable(popup));
}

void TestTextSelection::clickOnLabelReachesCard()
{
    ClickableCard card;
    auto *layout = new QVBoxLayout(&card);
    // Puts the label two levels below the card, so the click has to get past a widget that is not
    // marked clickable.
    auto *inner = new QWidget(&card);
    auto *innerLayout = new QHBoxLayout(inner);
    auto *label = new QLabel(QStringLiteral("Cantiere Via Roma"), inner);
    innerLayout->addWidget(label);
    layout->addWidget(inner);
    card.resize(300, 120);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QVERIFY(isSelectable(label));
    // With a click focus policy the label would take the keyboard focus away from another widget
    // when clicked.
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);

    const QPoint at(5, label->height() / 2);
    QTest::mouseClick(label, Qt::LeftButton, {}, at);
    QCOMPARE(card.presses, 1);
    QCOMPARE(card.clicks, 1);
    QCOMPARE(card.lastReleaseAt, label->mapTo(&card, at));
}

void TestTextSelection::clickOnLabelInsideButtonClicksIt()
{
    QPushButton button;
    auto *layout = new QHBoxLayout(&button);
    auto *label = new QLabel(QStringLiteral("Apri"), &button);
    layout->addWidget(label);
    button.resize(200, 60);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QPushButton::clicked);

    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    // A press passed on without its release would leave the button held down.
    QVERIFY(!button.isDown());
}

void TestTextSelection::linkInsideCardOpensLink()
{
    ClickableCard card;
    auto *layout = new QVBoxLayout(&card);
    auto *label = new QLabel(QStringLiteral("<a href=\"tarvio:doc\">Documento</a>"), &card);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    layout->addWidget(label);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QSignalSpy activated(label, &QLabel::linkActivated);

    const QPoint onLink(label->contentsRect().left() + 8, label->height() / 2);
    QTest::mouseMove(label, onLink);
    QTest::mouseClick(label, Qt::LeftButton, {}, onLink);
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.first().first().toString(), QStringLiteral("tarvio:doc"));
    // The link takes the click, so the card must not react as well.
    QCOMPARE(card.clicks, 0);
}

void TestTextSelection::dragSelectsInsteadOfClicking()
{
    ClickableCard card;
    auto *layout = new QVBoxLayout(&card);
    auto *label = new QLabel(QStringLiteral("Trasferta Milano"), &card);
    layout->addWidget(label);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    dragAcross(label);
    QVERIFY(label->hasSelectedText());
    QVERIFY(QStringLiteral("Trasferta Milano").contains(label->selectedText()));
    // How far the selection reaches depends on the font, so a part of the text longer than three
    // characters is enough.
    QVERIFY(label->selectedText().size() > 3);
    QCOMPARE(card.clicks, 0);
    // A plain click gives the card one press, a drag none. The press can therefore be passed on
    // only once the gesture has proved to be a click.
    QCOMPARE(card.presses, 0);
}

void TestTextSelection::clickAfterSelectionClearsIt()
{
    ClickableCard card;
    auto *layout = new QVBoxLayout(&card);
    auto *label = new QLabel(QStringLiteral("Ore settimanali"), &card);
    layout->addWidget(label);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    dragAcross(label);
    QVERIFY(label->hasSelectedText());
    // One click does two things here: it clears the selection and still counts for the card. The
    // drag before it added no click, so the total is 1.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, label->height() / 2));
    QVERIFY(!label->hasSelectedText());
    QCOMPARE(card.clicks, 1);
}

void TestTextSelection::labelOutsideClickableKeepsPress()
{
    ClickableCard unmarked;
    unmarked.setProperty("tarvioClickable", false);
    auto *layout = new QVBoxLayout(&unmarked);
    auto *label = new QLabel(QStringLiteral("Testo libero"), &unmarked);
    layout->addWidget(label);
    unmarked.show();
    QVERIFY(QTest::qWaitForWindowExposed(&unmarked));

    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(unmarked.presses, 0);
    QCOMPARE(unmarked.clicks, 0);
    dragAcross(label);
    QVERIFY(label->hasSelectedText());
}

void TestTextSelection::installingTwiceChangesNothing()
{
    installTextSelection(*qApp);
    ClickableCard card;
    auto *layout = new QVBoxLayout(&card);
    auto *label = new QLabel(QStringLiteral("Una volta"), &card);
    layout->addWidget(label);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QTest::mouseClick(label, Qt::LeftButton);
    // If the second install handled events again, this single click would be counted twice.
    QCOMPARE(card.clicks, 1);
}

void TestTextSelection::subtreeWithoutInstall()
{
    QWidget root;
    auto *label = new QLabel(QStringLiteral("Dialogo"), &root);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    auto *self = new QLabel(QStringLiteral("Radice"));
    // Nothing in this case is shown, so the flags have to come from these calls: first for a child
    // of the given widget, then for a label that is itself the given widget.
    makeTextSelectable(&root);
    makeTextSelectable(self);
    QVERIFY(isSelectable(label));
    QVERIFY(isSelectable(self));
    // Has no parent, so nothing else deletes it.
    delete self;
}

// Creates the QApplication that initTestCase() reaches through qApp. The moc include after it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestTextSelection)
#include "tst_text_selection.moc"
