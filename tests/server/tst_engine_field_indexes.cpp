/*
 * Opens document engines on databases left by earlier layouts or by other field declarations, and
 * checks that index rows, stored documents and query answers come out right. A fixture is copied
 * into the test's directory, an engine opens the copy, and a second SqlStore or a plain SQLite
 * connection looks at what the engine left there. Expected answers do not come from an engine:
 * expectedPaths applies the query to documents held in memory. The tests share one directory, one
 * optional PostgreSQL schema and the engines kept in m_previous, so a test that changes a shared
 * database has to leave it as the later ones expect. The fixture tests are skipped on PostgreSQL;
 * the tests with generated items run on both databases.
 */
#include "previous_layout_documents.h"
#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/field_value.h"
#include "protocol/query_spec.h"
#include "protocol/write.h"
#include "server/engine/composite_index.h"
#include "server/engine/document_engine.h"
#include "server/engine/sql_store.h"
#include "support/postgres_cluster.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

// Lets the _data slots carry a QuerySpec as a test column. The macro specialises a Qt template, so
// it stands at global scope with the qualified type name, before the first addColumn and QFETCH
// that use it.
Q_DECLARE_METATYPE(tarvio::QuerySpec)

namespace {

// The comparison is exact, so an unset variable or a different spelling runs the tests on SQLite.
// Only initTestCase asks this; the tests themselves look at whether m_schema is set.
bool onPostgres()
{
    return qEnvironmentVariable("TARVIO_TEST_ENGINE") == u"postgres";
}

Filter field(const QString &path, FilterOp op, const QVariant &value)
{
    return Filter::field(path, op, value);
}

Filter equal(const QString &path, const QVariant &value)
{
    return field(path, FilterOp::Equal, value);
}

// No filter means the whole collection and no limit means every match, so the two optionals are
// passed on as they are rather than replaced by a default value.
QuerySpec queryOf(const QString &collection, std::optional<Filter> filter,
                  QList<OrderBy> order = {}, std::optional<qint64> limit = std::nullopt)
{
    QuerySpec query;
    query.collectionPath = collection;
    query.filter = std::move(filter);
    query.orderBy = std::move(order);
    query.limit = limit;
    return query;
}

OrderBy by(const QString &path, bool descending = false)
{
    return OrderBy{FieldPath::fromDotted(path), descending};
}

QStringList pathsOf(const QList<StoredDocument> &documents)
{
    QStringList paths;
    for (const StoredDocument &document : documents)
        paths << document.path;
    return paths;
}

// What a query gives when every document is judged by the query itself.
QStringList expectedPaths(const QList<StoredDocument> &all, const QuerySpec &query)
{
    // The collection test drops the last path segment: companies/c1/groups/g1 belongs to
    // companies/c1/groups, not to companies. Without it a document of a subcollection could match
    // a query on a collection elsewhere, because matches gets only the id and the data.
    QList<StoredDocument> matching;
    for (const StoredDocument &document : all) {
        if (document.path.section(u'/', 0, -2) == query.collectionPath
            && query.matches(document.id(), document.data))
            matching << document;
    }
    // Order and limit concern the whole list, so they are applied here, after the filter has
    // judged each document alone. Cutting to the limit earlier would keep the wrong documents. The
    // second accessor spells out its reference return type; with a deduced type it would copy the
    // map at each call.
    query.arrange(matching, [](const StoredDocument &d) { return d.id(); },
                  [](const StoredDocument &d) -> const QVariantMap & { return d.data; });
    return pathsOf(matching);
}

QList<StoredDocument> documentsOf(const QList<Write> &writes)
{
    // Each write becomes a document of its own with empty times. Nothing is merged, so this holds
    // only for lists of whole documents with distinct paths: a path written twice would be
    // expected twice in the answer.
    QList<StoredDocument> documents;
    for (const Write &write : writes)
        documents << StoredDocument{write.path, write.data, {}, {}};
    return documents;
}

// The rows of one field of a collection's index, of either kind.
qint64 indexRows(SqlStore &store, const QString &collection, const QString &dottedField,
                 IndexEntry::Kind kind = IndexEntry::Kind::Value)
{
    // The lookup has no equality part, only a range of keys from the byte 0x00 to the byte 0xff,
    // wide enough to take in the rows of the field whatever their value. For a composite index the
    // caller passes the comma-joined field names as if they were one path, which works because
    // none of those names contains a dot.
    const IndexLookup everything{collection, FieldPath::fromDotted(dottedField).canonical(), kind, {},
                                 QByteArray(1, char(0)), QByteArray(1, char(0xff)), true, {}};
    // The number is far above the largest count expected in these tests, the 1,978 tag rows of
    // changedDeclarationsMigrate, so it does not shape a result.
    return store.countIndexRows(everything, 1'000'000);
}

// The databases written before: with a row for every field (ecdea73), with declared fields
// but documents in a rowid table keyed by path beside an index by collection (9b927d2), and
// with the last commit time in engine_meta alone (2872967), and with single-field rows of a
// session's person beside the composite rows by person and start (23a3952), and with
// single-field rows of a session's company, start and end (0c4acc2).
const QString kEveryFieldFile = u"previous_layout.sqlite"_s;
const QString kRowidFile = u"rowid_documents.sqlite"_s;
const QString kMetaTimeFile = u"engine_meta_commit_time.sqlite"_s;
const QString kPersonRowsFile = u"person_rows.sqlite"_s;
const QString kCompanyRowsFile = u"company_rows.sqlite"_s;

// The documents the file was written with.
QList<Write> writesOf(const QString &file)
{
    // The later fixtures contain the documents of the earlier ones and add some, so the lists are
    // built up in the same way. The row counts in the tests follow from it: the composite by
    // person and start has 40 rows in the first file, 43 with the sessions without a start, and 46
    // with those without a status.
    QList<Write> writes = test::previousLayoutWrites();
    if (file == kPersonRowsFile || file == kCompanyRowsFile)
        writes += test::sessionsWithoutStartWrites();
    if (file == kCompanyRowsFile)
        writes += test::sessionsWithoutStatusWrites();
    return writes;
}

// What a statement on a SQLite file returns, apart from the engine; nothing for one that fails.
QList<QVariantList> sqliteRows(const QString &file, const QString &sql)
{
    QList<QVariantList> rows;
    {
        // The connection name is used again at each call, so the connection must be gone when the
        // function returns. Qt wants no QSqlDatabase or QSqlQuery left on a connection that is
        // removed, hence the inner block: both objects are destroyed at its end, before
        // removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw-rows"_s);
        db.setDatabaseName(file);
        QSqlQuery query(db);
        // A file that does not open, a statement that fails and a statement without rows all give
        // the same empty list. Callers therefore check the number of rows they expect, or, after
        // an UPDATE, an effect that depends on it.
        if (db.open() && query.exec(sql)) {
            while (query.next()) {
                QVariantList row;
                for (int column = 0; column < query.record().count(); ++column)
                    row << query.value(column);
                rows << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(u"raw-rows"_s);
    return rows;
}

// Holds the data as raw bytes, not as parsed fields, so that a document encoded anew with the same
// meaning still counts as changed. The defaulted comparison is what lets two whole maps of rows be
// compared at once.
struct StoredRow {
    QByteArray data;
    qint64 createTime = 0;
    qint64 updateTime = 0;
    bool operator==(const StoredRow &) const = default;
};

// Read as stored, apart from the engine, from a SQLite file of either layout.
QMap<QString, StoredRow> storedRows(const QString &file)
{
    QMap<QString, StoredRow> rows;
    {
        // Has a connection name of its own and the same inner block as sqliteRows, for the same
        // reason: the query and the connection object must be destroyed before the connection is
        // removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"stored-rows"_s);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            // Names only columns that the documents table has both before and after the move, so
            // that one function can read the two states and the results can be compared directly.
            // The map is keyed by path, which makes the order of the rows irrelevant.
            query.exec(u"SELECT path, data, create_time, update_time FROM documents"_s);
            while (query.next())
                rows.insert(query.value(0).toString(), {query.value(1).toByteArray(),
                                                        query.value(2).toLongLong(),
                                                        query.value(3).toLongLong()});
        }
    }
    QSqlDatabase::removeDatabase(u"stored-rows"_s);
    return rows;
}

// The tables and indexes of the documents, each index with its columns.
QStringList documentTables(const QString &file)
{
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"schema-names"_s);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            // For an index the inner select joins its column names, as in "index
            // sqlite_autoindex_documents_1 (parent, path)". For the table it finds no columns,
            // group_concat gives NULL, the concatenation around it becomes NULL too, and coalesce
            // turns that into nothing, leaving "table documents". Filtering on tbl_name also
            // catches indexes whose own name does not begin with documents.
            query.exec(u"SELECT m.type || ' ' || m.name || coalesce((SELECT ' (' || group_concat(i.name, ', ')"
                       " || ')' FROM pragma_index_info(m.name) i), '') FROM sqlite_master m"
                       " WHERE m.tbl_name LIKE 'documents%' ORDER BY m.name"_s);
            while (query.next())
                names << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(u"schema-names"_s);
    return names;
}

// The collection is given by its id, not by a path: a declaration for items also governs
// companies/c1/items, as changedDeclarationsMigrate checks.
FieldIndexes declared(const QString &collection, const QStringList &dotted)
{
    FieldIndexes declaration{collection, {}, false};
    for (const QString &name : dotted)
        declaration.fields << FieldPath::fromDotted(name);
    return declaration;
}

// A multiple of 11 and of 100, so the documents divide evenly: 100 belong to owner a and 1,000 to
// owner b, and each value of n occurs 11 times. The 500 candidates allowed in
// unindexedQueriesAreBounded lie between the two owners' counts, so another number here needs that
// bound looked at again.
constexpr int kItems = 1100;

// The fields depend on i alone, so a test can build the expected documents again instead of
// reading them back. For i = 22: owner a, n 22, tags t1 and t2, city Torino. For i = 16 both tags
// are t1, which gives an array with a repeated element.
QVariantMap item(int i)
{
    return {{u"owner"_s, i % 11 == 0 ? u"a"_s : u"b"_s},
            {u"n"_s, qint64(i % 100)},
            {u"tags"_s, QVariantList{u"t%1"_s.arg(i % 3), u"t%1"_s.arg(i % 5)}},
            {u"place"_s, QVariantMap{{u"city"_s, i % 2 ? u"Milano"_s : u"Torino"_s}}}};
}

} // namespace

// Only declared fields have index rows in a declared collection: a query on another field still
// answers as before, from the candidates of the fields that have them, and a database written
// with other declarations is brought in line when an engine opens it.
class EngineFieldIndexesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void previousLayoutIsMigrated();
    void previousLayoutAnswersAsBefore_data();
    void previousLayoutAnswersAsBefore();
    void rowidDocumentsAreMoved_data();
    void rowidDocumentsAreMoved();
    void changeLogGainsCommitTimes();
    void personRowsMoveToTheComposite();
    void companyRowsMoveToTheComposite();
    void changedDeclarationsMigrate();
    void unindexedQueriesAreBounded_data();
    void unindexedQueriesAreBounded();

private:
    DocumentEngine::Options options(QList<FieldIndexes> fieldIndexes) const;
    std::unique_ptr<SqlStore> openStore() const;
    QString copiedFixture(const QString &name, const QString &copy) const;
    // Gives nullptr if the fixture could not be copied. The engine stays owned by m_previous, so
    // callers must not delete it.
    DocumentEngine *openPreviousLayout(const QString &name);

