#include "server/engine/sql_store.h"

#include "server/engine/postgres_binary_statements.h"
#include "server/engine/sql_dialect.h"
#include "server/engine/sqlite_statements.h"
#include "server/logging.h"

#include "protocol/backend_error.h"
#include "protocol/value_codec.h"

#include <QCborArray>
#include <QCborValue>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <bit>

namespace tarvio {

namespace {
// Change log rows kept for other processes that look for changes at intervals.
constexpr qint64 kChangesKept = 5000;
constexpr qint64 kPruneEvery = 500;
const QString kLastCommit = QStringLiteral("last_commit");
constexpr quint64 kRowsPerStatement = 128;
constexpr quint64 kRowsInOneStatement = 16;

// A CBOR array of texts.
QByteArray encodePaths(const QStringList &paths)
{
    return encodeValue(QVariant(paths));
}

// Never null: a null string is bound as NULL, which compares to nothing. Cut at the last
// slash: QString::section splits the whole path first, on every write.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral("") : path.left(slash);
}

QStringList decodePaths(const QByteArray &bytes)
{
    QStringList paths;
    const QCborArray array = QCborValue::fromCbor(bytes).toArray();
    for (const QCborValue &value : array)
        paths << value.toString();
    return paths;
}

[[noreturn]] void badConnection(const QString &why)
{
    throw BackendError(ErrorCode::InvalidArgument,
                       u"Stringa di connessione a PostgreSQL non valida: " % why);
}

void applyKeyword(PostgresConnection &connection, const QString &key, const QString &value)
{
    if (key == u"host") {
        connection.host = value;
    } else if (key == u"port") {
        bool ok = false;
        connection.port = value.toInt(&ok);
        if (!ok || connection.port <= 0 || connection.port > 65535)
            badConnection(u"porta " % value);
    } else if (key == u"dbname") {
        connection.database = value;
    } else if (key == u"user") {
        connection.user = value;
    } else if (key == u"password") {
        connection.password = value;
    } else {
        // The driver passes these on unquoted, so a value must be one plain word.
        static const QRegularExpression plainKey(QStringLiteral("^[a-z_]+$"));
        static const QRegularExpression plainValue(QStringLiteral("^[^\\s;'\\\\]+$"));
        if (!plainKey.match(key).hasMatch())
            badConnection(u"parola chiave \"" % key % u'"');
        if (!plainValue.match(value).hasMatch())
            badConnection(u"il valore di " % key % u" deve essere una sola parola");
        connection.options << key % u'=' % value;
    }
}

// libpq's key = value form: values are one word or quoted with '...', \ escapes a character.
PostgresConnection parseKeywords(const QString &text)
{
    PostgresConnection connection;
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
    };
    while (true) {
        skipSpaces();
        if (i >= text.size())
            break;
        const qsizetype keyStart = i;
        while (i < text.size() && text.at(i) != u'=' && !text.at(i).isSpace())
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        skipSpaces();
        if (key.isEmpty() || i >= text.size() || text.at(i) != u'=')
            badConnection(u"manca \"=\" dopo " % key);
        ++i;
        skipSpaces();
        const bool quoted = i < text.size() && text.at(i) == u'\'';
        if (quoted)
            ++i;
        QString value;
        bool closed = !quoted;
        while (i < text.size()) {
            const QChar c = text.at(i);
            if (quoted ? c == u'\'' : c.isSpace()) {
                closed = true;
                ++i;
                break;
            }
            if (c == u'\\' && i + 1 < text.size())
                ++i;
            value += text.at(i++);
        }
        if (!closed)
            badConnection(u"apice non chiuso nel valore di " % key);
        applyKeyword(connection, key, value);
    }
    return connection;
}

PostgresConnection parseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        badConnection(url.errorString());
    PostgresConnection connection;
    connection.host = url.host(QUrl::FullyDecoded);
    connection.port = url.port(-1);
    connection.user = url.userName(QUrl::FullyDecoded);
    connection.password = url.password(QUrl::FullyDecoded);
    connection.database = url.path(QUrl::FullyDecoded).mid(1);
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items)
        applyKeyword(connection, key, value);
    return connection;
}

QString newConnectionName()
{
    return u"tarvio-" % QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool hasOption(const QStringList &options, QStringView key)
{
    return std::any_of(options.cbegin(), options.cend(), [key](const QString &option) {
        return option.startsWith(key) && option.mid(key.size()).startsWith(u'=');
    });
}
} // namespace

PostgresConnection PostgresConnection::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u"postgresql://") || trimmed.startsWith(u"postgres://"))
        return parseUrl(trimmed);
    return parseKeywords(trimmed);
}

QString PostgresConnection::describe() const
{
    const QString where = host.isEmpty() ? QStringLiteral("localhost") : host;
    const QString who = user.isEmpty() ? QString() : user % u'@';
    const QString portText = port > 0 ? u':' % QString::number(port) : QString();
    return u"postgresql://" % who % where % portText % u'/' % database;
}

class SqlStore::Statements {
public:
    QHash<QString, std::shared_ptr<QSqlQuery>> prepared;
    // On PostgreSQL, for the many-row writes; made with the connection, gone with it.
    std::unique_ptr<PostgresBinaryStatements> binary;
    bool binaryLookedFor = false;
    // On SQLite, for the statements of a write; they must go before the driver closes.
    std::unique_ptr<SqliteStatements> sqlite;
    bool sqliteLookedFor = false;
    // The last commit time stored, as this connection's own commit left it, and the data
    // version right after that commit; unknown (-1) until then and after a failed write.
    struct StoredCommitTime {
        qint64 dataVersion = -1;
        qint64 micros = 0;
    };
    StoredCommitTime ownCommit;
};

