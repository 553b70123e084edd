/*
 * Runs the document store's write operations (set, merge, update, add, remove and batches) and
 * checks what a later read, query or listener gives back. The data-driven tests work in pairs: a
 * _data function fills a table and the function of the same name runs once per row, against a
 * store that init() builds and cleanup() destroys. Values go in through several write routes, and
 * plain ints, dotted paths and sentinels are expected back as stored qint64s, nested maps and
 * resolved values. Refused input has to fail with InvalidArgument and leave the collection as it
 * was. The last tests hold a listener or a pending call open while the store changes or its
 * connector goes away, so there the order of waiting and writing matters.
 */
#include "document_fixture.h"

#include "protocol/value.h"

#include <QPoint>
#include <QTimeZone>
#include <QRegularExpression>
#include <QSet>

#include <limits>

using namespace tarvio;
using namespace tarvio::test;

namespace {

using WriteAction = std::function<QCoro::Task<void>(Documents &)>;
using UpdateFields = QList<std::pair<FieldPath, QVariant>>;

// These own the reference they act through: a member coroutine called on a temporary
// reference would outlive it.
QCoro::Task<void> setOwned(DocumentRef ref, QVariantMap data, SetOptions options = {})
{
    // The parameters are taken by value, so they live in this coroutine's frame until set() has
    // finished. A row's lambda can therefore pass temporaries and return the task at once.
    co_await ref.set(std::move(data), options);
}

// The QVariantMap parameter leads to the update() overload that takes string keys, where a dot
// separates segments: "m.x" means field x inside m.
QCoro::Task<void> updateOwned(DocumentRef ref, QVariantMap fields)
{
    co_await ref.update(std::move(fields));
}

// Leads to the update() overload that takes FieldPath keys, whose segments are used as given. Rows
// that need an empty segment, a very long path or a particular order of fields go through here,
// since a QVariantMap sorts its keys.
QCoro::Task<void> updatePathsOwned(DocumentRef ref, QList<std::pair<FieldPath, QVariant>> fields)
{
    co_await ref.update(std::move(fields));
}

QCoro::Task<void> addOwned(CollectionRef collection, QVariantMap data)
{
    co_await collection.add(std::move(data));
}

// The query result is dropped; callers want just the success or failure of the call as a
// Task<void>, which is the type WriteAction returns.
QCoro::Task<void> getOwned(Query query)
{
    co_await query.get();
}

// The batch is copied or moved into the frame, because the row lambdas build it as a local that is
// gone once they return the task.
QCoro::Task<void> commitOwned(WriteBatch batch)
{
    co_await batch.commit();
}

// A map that takes `levels` levels of nesting: {"n": {"n": ... {"v": 1}}}.
QVariantMap deepMap(int levels)
{
    // The innermost map counts as the first level, so the loop wraps it levels - 1 times:
    // deepMap(3) gives {"n": {"n": {"v": 1}}}. Callers put the result under a field, and that
    // outer document map is not part of the count.
    QVariantMap map{{"v", 1LL}};
    for (int level = 1; level < levels; ++level)
        map = QVariantMap{{"n", map}};
    return map;
}

// A list that takes `levels` levels: [[...[1]...]].
QVariantList deepList(int levels)
{
    // The innermost list is level one, as in deepMap. Each pass wraps the list in an explicit
    // QVariant so that it becomes the single element of a new list instead of being taken as a
    // list to copy.
    QVariantList list{1LL};
    for (int level = 1; level < levels; ++level)
        list = QVariantList{QVariant(list)};
    return list;
}

// The keys f0 to f(count - 1) are distinct, so the map has exactly count entries. The bound tests
// depend on that when they ask for 20,000 and 20,001.
QVariantMap manyFields(int count)
{
    QVariantMap data;
    for (int i = 0; i < count; ++i)
        data.insert(QStringLiteral("f%1").arg(i), qint64(i));
    return data;
}

// All segments carry the same one-letter name, so a path of n segments has n bytes of names plus n
// - 1 separators. For 21 segments that is 41 bytes, which keeps the depth rows well clear of the
// 1,500-byte bound.
FieldPath pathOfLength(int segments)
{
    return FieldPath(QStringList(segments, QStringLiteral("p")));
}

// Null is represented by an invalid QVariant. The map comes in by value, so the caller's copy is
// untouched, and an entry already under the key is overwritten.
QVariantMap withNull(QVariantMap map, const QString &key)
{
    map.insert(key, QVariant());
    return map;
}

} // namespace

// Qt Test finds the tests through the private slots. A slot whose name ends in _data is not run as
// a test itself: it is called before the slot it is named after to supply the rows, so the two
// names must stay in step.
class TestDocumentWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and, for data-driven ones,
    // around each row. Tests reuse paths such as clienti/c1 and some expect a collection to hold
    // exactly one document, so nothing may carry over between rows.
    void init() { m_store = std::make_unique<DocumentStore>(); }
    void cleanup() { m_store.reset(); }

    void getMissingDocument();
    void generatedIds();
    void setReplacesWholeDocument();
    void removeDeletesAndToleratesMissing();
    void writeTimes();
    void merge_data();
    void merge();
    void nullIsStoredAsNull();
    void updateMissingDocumentFails();
    void updateDottedPaths_data();
    void updateDottedPaths();
    void updateFieldPathSegmentsKeepDots();

    void serverTimestamp_data();
    void serverTimestamp();
    void serverTimestampIsSharedByOneCommit();
    void arrayUnion_data();
    void arrayUnion();
    void arrayRemove_data();
    void arrayRemove();
    void increment_data();
    void increment();
    void deleteField_data();
    void deleteField();
    void deleteFieldInPlainSetIsRejected();

    void typesRoundTrip_data();
    void typesRoundTrip();

    void invalidInputWritesNothing_data();
    void invalidInputWritesNothing();
    void boundsAreInclusive_data();
    void boundsAreInclusive();
    void nearlyReservedIdsAreOrdinary_data();
    void nearlyReservedIdsAreOrdinary();
    void unchangedDocumentKeepsItsVersion_data();
    void unchangedDocumentKeepsItsVersion();

    void callsOpenWhenTheConnectorClosesFail_data();
    void callsOpenWhenTheConnectorClosesFail();

private:
    // The reference is valid from init() to cleanup(), the span in which m_store is set. The _data
    // functions run outside that span, so their rows store actions that receive the Documents
    // later instead of calling db().
    Documents &db() { return m_store->db; }
    // Reads the document afresh through get(). A missing document gives an empty map, so comparing
    // with a non-empty map also proves that the document exists.
    QVariantMap dataOf(const QString &path) { return await(db().doc(path).get()).data(); }
    void applySentinel(const QString &via, const QString &field, const QVariant &sentinel);

    // Owns the store with its connector and Documents. One test resets the connector inside it
    // while a call is pending, and cleanup() then destroys the rest.
    std::unique_ptr<DocumentStore> m_store;
};

void TestDocumentWrites::getMissingDocument()
{
    // Reading a missing document is not an error: the snapshot still carries the id and path asked
    // for, while its data is empty and any field lookup gives an invalid QVariant.
    const DocumentSnapshot snapshot = await(db().doc("clienti/nessuno").get());
    QVERIFY(!snapshot.exists());
    QCOMPARE(snapshot.id(), QStringLiteral("nessuno"));
    QCOMPARE(snapshot.path(), QStringLiteral("clienti/nessuno"));
    QVERIFY(snapshot.data().isEmpty());
    QVERIFY(!snapshot.get("qualsiasi").isValid());
}