    // Lives as long as the test object, so files made in one test, or in one data row, are still
    // there for the next. It is declared first and thus destroyed last: the engines in m_previous
    // close their databases before the directory is removed.
    QTemporaryDir m_dir;
    // Set only when the tests run on PostgreSQL. A null pointer means SQLite, and the tests use it
    // as that switch.
    std::unique_ptr<test::ScratchSchema> m_schema;
    std::map<QString, std::unique_ptr<DocumentEngine>> m_previous;
};

DocumentEngine::Options EngineFieldIndexesTest::options(QList<FieldIndexes> fieldIndexes) const
{
    // openStore makes the same choice between file and schema, so a store opened next to an engine
    // with these options looks at the same database. A change to one must be made in the other
    // too.
    DocumentEngine::Options options{m_dir.filePath(u"documents.sqlite"_s)};
    if (m_schema)
        options.postgresConnection = m_schema->connection();
    options.fieldIndexes = std::move(fieldIndexes);
    return options;
}

std::unique_ptr<SqlStore> EngineFieldIndexesTest::openStore() const
{
    if (m_schema)
        return std::make_unique<SqlStore>(PostgresConnection::parse(m_schema->connection()));
    return std::make_unique<SqlStore>(m_dir.filePath(u"documents.sqlite"_s));
}

