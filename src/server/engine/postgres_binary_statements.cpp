/*
 * Runs SQL with binary parameters over the libpq connection that a Qt PostgreSQL driver already
 * holds, sending many statements in one round trip through pipeline mode. Statements gather in a
 * deferred list; flush() takes the whole list, sends it, then reads the answers in the order they
 * were sent, calling back with the first column of the rows. Statements with values are prepared
 * under a key of parameter types and SQL, and later flushes reuse the names. Answers carry no
 * label, so reading must mirror sending exactly: an optional prepare, the execution, then an
 * optional synchronisation marker.
 */
#include "server/engine/postgres_binary_statements.h"

#include <QSqlDriver>
#include <QtEndian>

#include <libpq-fe.h>

#include <bit>
#include <memory>
#include <vector>

namespace tarvio {

namespace {

// Type numbers of the server's catalogue; they are fixed for the built-in types.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat8Oid = 701;

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

template<class Number>
QByteArray bigEndian(Number value)
{
    QByteArray bytes(sizeof(Number), Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

// The parameters of one statement as the parallel arrays libpq expects, one entry in each per
// value. The pointers in values lead into the buffers held by bytes, so this object must live
// until the send call returns.
struct PostgresBinaryStatements::Encoded {
    std::vector<Oid> types;
    std::vector<QByteArray> bytes;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit Encoded(const QVariantList &list)
    {
        const auto size = size_t(list.size());
        types.reserve(size);
        bytes.reserve(size);
        values.reserve(size);
        lengths.reserve(size);
        formats.reserve(size);
        for (const QVariant &value : list)
            add(value);
    }

    void add(const QVariant &value)
    {
        if (value.isNull()) {
            // Type 0 leaves the type of a null to the server. It also changes the signature, so
            // the same SQL with a null in place of an integer is prepared separately.
            types.push_back(0);
            bytes.emplace_back();
            formats.push_back(0);
        } else {
            encode(value);
        }
        const QByteArray &last = bytes.back();
        // Only a null pointer means SQL NULL; an empty string keeps a valid pointer with length 0,
        // so the two stay distinct.
        values.push_back(value.isNull() ? nullptr : last.constData());
        lengths.push_back(int(last.size()));
    }

    void encode(const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::QString:
            push(kTextOid, value.toString().toUtf8());
            return;
        case QMetaType::QByteArray:
            push(kByteaOid, value.toByteArray());
            return;
        case QMetaType::Int:
            push(kInt4Oid, bigEndian(qint32(value.toInt())));
            return;
        case QMetaType::LongLong:
            push(kInt8Oid, bigEndian(qint64(value.toLongLong())));
            return;
        case QMetaType::Bool:
            // A boolean is a single byte on the wire, so it needs no byte swapping.
            push(kBoolOid, QByteArray(1, value.toBool() ? '\1' : '\0'));
            return;
        case QMetaType::Double:
            // The bits are taken over as an integer so that the swap cannot alter the number: 1.0
            // becomes the bytes 3F F0 followed by six zeros.
            push(kFloat8Oid, bigEndian(std::bit_cast<quint64>(value.toDouble())));
            return;
        default:
            // Anything else goes as text of a type the server infers from the statement.
            types.push_back(0);
            bytes.push_back(value.toString().toUtf8());
            formats.push_back(0);
        }
    }

    void push(Oid type, QByteArray encoded)
    {
        types.push_back(type);
        bytes.push_back(std::move(encoded));
        formats.push_back(1);
    }

    // Part of the key of a prepared statement.
    QByteArray signature() const
    {
        QByteArray text;
        // Two digits and a comma fit most of the types above; a text and a 64-bit integer give
        // "25,20,". Longer numbers merely make the buffer grow.
        text.reserve(qsizetype(types.size()) * 3);
        for (Oid type : types)
            text += QByteArray::number(type) + ',';
        return text;
    }
};

std::unique_ptr<PostgresBinaryStatements> PostgresBinaryStatements::forDriver(QSqlDriver *driver)
{
    const QVariant handle = driver ? driver->handle() : QVariant();
    // The driver names the type by its struct; older drivers by the typedef.
    const char *type = handle.isValid() ? handle.typeName() : "";
    if (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0)
        return nullptr;
    // The variant holds the connection pointer itself, so its data is a pointer to that pointer.
    // The connection stays the driver's, and the object made here must not be used after the
    // driver closes it.
    auto *connection = *static_cast<PGconn *const *>(handle.constData());
    return connection ? std::make_unique<PostgresBinaryStatements>(connection) : nullptr;
}

// Turns each ? outside quotes into $1, $2 and so on: "a = ? AND b = '?'" becomes "a = $1 AND b =
// '?'". A doubled quote inside a literal closes and reopens it, which leaves the state right.
// Going byte by byte is sound because no byte of a multibyte UTF-8 character equals an ASCII one.
QByteArray PostgresBinaryStatements::numberedPlaceholders(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    QByteArray numbered;
    numbered.reserve(text.size() + text.size() / 2);
    int next = 1;
    char quote = 0;
    for (const char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            numbered += '$' + QByteArray::number(next++);
            continue;
        }
        numbered += c;
    }
    return numbered;
}

// One statement on its way: the results to expect for it.
struct PostgresBinaryStatements::Sent {
    // Set when the statement is prepared in the same round trip: remembered once that worked.
    QByteArray preparedKey;
    QByteArray name;
    Returned returned;
    bool syncAfter = false;
};

// Sends everything deferred earlier along with this statement, which goes last. An empty list can
// mean no rows, no result columns or a failure, so lastError() has to tell them apart. The
// callback may refer to the local list because flush() runs it before returning.
QList<QByteArray> PostgresBinaryStatements::exec(const QString &sql, const QVariantList &values)
{
    QList<QByteArray> firstColumn;
    defer(sql, values, [&firstColumn](const QList<QByteArray> &rows) { firstColumn = rows; });
    flush();
    return firstColumn;
}

void PostgresBinaryStatements::defer(const QString &sql, const QVariantList &values, Returned returned)
{
    m_deferred.push_back({sql, values, std::move(returned)});
}

// Places a synchronisation point after the statement deferred last. Outside an explicit
// transaction the server commits up to that point on its own, and an error before it no longer
// makes the server skip what follows. With nothing deferred it does nothing.
void PostgresBinaryStatements::endImplicitTransaction()
{
    if (!m_deferred.empty())
        m_deferred.back().syncAfter = true;
}

// Returns how many statements succeeded before the first failure, counting those in then, which
// run after the deferred ones without values or callbacks. Zero can also mean there was nothing to
// send.
qsizetype PostgresBinaryStatements::flush(const QStringList &then)
{
    m_lastError = QSqlError();
    // The list is emptied before anything can fail, so statements are not retried by a later
    // flush, and one deferred from within a callback waits for the next.
    std::vector<Deferred> statements = std::exchange(m_deferred, {});
    for (const QString &sql : then)
        statements.push_back({sql, {}, {}, false});
    if (statements.empty() || !idle())
        return 0;
    if (!PQenterPipelineMode(m_connection)) {
        setConnectionError();
        return 0;
    }
    std::vector<Sent> sent;
    sent.reserve(statements.size());
    // Names prepared during this flush but not yet confirmed, so that the same statement deferred
    // twice is prepared once.
    QHash<QByteArray, QByteArray> preparing;
    for (const Deferred &statement : statements) {
        if (!send(sent, preparing, statement)
            || (statement.syncAfter && !PQpipelineSync(m_connection))) {
            // Half a pipeline went out: the connection is in no state to go on with.
            setConnectionError();
            return 0;
        }
    }
    if (!PQpipelineSync(m_connection)) {
        setConnectionError();
        return 0;
    }
    const qsizetype succeeded = readAnswers(sent);
    // Leaving pipeline mode fails while results are unread; an error already recorded explains
    // more and is kept.
    if (!PQexitPipelineMode(m_connection) && !failed())
        setConnectionError();
    return succeeded;
}

bool PostgresBinaryStatements::idle()
{
    // The driver reads the end of a statement's results only when it sends its next one, as
    // it does for a result the application left unread. Every statement of ours was read or
    // finished by now, so what is left is that end.
    while (PQtransactionStatus(m_connection) == PQTRANS_ACTIVE) {
        PGresult *left = PQgetResult(m_connection);
        if (!left)
            break;
        PQclear(left);
    }
    // An open transaction passes too, so the pipeline then runs inside the one begun on this
    // connection.
    if (PQtransactionStatus(m_connection) != PQTRANS_ACTIVE)
        return true;
    setError("another statement is still running on this connection", nullptr, false);
    return false;
}

bool PostgresBinaryStatements::send(std::vector<Sent> &sent, QHash<QByteArray, QByteArray> &preparing,
                                    const Deferred &statement)
{
    Sent step{{}, {}, statement.returned, statement.syncAfter};
    if (statement.values.isEmpty()) {
        // Transaction control and the like: not worth a prepared statement.
        if (!PQsendQueryParams(m_connection, statement.sql.toUtf8().constData(), 0, nullptr,
                               nullptr, nullptr, nullptr, 0))
            return false;
        sent.push_back(std::move(step));
        return true;
    }
    const Encoded encoded(statement.values);
    const QByteArray key = encoded.signature() + statement.sql.toUtf8();
    step.name = m_prepared.value(key, preparing.value(key));
    if (step.name.isEmpty()) {
        // The counter moves on even if preparing fails later, so no name is used twice.
        step.name = "tarvio_binary_" + QByteArray::number(++m_statementsNamed);
        if (!PQsendPrepare(m_connection, step.name.constData(),
                           numberedPlaceholders(statement.sql).constData(),
                           int(encoded.types.size()), encoded.types.data()))
            return false;
        step.preparedKey = key;
        preparing.insert(key, step.name);
    }
    if (!PQsendQueryPrepared(m_connection, step.name.constData(), int(encoded.values.size()),
                             encoded.values.data(), encoded.lengths.data(), encoded.formats.data(),
                             0))
        return false;
    sent.push_back(std::move(step));
    return true;
}

// The results of one statement, up to the empty result that ends them. The first error of a
// round trip is the one lastError() keeps; the server skips what follows it.
bool PostgresBinaryStatements::readAnswer(QList<QByteArray> *firstColumn)
{
    bool any = false;
    bool succeeded = false;
    while (PGresult *raw = PQgetResult(m_connection)) {
        const Result result(raw);
        any = true;
        const ExecStatusType status = PQresultStatus(raw);
        succeeded = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (status == PGRES_FATAL_ERROR && !failed())
            setError(PQresultErrorMessage(raw), PQresultErrorField(raw, PG_DIAG_SQLSTATE),
                     PQstatus(m_connection) == CONNECTION_BAD);
        if (status == PGRES_TUPLES_OK && firstColumn && PQnfields(raw) > 0) {
            const int rows = PQntuples(raw);
            firstColumn->reserve(firstColumn->size() + rows);
            // Values arrive in text form, as the sends asked. An SQL NULL has length 0 and so
            // looks like an empty string here.
            for (int row = 0; row < rows; ++row)
                *firstColumn << QByteArray(PQgetvalue(raw, row, 0), PQgetlength(raw, row, 0));
        }
    }
    if (!any && !failed())
        setConnectionError();
    return succeeded;
}

qsizetype PostgresBinaryStatements::readAnswers(std::vector<Sent> &sent)
{
    qsizetype succeeded = 0;
    for (Sent &step : sent) {
        // A prepare has an answer of its own ahead of the execution's. It must be read even when
        // it failed, or each later answer would be matched to the wrong statement.
        if (!step.preparedKey.isEmpty() && readAnswer(nullptr))
            m_prepared.insert(step.preparedKey, step.name);
        QList<QByteArray> firstColumn;
        const bool done = readAnswer(&firstColumn);
        if (PQstatus(m_connection) == CONNECTION_BAD) {
            setConnectionError();
            return succeeded;
        }
        // The count grows only while it equals this statement's index. If statement 1 of 0 to 2
        // fails, the count stays 1, so statement 2 is neither counted nor called back, even if a
        // synchronisation point let it run.
        if (done && succeeded == qsizetype(&step - sent.data())) {
            ++succeeded;
            if (step.returned)
                step.returned(firstColumn);
        }
        if (step.syncAfter)
            readSyncMarker();
    }
    readSyncMarker();
    return succeeded;
}

// The marker of a synchronisation point; anything else means the answers went out of step.
void PostgresBinaryStatements::readSyncMarker()
{
    // One read is enough, since no null result follows a marker.
    const Result marker(PQgetResult(m_connection));
    if (!marker || PQresultStatus(marker.get()) != PGRES_PIPELINE_SYNC)
        setConnectionError();
}

void PostgresBinaryStatements::setConnectionError()
{
    // A lost connection replaces a statement error, but never an earlier connection error.
    if (!failed() || m_lastError.type() != QSqlError::ConnectionError)
        setError(PQerrorMessage(m_connection), nullptr, true);
}

void PostgresBinaryStatements::setError(const char *message, const char *state, bool connectionLost)
{
    m_lastError = QSqlError(QStringLiteral("QPSQL: Unable to execute statement"),
                            QString::fromUtf8(message).trimmed(),
                            connectionLost ? QSqlError::ConnectionError : QSqlError::StatementError,
                            state ? QString::fromLatin1(state) : QString());
}

} // namespace tarvio