void TestDocumentWrites::generatedIds()
{
    const CollectionRef clients = db().collection("clienti");
    const DocumentRef first = await(clients.add({{"nome", "Rossi"}}));
    const DocumentRef second = await(clients.add({{"nome", "Bianchi"}}));
    // doc() without an id makes a reference with a fresh id but writes nothing, unlike add(). The
    // last check of this test depends on it: the third document must still not exist.
    const DocumentRef third = clients.doc();
    const DocumentRef fourth = clients.doc();

    const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9]{20}$"));
    QSet<QString> seen;
    for (const DocumentRef &ref : {first, second, third, fourth}) {
        QVERIFY2(idPattern.match(ref.id()).hasMatch(), qPrintable(ref.id()));
        QCOMPARE(ref.path(), QStringLiteral("clienti/") + ref.id());
        seen.insert(ref.id());
    }
    // The set drops duplicates, so a size of 4 means that the ids from add() and from doc() all
    // differ.
    QCOMPARE(seen.size(), 4);

    TARVIO_COMPARE_VALUE(await(first.get()).get("nome"), QStringLiteral("Rossi"));
    TARVIO_COMPARE_VALUE(await(second.get()).get("nome"), QStringLiteral("Bianchi"));
    QVERIFY(!await(third.get()).exists());
}

void TestDocumentWrites::setReplacesWholeDocument()
{
    const DocumentRef ref = db().doc("clienti/c1");
    await(ref.set({{"nome", "Rossi"}, {"indirizzo", QVariantMap{{"citta", "Roma"}}}}));
    // A plain set takes the place of the whole document. Neither nome nor the nested indirizzo map
    // may survive, and so the comparison is with a map that holds telefono alone.
    await(ref.set({{"telefono", "06 1234"}}));
    TARVIO_COMPARE_VALUE(dataOf(ref.path()), QVariantMap({{"telefono", "06 1234"}}));
}

void TestDocumentWrites::removeDeletesAndToleratesMissing()
{
    const DocumentRef ref = db().doc("clienti/c1");
    await(ref.set({{"nome", "Rossi"}}));
    await(ref.remove());
    QVERIFY(!await(ref.get()).exists());
    // Removing a document that is already gone, or one that never existed, has to succeed. This
    // differs from update(), which fails with NotFound on a missing document.
    await(ref.remove());
    await(db().doc("clienti/mai-esistito").remove());
}

void TestDocumentWrites::writeTimes()
{
    const DocumentRef ref = db().doc("clienti/c1");
    await(ref.set({{"n", 1}}));
    const DocumentSnapshot created = await(ref.get());
    // The first write sets both times to the same value. Later writes move the update time and
    // leave the create time alone.
    QCOMPARE(created.createTime(), created.updateTime());
    QVERIFY(created.createTime() > Timestamp());

    // Writing QVariantMap out picks the overload with string keys, since update() also accepts a
    // list of FieldPath pairs.
    await(ref.update(QVariantMap{{"n", 2}}));
    const DocumentSnapshot updated = await(ref.get());
    QCOMPARE(updated.createTime(), created.createTime());
    // The comparison is strict: two writes in quick succession must still get different update
    // times, the later one greater.
    QVERIFY(updated.updateTime() > created.updateTime());
}

void TestDocumentWrites::merge_data()
{
    // before is the stored document, written is what the merge receives and after is the whole
    // document expected. An empty before means that no document exists yet.
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantMap>("written");
    QTest::addColumn<QVariantMap>("after");

    const QVariantMap address{{"via", "Roma 1"}, {"cap", "00100"},
                              {"geo", QVariantMap{{"lat", 41.9}, {"lon", 12.5}}}};
    QTest::newRow("missing document is created")
        << QVariantMap() << QVariantMap{{"a", 1LL}} << QVariantMap{{"a", 1LL}};
    // Merging goes down through maps at any depth. At indirizzo.geo the written lat of 42.0
    // replaces 41.9 while lon stays 12.5, cap is replaced, via is kept and interno is added.
    QTest::newRow("nested maps merge key by key")
        << QVariantMap{{"indirizzo", address}, {"nome", "Rossi"}}
        << QVariantMap{{"indirizzo", QVariantMap{{"cap", "00199"},
                                                 {"geo", QVariantMap{{"lat", 42.0}}},
                                                 {"interno", 3LL}}}}
        << QVariantMap{{"indirizzo", QVariantMap{{"via", "Roma 1"}, {"cap", "00199"},
                                                 {"geo", QVariantMap{{"lat", 42.0},
                                                                     {"lon", 12.5}}},
                                                 {"interno", 3LL}}},
                       {"nome", "Rossi"}};
    // A merge goes key by key through maps only. A list counts as a single value, so the three
    // tags become the one written.
    QTest::newRow("arrays are replaced whole")
        << QVariantMap{{"tag", QVariantList{"a", "b", "c"}}}
        << QVariantMap{{"tag", QVariantList{"z"}}}
        << QVariantMap{{"tag", QVariantList{"z"}}};
    // The maps inside a list are not reached by the merge either: the old element {q: 1, p: 2}
    // gives way to {q: 5} and p is lost.
    QTest::newRow("array of maps is not merged element-wise")
        << QVariantMap{{"righe", QVariantList{QVariantMap{{"q", 1LL}, {"p", 2LL}}}}}
        << QVariantMap{{"righe", QVariantList{QVariantMap{{"q", 5LL}}}}}
        << QVariantMap{{"righe", QVariantList{QVariantMap{{"q", 5LL}}}}};
    QTest::newRow("scalar replaced by map")
        << QVariantMap{{"x", "testo"}} << QVariantMap{{"x", QVariantMap{{"y", 1LL}}}}
        << QVariantMap{{"x", QVariantMap{{"y", 1LL}}}};
    QTest::newRow("map replaced by scalar")
        << QVariantMap{{"x", QVariantMap{{"y", 1LL}}}} << QVariantMap{{"x", 2.5}}
        << QVariantMap{{"x", 2.5}};
    // A null in a merge is a value to store and does not remove the field: b changes from 2 to
    // null and a stays.
    QTest::newRow("null is stored, other fields kept")
        << QVariantMap{{"a", 1LL}, {"b", 2LL}} << withNull({}, "b")
        << withNull({{"a", 1LL}}, "b");
    // An empty map has no keys to merge, so it is written as a value: a ends up as {} instead of
    // keeping x. Without this rule a merge could not empty a map in one step.
    QTest::newRow("empty map replaces the map it lands on")
        << QVariantMap{{"a", QVariantMap{{"x", 1LL}}}, {"k", 1LL}}
        << QVariantMap{{"a", QVariantMap()}}
        << QVariantMap{{"a", QVariantMap()}, {"k", 1LL}};
    QTest::newRow("empty map deeper down replaces only there")
        << QVariantMap{{"a", QVariantMap{{"b", QVariantMap{{"x", 1LL}}}, {"c", 1LL}}}}
        << QVariantMap{{"a", QVariantMap{{"b", QVariantMap()}}}}
        << QVariantMap{{"a", QVariantMap{{"b", QVariantMap()}, {"c", 1LL}}}};
}

void TestDocumentWrites::merge()
{
    QFETCH(QVariantMap, before);
    QFETCH(QVariantMap, written);
    QFETCH(QVariantMap, after);

    const DocumentRef ref = db().doc("clienti/c1");
    // The set is skipped for an empty before, so that the merge meets a missing document and not
    // an existing one without fields.
    if (!before.isEmpty())
        await(ref.set(before));
    await(ref.set(written, SetOptions::merge()));
    TARVIO_COMPARE_VALUE(dataOf(ref.path()), after);
}

void TestDocumentWrites::nullIsStoredAsNull()
{
    const DocumentRef ref = db().doc("clienti/c1");
    // Both spellings of null are covered: an invalid QVariant, and a valid QVariant that holds
    // nullptr. Both have to read back as an invalid QVariant.
    QVariantMap data{{"esplicito", QVariant()}, {"daNullptr", QVariant::fromValue(nullptr)}};
    await(ref.set(data));

    const DocumentSnapshot snapshot = await(ref.get());
    for (const QString &key : {QStringLiteral("esplicito"), QStringLiteral("daNullptr")}) {
        // The key is checked apart from the value, because value() also returns an invalid
        // QVariant for a key that is absent. The value alone could not tell a stored null from a
        // lost field.
        QVERIFY2(snapshot.data().contains(key), qPrintable(key));
        QVERIFY2(!snapshot.data().value(key).isValid(), qPrintable(describe(snapshot.data()[key])));
        QVERIFY(snapshot.contains(key));
    }
    QVERIFY(!snapshot.contains("assente"));
}

