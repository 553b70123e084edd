/*
 * Drives a Navigator through pushes, pops and replacements, with plain labels as its pages. Each
 * test gets a new navigator from init(), which has transitions of zero length, so the stack can be
 * checked right after a call. Deleted pages and awaited results may come later through the event
 * loop, so those checks retry. The last test sets a long transition to see the animation itself.
 */
#include "shell/navigator.h"
#include "support/await.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace tarvio;

namespace {

// Pages that only show their route name; "/missing" has no page.
QWidget *testPage(const RouteSettings &settings)
{
    // A null page is how the factory refuses a route; unknownRouteLeavesStack() relies on it.
    if (settings.name == u"/missing")
        return nullptr;
    auto *page = new QLabel(settings.name);
    page->setObjectName(settings.name);
    return page;
}

// The route is taken by value because the coroutine goes on after the caller's temporary string is
// gone. The navigator, result and done are references, so they must live until done is set.
QCoro::Task<void> recordResult(Navigator &navigator, QString route, QVariant &result, bool &done)
{
    result = co_await navigator.pushNamedForResult(route);
    done = true;
}

} // namespace

class TestNavigator : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pushPopAndReplace();
    void unknownRouteLeavesStack();
    void removeAllDeletesCoveredPages();
    void resultOfPoppedPage();
    void routeOfNestedWidget();
    void animatedChangeEnds();

private:
    std::unique_ptr<Navigator> m_navigator;
};

void TestNavigator::init()
{
    m_navigator = std::make_unique<Navigator>();
    // Set before the first push, since the pages of these tests come from this factory.
    m_navigator->setRouteFactory(testPage);
    m_navigator->setTransitionDuration(0);
    m_navigator->resize(400, 300);
    m_navigator->show();
}

void TestNavigator::cleanup()
{
    m_navigator.reset();
}

void TestNavigator::pushPopAndReplace()
{
    QVERIFY(m_navigator->pushNamed(QStringLiteral("/")));
    QVERIFY(m_navigator->pushNamed(QStringLiteral("/a"), 7));
    QCOMPARE(m_navigator->depth(), 2);
    QCOMPARE(m_navigator->currentRoute()->name, QStringLiteral("/a"));
    QCOMPARE(m_navigator->currentRoute()->argument, QVariant(7));

    // A QPointer turns null when its widget is deleted, which shows that the replaced page is
    // destroyed and not just hidden.
    QPointer<QWidget> replaced = m_navigator->currentPage();
    QVERIFY(m_navigator->pushReplacementNamed(QStringLiteral("/b")));
    // Replacing "/a" by "/b" keeps the depth at 2, so the pop below uncovers "/" again.
    QCOMPARE(m_navigator->depth(), 2);
    QTRY_VERIFY(!replaced);

    QVERIFY(m_navigator->pop());
    QCOMPARE(m_navigator->currentRoute()->name, QStringLiteral("/"));
    QVERIFY2(!m_navigator->pop(), "the last page stays");
    QCOMPARE(m_navigator->depth(), 1);
}

void TestNavigator::unknownRouteLeavesStack()
{
    m_navigator->pushNamed(QStringLiteral("/"));
    QWidget *before = m_navigator->currentPage();
    QVERIFY(!m_navigator->pushNamed(QStringLiteral("/missing")));
    // The calls that also remove pages must find the new page first: had they removed "/" before
    // the factory refused, the depth would no longer be 1.
    QVERIFY(!m_navigator->pushReplacementNamed(QStringLiteral("/missing")));
    QVERIFY(!m_navigator->pushNamedAndRemoveAll(QStringLiteral("/missing")));
    QCOMPARE(m_navigator->depth(), 1);
    QCOMPARE(m_navigator->currentPage(), before);
}

void TestNavigator::removeAllDeletesCoveredPages()
{
    m_navigator->pushNamed(QStringLiteral("/"));
    m_navigator->pushNamed(QStringLiteral("/a"));
    // Watches "/a", the upper of the two pages, which must go together with "/".
    QPointer<QWidget> first = m_navigator->currentPage();
    QVERIFY(m_navigator->pushNamedAndRemoveAll(QStringLiteral("/login")));
    QCOMPARE(m_navigator->depth(), 1);
    QCOMPARE(m_navigator->currentRoute()->name, QStringLiteral("/login"));
    QVERIFY(m_navigator->currentPage()->isVisible());
    QTRY_VERIFY(!first);
}

void TestNavigator::resultOfPoppedPage()
{
    m_navigator->pushNamed(QStringLiteral("/"));
    QVariant result;
    bool done = false;
    // The task starts at once and runs up to its co_await, so "/pick" is already on the stack at
    // the next line. The returned task is dropped, and the coroutine carries on without it.
    recordResult(*m_navigator, QStringLiteral("/pick"), result, done);
    QCOMPARE(m_navigator->currentRoute()->name, QStringLiteral("/pick"));
    m_navigator->pop(QStringLiteral("chosen"));
    QTRY_VERIFY(done);
    QCOMPARE(result, QVariant(QStringLiteral("chosen")));

    // A page removed without a result gives an invalid one.
    done = false;
    recordResult(*m_navigator, QStringLiteral("/pick"), result, done);
    m_navigator->pushNamedAndRemoveAll(QStringLiteral("/other"));
    QTRY_VERIFY(done);
    // The variable still held "chosen" from the first round, so an invalid value proves that it
    // was written again.
    QVERIFY(!result.isValid());
}

void TestNavigator::routeOfNestedWidget()
{
    m_navigator->pushNamed(QStringLiteral("/a"), QStringLiteral("x"));
    auto *child = new QWidget(m_navigator->currentPage());
    QCOMPARE(Navigator::routeOf(child)->name, QStringLiteral("/a"));
    QCOMPARE(Navigator::of(child), m_navigator.get());
    // With no parent there is no navigator above it, and both lookups must give null instead of
    // failing.
    QWidget loose;
    QVERIFY(!Navigator::routeOf(&loose));
    QVERIFY(!Navigator::of(&loose));
}

void TestNavigator::animatedChangeEnds()
{
    m_navigator->setTransitionDuration(1000);
    m_navigator->pushNamed(QStringLiteral("/"));
    // The window must be on screen before the second push, whose animation is the one observed.
    QVERIFY(QTest::qWaitForWindowExposed(m_navigator.get()));
    m_navigator->pushNamed(QStringLiteral("/a"));
    // The picture of the change covers the pages while it runs, then goes.
    auto overlays = [this] {
        int count = 0;
        // Only direct children count, and the stack that holds the pages is left out by its class
        // name. A visible child adds 1, so the sum is 1 while the picture is shown.
        for (QWidget *child : m_navigator->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            count += child->isVisible() && child->metaObject()->className() != QByteArray("QStackedWidget");
        return count;
    };
    QCOMPARE(overlays(), 1);
    // The transition takes 1000 ms; the limit of 3000 ms leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(overlays(), 0, 3000);
    QCOMPARE(m_navigator->currentRoute()->name, QStringLiteral("/a"));
}

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