enum class SqlStore::WriteText {
    SelectDocument,
    LastCommitTime,
    Commit,
    UpsertDocuments,
    DeleteDocuments,
    DeleteIndexEntries,
    InsertIndexEntries,
    InsertChanges,
};

const QString &SqlStore::writeText(WriteText text, int rows)
{
    const quint64 key = (quint64(text) << 32) | quint32(rows);
    auto found = m_writeTexts.constFind(key);
    if (found != m_writeTexts.cend())
        return *found;
    const SqlDialect &dialect = *m_dialect;
    QString sql;
    switch (text) {
    case WriteText::SelectDocument: sql = dialect.selectDocument(); break;
    case WriteText::LastCommitTime: sql = dialect.lastCommitTime(); break;
    case WriteText::Commit: sql = dialect.commitWrite().constFirst(); break;
    case WriteText::UpsertDocuments: sql = dialect.upsertDocuments(rows); break;
    case WriteText::DeleteDocuments: sql = dialect.deleteDocuments(rows); break;
    case WriteText::DeleteIndexEntries: sql = dialect.deleteIndexEntries(rows); break;
    case WriteText::InsertIndexEntries: sql = dialect.insertIndexEntries(rows); break;
    case WriteText::InsertChanges: sql = dialect.insertChanges(rows); break;
    }
    return *m_writeTexts.insert(key, sql);
}

struct SqlStore::IndexRow {
    QString parent;
    QVariant field;
    int kind = 0;
    QByteArray key;
    QString path;

    QVariant column(int column) const
    {
        switch (column) {
        case 0: return parent;
        case 1: return field;
        case 2: return kind;
        case 3: return key;
        default: return path;
        }
    }
};

SqlStore::SqlStore(std::unique_ptr<SqlDialect> dialect, const QString &description)
    : m_connectionName(newConnectionName()),
      m_description(description),
      m_dialect(std::move(dialect)),
      m_statements(std::make_unique<Statements>())
{
    if (!QSqlDatabase::isDriverAvailable(m_dialect->driverName()))
        throw BackendError(ErrorCode::Unavailable,
                           u"Driver del database non installato: " % m_dialect->driverName());
    m_db = QSqlDatabase::addDatabase(m_dialect->driverName(), m_connectionName);
}

SqlStore::SqlStore(const QString &sqliteFile)
    : SqlStore(std::make_unique<SqliteDialect>(), sqliteFile)
{
    m_db.setDatabaseName(sqliteFile);
    // Another process may hold the write lock for a moment; wait rather than fail.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    open();
}

SqlStore::SqlStore(const PostgresConnection &connection)
    : SqlStore(std::make_unique<PostgresDialect>(), connection.describe())
{
    m_db.setHostName(connection.host);
    m_db.setPort(connection.port);
    m_db.setDatabaseName(connection.database);
    m_db.setUserName(connection.user);
    m_db.setPassword(connection.password);
    QStringList options = connection.options;
    // A server that does not answer should fail the start, not hang it.
    if (!hasOption(options, u"connect_timeout"))
        options << QStringLiteral("connect_timeout=10");
    if (!hasOption(options, u"application_name"))
        options << QStringLiteral("application_name=tarvio");
    m_db.setConnectOptions(options.join(u';'));
    open();
}

// Called from delegating constructors (when it throws, the destructor removes the connection)
// and from reconnect().
void SqlStore::open()
{
    if (!m_db.open())
        throw BackendError(ErrorCode::Unavailable, u"Impossibile aprire il database "
                                                       % m_description % u": "
                                                       % m_db.lastError().text());
    prepareSchema();
}

void SqlStore::prepareSchema()
{
    QSqlQuery query(m_db);
    const auto exec = [&](const QString &sql) {
        if (!query.exec(sql)) {
            const QString why = query.lastError().text();
            if (m_db.isOpen())
                query.exec(QStringLiteral("ROLLBACK"));
            throw BackendError(ErrorCode::Unavailable,
                               u"Impossibile preparare il database " % m_description % u": "
                                   % why);
        }
    };
    for (const QString &sql : m_dialect->connectionSetup())
        exec(sql);
    exec(m_dialect->beginSchema());
    for (const QString &sql : m_dialect->schema())
        exec(sql);
    // Whether a count the dialect asks for is above zero; never for a dialect without it.
    const auto found = [&](const QString &count) {
        if (count.isEmpty())
            return false;
        exec(count);
        const bool any = query.next() && query.value(0).toLongLong() > 0;
        query.finish();
        return any;
    };
    if (found(m_dialect->previousLayoutFound())) {
        qCInfo(lcServer).noquote() << "tabella dei documenti di" << m_description
                                   << "portata alla chiave per collezione e percorso";
        for (const QString &sql : m_dialect->leavePreviousLayout())
            exec(sql);
    }
    if (found(m_dialect->commitTimeColumnMissing())) {
        qCInfo(lcServer).noquote() << "registro delle modifiche di" << m_description
                                   << "con l'ora di ogni commit";
        exec(m_dialect->addCommitTimeColumn());
    }
    exec(QStringLiteral("COMMIT"));
}

SqlStore::~SqlStore()
{
    dropConnection();
}

// The driver goes before the statements: a statement freed while its driver still exists
// would send DEALLOCATE over a connection that may be dead, and complain. Statements made on a
// SQLite handle go first instead: the driver cannot close a file they still hold.
void SqlStore::dropConnection()
{
    m_statements->sqlite.reset();
    m_statements->sqliteLookedFor = false;
    m_statements->ownCommit = {};
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_statements->prepared.clear();
    m_statements->binary.reset();
    m_statements->binaryLookedFor = false;
}

void SqlStore::prepareForGroupWrites()
{
    for (const QString &sql : m_dialect->groupWriterSetup())
        execUnprepared(sql);
}