void TestDocumentWrites::updateMissingDocumentFails()
{
    const DocumentRef ref = db().doc("clienti/nessuno");
    // Both overloads of update() are tried. Neither may create the document, which the read
    // afterwards confirms; to write without knowing whether the document exists, a merge is used.
    expectError(ref.update(QVariantMap{{"a", 1}}), ErrorCode::NotFound);
    expectError(ref.update({{FieldPath({"a"}), QVariant(1)}}), ErrorCode::NotFound);
    QVERIFY(!await(ref.get()).exists());
}

void TestDocumentWrites::updateDottedPaths_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QVariantMap>("after");

    // Every row starts from this document.
    const QVariantMap address{{"via", "Roma 1"}, {"cap", "00100"}};
    // Builds an expected document from the starting one. A change replaces a whole top-level
    // entry, so a row that alters indirizzo.cap has to spell out the complete indirizzo map,
    // siblings included.
    const auto base = [&](QVariantMap changes) {
        QVariantMap data{{"nome", "Rossi"}, {"indirizzo", address}, {"n", 1LL}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            data.insert(it.key(), it.value());
        return data;
    };

    QTest::newRow("top-level field")
        << QVariantMap{{"n", 2LL}} << base({{"n", 2LL}});
    QTest::newRow("nested field changes, siblings stay")
        << QVariantMap{{"indirizzo.cap", "00199"}}
        << base({{"indirizzo", QVariantMap{{"via", "Roma 1"}, {"cap", "00199"}}}});
    // Maps missing along a dotted path are made on the way: indirizzo exists, geo does not, and
    // lat lands inside the new geo.
    QTest::newRow("nested field is created")
        << QVariantMap{{"indirizzo.geo.lat", 41.9}}
        << base({{"indirizzo", QVariantMap{{"via", "Roma 1"}, {"cap", "00100"},
                                           {"geo", QVariantMap{{"lat", 41.9}}}}}});
    QTest::newRow("missing parent map is created")
        << QVariantMap{{"contatti.email", "a@b.it"}}
        << base({{"contatti", QVariantMap{{"email", "a@b.it"}}}});
    // A parent that is not a map cannot hold a child, so the text Rossi is dropped and nome
    // becomes {primo: Mario}.
    QTest::newRow("scalar parent becomes map")
        << QVariantMap{{"nome.primo", "Mario"}}
        << base({{"nome", QVariantMap{{"primo", "Mario"}}}});
    // Update replaces the value at the path it names, which is where it parts from a merge: naming
    // indirizzo with a map that has just cap loses via. To keep the siblings, the path has to name
    // indirizzo.cap.
    QTest::newRow("whole map replaced, not merged")
        << QVariantMap{{"indirizzo", QVariantMap{{"cap", "20100"}}}}
        << base({{"indirizzo", QVariantMap{{"cap", "20100"}}}});
    QTest::newRow("several fields at once")
        << QVariantMap{{"n", 3LL}, {"indirizzo.via", "Po 2"}}
        << base({{"n", 3LL}, {"indirizzo", QVariantMap{{"via", "Po 2"}, {"cap", "00100"}}}});
}

void TestDocumentWrites::updateDottedPaths()
{
    QFETCH(QVariantMap, fields);
    QFETCH(QVariantMap, after);

    const DocumentRef ref = db().doc("clienti/c1");
    // This must stay the same document as the one base() starts from in the _data function. The
    // plain int 1 is stored as a qint64, so it matches the 1LL there.
    await(ref.set({{"nome", "Rossi"},
                   {"indirizzo", QVariantMap{{"via", "Roma 1"}, {"cap", "00100"}}},
                   {"n", 1}}));
    await(ref.update(fields));
    TARVIO_COMPARE_VALUE(dataOf(ref.path()), after);
}

void TestDocumentWrites::updateFieldPathSegmentsKeepDots()
{
    const DocumentRef ref = db().doc("cantieri/k1");
    await(ref.set({{"nome", "Centro"}}));
    // A FieldPath segment is taken literally, dots included. "Via G. Verdi" stays one field name
    // and "n. 3" is a single key inside civici; as a string key the first would be split at its
    // dot.
    await(ref.update({{FieldPath({"Via G. Verdi"}), QVariant(12)},
                      {FieldPath({"civici", "n. 3"}), QVariant("scala B")}}));

    const DocumentSnapshot snapshot = await(ref.get());
    const QVariantMap expected{{"nome", "Centro"},
                               {"Via G. Verdi", 12LL},
                               {"civici", QVariantMap{{"n. 3", "scala B"}}}};
    TARVIO_COMPARE_VALUE(snapshot.data(), expected);
    // If the name had been split at the dot, the part before it would appear as a field of its
    // own.
    QVERIFY(!snapshot.data().contains("Via G"));
    // Reading such a field back needs a FieldPath too, because get() with a string also treats
    // dots as separators, as the serverTimestamp test uses with log.ultimo.
    TARVIO_COMPARE_VALUE(snapshot.get(FieldPath({"Via G. Verdi"})), 12LL);
    TARVIO_COMPARE_VALUE(snapshot.get(FieldPath({"civici", "n. 3"})), QStringLiteral("scala B"));
}

void TestDocumentWrites::serverTimestamp_data()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("set") << "set";
    QTest::newRow("merge") << "merge";
    QTest::newRow("update") << "update";
    QTest::newRow("batch set") << "batch set";
    QTest::newRow("batch update") << "batch update";
}

void TestDocumentWrites::serverTimestamp()
{
    QFETCH(QString, via);
    const DocumentRef ref = db().doc("interventi/i1");
    await(ref.set({{"stato", "aperto"}}));

    const QVariant stamp = FieldValue::serverTimestamp();
    // The same two stamps in two shapes: set and merge take a nested map, update takes a dotted
    // path. Both put a sentinel at the top level and one a level down, so the checks below serve
    // all five routes.
    const QVariantMap asMap{{"chiuso", stamp}, {"log", QVariantMap{{"ultimo", stamp}}}};
    const QVariantMap asFields{{"chiuso", stamp}, {"log.ultimo", stamp}};
    // The two clock readings enclose the write. The range check at the end holds only while the
    // store's clock and Timestamp::now() agree.
    const Timestamp before = Timestamp::now();
    if (via == "set") {
        await(ref.set(asMap));
    } else if (via == "merge") {
        await(ref.set(asMap, SetOptions::merge()));
    } else if (via == "update") {
        await(ref.update(asFields));
    } else {
        WriteBatch batch = db().batch();
        // Two routes remain at this point, so anything other than "batch set" is treated as a
        // batch update. A new value of via needs its own branch.
        if (via == "batch set")
            batch.set(ref, asMap);
        else
            batch.update(ref, asFields);
        await(batch.commit());
    }
    const Timestamp after = Timestamp::now();

    const DocumentSnapshot snapshot = await(ref.get());
    const QVariant closed = snapshot.get("chiuso");
    QCOMPARE(closed.metaType(), QMetaType::fromType<Timestamp>());
    // The sentinel resolves to the commit time itself and not to a separate clock reading, so the
    // field and the snapshot's update time are equal to the microsecond.
    QCOMPARE(closed.value<Timestamp>(), snapshot.updateTime());
    TARVIO_COMPARE_VALUE(snapshot.get("log.ultimo"), closed);
    QVERIFY(before <= closed.value<Timestamp>());
    QVERIFY(closed.value<Timestamp>() <= after);
}