void EngineFieldIndexesTest::initTestCase()
{
    // A failure here keeps Qt Test from running the test functions, so they can count on a valid
    // directory and, on PostgreSQL, on a valid schema.
    QVERIFY(m_dir.isValid());
    if (onPostgres()) {
        m_schema = std::make_unique<test::ScratchSchema>();
        QVERIFY2(m_schema->isValid(), qPrintable(test::PostgresCluster::shared().errorString()));
    }
}

QString EngineFieldIndexesTest::copiedFixture(const QString &name, const QString &copy) const
{
    // An earlier copy is removed first because QFile::copy does not overwrite. That happens here:
    // two data rows of rowidDocumentsAreMoved copy the same fixture to the same name, and the
    // second needs the unmigrated file again.
    const QString file = m_dir.filePath(copy);
    QFile::remove(file);
    // A copy takes over the permissions of its source, which may be read-only in a source tree,
    // while the engine has to write to the file. An empty name tells the caller that copying or
    // changing the permissions failed.
    if (!QFile::copy(QStringLiteral(SERVER_TEST_DATA "/") + name, file)
        || !QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner))
        return {};
    return file;
}

// Opened once per file; the tests after the first see what the migration left.
DocumentEngine *EngineFieldIndexesTest::openPreviousLayout(const QString &name)
{
    // Looking up a new name puts a null pointer into the map, and the reference lets the engine be
    // stored in that same place. If the copy fails the entry stays null, so the next call tries
    // again.
    std::unique_ptr<DocumentEngine> &engine = m_previous[name];
    if (!engine) {
        const QString file = copiedFixture(name, u"previous-"_s + name);
        if (file.isEmpty())
            return nullptr;
        engine = std::make_unique<DocumentEngine>(DocumentEngine::Options{file});
    }
    return engine.get();
}

void EngineFieldIndexesTest::previousLayoutIsMigrated()
{
    if (m_schema)
        QSKIP("The file of the previous layout is a SQLite database");
    DocumentEngine *previous = openPreviousLayout(kEveryFieldFile);
    QVERIFY(previous);
    // Opened after the engine, since the counts must show what the engine's opening left. It is a
    // second connection beside the running engine, so it also sees the rows of the commit further
    // down.
    SqlStore store(m_dir.filePath(u"previous-"_s + kEveryFieldFile));
    // Declared fields keep their rows, array elements included.
    QCOMPARE(indexRows(store, u"workSessions"_s, u"status"_s), 40);
    QCOMPARE(indexRows(store, u"users"_s, u"groups"_s, IndexEntry::Kind::ArrayElement), 5);
    QCOMPARE(indexRows(store, u"roles"_s, u"name"_s), 2);
    // Fields nobody queries lose theirs, at every depth.
    QCOMPARE(indexRows(store, u"workSessions"_s, u"notes"_s), 0);
    // The person's, the company's and the times' conditions are served by composite indexes.
    QCOMPARE(indexRows(store, u"workSessions"_s, u"userId"_s), 0);
    QCOMPARE(indexRows(store, u"workSessions"_s, u"companyId"_s), 0);
    QCOMPARE(indexRows(store, u"workSessions"_s, u"startTimestamp"_s), 0);
    QCOMPARE(indexRows(store, u"workSessions"_s, u"endTimestampLocal"_s), 0);
    QCOMPARE(indexRows(store, u"workSessions"_s, u"startAddress.city"_s), 0);
    QCOMPARE(indexRows(store, u"workSessions"_s, u"startAddress"_s), 0);
    QCOMPARE(indexRows(store, u"users"_s, u"certificates"_s), 0);
    QCOMPARE(indexRows(store, u"users"_s, u"certificates.c10.expiry"_s), 0);
    QCOMPARE(indexRows(store, u"companies"_s, u"settings.certificates"_s, IndexEntry::Kind::ArrayElement), 0);
    QCOMPARE(indexRows(store, u"companies/c1/groups"_s, u"name"_s), 0);
    // Events keep the fields the calendar asks by, array elements included, and composite
    // indexes stay.
    QCOMPARE(indexRows(store, u"events"_s, u"place.city"_s), 0);
    QCOMPARE(indexRows(store, u"events"_s, u"employeeIds"_s, IndexEntry::Kind::ArrayElement), 6);
    QCOMPARE(indexRows(store, u"workSessions"_s, u"userId,startTimestamp"_s, IndexEntry::Kind::Composite), 40);
    QCOMPARE(indexRows(store, u"workSessions"_s, u"companyId,status,startTimestamp"_s, IndexEntry::Kind::Composite), 40);

    // Written from now on with the declared rows alone, and updated without stale ones.
    previous->commit(Caller::server(), {Write::update(u"workSessions/s00"_s,
                                                      {{FieldPath::fromDotted(u"notes"_s), u"altro"_s},
                                                       {FieldPath::fromDotted(u"userId"_s), u"u9"_s}})});
    // The update wrote a new value to notes and to userId, neither of which has single-field rows
    // here, so both counts must still be zero. A writer that ignored the declarations would leave
    // one row for each.
    QCOMPARE(indexRows(store, u"workSessions"_s, u"notes"_s), 0);
    QCOMPARE(indexRows(store, u"workSessions"_s, u"userId"_s), 0);
    // The row of s00 has to move from person u0 to u9. A row added without taking the old one away
    // would make 41.
    QCOMPARE(indexRows(store, u"workSessions"_s, u"userId,startTimestamp"_s, IndexEntry::Kind::Composite), 40);
    const QuerySpec moved = queryOf(u"workSessions"_s, equal(u"userId"_s, u"u9"_s));
    QCOMPARE(pathsOf(previous->query(Caller::server(), moved)), QStringList{u"workSessions/s00"_s});
    // Puts the two fields back. The engine stays in m_previous, and previousLayoutAnswersAsBefore
    // compares its answers with the documents the fixture was written with, so a session left with
    // person u9 would change the expected results there.
    previous->commit(Caller::server(), {Write::update(u"workSessions/s00"_s,
                                                      {{FieldPath::fromDotted(u"notes"_s), u"nota 0"_s},
                                                       {FieldPath::fromDotted(u"userId"_s), u"u0"_s}})});
}