bool SqlStore::isConnected() const
{
    // The PostgreSQL driver closes itself once it finds the connection broken.
    return !m_connectionLost && m_db.isOpen();
}

void SqlStore::ensureConnected()
{
    if (isConnected())
        return;
    m_connectionLost = true;
    if (m_inWrite)
        failLostConnection(QString());
    reconnect();
}

// A new connection with the same settings; its driver is new, so are its subscriptions.
void SqlStore::reconnect()
{
    const QString name = newConnectionName();
    QSqlDatabase next = QSqlDatabase::cloneDatabase(m_db, name);
    dropConnection();
    m_connectionName = name;
    m_db = next;
    open();
    if (m_subscribed) {
        const QString channel = m_dialect->changeChannel();
        if (!m_db.driver()->subscribeToNotification(channel))
            fail(m_db.driver()->lastError());
    }
    m_connectionLost = false;
    if (m_onReconnected)
        m_onReconnected();
}

void SqlStore::setReconnectedHandler(std::function<void()> handler)
{
    m_onReconnected = std::move(handler);
}

// Only work that changes nothing, or that a lost connection undid, may run again.
template<class Work>
auto SqlStore::retryingOnLostConnection(Work work) -> decltype(work())
{
    const bool mayRetry = !m_inWrite && isConnected();
    try {
        return work();
    } catch (const BackendError &) {
        if (!mayRetry || !m_connectionLost)
            throw;
    }
    return work();
}

QSqlQuery &SqlStore::statement(const QString &sql)
{
    ensureConnected();
    sendDeferredWrites();
    auto it = m_statements->prepared.find(sql);
    if (it == m_statements->prepared.end()) {
        auto query = std::make_shared<QSqlQuery>(m_db);
        query->setForwardOnly(true);
        if (!query->prepare(sql))
            fail(query->lastError());
        it = m_statements->prepared.insert(sql, query);
    }
    return **it;
}

void SqlStore::fail(const QSqlError &error)
{
    const SqlDialect::Failure failure = m_dialect->classify(error);
    if (!m_db.isOpen() || failure == SqlDialect::Failure::ConnectionLost)
        failLostConnection(error.text());
    const QString message = u"Errore del database: " % error.text();
    switch (failure) {
    case SqlDialect::Failure::Conflict:
        throw WriteConflict(ErrorCode::Aborted, message);
    case SqlDialect::Failure::Unavailable:
    case SqlDialect::Failure::ConnectionLost:
        throw BackendError(ErrorCode::Unavailable, message);
    case SqlDialect::Failure::Internal:
        break;
    }
    throw BackendError(ErrorCode::Internal, message);
}

void SqlStore::failLostConnection(const QString &why)
{
    m_connectionLost = true;
    const QString detail = why.trimmed().isEmpty() ? QString() : u": " % why.trimmed();
    throw BackendError(ErrorCode::Unavailable,
                       u"Connessione al database " % m_description % u" interrotta" % detail);
}

void SqlStore::execOrThrow(QSqlQuery &query)
{
    if (!query.exec())
        fail(query.lastError());
}

QByteArray SqlStore::storedKey(const QByteArray &key) const
{
    const int limit = m_dialect->maxIndexKeyBytes();
    return limit > 0 && key.size() > limit ? key.left(limit) : key;
}

QSqlQuery &SqlStore::run(const QString &sql, const QVariantList &bindings)
{
    return retryingOnLostConnection(
        [&]() -> QSqlQuery & { return runOnce(sql, bindings); });
}

QSqlQuery &SqlStore::runOnce(const QString &sql, const QVariantList &bindings)
{
    QSqlQuery &query = statement(sql);
    for (int i = 0; i < bindings.size(); ++i)
        query.bindValue(i, bindings.at(i));
    execOrThrow(query);
    return query;
}

// What statements that name documents bind first (see SqlDialect::keyedByCollection()).
QVariantList SqlStore::collectionKey(const QString &parent) const
{
    return m_dialect->keyedByCollection() ? QVariantList{parent} : QVariantList{};
}

// The paths in the order given, by collection where statements take one collection at a time.
QMap<QString, QStringList> SqlStore::byCollectionKey(const QStringList &paths) const
{
    QMap<QString, QStringList> grouped;
    for (const QString &path : paths)
        grouped[m_dialect->keyedByCollection() ? parentOf(path) : QString()] << path;
    return grouped;
}

QVariantList SqlStore::keyOf(const QString &path) const
{
    QVariantList key = collectionKey(parentOf(path));
    key << path;
    return key;
}

QList<StoredDocument> SqlStore::readDocuments(QSqlQuery &query)
{
    QList<StoredDocument> documents;
    while (query.next()) {
        StoredDocument document;
        document.path = query.value(0).toString();
        document.data = decodeDocument(query.value(1).toByteArray());
        document.createTime = Timestamp::fromMicros(query.value(2).toLongLong());
        document.updateTime = Timestamp::fromMicros(query.value(3).toLongLong());
        documents << std::move(document);
    }
    query.finish();
    return documents;
}

std::optional<StoredDocument> SqlStore::load(const QString &path)
{
    // A write reads the documents it changes on the connection's own interface, as it writes
    // them; a read through the driver converted every value on the way.
    if (m_inWrite) {
        if (SqliteStatements *sqlite = sqliteStatements())
            return loadDirectly(*sqlite, path);
    }
    QSqlQuery &query = run(m_dialect->selectDocument(), keyOf(path));
    QList<StoredDocument> found = readDocuments(query);
    if (found.isEmpty())
        return std::nullopt;
    return found.takeFirst();
}