void TestDocumentWrites::serverTimestampIsSharedByOneCommit()
{
    const DocumentRef existing = db().doc("interventi/esistente");
    const DocumentRef created = db().doc("interventi/nuovo");
    const DocumentRef merged = db().doc("interventi/unito");
    await(existing.set({{"stato", "aperto"}}));

    const QVariant stamp = FieldValue::serverTimestamp();
    WriteBatch batch = db().batch();
    // One batch mixes an update of an existing document, a set that creates one and a merge that
    // creates another. All the sentinels in it must resolve to a single instant.
    batch.update(existing, QVariantMap{{"t", stamp}})
        .set(created, {{"t", stamp}})
        .set(merged, {{"t", stamp}, {"dentro", QVariantMap{{"t", stamp}}}}, SetOptions::merge());
    await(batch.commit());

    QList<Timestamp> seen;
    for (const DocumentRef &ref : {existing, created, merged}) {
        const DocumentSnapshot snapshot = await(ref.get());
        QCOMPARE(snapshot.get("t").metaType(), QMetaType::fromType<Timestamp>());
        // Within each document the stamp equals the update time; the comparisons after the loop
        // then show that the three documents share that time.
        QCOMPARE(snapshot.get("t").value<Timestamp>(), snapshot.updateTime());
        seen << snapshot.updateTime();
    }
    QCOMPARE(seen.at(1), seen.at(0));
    QCOMPARE(seen.at(2), seen.at(0));
    TARVIO_COMPARE_VALUE(await(merged.get()).get("dentro.t"), QVariant::fromValue(seen.at(0)));
}

// Writes `sentinel` to `field` of doc "articoli/a1" through update or merge.
void TestDocumentWrites::applySentinel(const QString &via, const QString &field,
                                       const QVariant &sentinel)
{
    const DocumentRef ref = db().doc("articoli/a1");
    // Any via other than "update" goes through a merge, so the tables may use just "update" and
    // "merge". The document has to exist before the update route is taken, and the callers write
    // it first.
    if (via == "update")
        await(ref.update(QVariantMap{{field, sentinel}}));
    else
        await(ref.set({{field, sentinel}}, SetOptions::merge()));
}

void TestDocumentWrites::arrayUnion_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantList>("elements");
    QTest::addColumn<QString>("via");
    QTest::addColumn<QVariant>("after");

    // The expected value is wrapped in a QVariant where the rows use it, since Qt Test checks each
    // streamed value against the column's type, and a bare QVariantList does not match a QVariant
    // column.
    const QVariantList abc{"a", "b", "c"};
    // Elements already present are skipped and the rest are appended in the order given: [a, b]
    // with [b, c] gives [a, b, c].
    QTest::newRow("adds only missing elements")
        << QVariantMap{{"v", QVariantList{"a", "b"}}} << QVariantList{"b", "c"} << "update"
        << QVariant(abc);
    QTest::newRow("through merge")
        << QVariantMap{{"v", QVariantList{"a", "b"}}} << QVariantList{"b", "c"} << "merge"
        << QVariant(abc);
    // Union does not tidy up the stored array. The two a's stay, the given a counts as present and
    // b is appended, which makes [a, a, b].
    QTest::newRow("existing duplicates stay")
        << QVariantMap{{"v", QVariantList{"a", "a"}}} << QVariantList{"a", "b"} << "update"
        << QVariant(QVariantList{"a", "a", "b"});
    // Numbers are compared by value across types: 1.0 finds the stored integer 1 and is not added,
    // while 2 is new.
    QTest::newRow("1.0 counts as present 1")
        << QVariantMap{{"v", QVariantList{1LL}}} << QVariantList{1.0, 2LL} << "update"
        << QVariant(QVariantList{1LL, 2LL});
    QTest::newRow("maps compare by content")
        << QVariantMap{{"v", QVariantList{QVariantMap{{"k", 1LL}}}}}
        << QVariantList{QVariantMap{{"k", 1LL}}, QVariantMap{{"k", 2LL}}} << "update"
        << QVariant(QVariantList{QVariantMap{{"k", 1LL}}, QVariantMap{{"k", 2LL}}});
    QTest::newRow("absent field becomes array")
        << QVariantMap{{"altro", true}} << QVariantList{"a", "b"} << "update"
        << QVariant(QVariantList{"a", "b"});
    QTest::newRow("absent field through merge")
        << QVariantMap{{"altro", true}} << QVariantList{"a"} << "merge"
        << QVariant(QVariantList{"a"});
    // A value that is not an array is discarded and the union starts from an empty list, just as
    // it does for an absent field.
    QTest::newRow("non-array field becomes array")
        << QVariantMap{{"v", "testo"}} << QVariantList{"a"} << "update"
        << QVariant(QVariantList{"a"});
}

void TestDocumentWrites::arrayUnion()
{
    QFETCH(QVariantMap, before);
    QFETCH(QVariantList, elements);
    QFETCH(QString, via);
    QFETCH(QVariant, after);

    await(db().doc("articoli/a1").set(before));
    applySentinel(via, "v", FieldValue::arrayUnion(elements));
    TARVIO_COMPARE_VALUE(dataOf("articoli/a1").value("v"), after);
}

void TestDocumentWrites::arrayRemove_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantList>("elements");
    QTest::addColumn<QString>("via");
    QTest::addColumn<QVariant>("after");

    // Remove takes out all matches and not just the first: [1, x, 1, 3] without 1 leaves [x, 3] in
    // the old order.
    QTest::newRow("removes every equal element")
        << QVariantMap{{"v", QVariantList{1LL, "x", 1LL, 3LL}}} << QVariantList{1LL} << "update"
        << QVariant(QVariantList{"x", 3LL});
    // Equality is the same as for union, so 1.0 removes both the integer and the double.
    QTest::newRow("1 and 1.0 are equal")
        << QVariantMap{{"v", QVariantList{1LL, 1.0, 2LL}}} << QVariantList{1.0} << "update"
        << QVariant(QVariantList{2LL});
    QTest::newRow("through merge")
        << QVariantMap{{"v", QVariantList{"a", "b"}}} << QVariantList{"a", "z"} << "merge"
        << QVariant(QVariantList{"b"});
    QTest::newRow("maps compare by content")
        << QVariantMap{{"v", QVariantList{QVariantMap{{"k", 1LL}}, QVariantMap{{"k", 2LL}}}}}
        << QVariantList{QVariantMap{{"k", 2LL}}} << "update"
        << QVariant(QVariantList{QVariantMap{{"k", 1LL}}});
    // Removing from an absent field still creates it, as an empty list. The comparison can tell
    // this from a missing field, which would read as an invalid QVariant.
    QTest::newRow("absent field becomes empty array")
        << QVariantMap{{"altro", true}} << QVariantList{"a"} << "update"
        << QVariant(QVariantList());
}

void TestDocumentWrites::arrayRemove()
{
    QFETCH(QVariantMap, before);
    QFETCH(QVariantList, elements);
    QFETCH(QString, via);
    QFETCH(QVariant, after);

    await(db().doc("articoli/a1").set(before));
    applySentinel(via, "v", FieldValue::arrayRemove(elements));
    TARVIO_COMPARE_VALUE(dataOf("articoli/a1").value("v"), after);
}

void TestDocumentWrites::increment_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariant>("by");
    QTest::addColumn<QString>("via");
    QTest::addColumn<QVariant>("after");

    // The qint64 cast makes the operand an integer. The type matters, because an integer operand
    // keeps an integer field an integer and a double operand turns it into a double.
    const QVariant byOne = FieldValue::increment(qint64(1));
    // The starting value does not fit in a signed 32-bit integer, so a narrowing on the way would
    // show in the result.
    QTest::newRow("int + int stays integer")
        << QVariantMap{{"v", 4280391411LL}} << byOne << "update" << QVariant(4280391412LL);
    QTest::newRow("negative int through merge")
        << QVariantMap{{"v", 10LL}} << FieldValue::increment(qint64(-3)) << "merge"
        << QVariant(7LL);
    // One double on either side makes the result a double: 2 + 0.5 is 2.5, and in the next row
    // 1500.0 + 1 is 1501.0.
    QTest::newRow("int + double becomes double")
        << QVariantMap{{"v", 2LL}} << FieldValue::increment(0.5) << "update" << QVariant(2.5);
    QTest::newRow("double + int stays double")
        << QVariantMap{{"v", 1500.0}} << byOne << "update" << QVariant(1501.0);
    QTest::newRow("absent field takes the int operand")
        << QVariantMap{{"altro", 1LL}} << FieldValue::increment(qint64(5)) << "update"
        << QVariant(5LL);
    QTest::newRow("absent field takes the double operand")
        << QVariantMap{{"altro", 1LL}} << FieldValue::increment(2.5) << "merge" << QVariant(2.5);
    // Text is not converted or counted as zero with an error: the operand replaces it, as if the
    // field had been absent.
    QTest::newRow("non-number field takes the operand")
        << QVariantMap{{"v", "tre"}} << FieldValue::increment(qint64(3)) << "update"
        << QVariant(3LL);
}