void EngineFieldIndexesTest::previousLayoutAnswersAsBefore_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QuerySpec>("query");
    // The queries are gathered first and combined with the files at the end, so that each fixture
    // must answer the same set. Each has to match at least one document in every file, because the
    // test refuses an empty expectation.
    QList<std::pair<const char *, QuerySpec>> queries;
    const Filter company = equal(u"companyId"_s, u"c1"_s);
    const Filter completed = equal(u"status"_s, u"completed"_s);
    queries.emplace_back("declared fields",
                         queryOf(u"workSessions"_s, Filter::andOf({company, completed}),
                                 {by(u"startTimestamp"_s, true)}));
    queries.emplace_back("a field without index, driven by the company",
                         queryOf(u"workSessions"_s,
                                 Filter::andOf({company, equal(u"notes"_s, u"nota 3"_s)})));
    queries.emplace_back("a nested field without index",
                         queryOf(u"workSessions"_s,
                                 Filter::andOf({equal(u"companyId"_s, u"c2"_s),
                                                equal(u"startAddress.city"_s, u"Milano"_s)}),
                                 {by(u"startAddress.street"_s)}, 4));
    queries.emplace_back("only fields without index",
                         queryOf(u"workSessions"_s, equal(u"carUsed"_s, true),
                                 {by(u"endTimestampLocal"_s, true)}));
    queries.emplace_back("a range without index",
                         queryOf(u"users"_s, field(u"certificates.c11.expiry"_s, FilterOp::Greater,
                                                   test::previousLayoutTime(1002))));
    queries.emplace_back("page in the order of a field without index",
                         queryOf(u"users"_s, std::nullopt, {by(u"name"_s, true)}, 3));
    queries.emplace_back("limited query served by a composite index",
                         queryOf(u"workSessions"_s, Filter::andOf({company, completed}),
                                 {by(u"endTimestampLocal"_s, true)}, 5));
    queries.emplace_back("array membership and a field without index",
                         queryOf(u"users"_s,
                                 Filter::andOf({field(u"groups"_s, FilterOp::ArrayContains, u"c2-g1"_s),
                                                equal(u"address.city"_s, u"Milano"_s)})));
    queries.emplace_back("a subcollection read whole",
                         queryOf(u"companies/c2/groups"_s, std::nullopt));
    queries.emplace_back("a collection without declaration",
                         queryOf(u"events"_s, equal(u"place.city"_s, u"Torino"_s), {by(u"start"_s)}));
    const Filter person = equal(u"userId"_s, u"u1"_s);
    queries.emplace_back("a person's sessions", queryOf(u"workSessions"_s, person));
    queries.emplace_back("some people's sessions",
                         queryOf(u"workSessions"_s,
                                 field(u"userId"_s, FilterOp::In, QVariantList{u"u1"_s, u"u3"_s})));
    queries.emplace_back("a person's latest sessions",
                         queryOf(u"workSessions"_s, person, {by(u"startTimestamp"_s, true)}, 3));
    queries.emplace_back("a person's sessions of a company",
                         queryOf(u"workSessions"_s, Filter::andOf({equal(u"companyId"_s, u"c2"_s), person})));
    const QVariant spanStart = test::previousLayoutTime(600);
    const QVariant spanEnd = test::previousLayoutTime(1800);
    queries.emplace_back("a company's sessions", queryOf(u"workSessions"_s, company));
    queries.emplace_back("a company's completed sessions in a span",
                         queryOf(u"workSessions"_s,
                                 Filter::andOf({company, completed,
                                                field(u"startTimestamp"_s, FilterOp::GreaterOrEqual, spanStart),
                                                field(u"startTimestamp"_s, FilterOp::LessOrEqual, spanEnd)})));
    queries.emplace_back("two companies' completed sessions",
                         queryOf(u"workSessions"_s,
                                 Filter::andOf({field(u"companyId"_s, FilterOp::In, QVariantList{u"c1"_s, u"c2"_s}),
                                                completed})));
    // The bounds are day strings compared as text, the lower one included and the upper one not. A
    // time on the first day sorts after the bare day and counts; one on the last day does not.
    queries.emplace_back("the sessions that ended in some days",
                         queryOf(u"workSessions"_s,
                                 Filter::andOf({equal(u"companyId"_s, u"c2"_s), completed,
                                                field(u"endTimestampLocal"_s, FilterOp::GreaterOrEqual, u"2025-10-05"_s),
                                                field(u"endTimestampLocal"_s, FilterOp::Less, u"2025-10-20"_s)})));
    // 18 queries on five files make 90 rows. The file name goes into the row name because Qt Test
    // identifies a row by it, and the same query appears once for each file.
    for (const QString &file : {kEveryFieldFile, kRowidFile, kMetaTimeFile, kPersonRowsFile, kCompanyRowsFile}) {
        for (const auto &[name, query] : std::as_const(queries))
            QTest::addRow("%s: %s", qPrintable(file), name) << file << query;
    }
}