std::optional<StoredDocument> SqlStore::loadDirectly(SqliteStatements &sqlite, const QString &path)
{
    std::optional<StoredDocument> found;
    sqlite.select(writeText(WriteText::SelectDocument), keyOf(path), [&found](const SqliteStatements::Row &row) {
        found = StoredDocument{row.text(0), decodeDocument(row.blob(1)),
                               Timestamp::fromMicros(row.integer(2)),
                               Timestamp::fromMicros(row.integer(3))};
    });
    if (sqlite.failed())
        fail(sqlite.lastError());
    return found;
}

QList<StoredDocument> SqlStore::loadCollection(const QString &parent)
{
    QSqlQuery &query = run(m_dialect->selectCollection(), {parent});
    return readDocuments(query);
}

QVariantList SqlStore::lookupBindings(const IndexLookup &lookup, bool *highInclusive) const
{
    QVariantList bindings{lookup.parent, m_dialect->boundFieldName(lookup.field),
                          int(lookup.kind)};
    if (!lookup.keys.isEmpty()) {
        for (const QByteArray &key : lookup.keys)
            bindings << storedKey(key);
        return bindings;
    }
    // Cut keys keep their order (a <= b gives cut(a) <= cut(b)) but may merge values, so an
    // exclusive upper bound that was cut must let its equals in; the exact filter decides.
    const QByteArray high = storedKey(lookup.high);
    *highInclusive = lookup.highInclusive || high.size() < lookup.high.size();
    bindings << storedKey(lookup.low) << high;
    return bindings;
}

QString SqlStore::lookupStatement(const IndexLookup &lookup, bool counting,
                                  QVariantList *bindings) const
{
    if (lookup.keys.isEmpty() && !lookup.ranges.isEmpty()) {
        *bindings = {lookup.parent, m_dialect->boundFieldName(lookup.field), int(lookup.kind)};
        QList<bool> highInclusive;
        for (const auto &[low, high] : lookup.ranges) {
            const QByteArray storedHigh = storedKey(high);
            highInclusive << (storedHigh.size() < high.size());
            *bindings << storedKey(low) << storedHigh;
        }
        return counting ? m_dialect->countIndexRanges(highInclusive)
                        : m_dialect->selectByIndexRanges(highInclusive);
    }
    bool highInclusive = false;
    *bindings = lookupBindings(lookup, &highInclusive);
    if (lookup.keys.isEmpty())
        return counting ? m_dialect->countIndexRange(highInclusive)
                        : m_dialect->selectByIndexRange(highInclusive);
    const int keyCount = int(lookup.keys.size());
    return counting ? m_dialect->countIndexKeys(keyCount) : m_dialect->selectByIndexKeys(keyCount);
}

QList<StoredDocument> SqlStore::loadByIndex(const IndexLookup &lookup)
{
    QVariantList bindings;
    const QString sql = lookupStatement(lookup, false, &bindings);
    QSqlQuery &query = run(sql, bindings);
    return readDocuments(query);
}

qint64 SqlStore::readCount(const QString &sql, const QVariantList &bindings)
{
    QSqlQuery &query = run(sql, bindings);
    const qint64 rows = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return rows;
}

qint64 SqlStore::countIndexRows(const IndexLookup &lookup, qint64 limit)
{
    QVariantList bindings;
    const QString sql = lookupStatement(lookup, true, &bindings);
    bindings << limit;
    return readCount(sql, bindings);
}

qint64 SqlStore::countCollection(const QString &parent, qint64 limit)
{
    return readCount(m_dialect->countCollection(), {parent, limit});
}

bool SqlStore::storesWhole(const QByteArray &key) const
{
    const int limit = m_dialect->maxIndexKeyBytes();
    return limit <= 0 || key.size() < limit;
}

OrderedPaths SqlStore::orderedPaths(const IndexLookup &lookup, bool descending, qint64 skip,
                                    qint64 count)
{
    IndexLookup range = lookup;
    range.keys.clear();
    range.ranges.clear();
    bool highInclusive = false;
    QVariantList bindings = lookupBindings(range, &highInclusive);
    bindings << count << skip;
    OrderedPaths page;
    QByteArray lastKey;
    QSqlQuery &query = run(m_dialect->selectOrderedIndexPaths(highInclusive, descending), bindings);
    while (query.next()) {
        page.paths << query.value(0).toString();
        lastKey = query.value(1).toByteArray();
    }
    query.finish();
    page.rows = page.paths.size();
    page.last = page.rows < count;
    if (page.last || page.paths.isEmpty())
        return page;
    const QVariantList tieBindings{lookup.parent, m_dialect->boundFieldName(lookup.field),
                                   int(lookup.kind), lastKey, page.paths.constLast()};
    QSqlQuery &ties = run(m_dialect->selectIndexTies(descending), tieBindings);
    while (ties.next())
        page.paths << ties.value(0).toString();
    ties.finish();
    page.rows = page.paths.size();
    return page;
}

QList<StoredDocument> SqlStore::loadCollectionGroup(const QString &collectionId)
{
    QSqlQuery &query = run(m_dialect->selectCollectionGroup(),
                            {collectionId, QString(u"%/" % collectionId)});
    QList<StoredDocument> documents = readDocuments(query);
    // LIKE also takes "_" and "%" in the id for wildcards.
    documents.removeIf([&](const StoredDocument &document) {
        return document.path.section(u'/', -2, -2) != collectionId;
    });
    return documents;
}

QList<StoredDocument> SqlStore::loadCollectionGroupPage(const QString &collectionId,
                                                        const QString &after, qint64 count,
                                                        QString *last)
{
    // A null string would be bound as NULL, which no path is greater than.
    const QString from = after.isNull() ? QStringLiteral("") : after;
    QSqlQuery &query = run(m_dialect->selectCollectionGroupPage(),
                            {collectionId, QString(u"%/" % collectionId), parentOf(from), from, count});
    QList<StoredDocument> documents = readDocuments(query);
    if (!documents.isEmpty())
        *last = documents.constLast().path;
    documents.removeIf([&](const StoredDocument &document) {
        return document.path.section(u'/', -2, -2) != collectionId;
    });
    return documents;
}

