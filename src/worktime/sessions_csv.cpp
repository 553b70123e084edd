/*
 * Turns work sessions into a semicolon-separated text and hands it to a file saver. Control starts
 * in download, which gathers the display data for each session, in list order, and passes the
 * pairs to text. From there header and row each give ten fields to encodeRow, which joins them
 * after appendField has escaped each one. The two field lists must stay in the same order, since
 * nothing but position ties a value to its title.
 */
#include "worktime/sessions_csv.h"

#include "platform/file_saver.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace tarvio::sessions_csv {

namespace {

// needsQuotes tests for the same semicolon as a literal, so a new separator has to be changed
// there too, or fields holding it would split into extra columns.
const QString kSeparator = QStringLiteral(";");
const QString kLineEnd = QStringLiteral("\r\n");

// A spreadsheet would run a cell that starts like this as a formula.
bool startsLikeFormula(const QString &field)
{
    if (field.isEmpty())
        return false;
    const QChar first = field.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@';
}

bool needsQuotes(const QString &field)
{
    for (const QChar c : field) {
        if (c == u';' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

// Quoting wraps the field and doubles inner quotes; the formula guard is an apostrophe placed
// inside the quotes. For example =A;"B" becomes "'=A;""B""", while -5 needs no quotes and becomes
// '-5.
void appendField(QString &line, const QString &field)
{
    const bool quoted = needsQuotes(field);
    if (quoted)
        line += u'"';
    if (startsLikeFormula(field))
        line += u'\'';
    if (!quoted) {
        line += field;
        return;
    }
    for (const QChar c : field) {
        if (c == u'"')
            line += u'"';
        line += c;
    }
    line += u'"';
}

QString encodeRow(const QStringList &fields)
{
    QString line;
    line.reserve(160);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += kSeparator;
        appendField(line, fields.at(i));
    }
    return line;
}

// Digits only, straight from the fields: a pattern parsed for each of thousands of rows costs
// more than the rest of the file.
QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// A missing time gives an empty cell, so the columns after it keep their place. The day is read in
// the time zone the value carries: 5 March 2024 gives 05/03/2024.
QString dateText(const std::optional<QDateTime> &time)
{
    if (!time)
        return QString();
    const QDate date = time->date();
    return twoDigits(date.day()) + u'/' + twoDigits(date.month()) + u'/'
           + QString::number(date.year()).rightJustified(4, u'0');
}

QString clockText(const std::optional<QDateTime> &time)
{
    if (!time)
        return QString();
    const QTime clock = time->time();
    return twoDigits(clock.hour()) + u':' + twoDigits(clock.minute());
}

QString durationText(const WorkSession &session)
{
    const std::optional<double> hours = session.duration();
    // Always a decimal point, whatever the locale: 7.5 hours give 7.50. An unknown duration leaves
    // the cell empty.
    return hours ? QString::number(*hours, 'f', 2) : QString();
}

} // namespace

QString header()
{
    return encodeRow({QStringLiteral("Utente"), QStringLiteral("Data Inizio"), QStringLiteral("Ora Inizio"),
                      QStringLiteral("Data Fine"), QStringLiteral("Ora Fine"), QStringLiteral("Durata (ore)"),
                      QStringLiteral("Indirizzo Inizio"), QStringLiteral("Indirizzo Fine"),
                      QStringLiteral("Uso Auto"), QStringLiteral("Ricevute Caricate")});
}

QString row(const WorkSession &session, const SessionRowData &data)
{
    return encodeRow({data.userName, dateText(session.startTime), clockText(session.startTime),
                      dateText(session.endTime), clockText(session.endTime), durationText(session),
                      data.startAddress, data.endAddress,
                      session.carUsed ? QStringLiteral("Sì") : QStringLiteral("No"),
                      QString::number(session.carReceiptUrls.size())});
}

QString text(const QList<std::pair<WorkSession, SessionRowData>> &rows)
{
    QString all = header();
    all.reserve(all.size() + rows.size() * 128);
    for (const auto &[session, data] : rows) {
        // The break goes before each row, so the text has no trailing line end and an empty list
        // yields the header alone.
        all += kLineEnd;
        all += row(session, data);
    }
    return all;
}

QString fileName(const QString &prefix, const QDate &today)
{
    return prefix + today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv");
}

QCoro::Task<std::optional<QString>> download(QList<WorkSession> sessions, RowResolver resolve,
                                             QString prefix, FileSaver *saver, QWidget *parent,
                                             KnownSessionRow known)
{
    // The page may close while rows resolve; the saver then gets no parent to centre on.
    const QPointer<QWidget> owner(parent);
    QList<std::pair<WorkSession, SessionRowData>> rows;
    rows.reserve(sessions.size());
    for (const WorkSession &session : sessions) {
        // Most rows of a long list are known already; a coroutine per row would cost more than the file.
        if (std::optional<SessionRowData> ready = known ? known(session) : std::nullopt) {
            rows.append({session, *std::move(ready)});
            continue;
        }
        // Rows are awaited one at a time, which keeps the order of the list. An exception here
        // leaves the coroutine before anything is saved.
        SessionRowData data = co_await resolve(session);
        rows.append({session, std::move(data)});
    }
    const QByteArray bytes = text(rows).toUtf8();
    // The date is taken once all rows are resolved, so a download running past midnight carries
    // the new day.
    const QString name = fileName(prefix);
    std::optional<QString> saved = co_await saver->saveFile(owner.data(), name, bytes, QStringLiteral("csv"),
                                                            QStringLiteral("text/csv"));
    co_return saved;
}

} // namespace tarvio::sessions_csv