void TestDocumentWrites::increment()
{
    QFETCH(QVariantMap, before);
    QFETCH(QVariant, by);
    QFETCH(QString, via);
    QFETCH(QVariant, after);

    await(db().doc("articoli/a1").set(before));
    applySentinel(via, "v", by);
    TARVIO_COMPARE_VALUE(dataOf("articoli/a1").value("v"), after);
}

void TestDocumentWrites::deleteField_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<QVariantMap>("written");
    QTest::addColumn<QVariantMap>("after");

    // The rows start from {note: x, m: {a: 1, b: 2}}, which deleteField() writes before it applies
    // the row.
    const QVariant del = FieldValue::deleteField();
    QTest::newRow("update top-level")
        << "update" << QVariantMap{{"note", del}}
        << QVariantMap{{"m", QVariantMap{{"a", 1LL}, {"b", 2LL}}}};
    QTest::newRow("update nested by dotted path")
        << "update" << QVariantMap{{"m.a", del}}
        << QVariantMap{{"note", "x"}, {"m", QVariantMap{{"b", 2LL}}}};
    // Deleting what is not there succeeds and leaves the document unchanged, both at the top level
    // and inside an existing map.
    QTest::newRow("update absent field is harmless")
        << "update" << QVariantMap{{"assente", del}, {"m.zz", del}}
        << QVariantMap{{"note", "x"}, {"m", QVariantMap{{"a", 1LL}, {"b", 2LL}}}};
    QTest::newRow("merge top-level")
        << "merge" << QVariantMap{{"note", del}, {"nuovo", 1LL}}
        << QVariantMap{{"m", QVariantMap{{"a", 1LL}, {"b", 2LL}}}, {"nuovo", 1LL}};
    // A sentinel inside a nested map of a merge acts on that one key: a goes, c is added, and b,
    // which was not mentioned, stays.
    QTest::newRow("merge nested inside a map")
        << "merge" << QVariantMap{{"m", QVariantMap{{"a", del}, {"c", 3LL}}}}
        << QVariantMap{{"note", "x"}, {"m", QVariantMap{{"b", 2LL}, {"c", 3LL}}}};
    QTest::newRow("batch update")
        << "batch update" << QVariantMap{{"m.b", del}, {"note", del}}
        << QVariantMap{{"m", QVariantMap{{"a", 1LL}}}};
}

void TestDocumentWrites::deleteField()
{
    QFETCH(QString, via);
    QFETCH(QVariantMap, written);
    QFETCH(QVariantMap, after);

    const DocumentRef ref = db().doc("articoli/a1");
    await(ref.set({{"note", "x"}, {"m", QVariantMap{{"a", 1}, {"b", 2}}}}));
    if (via == "update") {
        await(ref.update(written));
    } else if (via == "merge") {
        await(ref.set(written, SetOptions::merge()));
    } else {
        WriteBatch batch = db().batch();
        batch.update(ref, written);
        await(batch.commit());
    }
    TARVIO_COMPARE_VALUE(dataOf(ref.path()), after);
}

void TestDocumentWrites::deleteFieldInPlainSetIsRejected()
{
    const DocumentRef ref = db().doc("articoli/a1");
    await(ref.set({{"note", "x"}}));
    // A plain set replaces the document, so there is no old field for the sentinel to delete and
    // the call is refused. The second case checks that a sentinel inside a nested map is found as
    // well.
    expectError([&] { return ref.set({{"note", FieldValue::deleteField()}}); },
                ErrorCode::InvalidArgument);
    expectError(
        [&] {
            return ref.set({{"m", QVariantMap{{"note", FieldValue::deleteField()}}}});
        },
        ErrorCode::InvalidArgument);
    // A refused set must leave the stored document alone, although a valid one would have replaced
    // it.
    TARVIO_COMPARE_VALUE(dataOf(ref.path()), QVariantMap({{"note", "x"}}));
}

void TestDocumentWrites::typesRoundTrip_data()
{
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("stored");

    const QVariant when = timestampValue(1736584200123456);
    // The nested value below mixes maps, lists, a list within a list, a null element and an empty
    // list and map, since empty containers and nulls inside lists must also come back unchanged.
    const QVariant where = geoValue(45.4642, 9.19);
    const QVariantMap nested{{"righe", QVariantList{QVariantMap{{"q", 2LL}, {"prezzo", 9.5}},
                                                    QVariantList{true, QVariant(), "x"}}},
                             {"vuota", QVariantList()},
                             {"mappaVuota", QVariantMap()}};

    QTest::newRow("large qint64") << QVariant(4280391411LL) << QVariant(4280391411LL);
    QTest::newRow("int becomes qint64") << QVariant(42) << QVariant(42LL);
    const QVariant smallest(std::numeric_limits<qint64>::min());
    QTest::newRow("smallest qint64") << smallest << smallest;
    QTest::newRow("whole double stays double") << QVariant(1500.0) << QVariant(1500.0);
    // The value 0.5 has an exact binary form, so widening it from float to double brings no
    // rounding difference into the comparison.
    QTest::newRow("float becomes double") << QVariant(0.5f) << QVariant(0.5);
    QTest::newRow("timestamp keeps microseconds") << when << when;
    // A QDateTime has millisecond precision and the stored timestamp counts microseconds, so
    // 1736584200123 becomes 1736584200123000.
    QTest::newRow("QDateTime becomes timestamp")
        << QVariant(QDateTime::fromMSecsSinceEpoch(1736584200123, Qt::UTC))
        << timestampValue(1736584200123000);
    QTest::newRow("geopoint") << where << where;
    // The explicit length is needed because the data begins with a zero byte. Without it the
    // constructor would stop there and make an empty array.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10 bin", 8))
                           << QVariant(QByteArray("\x00\xff\x10 bin", 8));
    QTest::newRow("nested lists and maps") << QVariant(nested) << QVariant(nested);
    QTest::newRow("bool") << QVariant(false) << QVariant(false);
    QTest::newRow("null") << QVariant() << QVariant();
    QTest::newRow("emoji string") << QVariant(QStringLiteral("Caffè ☕ 👷🏽‍♀️ ok"))
                                  << QVariant(QStringLiteral("Caffè ☕ 👷🏽‍♀️ ok"));
    QTest::newRow("QStringList becomes list")
        << QVariant(QStringList{"a", "b"}) << QVariant(QVariantList{"a", "b"});
}

void TestDocumentWrites::typesRoundTrip()
{
    QFETCH(QVariant, written);
    QFETCH(QVariant, stored);

    // One document per write route, so that each way of encoding a value is compared with the same
    // expected result.
    const DocumentRef bySet = db().doc("tipi/set");
    const DocumentRef byMerge = db().doc("tipi/merge");
    const DocumentRef byUpdate = db().doc("tipi/update");
    const DocumentRef byBatch = db().doc("tipi/batch");
    const DocumentRef byBatchMerge = db().doc("tipi/batchMerge");

    DocumentRecorder recorder;
    const Subscription listening = bySet.listen(&recorder, recorder.onSnapshot());
    // The listener first reports the document as missing. Waiting for that report before writing
    // keeps it apart from the one the set causes, so the later count of 2 is exact.
    QTRY_COMPARE(recorder.count(), 1);

    await(bySet.set({{"v", written}, {"dentro", QVariantMap{{"v", written}}}}));
    await(byMerge.set({{"v", written}}, SetOptions::merge()));
    // update() needs an existing document, so this one is created with an unrelated field first.
    await(byUpdate.set({{"altro", 1}}));
    await(byUpdate.update(QVariantMap{{"v", written}, {"dentro.v", written}}));
    WriteBatch batch = db().batch();
    batch.set(byBatch, {{"v", written}}).set(byBatchMerge, {{"v", written}}, SetOptions::merge());
    await(batch.commit());

    for (const DocumentRef &ref : {bySet, byMerge, byUpdate, byBatch, byBatchMerge}) {
        const DocumentSnapshot snapshot = await(ref.get());
        // For the null row the value alone proves nothing, because a lost field reads as an
        // invalid QVariant too.
        QVERIFY2(snapshot.data().contains("v"), qPrintable(ref.path()));
        TARVIO_COMPARE_VALUE(snapshot.data().value("v"), stored);
    }
    TARVIO_COMPARE_VALUE(await(bySet.get()).get("dentro.v"), stored);
    TARVIO_COMPARE_VALUE(await(byUpdate.get()).get("dentro.v"), stored);

    // One report for the missing document and one for the set. The writes to the other four
    // documents must not reach this listener.
    QTRY_COMPARE(recorder.count(), 2);
    TARVIO_COMPARE_VALUE(recorder.last().data().value("v"), stored);

    // A collection query returns the documents by another call than a single get(), so the stored
    // value is checked there too, for all five documents.
    const QuerySnapshot all = await(db().collection("tipi").get());
    QCOMPARE(all.size(), 5);
    for (const DocumentSnapshot &doc : all.docs())
        TARVIO_COMPARE_VALUE(doc.data().value("v"), stored);
}