QList<SqlStore::IndexRow> SqlStore::rowsOf(const QString &path, const QList<IndexEntry> &entries) const
{
    const QString parent = path.section(u'/', 0, -2);
    QList<IndexRow> rows;
    rows.reserve(entries.size());
    for (const IndexEntry &entry : entries)
        rows << IndexRow{parent, m_dialect->boundFieldName(entry.field), int(entry.kind),
                         storedKey(entry.key), path};
    return rows;
}

void SqlStore::addIndexEntries(const QString &path, const QList<IndexEntry> &entries)
{
    insertIndexRows(rowsOf(path, entries));
}

void SqlStore::removeIndexEntries(const QString &path, const QList<IndexEntry> &entries)
{
    const QList<IndexRow> rows = rowsOf(path, entries);
    runInChunks(rows.size(), 5, [this](int count) { return m_dialect->deleteIndexEntries(count); },
                [&](qsizetype row, int column) { return rows.at(row).column(column); });
}

QList<StoredDocument> SqlStore::loadByIndexes(const QList<IndexLookup> &lookups)
{
    QVariantList bindings;
    QList<int> keyCounts;
    for (const IndexLookup &lookup : lookups) {
        bindings << lookup.parent << m_dialect->boundFieldName(lookup.field) << int(lookup.kind);
        for (const QByteArray &key : lookup.keys)
            bindings << storedKey(key);
        keyCounts << int(lookup.keys.size());
    }
    QSqlQuery &query = run(m_dialect->selectByIndexIntersection(keyCounts), bindings);
    return readDocuments(query);
}

QList<StoredDocument> SqlStore::loadByPaths(const QStringList &paths)
{
    const QMap<QString, QStringList> grouped = byCollectionKey(paths);
    QList<StoredDocument> documents;
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it) {
        QVariantList bindings = collectionKey(it.key());
        for (const QString &path : it.value())
            bindings << path;
        QSqlQuery &query = run(m_dialect->selectByPaths(int(it.value().size())), bindings);
        documents += readDocuments(query);
    }
    if (grouped.size() > 1)
        std::sort(documents.begin(), documents.end(),
                  [](const StoredDocument &a, const StoredDocument &b) { return a.path < b.path; });
    return documents;
}

qint64 SqlStore::previousLayoutDocuments()
{
    const QString table = m_dialect->countPreviousDocumentsTable();
    if (table.isEmpty() || readCount(table, {}) == 0)
        return -1;
    return readCount(QStringLiteral("SELECT count(*) FROM documents_previous"), {});
}

qint64 SqlStore::movePreviousLayoutDocuments(qint64 count)
{
    if (previousLayoutDocuments() < 0)
        return 0;
    for (const QString &sql : m_dialect->movePreviousDocuments())
        execMany(sql, {count});
    const qint64 left = previousLayoutDocuments();
    if (left == 0)
        execUnprepared(QStringLiteral("DROP TABLE documents_previous"));
    return std::max<qint64>(left, 0);
}

Timestamp SqlStore::beginWrite(Timestamp earliest)
{
    const Timestamp first =
        retryingOnLostConnection([this, earliest] { return beginWriteOnce(earliest); });
    m_inWrite = true;
    m_deferring = false;
    return first;
}

void SqlStore::deferWrites()
{
    m_deferring = m_inWrite && binaryStatements();
}

// The commit time is written before anything else: concurrent writers wait on its row (or fail),
// so change numbers are taken in the order commits become visible and no reader skips one.
Timestamp SqlStore::beginWriteOnce(Timestamp earliest)
{
    ensureConnected();
    if (PostgresBinaryStatements *binary = binaryStatements())
        return beginWriteInOneRoundTrip(*binary, earliest);
    if (SqliteStatements *sqlite = sqliteStatements())
        return beginWriteDirectly(*sqlite, earliest);
    QSqlQuery query(m_db);
    for (const QString &sql : m_dialect->beginWrite()) {
        if (!query.exec(sql)) {
            const QSqlError error = query.lastError();
            rollbackWrite();
            fail(error);
        }
    }
    try {
        QSqlQuery &stamp = runOnce(m_dialect->advanceMeta(), {kLastCommit, earliest.micros()});
        const qint64 first = stamp.next() ? stamp.value(0).toLongLong() : 0;
        stamp.finish();
        return Timestamp::fromMicros(first);
    } catch (...) {
        rollbackWrite();
        throw;
    }
}

// The lock, the transaction and its first commit time: the server runs them in turn, so the
// transaction's snapshot is taken only once the lock is held.
Timestamp SqlStore::beginWriteInOneRoundTrip(PostgresBinaryStatements &binary, Timestamp earliest)
{
    for (const QString &sql : m_dialect->beginWrite()) {
        binary.defer(sql, {});
        binary.endImplicitTransaction();
    }
    qint64 first = 0;
    binary.defer(m_dialect->advanceMeta(), {kLastCommit, earliest.micros()},
                 [&first](const QList<QByteArray> &values) {
                     first = values.isEmpty() ? 0 : values.constFirst().toLongLong();
                 });
    binary.flush();
    if (binary.failed()) {
        const QSqlError error = binary.lastError();
        rollbackWrite();
        fail(error);
    }
    return Timestamp::fromMicros(first);
}

