/*
 * Builds a database of generated documents, changes part of it through later commits, and checks
 * that filtered engine queries return exactly the documents a hand-written predicate picks from a
 * full scan. Everything about document i follows from i: its path, its first contents, the write
 * that changes it and the contents expected afterwards. The fixture loads the engine once and
 * keeps a full scan, which is first checked against the generated data and then serves as
 * reference for each table row. A row pairs a filter with a predicate in plain C++, so the
 * expected answer doesn't depend on the engine's own matching.
 */
#include "protocol/caller.h"
#include "protocol/field_value.h"
#include "protocol/query_spec.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

using Predicate = std::function<bool(const QVariantMap &)>;
// addColumn and QFETCH pass row values through Qt's meta-type system. The macro specializes a
// global template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Predicate)
Q_DECLARE_METATYPE(tarvio::Filter)

namespace {

constexpr int kDocuments = 2000;
// From here on a double can't hold every integer: 2^53 + 1 rounds to 2^53. Documents around this
// value show whether integers are compared exactly.
constexpr qint64 kTwoTo53 = qint64(1) << 53;
constexpr Timestamp kFirstStart = Timestamp::fromMicros(1'700'000'000'000'000);
// In microseconds, and 64-bit so that i * kMinute doesn't overflow an int: 1999 minutes is about
// 1.2e11.
constexpr qint64 kMinute = 60'000'000;

QString pathOf(int i)
{
    // Padding to four digits makes text order equal numeric order (d0042 before d0100), which the
    // ordered path comparisons rely on. It holds for indexes up to 9999.
    return u"items/d%1"_s.arg(i, 4, 10, QChar(u'0'));
}

// A field holding different value types in different documents, to exercise cross-type order.
QVariant mixedValue(int i)
{
    // Document 12 gets the string t2, 13 the double 3.5, and 14 and 15 the integers 4 and 5.
    switch (i % 4) {
    case 0: return u"t%1"_s.arg(i % 10);
    case 1: return double(i % 10) + 0.5;
    default: return qint64(i % 10);
    }
}

QVariantMap initialData(int i)
{
    static const QStringList colors{u"rosso"_s, u"verde"_s, u"blu"_s, u"giallo"_s, u"nero"_s};
    static const QStringList cities{u"Bari"_s,    u"Como"_s,   u"Lecce"_s, u"Parma"_s,
                                    u"Trento"_s, u"Udine"_s, u"Aosta"_s};
    // The differing moduli spread the combinations. Document 7, for example, has n 7, s nome7,
    // flag false, score 0.07, tags blu and gruppo1, and city Bari.
    QVariantMap data{
        {u"n"_s, qint64(i % 50)},
        {u"s"_s, u"nome%1"_s.arg(i % 20)},
        {u"flag"_s, i % 2 == 0},
        {u"score"_s, double(i % 100) / 100.0},
        {u"start"_s, QVariant::fromValue(Timestamp::fromMicros(kFirstStart.micros() + i * kMinute))},
        {u"tags"_s, QVariantList{colors.at(i % 5), u"gruppo%1"_s.arg(i % 3)}},
        {u"address"_s, QVariantMap{{u"city"_s, cities.at(i % 7)}}},
        {u"mixed"_s, mixedValue(i)},
    };
    // Leaves two thirds of the documents without the field, so a filter on it also has to cope
    // with absence.
    if (i % 3 == 0)
        data.insert(u"opt"_s, qint64(i));
    if (i < 4)
        data.insert(u"big"_s, kTwoTo53 + i);
    return data;
}

// Later commits change the first documents so that stale index rows would show.
bool isRenumbered(int i) { return i < 200; }
// The four ranges don't overlap, so each document gets at most one later write and the order of
// the checks in finalData and changeOf doesn't matter.
bool lostName(int i) { return i >= 200 && i < 300; }
bool gotNewTag(int i) { return i >= 300 && i < 310; }
bool isDeleted(int i) { return i >= 1900; }

// Must mirror changeOf: a new kind of change has to be added to both, or the scan check fails. An
// empty result means the document is deleted.
std::optional<QVariantMap> finalData(int i)
{
    if (isDeleted(i))
        return std::nullopt;
    QVariantMap data = initialData(i);
    // The new values 100 to 104 lie outside the original 0 to 49, so a match on the old or the new
    // number can't be confused. Document 2 goes from 2 to 102.
    if (isRenumbered(i))
        data[u"n"_s] = qint64(100 + i % 5);
    if (lostName(i))
        data.remove(u"s"_s);
    if (gotNewTag(i))
        data[u"tags"_s] = data.value(u"tags"_s).toList() << u"nuovo"_s;
    return data;
}

// Returns the single write that turns initialData into finalData, or nothing for documents 310 to
// 1899, which stay as inserted.
std::optional<Write> changeOf(int i)
{
    const auto fieldUpdate = [i](const QString &field, const QVariant &value) {
        return Write::update(pathOf(i), {{FieldPath::fromDotted(field), value}});
    };
    if (isDeleted(i))
        return Write::remove(pathOf(i));
    if (isRenumbered(i))
        return fieldUpdate(u"n"_s, qint64(100 + i % 5));
    if (lostName(i))
        return fieldUpdate(u"s"_s, FieldValue::deleteField());
    if (gotNewTag(i))
        return fieldUpdate(u"tags"_s, FieldValue::arrayUnion({u"nuovo"_s}));
    return std::nullopt;
}

bool isNumber(const QVariant &value)
{
    // Checks the stored type instead of trying a conversion, since QVariant would also turn the
    // string "7" into a number.
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
}

// Empty when the field is missing or not numeric. The result is a double and so inexact beyond
// 2^53; the row on big compares as qint64 for that reason.
std::optional<double> number(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    return isNumber(value) ? std::optional(value.toDouble()) : std::nullopt;
}

std::optional<QString> text(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    return value.typeId() == QMetaType::QString ? std::optional(value.toString()) : std::nullopt;
}

bool hasTag(const QVariantMap &data, const QString &tag)
{
    return data.value(u"tags"_s).toList().contains(QVariant(tag));
}

Filter field(const QString &path, FilterOp op, const QVariant &value)
{
    return Filter::field(path, op, value);
}

QuerySpec allItems()
{
    QuerySpec spec;
    spec.collectionPath = u"items"_s;
    return spec;
}

QStringList pathsOf(const QList<StoredDocument> &documents)
{
    QStringList paths;
    for (const StoredDocument &doc : documents)
        paths.append(doc.path);
    return paths;
}

} // namespace

// QtTest runs initTestCase once before the other slots, and calls the _data slot to fill the table
// before running its test once per row.
class EngineIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fullScanHoldsLatestState();
    void indexedQueryMatchesScan_data();
    void indexedQueryMatchesScan();

private:
    void commitInBatches(const QList<Write> &writes);

