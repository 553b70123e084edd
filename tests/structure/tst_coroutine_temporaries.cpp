// GCC 12 destroys a temporary aggregate twice when it is made inside a `co_await` expression
// (`co_await upload(Picture{bytes, name})`, `co_await upload({bytes, name})`,
// `co_await upload(Picture(bytes, name))`, a lambda that copies what it captures): the second
// destruction frees memory the program uses again. Optimised, it also resumes a frame that is gone
// when a `co_await` stands on the right of `&&`, `||` or `?:`. The program names such a value in
// a local first and awaits into a local before testing it; this test reads every source and fails
// on each `co_await` that holds a braced temporary, a bare braced list, a copying lambda or an
// aggregate made with parentheses, and on each `co_await` that is an operand on the right of
// `&&`, `||` or `?:`, so the patterns cannot come back unseen. An aggregate is a struct of the
// sources without a constructor of its own (one of that name with a constructor, or a class of
// that name, anywhere, makes the name no aggregate: the test cannot tell namespaces apart).
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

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

// Where the block that opens at `open` closes (or the end of the text).
qsizetype blockEnd(const QString &code, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        if (code[i] == u'{')
            ++depth;
        else if (code[i] == u'}' && --depth == 0)
            return i;
    }
    return code.size();
}

// The names of the structs a source defines without a constructor of their own (`aggregates`),
// and of the classes, awaiters and structs with a constructor it defines (`others`).
void collectTypes(const QString &code, QSet<QString> *aggregates, QSet<QString> *others)
{
    static const QRegularExpression definition(uR"(\b(struct|class)\s+(\w+)\s*(?:final\s*)?(?::[^{;()]*)?\{)"_s);
    for (QRegularExpressionMatchIterator it = definition.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch type = it.next();
        const QString name = type.captured(2);
        const qsizetype open = type.capturedEnd() - 1;
        const QString body = code.mid(open, blockEnd(code, open) - open);
        const QRegularExpression constructor(u"(?<![\\w~])"_s % name % uR"(\s*\()"_s);
        // An awaiter (`co_await NextTurn()`) is made to be awaited and holds nothing to destroy.
        const bool awaiter = body.contains(u"await_ready"_s);
        if (type.captured(1) == u"struct" && !body.contains(constructor) && !awaiter)
            *aggregates << name;
        else
            *others << name;
    }
}

// The aggregates of a set of sources: a name counts only when no source gives it a constructor.
QSet<QString> aggregatesOf(const QStringList &codes)
{
    QSet<QString> aggregates;
    QSet<QString> others;
    for (const QString &code : codes)
        collectTypes(code, &aggregates, &others);
    return aggregates.subtract(others);
}

// Whether the `co_await` at `at` is an operand on the right of `&&`, `||` or `?:`: read back to the
// start of its statement, at its own bracket level and around it, skipping what closed brackets
// and the other arguments of a call hold. `auto &&name =` declares, it does not test.
bool onTheRightOfACondition(const QString &code, qsizetype at)
{
    static const QRegularExpression declarator(uR"(^\s*\w+\s*=(?!=))"_s);
    int depth = 0;
    int level = 0;
    bool otherArgument = false;
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = code[i];
        if (c == u')' || c == u']') {
            ++depth;
        } else if (c == u'(' || c == u'[') {
            if (--depth < level) {
                level = depth;
                otherArgument = false;
            }
        } else if (c == u';' || c == u'{' || c == u'}') {
            return false;
        } else if (depth == level && !otherArgument) {
            if (c == u',') {
                otherArgument = true;
            } else if (c == u'?') {
                return true;
            } else if (i > 0 && ((c == u'&' && code[i - 1] == u'&') || (c == u'|' && code[i - 1] == u'|'))) {
                if (c == u'|' || !declarator.match(code.mid(i + 1, 200)).hasMatch())
                    return true;
                --i;
            }
        }
    }
    return false;
}