Timestamp SqlStore::beginWriteDirectly(SqliteStatements &sqlite, Timestamp earliest)
{
    for (const QString &sql : m_dialect->beginWrite()) {
        sqlite.exec(sql, {});
        if (sqlite.failed()) {
            const QSqlError error = sqlite.lastError();
            rollbackWrite();
            fail(error);
        }
    }
    if (m_dialect->logsCommitTimes())
        return firstLoggedCommitTime(sqlite, earliest);
    const QList<QByteArray> first = sqlite.exec(m_dialect->advanceMeta(),
                                                {kLastCommit, earliest.micros()});
    if (sqlite.failed()) {
        const QSqlError error = sqlite.lastError();
        rollbackWrite();
        fail(error);
    }
    return Timestamp::fromMicros(first.isEmpty() ? 0 : first.constFirst().toLongLong());
}

// Read, not written: the transaction already excludes other writers, and the time it uses is
// stored with its change-log rows, or at its commit when it logs none (see commitWrite()).
Timestamp SqlStore::firstLoggedCommitTime(SqliteStatements &sqlite, Timestamp earliest)
{
    const qint64 after = lastStoredCommitTime(sqlite);
    const qint64 first = std::max(earliest.micros(), after + 1);
    m_commitTimes = {first, 0, 0};
    return Timestamp::fromMicros(first);
}

// Nobody committed since this connection's own last commit when the data version is still the
// one that commit left (the write lock, held now, was taken before it was compared): the time
// stored then is still the last one, and reading it again would cost a tenth of a small commit.
qint64 SqlStore::lastStoredCommitTime(SqliteStatements &sqlite)
{
    const Statements::StoredCommitTime own = std::exchange(m_statements->ownCommit, {});
    if (own.dataVersion >= 0 && sqlite.dataVersion() == own.dataVersion)
        return own.micros;
    const QList<QByteArray> last = sqlite.exec(writeText(WriteText::LastCommitTime), {kLastCommit});
    if (sqlite.failed()) {
        const QSqlError error = sqlite.lastError();
        rollbackWrite();
        fail(error);
    }
    return last.isEmpty() ? 0 : last.constFirst().toLongLong();
}

// When the commit itself fails the transaction is still open here; rollbackWrite() ends it.
void SqlStore::commitWrite()
{
    ensureConnected();
    if (std::exchange(m_deferring, false)) {
        commitWithDeferredWrites();
        return;
    }
    if (SqliteStatements *sqlite = sqliteStatements()) {
        // The latest time the transaction used or logged is the latest one stored once it
        // commits: later than any stored before, kept by a change-log row or by engine_meta.
        const qint64 used = std::max(m_commitTimes.used, m_commitTimes.logged);
        storeUnloggedCommitTime();
        sqlite->exec(writeText(WriteText::Commit), {});
        if (sqlite->failed())
            fail(sqlite->lastError());
        m_inWrite = false;
        if (m_dialect->logsCommitTimes() && used > 0)
            m_statements->ownCommit = {sqlite->dataVersion(), used};
        return;
    }
    QSqlQuery query(m_db);
    const QStringList statements = m_dialect->commitWrite();
    if (!query.exec(statements.constFirst()))
        fail(query.lastError());
    m_inWrite = false;
    // What follows the commit only releases what the transaction held.
    for (const QString &sql : statements.mid(1))
        query.exec(sql);
}

// The deferred writes, the commit and what releases the transaction's locks go in one round trip.
void SqlStore::commitWithDeferredWrites()
{
    PostgresBinaryStatements &binary = *m_statements->binary;
    const auto commitIndex = qsizetype(binary.deferredCount());
    const qsizetype succeeded = binary.flush(m_dialect->commitWrite());
    if (succeeded <= commitIndex)
        fail(binary.lastError());
    m_inWrite = false;
    // Committed; a connection that broke after that is replaced before its next use.
    if (binary.failed() && binary.lastError().type() == QSqlError::ConnectionError)
        m_connectionLost = true;
}

void SqlStore::sendDeferredWrites()
{
    PostgresBinaryStatements *binary = m_statements->binary.get();
    if (!binary || !binary->hasDeferred())
        return;
    binary->flush();
    if (binary->failed())
        fail(binary->lastError());
}

void SqlStore::execUnprepared(const QString &sql)
{
    ensureConnected();
    sendDeferredWrites();
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        fail(query.lastError());
}

// A time used by the transaction that no change-log row of it keeps (a commit that changed
// nothing, the last of a group) goes to engine_meta, so that the next write starts after it.
void SqlStore::storeUnloggedCommitTime()
{
    const CommitTimes times = std::exchange(m_commitTimes, {});
    if (times.used > times.logged)
        execMany(m_dialect->raiseMeta(), {kLastCommit, times.used});
}

void SqlStore::setSavepoint()
{
    execUnprepared(m_dialect->setSavepoint());
    m_commitTimes.loggedAtSavepoint = m_commitTimes.logged;
}

void SqlStore::releaseSavepoint()
{
    execUnprepared(m_dialect->releaseSavepoint());
}

// The rows undone take their commit times with them.
void SqlStore::rollbackToSavepoint()
{
    execUnprepared(m_dialect->rollbackToSavepoint());
    m_commitTimes.logged = m_commitTimes.loggedAtSavepoint;
}

void SqlStore::rollbackWrite()
{
    m_statements->ownCommit = {};
    m_inWrite = false;
    m_deferring = false;
    m_commitTimes = {};
    if (m_statements->binary)
        m_statements->binary->discardDeferred();
    // A lost connection took the transaction and its locks with it.
    if (!isConnected())
        return;
    QSqlQuery query(m_db);
    for (const QString &sql : m_dialect->rollbackWrite())
        query.exec(sql);
}

qint64 SqlStore::metaValue(const QString &name)
{
    QSqlQuery &query = run(m_dialect->selectMeta(), {name});
    const qint64 value = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return value;
}