void EngineFieldIndexesTest::previousLayoutAnswersAsBefore()
{
    if (m_schema)
        QSKIP("The file of the previous layout is a SQLite database");
    QFETCH(QString, file);
    QFETCH(QuerySpec, query);
    DocumentEngine *previous = openPreviousLayout(file);
    QVERIFY(previous);
    // Calculated from the written documents, not from the file, so a document lost in the
    // migration shows up as a missing path. The check that something is expected keeps a query
    // that finds nothing from passing unnoticed.
    const QStringList expected = expectedPaths(documentsOf(writesOf(file)), query);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(pathsOf(previous->query(Caller::server(), query)), expected);
    // The limit is taken off for the count, so it is compared with all matches. The query for a
    // company's completed sessions, for instance, returns at most 5 paths above, but here the full
    // number must come out.
    QuerySpec unlimited = query;
    unlimited.limit.reset();
    QCOMPARE(previous->count(Caller::server(), unlimited),
             expectedPaths(documentsOf(writesOf(file)), unlimited).size());
}

// Every document comes over as stored, bytes and times, into the table keyed by collection and
// path, also when an earlier open moved only a part of them before it stopped.
void EngineFieldIndexesTest::rowidDocumentsAreMoved_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("movedBefore");
    QTest::newRow("every field, at once") << kEveryFieldFile << qint64(0);
    QTest::newRow("declared fields, at once") << kRowidFile << qint64(0);
    QTest::newRow("declared fields, after a move broken off") << kRowidFile << qint64(10);
}

void EngineFieldIndexesTest::rowidDocumentsAreMoved()
{
    if (m_schema)
        QSKIP("The file of the previous layout is a SQLite database");
    QFETCH(QString, file);
    QFETCH(qint64, movedBefore);
    const QString copy = copiedFixture(file, u"moved-"_s + file);
    QVERIFY(!copy.isEmpty());
    // Read before an engine or a store touches the copy, as the reference for the comparison at
    // the end. Its size must equal the number of writes, which also shows that no two of them
    // share a path.
    const QMap<QString, StoredRow> before = storedRows(copy);
    QCOMPARE(before.size(), test::previousLayoutWrites().size());
    // Imitates an opening that stopped halfway: 10 documents are moved and committed, and the call
    // returns how many are left, the total minus 10. The commit matters, since a move rolled back
    // would leave nothing half done. The block ends before the engine opens, so the store's
    // connection is closed by then.
    if (movedBefore > 0) {
        SqlStore store(copy);
        QCOMPARE(store.previousLayoutDocuments(), qint64(before.size()));
        store.beginWrite(Timestamp::now());
        QCOMPARE(store.movePreviousLayoutDocuments(movedBefore), before.size() - movedBefore);
        store.commitWrite();
    }
    {
        DocumentEngine engine(DocumentEngine::Options{copy});
        const QString session = u"workSessions/s07"_s;
        const std::optional<StoredDocument> read = engine.get(Caller::server(), session);
        QVERIFY(read);
        // A document that is moved is not a document that is written: it must keep its old update
        // time instead of receiving the time of the migration.
        QCOMPARE(read->updateTime.micros(), before.value(session).updateTime);
        QCOMPARE(pathsOf(engine.query(Caller::server(), queryOf(u"companies/c1/groups"_s, std::nullopt))),
                 QStringList{u"companies/c1/groups/g1"_s});
    }
    // Compared after the engine's block has ended, so the rows are read from a database the engine
    // has closed.
    QCOMPARE(storedRows(copy), before);
    // The full list of names is compared, so an old table or index left behind under the documents
    // name fails as well as a missing new one.
    QCOMPARE(documentTables(copy),
             (QStringList{u"table documents"_s, u"index sqlite_autoindex_documents_1 (parent, path)"_s}));
    SqlStore reopened(copy);
    // The store answers -1 when there is no table of the previous layout any more. This differs
    // from a count of 0, which would speak of a table that is there but empty.
    QCOMPARE(reopened.previousLayoutDocuments(), qint64(-1));
}

// The change log of a database that kept the last commit time in engine_meta alone gains a column
// for the time of each row; the rows logged before keep none, and the time engine_meta holds
// still comes before the next commit's, here one ahead of the clock.
void EngineFieldIndexesTest::changeLogGainsCommitTimes()
{
    if (m_schema)
        QSKIP("The file of the previous layout is a SQLite database");
    const QString copy = copiedFixture(kMetaTimeFile, u"timed-"_s + kMetaTimeFile);
    QVERIFY(!copy.isEmpty());
    // Asks for seq alone, because the commit_time column does not exist before the engine opens
    // the file. Naming it would make the statement fail and return an empty list.
    const QList<QVariantList> logged = sqliteRows(copy, u"SELECT seq FROM change_log"_s);
    QCOMPARE(logged.size(), 1);
    // 3,600,000,000 microseconds are one hour. With the stored time that far ahead, a commit time
    // taken from the clock alone would be too early and fail the check below, as it would if this
    // UPDATE had not taken effect.
    const qint64 ahead = Timestamp::now().micros() + 3'600'000'000;
    sqliteRows(copy, u"UPDATE engine_meta SET value = %1 WHERE name = 'last_commit'"_s.arg(ahead));
    Timestamp written;
    {
        DocumentEngine engine(DocumentEngine::Options{copy});
        written = engine.commit(Caller::server(), {Write::update(u"workSessions/s03"_s,
                                                                 {{FieldPath::fromDotted(u"notes"_s), u"altro"_s}})})
                      .commitTime;
        QCOMPARE(engine.getUnchecked(u"workSessions/s03"_s)->updateTime, written);
    }
    QVERIFY(written.micros() > ahead);
    const QList<QVariantList> rows =
        sqliteRows(copy, u"SELECT seq, commit_time FROM change_log ORDER BY seq"_s);
    QCOMPARE(rows.size(), 2);
    // The order by seq puts the row logged before the migration first. It must keep its number,
    // and its time must be NULL rather than an invented one; only the second row carries the time
    // of the new commit.
    QCOMPARE(rows[0][0], logged[0][0]);
    QVERIFY(rows[0][1].isNull());
    QCOMPARE(rows[1][1].toLongLong(), written.micros());
}

