// The ways of writing a `co_await` that GCC 12 built wrongly, run through a real suspension: a
// temporary aggregate made inside the expression (braced, a bare braced list, parenthesised), a
// lambda that copies what it captures, a braced list standing for a container, and a `co_await`
// on the right of `&&`, `||` and `?:`. GCC 12 destroyed the aggregate and the lambda twice (the
// program freed memory it read again), rejected the braced container and, optimised, resumed a
// frame that was gone after the `&&`. The project's code now writes them freely, so the compiler
// that builds it must get every one right: each case counts the values it made against those it
// destroyed and checks what the awaited calls answered.
#include <QString>
#include <QStringList>
#include <QTest>

#include <QCoroTask>
#include <QCoroTimer>

#include <chrono>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Counts its living copies: a second destruction of one value shows as a negative count.
struct Counted {
    static inline int living = 0;
    static inline int made = 0;
    Counted() { ++living, ++made; }
    Counted(const Counted &) { ++living, ++made; }
    Counted(Counted &&) noexcept { ++living, ++made; }
    Counted &operator=(const Counted &) = default;
    Counted &operator=(Counted &&) noexcept = default;
    ~Counted() { --living; }
};

// An aggregate, as the records handed to the backend are; its text is on the heap, so a double
// destruction also frees it twice.
struct Picture {
    QString name;
    QString type;
    Counted counted;
};

// Returns to the event loop before answering, as a call to the backend does: the temporaries of
// the awaiting expression must live through the suspension.
QCoro::Task<qsizetype> upload(Picture picture)
{
    co_await QCoro::sleepFor(0ms);
    co_return picture.name.size() + picture.type.size();
}

QCoro::Task<qsizetype> uploadAll(QStringList names)
{
    co_await QCoro::sleepFor(0ms);
    co_return names.join(QString()).size();
}

QCoro::Task<qsizetype> run(std::function<qsizetype()> work)
{
    co_await QCoro::sleepFor(0ms);
    co_return work();
}

QCoro::Task<bool> answer(bool value, Picture picture)
{
    co_await QCoro::sleepFor(0ms);
    co_return value && !picture.name.isEmpty();
}

QCoro::Task<bool> named(QString text)
{
    co_await QCoro::sleepFor(0ms);
    co_return !text.isEmpty();
}

const QString name = u"logo"_s;
const QString type = u"image/png"_s;
constexpr qsizetype both = 4 + 9;

QCoro::Task<qsizetype> bracedTemporary()
{
    co_return co_await upload(Picture{name, type, {}});
}

QCoro::Task<qsizetype> bareBracedList()
{
    co_return co_await upload({name, type, {}});
}

QCoro::Task<qsizetype> parenthesisedAggregate()
{
    co_return co_await upload(Picture(name, type, Counted()));
}

Picture typed(Picture picture, const QString &pictureType)
{
    picture.type = pictureType;
    return picture;
}

QCoro::Task<qsizetype> bracedInInnerCall()
{
    co_return co_await upload(typed({name, {}, {}}, type));
}

QCoro::Task<qsizetype> copyingLambda()
{
    const Picture picture{name, type, {}};
    co_return co_await run([picture] { return picture.name.size() + picture.type.size(); });
}

QCoro::Task<qsizetype> bracedContainer()
{
    co_return co_await uploadAll(QStringList{name, type});
}

QCoro::Task<qsizetype> bracedListForContainer()
{
    co_return co_await uploadAll({name, type});
}

QCoro::Task<qsizetype> awaitAfterAnd()
{
    const bool ready = !name.isEmpty();
    co_return ready && co_await answer(true, Picture{name, type, {}}) ? both : 0;
}

QCoro::Task<qsizetype> plainAwaitAfterAnd()
{
    const bool ready = !name.isEmpty();
    co_return ready && co_await named(type) ? both : 0;
}

QCoro::Task<qsizetype> awaitAfterOr()
{
    const bool done = name.isEmpty();
    co_return done || co_await answer(true, Picture{name, type, {}}) ? both : 0;
}

QCoro::Task<qsizetype> awaitInConditional()
{
    const bool twice = name.size() > 100;
    co_return twice ? co_await upload(Picture{name + name, type, {}}) : co_await upload(Picture{name, type, {}});
}

QCoro::Task<qsizetype> awaitsInOneExpression()
{
    co_return co_await upload(Picture{name, {}, {}}) + co_await upload(Picture{{}, type, {}});
}

// Clang 16 warns here of "multiple unsequenced modifications" to the generation: it checks the
// operand as expanded into the awaiter's calls. The test below shows that the operand runs once.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunsequenced"
#endif
QCoro::Task<qsizetype> nextGeneration(qsizetype &generation)
{
    co_return co_await uploadAll(QStringList(++generation, name));
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

} // namespace

using Form = QCoro::Task<qsizetype> (*)();
Q_DECLARE_METATYPE(Form)

class TestCoroutineTemporaries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void temporariesLiveThroughTheAwait_data();
    void temporariesLiveThroughTheAwait();
    void awaitedOperandRunsOnce();
};

void TestCoroutineTemporaries::temporariesLiveThroughTheAwait_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<bool>("makesValues");
    QTest::newRow("braced temporary") << Form(bracedTemporary) << true;
    QTest::newRow("bare braced list") << Form(bareBracedList) << true;
    QTest::newRow("parenthesised aggregate") << Form(parenthesisedAggregate) << true;
    QTest::newRow("braced temporary of an inner call") << Form(bracedInInnerCall) << true;
    QTest::newRow("lambda copying a capture") << Form(copyingLambda) << true;
    QTest::newRow("braced container") << Form(bracedContainer) << false;
    QTest::newRow("braced list for a container") << Form(bracedListForContainer) << false;
    QTest::newRow("await on the right of &&") << Form(awaitAfterAnd) << true;
    QTest::newRow("await of a plain value on the right of &&") << Form(plainAwaitAfterAnd) << false;
    QTest::newRow("await on the right of ||") << Form(awaitAfterOr) << true;
    QTest::newRow("awaits in both arms of ?:") << Form(awaitInConditional) << true;
    QTest::newRow("two awaits in one expression") << Form(awaitsInOneExpression) << true;
}

void TestCoroutineTemporaries::temporariesLiveThroughTheAwait()
{
    QFETCH(Form, form);
    QFETCH(bool, makesValues);
    Counted::living = 0;
    Counted::made = 0;
    QCOMPARE(QCoro::waitFor(form()), both);
    QCOMPARE(Counted::living, 0);
    QCOMPARE(Counted::made > 0, makesValues);
}

void TestCoroutineTemporaries::awaitedOperandRunsOnce()
{
    qsizetype generation = 0;
    QCOMPARE(QCoro::waitFor(nextGeneration(generation)), name.size());
    QCOMPARE(generation, 1);
    QCOMPARE(QCoro::waitFor(nextGeneration(generation)), 2 * name.size());
    QCOMPARE(generation, 2);
}

QTEST_GUILESS_MAIN(TestCoroutineTemporaries)

#include "tst_coroutine_temporaries.moc"