void SqlStore::setMetaValue(const QString &name, qint64 value)
{
    execMany(m_dialect->upsertMeta(), {name, value});
}

void SqlStore::setLastCommitTime(Timestamp time)
{
    if (m_dialect->logsCommitTimes()) {
        m_commitTimes.used = std::max(m_commitTimes.used, time.micros());
        return;
    }
    setMetaValue(kLastCommit, time.micros());
}

// The rows only the stored data has, and those only the new data has. Compared as stored: keys
// cut by the dialect may coincide, and a row two entries share must stay while either needs it.
void SqlStore::diffIndex(const DocumentWrite &write, QList<IndexRow> &obsolete,
                         QList<IndexRow> &missing) const
{
    const QString parent = parentOf(write.path);
    const auto rowId = [this](const IndexEntry &entry) -> QByteArray {
        const QByteArray field = entry.field.toUtf8();
        return QByteArray::number(field.size()) + ':' + field + char('0' + int(entry.kind))
               + storedKey(entry.key);
    };
    const auto row = [&](const IndexEntry &entry) {
        return IndexRow{parent, m_dialect->boundFieldName(entry.field), int(entry.kind),
                        storedKey(entry.key), write.path};
    };
    // A new document, the common write, has no stored rows to keep. Keys stored whole never make
    // two of its entries one row, and a statement that inserts a row twice skips the second.
    if (write.storedEntries.isEmpty() && m_dialect->maxIndexKeyBytes() <= 0) {
        for (const IndexEntry &entry : write.entries)
            missing << row(entry);
        return;
    }
    QSet<QByteArray> keep;
    if (!write.storedEntries.isEmpty()) {
        for (const IndexEntry &entry : write.entries)
            keep.insert(rowId(entry));
    }
    QSet<QByteArray> present;
    for (const IndexEntry &entry : write.storedEntries) {
        const QByteArray id = rowId(entry);
        if (present.contains(id))
            continue;
        present.insert(id);
        if (!keep.contains(id))
            obsolete << row(entry);
    }
    for (const IndexEntry &entry : write.entries) {
        const QByteArray id = rowId(entry);
        if (!present.contains(id)) {
            present.insert(id);
            missing << row(entry);
        }
    }
}

// Chunks of powers of two keep the number of prepared statements small; every statement costs a
// round trip to a database server. Fewer rows than kRowsInOneStatement go in one statement, as a
// single commit's index rows do: a few more statements prepared once, one statement per commit.
void SqlStore::runInChunks(qsizetype count, int columns, const std::function<QString(int)> &sqlFor,
                           const std::function<QVariant(qsizetype row, int column)> &bind,
                           const Returned &returned, const QVariantList &leading)
{
    QVariantList values;
    for (qsizetype done = 0; done < count;) {
        const auto left = quint64(count - done);
        const int rows = left < kRowsInOneStatement
                             ? int(left)
                             : int(std::min<quint64>(kRowsPerStatement, std::bit_floor(left)));
        values = leading;
        values.reserve(leading.size() + rows * columns);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column)
                values << bind(done + row, column);
        }
        execMany(sqlFor(rows), values, returned);
        done += rows;
    }
}