// On both databases: every field first, then two declarations in turn, over more documents than
// one transaction of the migration takes.
// The sessions' person rows go; the composite by person and start keeps a row for every session
// with a person, those without a start time included, and follows their later changes.
void EngineFieldIndexesTest::personRowsMoveToTheComposite()
{
    if (m_schema)
        QSKIP("The file of the previous layout is a SQLite database");
    const QString copy = copiedFixture(kPersonRowsFile, u"person-"_s + kPersonRowsFile);
    QVERIFY(!copy.isEmpty());
    DocumentEngine engine(DocumentEngine::Options{copy});
    SqlStore store(copy);
    const QString composite = u"userId,startTimestamp"_s;
    QCOMPARE(indexRows(store, u"workSessions"_s, u"userId"_s), 0);
    QCOMPARE(indexRows(store, u"workSessions"_s, composite, IndexEntry::Kind::Composite), 43);

    const QuerySpec planned = queryOf(u"workSessions"_s, equal(u"userId"_s, u"u3"_s));
    // Runs the query anew at each call, so the same expression can be checked before and after the
    // commits.
    const auto plannedOf = [&] { return pathsOf(engine.query(Caller::server(), planned)); };
    QVERIFY(plannedOf().contains(u"workSessions/p2"_s));
    // Started, then moved to another person, then its start taken back.
    const QVariant started = test::previousLayoutTime(5000);
    engine.commit(Caller::server(), {Write::update(u"workSessions/p2"_s,
                                                   {{FieldPath::fromDotted(u"startTimestamp"_s), started}})});
    // With a limit of 1 and the latest start first, the session comes out only if its row now
    // carries the new start. A row left without one would put another session of u3 here.
    QCOMPARE(pathsOf(engine.query(Caller::server(),
                                  queryOf(u"workSessions"_s, equal(u"userId"_s, u"u3"_s),
                                          {by(u"startTimestamp"_s, true)}, 1))),
             QStringList{u"workSessions/p2"_s});
    engine.commit(Caller::server(), {Write::update(u"workSessions/p2"_s,
                                                   {{FieldPath::fromDotted(u"userId"_s), u"u9"_s},
                                                    {FieldPath::fromDotted(u"startTimestamp"_s),
                                                     FieldValue::deleteField()}})});
    QVERIFY(!plannedOf().contains(u"workSessions/p2"_s));
    QCOMPARE(pathsOf(engine.query(Caller::server(), queryOf(u"workSessions"_s, equal(u"userId"_s, u"u9"_s)))),
             QStringList{u"workSessions/p2"_s});
    // Two updates changed both parts of the key, yet the number of rows is the same, so each
    // update replaced the session's row. Only the removal below takes one away.
    QCOMPARE(indexRows(store, u"workSessions"_s, composite, IndexEntry::Kind::Composite), 43);
    engine.commit(Caller::server(), {Write::remove(u"workSessions/p2"_s)});
    QCOMPARE(indexRows(store, u"workSessions"_s, composite, IndexEntry::Kind::Composite), 42);
}

// The sessions' company, start and end rows go; the composite by company and status, then start,
// keeps a row for every session with a company, those without a status or start included, and
// follows their later changes.
void EngineFieldIndexesTest::companyRowsMoveToTheComposite()
{
    if (m_schema)
        QSKIP("The file of the previous layout is a SQLite database");
    const QString copy = copiedFixture(kCompanyRowsFile, u"company-"_s + kCompanyRowsFile);
    QVERIFY(!copy.isEmpty());
    DocumentEngine engine(DocumentEngine::Options{copy});
    SqlStore store(copy);
    const QString composite = u"companyId,status,startTimestamp"_s;
    for (const QString &dropped : {u"companyId"_s, u"startTimestamp"_s, u"endTimestampLocal"_s})
        QCOMPARE(indexRows(store, u"workSessions"_s, dropped), 0);
    // The three counts differ on purpose. There are 46 rows by person, 45 by company and 44 by
    // status, so at least one session has a company but no status, and it still needs its
    // composite row to be found by company alone.
    QCOMPARE(indexRows(store, u"workSessions"_s, u"status"_s), 44);
    QCOMPARE(indexRows(store, u"workSessions"_s, composite, IndexEntry::Kind::Composite), 45);
    QCOMPARE(indexRows(store, u"workSessions"_s, u"userId,startTimestamp"_s, IndexEntry::Kind::Composite), 46);
    QCOMPARE(store.metaValue(u"composite_index:workSessions:companyId,status,startTimestamp:equality"_s), 1);

    const auto sessionsOf = [](const QString &company, std::optional<QString> status = std::nullopt) {
        Filter filter = equal(u"companyId"_s, company);
        if (status)
            filter = Filter::andOf({filter, equal(u"status"_s, *status)});
        return queryOf(u"workSessions"_s, filter);
    };
    // Two companies, each with and without the status condition, so that a session moving between
    // them changes a prefix of the composite key in both forms.
    const QList<QuerySpec> counted{sessionsOf(u"c1"_s), sessionsOf(u"c2"_s),
                                   sessionsOf(u"c1"_s, u"completed"_s), sessionsOf(u"c2"_s, u"completed"_s)};
    const auto found = [&](const QuerySpec &query) { return pathsOf(engine.query(Caller::server(), query)); };
    // Compares the count with the number of paths the query returns, for each of the four queries.
    // This shows only that the two ways of answering agree; whether the answers are right is left
    // to the checks on the single session, so both are needed after each change.
    const auto countsAgree = [&] {
        return std::all_of(counted.cbegin(), counted.cend(), [&](const QuerySpec &query) {
            return engine.count(Caller::server(), query) == found(query).size();
        });
    };
    const QString session = u"workSessions/q0"_s;
    QVERIFY(found(sessionsOf(u"c1"_s)).contains(session));
    QVERIFY(!found(sessionsOf(u"c1"_s, u"completed"_s)).contains(session));
    QVERIFY(countsAgree());
    // Completed, then moved to another company with its start taken back, then its status too.
    engine.commit(Caller::server(), {Write::update(session, {{FieldPath::fromDotted(u"status"_s), u"completed"_s}})});
    QVERIFY(found(sessionsOf(u"c1"_s, u"completed"_s)).contains(session));
    // Both bounds are the same time, so only a session starting exactly then fits. It tests the
    // range on start behind the two equalities, with both ends included.
    const QuerySpec span = queryOf(
        u"workSessions"_s,
        Filter::andOf({equal(u"companyId"_s, u"c1"_s), equal(u"status"_s, u"completed"_s),
                       field(u"startTimestamp"_s, FilterOp::GreaterOrEqual, test::previousLayoutTime(3000)),
                       field(u"startTimestamp"_s, FilterOp::LessOrEqual, test::previousLayoutTime(3000))}));
    QCOMPARE(found(span), QStringList{session});
    QVERIFY(countsAgree());
    // The company and the start change in one commit, so the old key differs from the new one in
    // its first and last part. The checks below look for the session in the old place, in the span
    // and in the new place.
    engine.commit(Caller::server(), {Write::update(session, {{FieldPath::fromDotted(u"companyId"_s), u"c2"_s},
                                                             {FieldPath::fromDotted(u"startTimestamp"_s),
                                                              FieldValue::deleteField()}})});
    QVERIFY(!found(sessionsOf(u"c1"_s)).contains(session));
    QVERIFY(found(span).isEmpty());
    QVERIFY(found(sessionsOf(u"c2"_s, u"completed"_s)).contains(session));
    QVERIFY(countsAgree());
    // Without a status the session must leave the narrower query but stay in the one by company
    // alone, which is how it began before its status was set.
    engine.commit(Caller::server(), {Write::update(session, {{FieldPath::fromDotted(u"status"_s),
                                                              FieldValue::deleteField()}})});
    QVERIFY(!found(sessionsOf(u"c2"_s, u"completed"_s)).contains(session));
    QVERIFY(found(sessionsOf(u"c2"_s)).contains(session));
    QVERIFY(countsAgree());
    // Three updates later there are still 45 rows: the session had one row throughout, whatever
    // was missing from its key. Its removal then leaves 44.
    QCOMPARE(indexRows(store, u"workSessions"_s, composite, IndexEntry::Kind::Composite), 45);
    engine.commit(Caller::server(), {Write::remove(session)});
    QCOMPARE(indexRows(store, u"workSessions"_s, composite, IndexEntry::Kind::Composite), 44);
}