    // Declared before the engine so that it is destroyed after it: the directory is removed only
    // once the engine on the database inside it is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<DocumentEngine> m_engine;
    // Full scan taken after all commits; the tests only read it.
    QList<StoredDocument> m_scan;
};

void EngineIndexTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_engine = std::make_unique<DocumentEngine>(
        DocumentEngine::Options{m_dir.filePath(u"documents.sqlite"_s)});
    QList<Write> inserts;
    QList<Write> changes;
    for (int i = 0; i < kDocuments; ++i) {
        inserts.append(Write::set(pathOf(i), initialData(i)));
        if (const auto change = changeOf(i))
            changes.append(*change);
    }
    // The inserts go first because the changes update or delete documents that must already exist.
    // The scan comes last, so it sees the final state.
    commitInBatches(inserts);
    commitInBatches(changes);
    m_scan = m_engine->queryUnchecked(allItems());
}

void EngineIndexTest::commitInBatches(const QList<Write> &writes)
{
    // Keeps each commit within the engine's limit. mid() stops at the end of the list, so the last
    // batch may be shorter, and an empty list commits nothing.
    for (qsizetype from = 0; from < writes.size(); from += kMaxWritesPerCommit)
        m_engine->commit(Caller::server(), writes.mid(from, kMaxWritesPerCommit));
}

// The reference the index is judged against must itself be right.
void EngineIndexTest::fullScanHoldsLatestState()
{
    QStringList expected;
    for (int i = 0; i < kDocuments; ++i) {
        if (finalData(i))
            expected.append(pathOf(i));
    }
    // Compares order as well as membership. On a mismatch QCOMPARE leaves the function, so the
    // loop below dereferences finalData only for documents that still exist.
    QCOMPARE(pathsOf(m_scan), expected);
    for (const StoredDocument &doc : std::as_const(m_scan)) {
        // Drops the leading letter and reads the rest in base 10: d0042 gives 42.
        const int i = doc.id().mid(1).toInt();
        QVERIFY2(doc.data == *finalData(i), qPrintable(doc.path));
    }
}

