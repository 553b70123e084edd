#include "sessions_csv.h"

#include "platform/file_saver.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace tarvio::sessions_csv {

namespace {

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

QString encodeField(const QString &field)
{
    QString safe = field;
    if (startsLikeFormula(field))
        safe.prepend(u'\'');
    const bool needsQuotes = safe.contains(u';') || safe.contains(u'"') || safe.contains(u'\r')
                             || safe.contains(u'\n');
    if (!needsQuotes)
        return safe;
    QString doubled = safe;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString encodeRow(const QStringList &fields)
{
    QStringList encoded;
    encoded.reserve(fields.size());
    for (const QString &field : fields)
        encoded.append(encodeField(field));
    return encoded.join(kSeparator);
}

QString formatted(const std::optional<QDateTime> &time, const QString &pattern)
{
    return time ? time->toString(pattern) : QString();
}

QString durationText(const WorkSession &session)
{
    const std::optional<double> hours = session.duration();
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
    const QString date = QStringLiteral("dd/MM/yyyy");
    const QString time = QStringLiteral("HH:mm");
    return encodeRow({data.userName, formatted(session.startTime, date), formatted(session.startTime, time),
                      formatted(session.endTime, date), formatted(session.endTime, time), durationText(session),
                      data.startAddress, data.endAddress,
                      session.carUsed ? QStringLiteral("Sì") : QStringLiteral("No"),
                      QString::number(session.carReceiptUrls.size())});
}

QString text(const QList<std::pair<WorkSession, SessionRowData>> &rows)
{
    QStringList lines;
    lines.reserve(rows.size() + 1);
    lines.append(header());
    for (const auto &[session, data] : rows)
        lines.append(row(session, data));
    return lines.join(kLineEnd);
}

QString fileName(const QString &prefix, const QDate &today)
{
    return prefix + today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv");
}

QCoro::Task<std::optional<QString>> download(QList<WorkSession> sessions, RowResolver resolve,
                                             QString prefix, FileSaver *saver, QWidget *parent)
{
    // The page may close while rows resolve; the saver then gets no parent to centre on.
    const QPointer<QWidget> owner(parent);
    QList<std::pair<WorkSession, SessionRowData>> rows;
    rows.reserve(sessions.size());
    for (const WorkSession &session : sessions) {
        SessionRowData data = co_await resolve(session);
        rows.append({session, std::move(data)});
    }
    const QByteArray bytes = text(rows).toUtf8();
    const QString name = fileName(prefix);
    std::optional<QString> saved = co_await saver->saveFile(owner.data(), name, bytes, QStringLiteral("csv"),
                                                            QStringLiteral("text/csv"));
    co_return saved;
}

} // namespace tarvio::sessions_csv