void EngineFieldIndexesTest::changedDeclarationsMigrate()
{
    {
        // With no declaration every field gets index rows, nested ones included, which gives the
        // next openings something to take away. The block closes this engine before another opens
        // with a declaration.
        DocumentEngine everyField(options({}));
        QList<Write> writes;
        for (int i = 0; i < kItems; ++i)
            writes << Write::set(u"items/i%1"_s.arg(i, 4, 10, QChar(u'0')), item(i));
        writes << Write::set(u"companies/c1/items/x"_s, item(1));
        // A commit takes at most kMaxWritesPerCommit writes, so the list is sent in slices. The
        // last slice may be shorter, since mid stops at the end of the list.
        for (qsizetype from = 0; from < writes.size(); from += kMaxWritesPerCommit)
            everyField.commit(Caller::server(), writes.mid(from, kMaxWritesPerCommit));
    }
    // Stays open while engines come and go in the blocks below, so each count reads the rows as
    // the latest opening left them.
    const std::unique_ptr<SqlStore> store = openStore();
    QCOMPARE(indexRows(*store, u"items"_s, u"place.city"_s), kItems);
    QList<StoredDocument> items;
    qint64 tagRows = 0;
    for (int i = 0; i < kItems; ++i) {
        items << StoredDocument{u"items/i%1"_s.arg(i, 4, 10, QChar(u'0')), item(i), {}, {}};
        // An array gives one row per distinct element, so a document with two equal tags counts
        // once. That happens when i leaves 0, 1 or 2 on division by 15: 222 of the 1,100
        // documents, which makes 222 + 2 × 878 = 1,978 rows.
        tagRows += i % 3 == i % 5 ? 1 : 2;
    }
    {
        DocumentEngine engine(options({declared(u"items"_s, {u"owner"_s, u"tags"_s})}));
        QCOMPARE(indexRows(*store, u"items"_s, u"owner"_s), kItems);
        QCOMPARE(indexRows(*store, u"items"_s, u"tags"_s, IndexEntry::Kind::ArrayElement), tagRows);
        QCOMPARE(indexRows(*store, u"items"_s, u"n"_s), 0);
        QCOMPARE(indexRows(*store, u"items"_s, u"place.city"_s), 0);
        QCOMPARE(indexRows(*store, u"items"_s, u"place"_s), 0);
        // Collections with the same id elsewhere are the same declaration's.
        QCOMPARE(indexRows(*store, u"companies/c1/items"_s, u"n"_s), 0);
        QCOMPARE(indexRows(*store, u"companies/c1/items"_s, u"owner"_s), 1);
        // The field n has no rows under this declaration, so the engine must test it on the
        // documents it finds by owner. Of the 100 documents of owner a, the 30 with n below 30
        // remain.
        const QuerySpec narrow = queryOf(u"items"_s, Filter::andOf({equal(u"owner"_s, u"a"_s),
                                                                   field(u"n"_s, FilterOp::Less, qint64(30))}));
        QCOMPARE(pathsOf(engine.query(Caller::server(), narrow)), expectedPaths(items, narrow));
    }
    {
        DocumentEngine engine(options({declared(u"items"_s, {u"owner"_s, u"place.city"_s})}));
        QCOMPARE(indexRows(*store, u"items"_s, u"tags"_s, IndexEntry::Kind::ArrayElement), 0);
        QCOMPARE(indexRows(*store, u"items"_s, u"tags"_s), 0);
        // The previous block had taken these rows away, so they must be built again from the
        // stored documents, while those of owner stay as they were.
        QCOMPARE(indexRows(*store, u"items"_s, u"place.city"_s), kItems);
        QCOMPARE(indexRows(*store, u"items"_s, u"owner"_s), kItems);
    }
    // Opened again with the same declaration, nothing is left to do and nothing changes.
    {
        DocumentEngine engine(options({declared(u"items"_s, {u"owner"_s, u"place.city"_s})}));
        QCOMPARE(indexRows(*store, u"items"_s, u"place.city"_s), kItems);
        QCOMPARE(indexRows(*store, u"items"_s, u"tags"_s, IndexEntry::Kind::ArrayElement), 0);
    }
}