void EngineIndexTest::indexedQueryMatchesScan_data()
{
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<Predicate>("expected");
    QTest::addColumn<bool>("expectEmpty");

    // The predicates run after this function has returned, so they must capture n and late by
    // value.
    const auto n = [](const QVariantMap &d) { return number(d, u"n"_s); };
    const Timestamp late = Timestamp::fromMicros(kFirstStart.micros() + 1000 * kMinute);

    QTest::newRow("== int") << field(u"n"_s, FilterOp::Equal, 7)
                            << Predicate([=](const QVariantMap &d) { return n(d) == 7.0; })
                            << false;
    QTest::newRow("== int given as double")
        << field(u"n"_s, FilterOp::Equal, 7.0)
        << Predicate([=](const QVariantMap &d) { return n(d) == 7.0; }) << false;
    // No document was inserted with 102; the value comes only from updates, to documents such as
    // 2, 7 and 12.
    QTest::newRow("== value set by update")
        << field(u"n"_s, FilterOp::Equal, 102)
        << Predicate([=](const QVariantMap &d) { return n(d) == 102.0; }) << false;
    QTest::newRow("== value replaced by update")
        << field(u"n"_s, FilterOp::Equal, 2)
        << Predicate([=](const QVariantMap &d) { return n(d) == 2.0; }) << false;
    QTest::newRow("== string") << field(u"s"_s, FilterOp::Equal, u"nome3"_s)
                               << Predicate([](const QVariantMap &d) {
                                      return text(d, u"s"_s) == u"nome3"_s;
                                  })
                               << false;
    QTest::newRow("== bool") << field(u"flag"_s, FilterOp::Equal, true)
                             << Predicate([](const QVariantMap &d) {
                                    return d.value(u"flag"_s) == QVariant(true);
                                })
                             << false;
    QTest::newRow("== nested field")
        << field(u"address.city"_s, FilterOp::Equal, u"Bari"_s)
        << Predicate([](const QVariantMap &d) {
               return d.value(u"address"_s).toMap().value(u"city"_s) == QVariant(u"Bari"_s);
           })
        << false;
    // Only document 1 qualifies. Compared as doubles, document 0 would match too, because both
    // values round to 2^53.
    QTest::newRow("== int beyond 2^53")
        << field(u"big"_s, FilterOp::Equal, kTwoTo53 + 1)
        << Predicate([](const QVariantMap &d) {
               return d.value(u"big"_s).typeId() == QMetaType::LongLong
                      && d.value(u"big"_s).toLongLong() == kTwoTo53 + 1;
           })
        << false;
    QTest::newRow("== string on an int field")
        << field(u"n"_s, FilterOp::Equal, u"7"_s)
        << Predicate([](const QVariantMap &) { return false; }) << true;
    QTest::newRow("in") << field(u"n"_s, FilterOp::In, QVariantList{1, 2, 49})
                        << Predicate([=](const QVariantMap &d) {
                               return n(d) == 1.0 || n(d) == 2.0 || n(d) == 49.0;
                           })
                        << false;
    QTest::newRow("in with mixed types")
        << field(u"n"_s, FilterOp::In, QVariantList{1, u"1"_s, 3.0})
        << Predicate([=](const QVariantMap &d) { return n(d) == 1.0 || n(d) == 3.0; }) << false;
    QTest::newRow("array-contains")
        << field(u"tags"_s, FilterOp::ArrayContains, u"rosso"_s)
        << Predicate([](const QVariantMap &d) { return hasTag(d, u"rosso"_s); }) << false;
    QTest::newRow("array-contains element added by update")
        << field(u"tags"_s, FilterOp::ArrayContains, u"nuovo"_s)
        << Predicate([](const QVariantMap &d) { return hasTag(d, u"nuovo"_s); }) << false;
    // Document 2 carries both tags and must still come back, and be counted, once.
    QTest::newRow("array-contains-any")
        << field(u"tags"_s, FilterOp::ArrayContainsAny, QVariantList{u"blu"_s, u"gruppo2"_s})
        << Predicate([](const QVariantMap &d) {
               return hasTag(d, u"blu"_s) || hasTag(d, u"gruppo2"_s);
           })
        << false;
    QTest::newRow(">= int") << field(u"n"_s, FilterOp::GreaterOrEqual, 45)
                            << Predicate([=](const QVariantMap &d) { return n(d) >= 45.0; })
                            << false;
    QTest::newRow("range on both sides")
        << Filter::andOf({field(u"n"_s, FilterOp::Greater, 10), field(u"n"_s, FilterOp::Less, 13)})
        << Predicate([=](const QVariantMap &d) { return n(d) > 10.0 && n(d) < 13.0; }) << false;
    QTest::newRow("< double") << field(u"score"_s, FilterOp::Less, 0.25)
                              << Predicate([](const QVariantMap &d) {
                                     return number(d, u"score"_s) < 0.25;
                                 })
                              << false;
    // Only numbers may match: 3.5 does, the integer 3 doesn't, and strings such as t4 stay out.
    QTest::newRow("range over a field of mixed types")
        << field(u"mixed"_s, FilterOp::Greater, 3)
        << Predicate([](const QVariantMap &d) { return number(d, u"mixed"_s) > 3.0; }) << false;
    // Text order applies, so nome10 to nome19 sort below nome5 and only nome5 and nome6 match.
    QTest::newRow("range on string")
        << Filter::andOf({field(u"s"_s, FilterOp::GreaterOrEqual, u"nome5"_s),
                          field(u"s"_s, FilterOp::Less, u"nome7"_s)})
        << Predicate([](const QVariantMap &d) {
               const auto s = text(d, u"s"_s);
               return s && *s >= u"nome5"_s && *s < u"nome7"_s;
           })
        << false;
    QTest::newRow("range on timestamp")
        << field(u"start"_s, FilterOp::GreaterOrEqual, QVariant::fromValue(late))
        << Predicate([=](const QVariantMap &d) {
               return d.value(u"start"_s).value<Timestamp>() >= late;
           })
        << false;
    // An empty optional compares unequal to 3.0, so the predicate tests for presence first; a
    // document without the field must not match.
    QTest::newRow("!= int") << field(u"n"_s, FilterOp::NotEqual, 3)
                            << Predicate([=](const QVariantMap &d) { return n(d) && n(d) != 3.0; })
                            << false;
    QTest::newRow("not-in") << field(u"n"_s, FilterOp::NotIn, QVariantList{0, 1})
                            << Predicate([=](const QVariantMap &d) {
                                   return n(d) && n(d) != 0.0 && n(d) != 1.0;
                               })
                            << false;
    QTest::newRow("range on a field most documents lack")
        << field(u"opt"_s, FilterOp::GreaterOrEqual, 0)
        << Predicate([](const QVariantMap &d) { return d.contains(u"opt"_s); }) << false;
    // Both hold when i % 100 is 7, but 7 and 107 were renumbered and 207 lost its s, leaving 307
    // to 1807.
    QTest::newRow("== on two fields")
        << Filter::andOf({field(u"n"_s, FilterOp::Equal, 7),
                          field(u"s"_s, FilterOp::Equal, u"nome7"_s)})
        << Predicate([=](const QVariantMap &d) {
               return n(d) == 7.0 && text(d, u"s"_s) == u"nome7"_s;
           })
        << false;
    QTest::newRow("or of two fields")
        << Filter::orOf({field(u"n"_s, FilterOp::Equal, 1),
                         field(u"s"_s, FilterOp::Equal, u"nome2"_s)})
        << Predicate([=](const QVariantMap &d) {
               return n(d) == 1.0 || text(d, u"s"_s) == u"nome2"_s;
           })
        << false;
}

