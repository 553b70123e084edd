/*
 * Runs SQL on a connection borrowed from a QSqlDriver, calling SQLite directly and keeping
 * prepared statements for reuse. select() does the work: prepared() finds or compiles the
 * statement, bind() attaches the values one by one, and each result row goes to the callback as a
 * Row before the statement is reset. exec() is select() with a callback that gathers the first
 * column. SQL errors do not throw: they land in m_lastError, which the next select() clears, so
 * failed() has to be asked before another run.
 */
#include "server/engine/sqlite_statements.h"

#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>

namespace tarvio {

namespace {

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Enough for every text among `values` as ASCII.
qsizetype asciiRoom(const QVariantList &values)
{
    // Texts that are not ASCII are counted too, although bind() keeps them elsewhere, so the sum
    // is an upper bound: "abc" and "è" give 4, of which 3 bytes get used.
    qsizetype room = 0;
    for (const QVariant &value : values) {
        if (value.typeId() == QMetaType::QString)
            room += static_cast<const QString *>(value.constData())->size();
    }
    return room;
}

} // namespace

std::unique_ptr<SqliteStatements> SqliteStatements::forDriver(QSqlDriver *driver)
{
    const QVariant handle = driver ? driver->handle() : QVariant();
    const char *type = handle.isValid() ? handle.typeName() : "";
    // The variant holds the connection pointer itself, so its type name must match before
    // constData() may be read as a pointer to a sqlite3 pointer.
    if (qstrcmp(type, "sqlite3*") != 0)
        return nullptr;
    auto *connection = *static_cast<sqlite3 *const *>(handle.constData());
    return connection ? std::make_unique<SqliteStatements>(connection) : nullptr;
}

SqliteStatements::~SqliteStatements()
{
    // m_preparedAt holds the same pointers, so only m_prepared is walked: finalizing through both
    // would free a statement twice.
    for (sqlite3_stmt *statement : std::as_const(m_prepared))
        sqlite3_finalize(statement);
}

sqlite3_stmt *SqliteStatements::prepared(const QString &sql)
{
    if (sqlite3_stmt *known = m_preparedAt.value({sql.constData(), sql.size()}))
        return known;
    // An equal text at another address is found here by its hash. That address is not added to
    // m_preparedAt, since nothing here keeps the caller's copy alive and a different text could
    // lie there later.
    auto it = m_prepared.constFind(sql);
    if (it != m_prepared.constEnd())
        return *it;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    // With no tail pointer asked for, only the first statement in `sql` is compiled and the rest
    // of the text is ignored.
    const int code = sqlite3_prepare_v3(m_connection, text.constData(), int(text.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        setError("Impossibile preparare l'istruzione", code);
        sqlite3_finalize(statement);
        return nullptr;
    }
    // The key shares the text of `sql`: while it is kept, no other text can lie there.
    const auto kept = m_prepared.insert(sql, statement);
    m_preparedAt.insert({kept.key().constData(), kept.key().size()}, statement);
    return statement;
}

// Values are bound without a copy: `values` and `texts` outlive the statement's run, and the
// bindings are cleared before exec() returns.
bool SqliteStatements::bind(sqlite3_stmt *statement, int index, const QVariant &value,
                            QByteArrayList &texts, QByteArray &asciiTexts)
{
    const auto bindText = [&](QByteArray utf8) {
        // Growing the list moves the QByteArray objects but not the heap bytes they point to, so
        // pointers bound earlier stay valid.
        texts << std::move(utf8);
        return sqlite3_bind_text(statement, index, texts.constLast().constData(),
                                 int(texts.constLast().size()), SQLITE_STATIC);
    };
    int code = SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(value.constData());
        if (text.isNull()) {
            code = sqlite3_bind_null(statement, index);
            break;
        }
        if (!isAscii(text)) {
            code = bindText(text.toUtf8());
            break;
        }
        // Paths and field names are ASCII: copied into room select() set aside, which never
        // moves, instead of a UTF-8 copy of their own each.
        const qsizetype start = asciiTexts.size();
        // Values bound earlier already point into this buffer, so it must not reallocate. With
        // "ab" and "cde" the room is 5: the first text starts at 0, the second at 2, and the size
        // ends at 5.
        Q_ASSERT(start + text.size() <= asciiTexts.capacity());
        asciiTexts.resize(start + text.size());
        char *out = asciiTexts.data() + start;
        for (const QChar c : text)
            *out++ = char(c.unicode());
        code = sqlite3_bind_text(statement, index, asciiTexts.constData() + start, int(text.size()),
                                 SQLITE_STATIC);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
        code = bytes.isNull() ? sqlite3_bind_null(statement, index)
                              : sqlite3_bind_blob(statement, index, bytes.constData(),
                                                  int(bytes.size()), SQLITE_STATIC);
        break;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
        code = sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::ULongLong:
        // As the driver does: beyond the signed range only text keeps the value.
        code = sqlite3_bind_int64(statement, index, qint64(value.toULongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        code = sqlite3_bind_double(statement, index, value.toDouble());
        break;
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        code = sqlite3_bind_null(statement, index);
        break;
    default:
        code = bindText(value.toString().toUtf8());
        break;
    }
    if (code == SQLITE_OK)
        return true;
    // Passing more values than the SQL has parameters ends here too, with SQLITE_RANGE.
    setError("Impossibile associare il valore", code);
    return false;
}

// A run that fails midway still returns the rows read before the error, and an empty list can mean
// either no rows or a failure; failed() tells them apart.
QList<QByteArray> SqliteStatements::exec(const QString &sql, const QVariantList &values)
{
    QList<QByteArray> firstColumn;
    select(sql, values, [&firstColumn](const Row &row) { firstColumn << row.utf8(0); });
    return firstColumn;
}

// `row` must not run the same `sql` on this object: it would be handed this very statement in the
// middle of its steps. Parameters left without a value read as NULL, because the bindings of the
// previous run were cleared.
void SqliteStatements::select(const QString &sql, const QVariantList &values,
                              const std::function<void(const Row &)> &row)
{
    if (failed())
        m_lastError = QSqlError();
    sqlite3_stmt *statement = prepared(sql);
    if (!statement)
        return;
    QByteArrayList texts;
    QByteArray asciiTexts;
    asciiTexts.reserve(asciiRoom(values));
    for (int i = 0; i < values.size(); ++i) {
        if (!bind(statement, i + 1, values.at(i), texts, asciiTexts)) {
            // The values bound so far point into `texts` and `asciiTexts`, which are destroyed on
            // return, so the kept statement must let go of them here as well.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            return;
        }
    }
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
        row(Row(statement));
    if (code != SQLITE_DONE)
        setError("Impossibile eseguire l'istruzione", code);
    // A statement left running would keep its read open, and blobs bound would stay alive.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

QByteArray SqliteStatements::Row::blob(int column) const
{
    // The bytes are copied, so the result outlives the row. The size is asked for after the data,
    // the order SQLite requires; NULL and a zero-length blob both come out as a null QByteArray.
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

QByteArray SqliteStatements::Row::utf8(int column) const
{
    // sqlite3_column_text() may convert the value to UTF-8, so the length is only right when read
    // after it.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArray(text, sqlite3_column_bytes(m_statement, column));
}

QString SqliteStatements::Row::text(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

qint64 SqliteStatements::Row::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

qint64 SqliteStatements::lastInsertedRowid() const
{
    return sqlite3_last_insert_rowid(m_connection);
}

qint64 SqliteStatements::dataVersion() const
{
    // The unsigned 32-bit number is widened to 64 bits, so no real version can be mistaken for -1.
    unsigned int version = 0;
    const int code = sqlite3_file_control(m_connection, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return code == SQLITE_OK ? qint64(version) : -1;
}

void SqliteStatements::setError(const char *what, int code)
{
    // Both calls describe the connection's most recent failure, so setError() has to run before
    // any other call on it. The extended code says more: a broken UNIQUE constraint is 2067 where
    // the plain code is 19.
    const int extended = sqlite3_extended_errcode(m_connection);
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_connection));
    m_lastError = QSqlError(QString::fromUtf8(what), message, QSqlError::StatementError,
                            QString::number(extended != SQLITE_OK ? extended : code));
}

} // namespace tarvio
