// GCC 12 destroys a temporary aggregate twice when it is made inside a `co_await` expression
// (`co_await upload(Picture{bytes, name})`, `co_await upload({bytes, name})`, a lambda that copies
// what it captures): the second destruction frees memory the program uses again. The program names
// such a value in a local first; this test reads every source and fails on each `co_await` that
// holds a braced temporary, a bare braced list or a copying lambda, so the pattern cannot come
// back unseen. An aggregate made with parentheses (`Picture(bytes, name)`) looks like a
// constructor call and is not found here: docs/architecture.md warns of it.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The text without comments, string and character literals (each replaced by blanks of its
// length, so that positions and line numbers stay).
QString codeOnly(const QString &source)
{
    QString code = source;
    qsizetype i = 0;
    const auto blank = [&code](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < code.size(); ++k)
            if (code[k] != u'\n')
                code[k] = u' ';
    };
    while (i < code.size()) {
        if (code.mid(i, 2) == u"//") {
            const qsizetype end = code.indexOf(u'\n', i);
            blank(i, end < 0 ? code.size() : end);
            i = end < 0 ? code.size() : end;
        } else if (code.mid(i, 2) == u"/*") {
            const qsizetype end = code.indexOf(u"*/", i + 2);
            blank(i, end < 0 ? code.size() : end + 2);
            i = end < 0 ? code.size() : end + 2;
        } else if (code[i] == u'"' || code[i] == u'\'') {
            const QChar quote = code[i];
            qsizetype k = i + 1;
            while (k < code.size() && code[k] != quote) {
                if (code[k] == u'\\')
                    ++k;
                ++k;
            }
            blank(i + 1, k);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return code;
}

// Where the full expression of the `co_await` at `start` ends: its `;`, or the bracket that closes
// around it (an `if (co_await …)`).
qsizetype expressionEnd(const QString &code, qsizetype start)
{
    int depth = 0;
    for (qsizetype i = start; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if (c == u')' || c == u']' || c == u'}') {
            if (--depth < 0)
                return i;
        } else if (c == u';' && depth == 0)
            return i;
    }
    return code.size();
}

// Blanks out the bodies of lambdas inside an expression: their statements are functions of their
// own, not temporaries of the expression.
QString withoutLambdaBodies(QString expression)
{
    static const QRegularExpression lambdaHead(uR"((\]|\)|mutable|noexcept)\s*(->\s*[\w:<>,\s*&]+)?\s*\{)"_s);
    qsizetype from = 0;
    for (QRegularExpressionMatch m = lambdaHead.match(expression, from); m.hasMatch();
         m = lambdaHead.match(expression, from)) {
        const qsizetype open = m.capturedEnd() - 1;
        int depth = 0;
        qsizetype close = open;
        for (; close < expression.size(); ++close) {
            if (expression[close] == u'{')
                ++depth;
            else if (expression[close] == u'}' && --depth == 0)
                break;
        }
        for (qsizetype k = open; k <= close && k < expression.size(); ++k)
            if (expression[k] != u'\n')
                expression[k] = u' ';
        from = open + 1;
    }
    return expression;
}

// The braced temporaries (`Type{…}`, `ns::Type<T>{…}`) inside `co_await` expressions, as
// "line: text" of each.
QStringList findings(const QString &source)
{
    static const QRegularExpression braced(uR"((?<![\w:>])((?:\w+::)*[A-Za-z_]\w*(?:<[^;{}()]*>)?)\s*\{)"_s);
    static const QStringList notTypes{u"else"_s, u"do"_s, u"try"_s, u"const"_s, u"mutable"_s, u"noexcept"_s,
                                      u"override"_s, u"return"_s, u"co_return"_s};
    // A lambda that copies what it captures: GCC 12 destroys it twice when it is written inside the
    // expression, and its copies with it (a QPointer released twice frees its guard).
    static const QRegularExpression lambdaIntroducer(uR"((?<![\w)\]>\s])\s*\[([^\[\]]*)\]\s*(?=\(|\{|mutable\b|->))"_s);
    static const QRegularExpression bareBraces(uR"([(,]\s*(\{))"_s);
    const QString code = codeOnly(source);
    QStringList found;
    static const QRegularExpression awaitWord(uR"(\bco_await\b)"_s);
    for (QRegularExpressionMatchIterator it = awaitWord.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch await = it.next();
        const qsizetype start = await.capturedEnd();
        const QString whole = code.mid(start, expressionEnd(code, start) - start);
        for (QRegularExpressionMatchIterator l = lambdaIntroducer.globalMatch(whole); l.hasNext();) {
            const QRegularExpressionMatch lambda = l.next();
            const QStringList captures = lambda.captured(1).split(u',', Qt::SkipEmptyParts);
            const bool copies = std::any_of(captures.cbegin(), captures.cend(), [](const QString &capture) {
                const QString name = capture.trimmed();
                return !name.startsWith(u'&') && name != u"this" && name != u"*this";
            });
            if (!copies)
                continue;
            const int line = int(code.left(start + lambda.capturedStart()).count(u'\n')) + 1;
            found << QString::number(line) % u": "_s % lambda.captured(0).trimmed();
        }
        const QString expression = withoutLambdaBodies(whole);
        // A bare braced list that stands for an argument makes a temporary of the parameter's type,
        // an aggregate as often as not: the same double destruction without a type name to see.
        for (QRegularExpressionMatchIterator b = bareBraces.globalMatch(expression); b.hasNext();) {
            const QRegularExpressionMatch list = b.next();
            const int line = int(code.left(start + list.capturedStart(1)).count(u'\n')) + 1;
            found << QString::number(line) % u": {"_s;
        }
        for (QRegularExpressionMatchIterator b = braced.globalMatch(expression); b.hasNext();) {
            const QRegularExpressionMatch temporary = b.next();
            if (notTypes.contains(temporary.captured(1)))
                continue;
            const int line = int(code.left(start + temporary.capturedStart()).count(u'\n')) + 1;
            found << QString::number(line) % u": "_s % temporary.captured(1).trimmed() % u'{';
        }
    }
    return found;
}

} // namespace