void TestDocumentWrites::invalidInputWritesNothing_data()
{
    QTest::addColumn<WriteAction>("write");

    // The name is a QByteArray so that rows can build theirs at run time; newRow() copies it.
    // Taking the action as a WriteAction turns each lambda into the exact type the column was
    // declared with.
    const auto row = [](const QByteArray &name, WriteAction action) {
        QTest::newRow(name.constData()) << action;
    };
    row("empty document path",
        [](Documents &db) { return setOwned(db.doc(""), {{"a", 1}}); });
    row("empty segment in document path",
        [](Documents &db) { return setOwned(db.doc("clienti//c1"), {{"a", 1}}); });
    // Path segments alternate between collection and document, so a document path has an even
    // number of them. "clienti" has one, and in the next row "clienti/esistente" has two and
    // cannot be a collection.
    row("collection path used as document",
        [](Documents &db) { return setOwned(db.doc("clienti"), {{"a", 1}}); });
    row("document path used as collection",
        [](Documents &db) { return addOwned(db.collection("clienti/esistente"), {{"a", 1}}); });
    row("query on a document path",
        [](Documents &db) { return getOwned(db.collection("clienti/esistente")); });
    row("slash inside an id",
        [](Documents &db) { return setOwned(db.collection("clienti").doc("a/b"), {{"a", 1}}); });
    row("empty field name",
        [](Documents &db) { return setOwned(db.doc("clienti/c2"), {{"", 1}}); });
    row("empty nested field name",
        [](Documents &db) {
            return setOwned(db.doc("clienti/c2"), {{"m", QVariantMap{{"", 1}}}});
        });
    row("empty segment in update path",
        [](Documents &db) { return updateOwned(db.doc("clienti/esistente"), {{"a..b", 1}}); });
    row("empty field path segment",
        [](Documents &db) {
            return updatePathsOwned(db.doc("clienti/esistente"),
                                    {{FieldPath({"a", ""}), QVariant(1)}});
        });
    row("update with no fields",
        [](Documents &db) { return updateOwned(db.doc("clienti/esistente"), {}); });
    row("update with no field paths",
        [](Documents &db) { return updatePathsOwned(db.doc("clienti/esistente"), {}); });
    // A sentinel stands for an operation on a field, and a list element is not a field that a path
    // can name, so it is refused in a set as well as in an update.
    row("sentinel inside an array",
        [](Documents &db) {
            return setOwned(db.doc("clienti/c2"),
                            {{"l", QVariantList{1, FieldValue::serverTimestamp()}}});
        });
    row("sentinel inside an array of an update",
        [](Documents &db) {
            return updateOwned(db.doc("clienti/esistente"),
                               {{"l", QVariantList{FieldValue::increment(qint64(1))}}});
        });
    row("unsupported type",
        [](Documents &db) { return setOwned(db.doc("clienti/c2"), {{"p", QPoint(1, 2)}}); });
    row("unsupported type nested in a list",
        [](Documents &db) {
            return setOwned(db.doc("clienti/c2"),
                            {{"l", QVariantList{1, QVariantMap{{"p", QPoint(1, 2)}}}}});
        });
    row("unsupported type in a merge",
        [](Documents &db) {
            return setOwned(db.doc("clienti/esistente"), {{"p", QPoint(1, 2)}},
                            SetOptions::merge());
        });
    // Values off the globe or outside years 1 to 9999.
    const QList<std::pair<const char *, QVariant>> outOfRange{
        {"latitude above 90", geoValue(90.1, 0)},
        {"latitude below -90", geoValue(-90.5, 0)},
        {"longitude above 180", geoValue(0, 180.5)},
        {"longitude below -180", geoValue(0, -180.01)},
        {"latitude NaN", geoValue(std::nan(""), 0)},
        {"longitude NaN", geoValue(0, std::nan(""))},
        {"timestamp after 9999", timestampValue(253'402'300'800'000'000)},
        {"timestamp before year 1", timestampValue(-62'135'596'800'000'001)},
        {"date-time after 9999",
         QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc()))},
    };
    // The loop gives each bad value its own row. NaN is listed for both coordinates because it
    // compares false with everything: a test written as v < -90 || v > 90 would let it pass.
    for (const auto &[name, value] : outOfRange) {
        // The value is captured by copy, since the action runs long after this function and its
        // list have gone.
        row(QByteArray("set: ").append(name), [value](Documents &db) {
            return setOwned(db.doc("clienti/c2"), {{"v", value}});
        });
    }
    // Wherever the value sits.
    const QVariant offTheGlobe = geoValue(0, 180.5);
    row("out of range inside a list of an update", [offTheGlobe](Documents &db) {
        return updateOwned(db.doc("clienti/esistente"), {{"l", QVariantList{offTheGlobe}}});
    });
    row("out of range inside a map of a merge", [offTheGlobe](Documents &db) {
        return setOwned(db.doc("clienti/esistente"), {{"m", QVariantMap{{"v", offTheGlobe}}}},
                        SetOptions::merge());
    });
    // Here the bad value is the operand of a sentinel and not a field value, so the check has to
    // look inside array operations as well.
    row("out of range in an array union", [offTheGlobe](Documents &db) {
        return updateOwned(db.doc("clienti/esistente"), {{"l", FieldValue::arrayUnion({offTheGlobe})}});
    });
    // Maps and lists nest 20 levels below the document.
    row("map nested 21 levels",
        [](Documents &db) { return setOwned(db.doc("clienti/c2"), {{"m", deepMap(21)}}); });
    row("list nested 21 levels",
        [](Documents &db) { return setOwned(db.doc("clienti/c2"), {{"l", deepList(21)}}); });
    // Lists and maps share one depth count: the list is the first level and deepMap(20) adds
    // twenty, which makes 21.
    row("maps and lists nested 21 levels together",
        [](Documents &db) {
            return setOwned(db.doc("clienti/c2"), {{"l", QVariantList{deepMap(20)}}});
        });
    // Far past the wire codec's own guard, so the same refusal comes from every connector.
    row("map nested a thousand levels",
        [](Documents &db) { return setOwned(db.doc("clienti/c2"), {{"m", deepMap(1000)}}); });
    row("merge nested 21 levels",
        [](Documents &db) {
            return setOwned(db.doc("clienti/esistente"), {{"m", deepMap(21)}}, SetOptions::merge());
        });
    // The segments of a path count as nesting. A path of 21 segments passes through 20 maps, so a
    // plain value at its end is still accepted, but a map there would be level 21.
    row("field path of 21 segments holding a map",
        [](Documents &db) {
            return updatePathsOwned(db.doc("clienti/esistente"),
                                    {{pathOfLength(21), QVariantMap{{"v", 1}}}});
        });
    row("field path of 70 segments",
        [](Documents &db) {
            return updatePathsOwned(db.doc("clienti/esistente"), {{pathOfLength(70), 1}});
        });
    row("field path of 101 segments",
        [](Documents &db) {
            return updatePathsOwned(db.doc("clienti/esistente"), {{pathOfLength(101), 1}});
        });
    row("field path of 200,000 segments",
        [](Documents &db) {
            return updatePathsOwned(db.doc("clienti/esistente"), {{pathOfLength(200'000), 1}});
        });
    // Each half of 751 bytes is allowed as a field name by itself; it is the joined path, at least
    // 1,502 bytes, that is too long.
    row("field path over 1,500 bytes",
        [](Documents &db) {
            const QString half(751, u'x');
            return updatePathsOwned(db.doc("clienti/esistente"), {{FieldPath({half, half}), 1}});
        });
    row("field name over 1,500 bytes",
        [](Documents &db) {
            return setOwned(db.doc("clienti/c2"), {{QString(1501, u'x'), 1}});
        });
    // The bound is in UTF-8 bytes and not in characters: 751 letters of two bytes each make 1,502
    // bytes.
    row("field name over 1,500 bytes of UTF-8",
        [](Documents &db) {
            return setOwned(db.doc("clienti/c2"), {{QString(751, u'è'), 1}});
        });
    row("set with 20,001 fields",
        [](Documents &db) { return setOwned(db.doc("clienti/c2"), manyFields(20'001)); });
    // The 20,000 inner fields alone would sit exactly on the accepted bound. The fields a and b
    // that hold the two maps are counted as well, which brings the total to 20,002.
    row("set with 20,001 fields in nested maps",
        [](Documents &db) {
            return setOwned(db.doc("clienti/c2"), {{"a", manyFields(10'000)},
                                                   {"b", manyFields(10'000)}});
        });
    row("update with 20,001 fields",
        [](Documents &db) { return updateOwned(db.doc("clienti/esistente"), manyFields(20'001)); });
    // The first and last paths conflict, since a contains a.b. No two neighbours in the list
    // overlap, so comparing adjacent entries as given would miss it, and a0 shares its first
    // letter with a without being related to it.
    row("overlapping fields far apart in an update",
        [](Documents &db) {
            return updatePathsOwned(db.doc("clienti/esistente"),
                                    {{FieldPath({"a", "b"}), 1}, {FieldPath({"c"}), 2},
                                     {FieldPath({"a0"}), 3}, {FieldPath({"a"}), 4}});
        });
    // Ids of the form __name__ belong to the server.
    row("reserved collection id",
        [](Documents &db) { return setOwned(db.doc("__accounts__/c2"), {{"a", 1}}); });
    row("reserved document id",
        [](Documents &db) { return setOwned(db.doc("clienti/__c2__"), {{"a", 1}}); });
    row("reserved subcollection id",
        [](Documents &db) {
            return setOwned(db.doc("clienti/esistente/__righe__/r1"), {{"a", 1}});
        });
    // The first write is valid and the second is not. The batch must fail as a whole, so
    // clienti/c2 may not appear in the collection afterwards.
    row("reserved id in a batch",
        [](Documents &db) {
            WriteBatch batch = db.batch();
            batch.set(db.doc("clienti/c2"), {{"ok", 1}});
            batch.remove(db.doc("clienti/__c3__"));
            return commitOwned(batch);
        });
    // Reserved ids are closed to reading as well as to writing, so queries and counts on such a
    // collection are refused in the same way.
    row("query of a reserved collection",
        [](Documents &db) { return getOwned(db.collection("__account_emails__")); });
    row("count of a reserved collection",
        [](Documents &db) {
            // The lambda coroutine captures nothing and takes the query by value. The closure is
            // destroyed at the end of this statement, so anything the coroutine uses after
            // suspending must live in its own parameters.
            return [](Query query) -> QCoro::Task<void> { co_await query.count(); }(db.collection("__account_emails__"));
        });
    row("bad write inside a batch",
        [](Documents &db) {
            WriteBatch batch = db.batch();
            batch.set(db.doc("clienti/c2"), {{"ok", 1}});
            batch.set(db.doc("clienti/c3"), {{"", 1}});
            return commitOwned(batch);
        });
}

void TestDocumentWrites::invalidInputWritesNothing()
{
    QFETCH(WriteAction, write);

    const QVariantMap original{{"nome", "Rossi"}};
    await(db().doc("clienti/esistente").set(original));
    // The action is called inside the lambda, so building the references and starting the write
    // both happen under expectError and not before it.
    expectError([&] { return write(db()); }, ErrorCode::InvalidArgument);

    const QuerySnapshot clients = await(db().collection("clienti").get());
    // The rows aim their valid and invalid writes at other ids in clienti or at esistente itself.
    // Finding esistente alone, with its original data, shows that neither kind was stored.
    QCOMPARE(ids(clients), QStringList{"esistente"});
    TARVIO_COMPARE_VALUE(clients.docs().constFirst().data(), original);
}

void TestDocumentWrites::boundsAreInclusive_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<UpdateFields>("update");

    using Fields = UpdateFields;
    // These rows mirror the refused ones from the other side of each bound: 20 levels pass and 21
    // do not. An empty second column means that the set alone is tested; an empty first column
    // means that the update is.
    QTest::newRow("map nested 20 levels") << QVariantMap{{"m", deepMap(20)}} << Fields();
    QTest::newRow("list nested 20 levels") << QVariantMap{{"l", deepList(20)}} << Fields();
    QTest::newRow("20,000 fields") << manyFields(20'000) << Fields();
    QTest::newRow("field name of 1,500 bytes")
        << QVariantMap{{QString(1500, u'x'), 1LL}} << Fields();
    QTest::newRow("field path of 21 segments")
        << QVariantMap() << Fields{{pathOfLength(21), QVariant(1LL)}};
    // Twenty segments pass through 19 maps and the map at the end is the twentieth level, the
    // deepest allowed.
    QTest::newRow("field path of 20 segments holding a map")
        << QVariantMap() << Fields{{pathOfLength(20), QVariantMap{{"v", 1LL}}}};
    // The separator between segments counts as one byte: 750 + 1 + 749 makes exactly 1,500.
    QTest::newRow("field path of 1,500 bytes")
        << QVariantMap() << Fields{{FieldPath({QString(750, u'x'), QString(749, u'y')}), 1LL}};
    // The lambda is called on the spot to build the list of 20,000 distinct one-segment paths as
    // part of the row.
    QTest::newRow("update of 20,000 fields") << QVariantMap() << [] {
        Fields fields;
        for (int i = 0; i < 20'000; ++i)
            fields.append({FieldPath({QStringLiteral("f%1").arg(i)}), qint64(i)});
        return fields;
    }();
    QTest::newRow("edges of the globe and of time")
        << QVariantMap{{"nord", geoValue(90, 180)}, {"sud", geoValue(-90, -180)},
                       {"primo", timestampValue(-62'135'596'800'000'000)},
                       {"ultimo", timestampValue(253'402'300'799'999'999)}}
        << Fields();
}

void TestDocumentWrites::boundsAreInclusive()
{
    QFETCH(QVariantMap, data);
    // The alias is needed here: the comma inside std::pair<FieldPath, QVariant> would split the
    // macro's argument in two.
    QFETCH(UpdateFields, update);

    const DocumentRef ref = db().doc("clienti/limite");
    // The update rows have no data of their own, but an update needs an existing document, so a
    // placeholder field is written first.
    await(ref.set(data.isEmpty() ? QVariantMap{{"base", 1}} : data));
    if (!update.isEmpty())
        await(ref.update(update));
    const QVariantMap stored = dataOf(ref.path());
    // A set is compared as a whole document. For an update the value is looked up at the first
    // path given, and a path that leads nowhere yields an invalid QVariant, which fails the
    // comparison.
    if (update.isEmpty())
        TARVIO_COMPARE_VALUE(stored, data);
    else
        TARVIO_COMPARE_VALUE(valueAt(stored, update.constFirst().first).value_or(QVariant()),
                             update.constFirst().second);
    // What was stored can be read in a query as well.
    QCOMPARE(ids(await(db().collection("clienti").get())), QStringList{"limite"});
}

void TestDocumentWrites::nearlyReservedIdsAreOrdinary_data()
{
    // An id is reserved when it both begins and ends with two underscores around a name. The rows
    // miss that form narrowly: "__" and "___" are too short to hold a name, and the others lack
    // one or both of the pairs.
    QTest::addColumn<QString>("id");
    for (const char *id : {"__", "___", "__a", "a__", "_a_", "a__b"})
        QTest::newRow(id) << QString::fromLatin1(id);
}

void TestDocumentWrites::nearlyReservedIdsAreOrdinary()
{
    QFETCH(QString, id);
    // The same id serves as collection and as document name, so one write covers both positions,
    // and the query below covers reading.
    await(db().collection(id).doc(id).set({{"a", 1}}));
    TARVIO_COMPARE_VALUE(await(db().collection(id).doc(id).get()).get("a"), QVariant(qint64(1)));
    QCOMPARE(ids(await(db().collection(id).get())), QStringList{id});
}

void TestDocumentWrites::unchangedDocumentKeepsItsVersion_data()
{
    QTest::addColumn<WriteAction>("write");
    QTest::addColumn<bool>("changes");

    // Has to match the document that the test writes before it runs the action, otherwise the
    // "same data" row would count as a change.
    const QVariantMap original{{"n", 1LL}, {"m", QVariantMap{{"x", 1.5}}}, {"l", QVariantList{"a"}}};
    const auto row = [](const char *name, bool changes, WriteAction action) {
        QTest::newRow(name) << action << changes;
    };
    row("set with the same data", false,
        [original](Documents &db) { return setOwned(db.doc("clienti/c1"), original); });
    // The int 1 is converted to a qint64 before the comparison, so it equals what is stored and
    // makes no new version.
    row("update to the same values", false,
        [](Documents &db) { return updateOwned(db.doc("clienti/c1"), {{"n", 1}, {"m.x", 1.5}}); });
    row("merge of what is there", false,
        [](Documents &db) {
            return setOwned(db.doc("clienti/c1"), {{"m", QVariantMap{{"x", 1.5}}}},
                            SetOptions::merge());
        });
    row("array union of a present element", false,
        [](Documents &db) {
            return updateOwned(db.doc("clienti/c1"), {{"l", FieldValue::arrayUnion({"a"})}});
        });
    row("deleting an absent field", false,
        [](Documents &db) {
            return updateOwned(db.doc("clienti/c1"), {{"assente", FieldValue::deleteField()}});
        });
    // Unlike the array operations, this comparison is strict about type: replacing the integer 1
    // with 1.0 is a change and makes a new version.
    row("integer written as a double", true,
        [](Documents &db) { return updateOwned(db.doc("clienti/c1"), {{"n", 1.0}}); });
    // Adding 0.0 leaves the number equal but turns the integer 1 into the double 1.0, so it counts
    // as a change for the same reason.
    row("increment by zero of an integer written as a double", true,
        [](Documents &db) {
            return updateOwned(db.doc("clienti/c1"), {{"n", FieldValue::increment(0.0)}});
        });
    row("a new field", true,
        [](Documents &db) { return updateOwned(db.doc("clienti/c1"), {{"nuovo", 1}}); });
    row("set with a field fewer", true,
        [](Documents &db) { return setOwned(db.doc("clienti/c1"), {{"n", 1}}); });
}

// A write that leaves the document as it was makes no new version: listeners hear nothing and
// the update time, which caches and preconditions go by, stays.
void TestDocumentWrites::unchangedDocumentKeepsItsVersion()
{
    QFETCH(WriteAction, write);
    QFETCH(bool, changes);

    const DocumentRef ref = db().doc("clienti/c1");
    await(ref.set({{"n", 1}, {"m", QVariantMap{{"x", 1.5}}}, {"l", QVariantList{"a"}}}));
    const DocumentSnapshot before = await(ref.get());
    DocumentRecorder recorder;
    // The recorder is declared before its subscription. Locals are destroyed in reverse order, so
    // the subscription goes first and cannot deliver to a recorder that no longer exists.
    const Subscription subscription = ref.listen(&recorder, recorder.onSnapshot(), recorder.onError());
    QueryRecorder queryRecorder;
    const Subscription querySubscription = db().collection("clienti").listen(
        &queryRecorder, queryRecorder.onSnapshot(), queryRecorder.onError());
    // Both first reports have to arrive before the write; otherwise a listener might start from
    // the state after it and the counts below would be one short.
    QTRY_COMPARE(recorder.count(), 1);
    QTRY_COMPARE(queryRecorder.count(), 1);

    await(write(db()));
    QCOMPARE(await(ref.get()).updateTime() == before.updateTime(), !changes);
    // A change after it shows, in order, whether the write itself was delivered.
    await(ref.update(QVariantMap{{"poi", 1}}));
    QTRY_VERIFY(recorder.last().data().contains("poi"));
    QTRY_VERIFY(queryRecorder.last().docs().constFirst().data().contains("poi"));
    // One report is the initial state and one is the poi update, which makes 2. A write that
    // changes the document adds one between them, which makes 3. Counting after poi has arrived
    // avoids waiting a fixed time for a report that should not come.
    QCOMPARE(recorder.count(), changes ? 3 : 2);
    QCOMPARE(queryRecorder.count(), changes ? 3 : 2);
    QVERIFY(recorder.errors.isEmpty() && queryRecorder.errors.isEmpty());
}

void TestDocumentWrites::callsOpenWhenTheConnectorClosesFail_data()
{
    QTest::addColumn<WriteAction>("call");
    // The explicit WriteAction is needed because the value streamed into a row must have the
    // column's exact type, and a lambda has a type of its own.
    QTest::newRow("get") << WriteAction([](Documents &db) -> QCoro::Task<void> {
        return getOwned(db.collection("clienti").where("nome", FilterOp::Equal, "Rossi"));
    });
    QTest::newRow("document get") << WriteAction([](Documents &db) -> QCoro::Task<void> {
        return [](DocumentRef ref) -> QCoro::Task<void> { co_await ref.get(); }(db.doc("clienti/rossi"));
    });
    QTest::newRow("count") << WriteAction([](Documents &db) -> QCoro::Task<void> {
        return [](Query query) -> QCoro::Task<void> { co_await query.count(); }(db.collection("clienti"));
    });
    QTest::newRow("commit") << WriteAction([](Documents &db) -> QCoro::Task<void> {
        return setOwned(db.doc("clienti/rossi"), {{"nome", "Rossi"}});
    });
}

// A call the connector still holds when it goes fails instead of leaving its caller suspended
// for ever, with every coroutine that awaits it.
void TestDocumentWrites::callsOpenWhenTheConnectorClosesFail()
{
    QFETCH(WriteAction, call);
    // Stays empty if the call succeeds, so the final comparison also fails when the pending call
    // completes normally instead of being cancelled.
    std::optional<ErrorCode> failure;
    bool finished = false;
    // Runs the call alongside the test instead of blocking in await(). The task is moved into the
    // coroutine's frame, while failure and finished refer to locals of the test, which therefore
    // has to wait for the coroutine before it returns.
    [](QCoro::Task<void> task, std::optional<ErrorCode> &failure, bool &finished) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const BackendError &error) {
            failure = error.code();
        }
        // Reached after success as well as after a BackendError, so finished says that the caller
        // was resumed and failure says how.
        finished = true;
    }(call(db()), failure, finished);
    // The coroutine has run up to its first suspension and no event loop has turned since. This
    // check makes sure that the call is still open when the connector goes; without it the test
    // could pass for a call that had already failed.
    QVERIFY(!finished);
    m_store->ownConnector.reset();
    // The resumption may come through the event loop, which QTRY_VERIFY keeps running while it
    // waits.
    QTRY_VERIFY(finished);
    QCOMPARE(failure, std::optional<ErrorCode>(ErrorCode::Cancelled));
}

// Starts the tests with a QCoreApplication, which provides the event loop that the waiting macros
// need without any GUI. The include after it brings in the moc output, required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDocumentWrites)
#include "tst_document_writes.moc"