// The index only narrows rows; whatever it returns must be exactly what a scan finds.
void EngineIndexTest::indexedQueryMatchesScan()
{
    QFETCH(Filter, filter);
    QFETCH(Predicate, expected);
    QFETCH(bool, expectEmpty);
    QuerySpec spec = allItems();
    spec.filter = filter;

    QList<StoredDocument> scanned;
    for (const StoredDocument &doc : std::as_const(m_scan)) {
        if (expected(doc.data))
            scanned.append(doc);
    }
    // Guards the row itself: a predicate that matched nothing by mistake would otherwise agree
    // with an engine that returns nothing.
    QCOMPARE(scanned.isEmpty(), expectEmpty);
    // The path comparison below depends on order, so the reference is arranged by the same spec
    // that the query runs with.
    spec.arrange(scanned, [](const StoredDocument &d) { return d.id(); },
                 [](const StoredDocument &d) { return d.data; });

    const QList<StoredDocument> found = m_engine->query(Caller::server(), spec);
    QCOMPARE(pathsOf(found), pathsOf(scanned));
    QCOMPARE(m_engine->count(Caller::server(), spec), qint64(scanned.size()));
}

// Runs with a QCoreApplication, so no display is needed. The moc include follows because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(EngineIndexTest)
#include "tst_engine_index.moc"