// The braced temporaries (`Type{…}`, `ns::Type<T>{…}`), bare braced lists, copying lambdas and
// aggregates made with parentheses inside `co_await` expressions, and each `co_await` on the right
// of `&&`, `||` or `?:`, as "line: text" of each. `aggregates` names the structs without a
// constructor of their own. `code` is a source as codeOnly leaves it.
QStringList findings(const QString &code, const QSet<QString> &aggregates)
{
    static const QRegularExpression parenthesised(uR"((?<![\w:>.])(?:\w+::)*(\w+)\s*\()"_s);
    static const QRegularExpression braced(uR"((?<![\w:>])((?:\w+::)*[A-Za-z_]\w*(?:<[^;{}()]*>)?)\s*\{)"_s);
    static const QStringList notTypes{u"else"_s, u"do"_s, u"try"_s, u"const"_s, u"mutable"_s, u"noexcept"_s,
                                      u"override"_s, u"return"_s, u"co_return"_s};
    // A lambda that copies what it captures: GCC 12 destroys it twice when it is written inside the
    // expression, and its copies with it (a QPointer released twice frees its guard).
    static const QRegularExpression lambdaIntroducer(uR"((?<![\w)\]>\s])\s*\[([^\[\]]*)\]\s*(?=\(|\{|mutable\b|->))"_s);
    static const QRegularExpression bareBraces(uR"([(,]\s*(\{))"_s);
    QStringList found;
    static const QRegularExpression awaitWord(uR"(\bco_await\b)"_s);
    for (QRegularExpressionMatchIterator it = awaitWord.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch await = it.next();
        const qsizetype start = await.capturedEnd();
        if (onTheRightOfACondition(code, await.capturedStart())) {
            const int line = int(code.left(await.capturedStart()).count(u'\n')) + 1;
            found << QString::number(line) % u": co_await on the right of && || ?:"_s;
        }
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
        for (QRegularExpressionMatchIterator p = parenthesised.globalMatch(expression); p.hasNext();) {
            const QRegularExpressionMatch made = p.next();
            if (!aggregates.contains(made.captured(1)))
                continue;
            const int line = int(code.left(start + made.capturedStart()).count(u'\n')) + 1;
            found << QString::number(line) % u": "_s % made.captured(1) % u'(';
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
    QTest::newRow("parenthesised aggregate") << u"struct Picture { QByteArray bytes; QString name; };\n"
                                                "co_await upload(Picture(bytes, name));"_s << 1;
    QTest::newRow("parenthesised aggregate over lines")
        << u"struct Move : Base {\n    QString id;\n    int quantity = 0;\n};\nco_await store(\n    ns::Move(id,\n 2));"_s << 1;
    QTest::newRow("struct with a constructor") << u"struct Service {\n    explicit Service(Backend &b);\n};\n"
                                                  "co_await Service(backend).remove(id);"_s << 0;
    QTest::newRow("class of the same name elsewhere") << u"struct Picture { QString name; };\nclass Picture;\n"
                                                         "class Picture { public: Picture(); };\nco_await upload(Picture());"_s << 0;
    QTest::newRow("awaiter") << u"struct NextTurn {\n    bool await_ready() const noexcept { return false; }\n};\n"
                                "co_await NextTurn();"_s << 0;
    QTest::newRow("aggregate named first") << u"struct Picture { QString name; };\nconst Picture picture(name);\n"
                                              "co_await upload(picture);"_s << 0;
    QTest::newRow("on the right of &&") << u"if (ready && co_await check(id)) {}"_s << 1;
    QTest::newRow("on the right of ||") << u"const bool ok = cached || co_await fetch(id);"_s << 1;
    QTest::newRow("negated on the right of &&") << u"co_return ready && !(co_await check(id));"_s << 1;
    QTest::newRow("inside a call on the right of &&") << u"if (ready && use(co_await check(id))) {}"_s << 1;
    QTest::newRow("in a branch of ?:") << u"const int n = fast ? 0 : co_await count(id);"_s << 1;
    QTest::newRow("in the first branch of ?:") << u"const int n = fast ? co_await count(id) : 0;"_s << 1;
    QTest::newRow("left of &&") << u"if (co_await check(id) && ready) {}"_s << 0;
    QTest::newRow("condition of ?:") << u"const int n = co_await ready() ? 1 : 0;"_s << 0;
    QTest::newRow("&& closed before") << u"if (use(a && b) + co_await count(id)) {}"_s << 0;
    QTest::newRow("&& in another argument") << u"co_return use(a && b, co_await count(id));"_s << 0;
    QTest::newRow("&& in the statement before") << u"const bool both = a && b;\nco_await count(id);"_s << 0;
    QTest::newRow("forwarding reference") << u"auto &&rows = co_await list(id);"_s << 0;
    QTest::newRow("subscript then call") << u"co_await std::move(tasks[size_t(i)]);\nco_await calls[k](x);"_s << 0;
}

void TestCoroutineTemporaries::findsPlantedTemporaries()
{
    QFETCH(QString, source);
    QFETCH(int, expected);
    const QString code = codeOnly(source);
    const QStringList found = findings(code, aggregatesOf({code}));
    QVERIFY2(found.size() == expected, qPrintable(found.join(u"; "_s)));
}

void TestCoroutineTemporaries::sourcesHoldNone()
{
    QStringList paths;
    QStringList codes;
    for (const QString &folder : {u"src"_s, u"tests"_s, u"bench"_s}) {
        QDirIterator files(QStringLiteral(TARVIO_SOURCE_DIR) % u'/' % folder, {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            paths << path.mid(qsizetype(sizeof(TARVIO_SOURCE_DIR)));
            codes << codeOnly(QString::fromUtf8(file.readAll()));
        }
    }
    QVERIFY(codes.size() > 100);
    const QSet<QString> aggregates = aggregatesOf(codes);
    QVERIFY(aggregates.size() > 20);
    QStringList all;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        for (const QString &finding : findings(codes.at(i), aggregates))
            all << paths.at(i) % u':' % finding;
    }
    QVERIFY2(all.isEmpty(), qPrintable(u"Name these values and lambdas in a local before the co_await, and await into a local before testing:\n"_s % all.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestCoroutineTemporaries)

#include "tst_coroutine_temporaries.moc"