void EngineFieldIndexesTest::unindexedQueriesAreBounded_data()
{
    QTest::addColumn<QuerySpec>("query");
    QTest::addColumn<bool>("counted");
    // The field that the refusal must name; an empty string means that the query must be answered.
    // The column counted is false for the pages with a limit, whose count is not checked.
    QTest::addColumn<QString>("needed");

    const Filter rare = equal(u"owner"_s, u"a"_s);   // 100 of 1,100
    const Filter common = equal(u"owner"_s, u"b"_s); // 1,000
    const Filter unindexed = equal(u"n"_s, qint64(22));
    // Its 1,000 documents exceed the bound of 500 and it is answered all the same, as is the whole
    // collection of 1,100. The bound concerns candidates that have to be read to judge a field
    // without an index.
    QTest::newRow("indexed condition") << queryOf(u"bounded"_s, common) << true << QString();
    QTest::newRow("whole collection") << queryOf(u"bounded"_s, std::nullopt) << true << QString();
    // The 100 documents of owner a stay under the bound, so n is tested on each of them. Only i =
    // 22 has both owner a and n 22.
    QTest::newRow("unindexed field, narrow company")
        << queryOf(u"bounded"_s, Filter::andOf({rare, unindexed})) << true << QString();
    QTest::newRow("unindexed field, wide company")
        << queryOf(u"bounded"_s, Filter::andOf({common, unindexed})) << true << u"n"_s;
    QTest::newRow("unindexed field alone") << queryOf(u"bounded"_s, unindexed) << true << u"n"_s;
    QTest::newRow("unindexed nested range")
        << queryOf(u"bounded"_s, field(u"place.city"_s, FilterOp::Greater, u"M"_s)) << true << u"place.city"_s;
    // The limit of 3 does not help here: without an index on n, the first three are known only
    // after all 1,100 documents have been looked at.
    QTest::newRow("page ordered by an unindexed field")
        << queryOf(u"bounded"_s, std::nullopt, {by(u"n"_s)}, 3) << false << u"n"_s;
    QTest::newRow("page ordered by an indexed field")
        << queryOf(u"bounded"_s, std::nullopt, {by(u"owner"_s)}, 3) << false << QString();
    // No declaration covers this collection, so n has index rows in it and the same condition that
    // is refused above is answered.
    QTest::newRow("collection without declaration") << queryOf(u"free"_s, unindexed) << true << QString();
}

// A bound of 500 candidates: the narrow company (100) passes, the wide one (1,000) does not.
void EngineFieldIndexesTest::unindexedQueriesAreBounded()
{
    QFETCH(QuerySpec, query);
    QFETCH(bool, counted);
    QFETCH(QString, needed);
    DocumentEngine::Options bounded = options({declared(u"bounded"_s, {u"owner"_s})});
    bounded.maxUnindexedCandidates = 500;
    DocumentEngine engine(bounded);
    // The data rows share the database, so only the first one to run fills the two collections.
    // The count has no condition on an unindexed field, so the bound does not stand in its way.
    if (engine.count(Caller::server(), queryOf(u"bounded"_s, std::nullopt)) == 0) {
        QList<Write> writes;
        for (int i = 0; i < kItems; ++i) {
            writes << Write::set(u"bounded/i%1"_s.arg(i, 4, 10, QChar(u'0')), item(i));
            writes << Write::set(u"free/i%1"_s.arg(i, 4, 10, QChar(u'0')), item(i));
        }
        for (qsizetype from = 0; from < writes.size(); from += kMaxWritesPerCommit)
            engine.commit(Caller::server(), writes.mid(from, kMaxWritesPerCommit));
    }
    QList<StoredDocument> all;
    // Builds the documents under the collection that the query reads, since bounded and free hold
    // the same items. The number is padded to four digits so that path order is number order:
    // i0002 comes before i0010.
    for (int i = 0; i < kItems; ++i)
        all << StoredDocument{u"%1/i%2"_s.arg(query.collectionPath).arg(i, 4, 10, QChar(u'0')), item(i), {}, {}};
    const QStringList expected = expectedPaths(all, query);
    const Caller client = Caller::server();
    if (needed.isEmpty()) {
        QCOMPARE(pathsOf(engine.query(client, query)), expected);
        if (counted)
            QCOMPARE(engine.count(client, query), expected.size());
        return;
    }
    // Turns the outcome into text so that a failed check can print it: the message of a
    // FailedPrecondition, another error's message with a prefix, or "answered" if nothing was
    // thrown. The prefix and "answered" keep those two cases from being taken for the expected
    // refusal.
    const auto refusal = [&](auto run) -> QString {
        try {
            run();
        } catch (const BackendError &error) {
            if (error.code() == ErrorCode::FailedPrecondition)
                return error.message();
            return u"other error: "_s + error.message();
        }
        return u"answered"_s;
    };
    const QString queried = refusal([&] { engine.query(client, query); });
    // Checks part of the message the engine gives, in its own language, so a new wording there
    // must be followed here. For the nested range the text has to end in the whole path,
    // place.city.
    QVERIFY2(queried.contains(u"indice di bounded su " % needed), qPrintable(queried));
    if (counted) {
        // The count must be refused for the same field as the query, because it has to judge the
        // same candidates.
        const QString count = refusal([&] { engine.count(client, query); });
        QVERIFY2(count.contains(u"indice di bounded su " % needed), qPrintable(count));
    }
}

// Runs the tests with a core application, without a GUI. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(EngineFieldIndexesTest)
#include "tst_engine_field_indexes.moc"