// Statements that only write: while writes are deferred, they wait for the next read or the
// commit, and `returned` is called then.
void SqlStore::execMany(const QString &sql, const QVariantList &values, const Returned &returned)
{
    if (PostgresBinaryStatements *binary = binaryStatements()) {
        if (m_deferring) {
            binary->defer(sql, values, returned);
            return;
        }
        const QList<QByteArray> firstColumn = binary->exec(sql, values);
        if (binary->failed())
            fail(binary->lastError());
        if (returned)
            returned(firstColumn);
        return;
    }
    if (SqliteStatements *sqlite = sqliteStatements()) {
        const QList<QByteArray> firstColumn = sqlite->exec(sql, values);
        if (sqlite->failed())
            fail(sqlite->lastError());
        if (returned)
            returned(firstColumn);
        return;
    }
    QSqlQuery &query = statement(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    execOrThrow(query);
    QList<QByteArray> firstColumn;
    while (query.next())
        firstColumn << query.value(0).toString().toUtf8();
    query.finish();
    if (returned)
        returned(firstColumn);
}

SqliteStatements *SqlStore::sqliteStatements()
{
    ensureConnected();
    if (!std::exchange(m_statements->sqliteLookedFor, true))
        m_statements->sqlite = SqliteStatements::forDriver(m_db.driver());
    return m_statements->sqlite.get();
}

PostgresBinaryStatements *SqlStore::binaryStatements()
{
    ensureConnected();
    if (!std::exchange(m_statements->binaryLookedFor, true))
        m_statements->binary = PostgresBinaryStatements::forDriver(m_db.driver());
    return m_statements->binary.get();
}

void SqlStore::writeDocuments(const QList<DocumentWrite> &writes)
{
    QList<const DocumentWrite *> stored;
    QStringList removed;
    QList<IndexRow> obsolete;
    QList<IndexRow> missing;
    for (const DocumentWrite &write : writes) {
        if (write.document)
            stored << &write;
        else
            removed << write.path;
        diffIndex(write, obsolete, missing);
    }
    runInChunks(stored.size(), 5, [this](int rows) { return writeText(WriteText::UpsertDocuments, rows); },
                [&](qsizetype row, int column) -> QVariant {
                    const DocumentWrite &write = *stored.at(row);
                    switch (column) {
                    case 0: return write.path;
                    case 1: return parentOf(write.path);
                    case 2: return write.encoded;
                    case 3: return write.document->createTime.micros();
                    default: return write.document->updateTime.micros();
                    }
                });
    const QMap<QString, QStringList> removedByParent = byCollectionKey(removed);
    for (auto it = removedByParent.cbegin(); it != removedByParent.cend(); ++it) {
        const QStringList &paths = it.value();
        runInChunks(paths.size(), 1, [this](int rows) { return writeText(WriteText::DeleteDocuments, rows); },
                    [&](qsizetype row, int) -> QVariant { return paths.at(row); }, {},
                    collectionKey(it.key()));
    }
    runInChunks(obsolete.size(), 5, [this](int rows) { return writeText(WriteText::DeleteIndexEntries, rows); },
                [&](qsizetype row, int column) { return obsolete.at(row).column(column); });
    insertIndexRows(missing);
}

void SqlStore::insertIndexRows(const QList<IndexRow> &rows)
{
    runInChunks(rows.size(), 5, [this](int count) { return writeText(WriteText::InsertIndexEntries, count); },
                [&](qsizetype row, int column) { return rows.at(row).column(column); });
}

void SqlStore::appendChanges(const QList<QStringList> &pathsPerCommit,
                             const QList<Timestamp> &commitTimes, Numbered numbered)
{
    pruneChangesIfDue();
    const qsizetype expected = pathsPerCommit.size();
    const bool timed = m_dialect->logsCommitTimes();
    for (const Timestamp &time : commitTimes)
        m_commitTimes.logged = std::max(m_commitTimes.logged, time.micros());
    const auto sql = [this](int rows) { return writeText(WriteText::InsertChanges, rows); };
    const auto bind = [&](qsizetype row, int column) -> QVariant {
        if (column == 1)
            return commitTimes.at(row).micros();
        return encodePaths(pathsPerCommit.at(row));
    };
    const auto logged = [this, numbered](const QList<qint64> &sequences) {
        notePruneDue(sequences.constFirst(), sequences.constLast());
        numbered(sequences);
    };
    SqliteStatements *sqlite = m_dialect->changeNumbersAreRowids() ? sqliteStatements() : nullptr;
    if (sqlite) {
        runInChunks(expected, timed ? 2 : 1, sql, bind);
        // The rows of one writer got the numbers after the highest there was, one by one.
        const qint64 last = sqlite->lastInsertedRowid();
        QList<qint64> sequences;
        sequences.reserve(expected);
        for (qint64 sequence = last - expected + 1; sequence <= last; ++sequence)
            sequences << sequence;
        if (!sequences.isEmpty())
            logged(sequences);
        pruneChangesIfDue();
        return;
    }
    auto sequences = std::make_shared<QList<qint64>>();
    sequences->reserve(expected);
    runInChunks(expected, timed ? 2 : 1, sql, bind,
                [sequences, expected, logged](const QList<QByteArray> &rows) {
                    for (const QByteArray &sequence : rows)
                        *sequences << sequence.toLongLong();
                    if (sequences->size() != expected)
                        return;
                    // Which row got which number does not matter: the rows become visible
                    // together, and readers only go by their order.
                    std::sort(sequences->begin(), sequences->end());
                    logged(*sequences);
                });
    if (m_deferring)
        return;
    if (sequences->size() != expected)
        throw BackendError(ErrorCode::Internal,
                           QStringLiteral("Errore del database: registro delle modifiche incompleto"));
    pruneChangesIfDue();
}

void SqlStore::announceChanges(const QString &announcer)
{
    const QString announce = m_dialect->announceChange();
    if (!announce.isEmpty())
        execMany(announce, {m_dialect->changeChannel(), announcer});
}

void SqlStore::notePruneDue(qint64 first, qint64 latest)
{
    // Due when the new rows passed a multiple of kPruneEvery.
    if (latest / kPruneEvery == (first - 1) / kPruneEvery || latest <= kChangesKept)
        return;
    m_pruneBelow = latest - kChangesKept;
}

// Runs in the write that found it due, or with deferred writes in the next one.
void SqlStore::pruneChangesIfDue()
{
    const qint64 below = std::exchange(m_pruneBelow, 0);
    if (below <= 0)
        return;
    execMany(m_dialect->deleteChangesBelow(), {below});
    setMetaValue(QStringLiteral("pruned_below"), below);
}

qint64 SqlStore::dataVersion()
{
    return retryingOnLostConnection([this] {
        ensureConnected();
        QSqlQuery query(m_db);
        if (!query.exec(m_dialect->dataVersion()) || !query.next())
            fail(query.lastError());
        return query.value(0).toLongLong();
    });
}

QSqlDriver *SqlStore::subscribeToChanges()
{
    const QString channel = m_dialect->changeChannel();
    if (channel.isEmpty())
        return nullptr;
    ensureConnected();
    QSqlDriver *driver = m_db.driver();
    if (!driver->subscribedToNotifications().contains(channel)
        && !driver->subscribeToNotification(channel))
        fail(driver->lastError());
    m_subscribed = true;
    return driver;
}

QList<ChangeRecord> SqlStore::changesAfter(qint64 sequence)
{
    QSqlQuery &query = run(m_dialect->selectChangesAfter(), {sequence});
    QList<ChangeRecord> changes;
    while (query.next())
        changes << ChangeRecord{query.value(0).toLongLong(),
                                decodePaths(query.value(1).toByteArray())};
    query.finish();
    return changes;
}

qint64 SqlStore::latestChange()
{
    QSqlQuery &query = run(m_dialect->selectLatestChange(), {});
    const qint64 latest = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return latest;
}

qint64 SqlStore::prunedBelow()
{
    return metaValue(QStringLiteral("pruned_below"));
}

bool SqlStore::canCheckpoint() const
{
    return !m_dialect->checkpoint().isEmpty();
}

void SqlStore::checkpoint()
{
    if (canCheckpoint())
        run(m_dialect->checkpoint(), {}).finish();
}

} // namespace tarvio