class TestCoroutineTemporaries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsPlantedTemporaries_data();
    void findsPlantedTemporaries();
    void sourcesHoldNone();
};

void TestCoroutineTemporaries::findsPlantedTemporaries_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("expected");
    QTest::newRow("argument") << u"co_await state->upload(Picture{bytes, name});"_s << 1;
    QTest::newRow("over lines") << u"const QString url = co_await m_state->upload(\n    Picture{file->bytes,\n"
                                   "    file->name});"_s << 1;
    QTest::newRow("qualified template") << u"co_await run(ns::Box<QString>{text});"_s << 1;
    QTest::newRow("inside if") << u"if (co_await check(Rule{a})) {}"_s << 1;
    QTest::newRow("named first") << u"const Picture picture{bytes, name};\nco_await upload(picture);"_s << 0;
    QTest::newRow("parentheses") << u"co_await Service(backend).remove(id);"_s << 0;
    QTest::newRow("lambda body") << u"co_await when(signal, [this] { Picture p{a}; use(p); });"_s << 0;
    QTest::newRow("lambda type") << u"co_await run([]() -> QByteArray { return {}; });"_s << 0;
    QTest::newRow("comment") << u"co_await upload(picture); // not Picture{bytes}"_s << 0;
    QTest::newRow("string") << u"co_await say(u\"Picture{bytes}\"_s);"_s << 0;
    QTest::newRow("after the statement") << u"co_await upload(picture);\nPicture other{bytes};"_s << 0;
    QTest::newRow("block after if") << u"if (co_await ready()) { Picture p{a}; }"_s << 0;
    QTest::newRow("lambda copying a capture") << u"co_await show(dialog, [warehouse](Move m) { return add(warehouse, m); });"_s << 1;
    QTest::newRow("lambda copying over lines") << u"co_await saveAndClose(\n    this, m_save,\n    [service, name]() -> QCoro::Task<void> {\n        return service.add(name);\n    },\n    [] {});"_s << 1;
    QTest::newRow("lambda copying all") << u"co_await run([=] { use(a); });"_s << 1;
    QTest::newRow("lambda by reference") << u"co_await run([&] { use(a); }, [&a, this] { use(a); });"_s << 0;
    QTest::newRow("lambda named first") << u"std::function<void()> write = [a] { use(a); };\nco_await run(std::move(write));"_s << 0;
    QTest::newRow("bare braced argument") << u"co_await upload({bytes, name});"_s << 1;
    QTest::newRow("empty braces") << u"co_await fetch(url, {});"_s << 1;
    QTest::newRow("braced argument of an inner call") << u"co_await run(length({bytes, name}), other);"_s << 1;
    QTest::newRow("block of a lambda argument") << u"co_await run(a, [] { use({}); });"_s << 0;
    QTest::newRow("subscript") << u"co_await upload(files[0]);"_s << 0;
    QTest::newRow("subscript then call") << u"co_await std::move(tasks[size_t(i)]);\nco_await calls[k](x);"_s << 0;
}

void TestCoroutineTemporaries::findsPlantedTemporaries()
{
    QFETCH(QString, source);
    QFETCH(int, expected);
    QCOMPARE(findings(source).size(), expected);
}

void TestCoroutineTemporaries::sourcesHoldNone()
{
    QStringList all;
    int read = 0;
    for (const QString &folder : {u"src"_s, u"tests"_s, u"bench"_s}) {
        QDirIterator files(QStringLiteral(TARVIO_SOURCE_DIR) % u'/' % folder, {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            ++read;
            for (const QString &finding : findings(QString::fromUtf8(file.readAll())))
                all << path.mid(qsizetype(sizeof(TARVIO_SOURCE_DIR))) % u':' % finding;
        }
    }
    QVERIFY(read > 100);
    QVERIFY2(all.isEmpty(), qPrintable(u"Name these values and lambdas in a local before the co_await:\n"_s % all.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestCoroutineTemporaries)

#include "tst_coroutine_temporaries.moc"
