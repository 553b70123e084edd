/*
 * Turns stored session maps into a payroll file in three steps. sessionFacts() checks one session
 * and books it on a company day, exportRows() adds the facts up per employee and day into sorted
 * rows, and buildFile() writes the rows as CSV, fixed-width text or JSON. Layout::ofTemplate() and
 * mappingOf() read the studio's stored settings and fall back to defaults instead of failing.
 * Apart from constants such as the compiled month pattern, nothing is kept between calls.
 */
#include "server/functions/studio_export_file.h"

#include "protocol/timestamp.h"
#include "protocol/value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tarvio::studio_export {

namespace {

constexpr int kDefaultOffsetMinutes = 60;
constexpr qint64 kMicrosPerMinute = 60'000'000;
constexpr qsizetype kMaxDelimiterLength = 3;
const QString kLineEnd = u"\r\n"_s;

// Fixed-width columns: employee id, name, day (yyyyMMdd), code, quantity in hundredths.
constexpr int kIdWidth = 32;
constexpr int kNameWidth = 40;
constexpr int kCodeWidth = 10;
constexpr int kQuantityWidth = 7;

QString text(const QVariant &value)
{
    return valueKind(value) == ValueKind::String ? value.toString() : QString();
}

// `end` is the field prefix, "start" or "end": startTimestampUtc is tried before startTimestamp,
// and a value that is not a Timestamp counts as absent, so the next field gets its turn.
std::optional<qint64> instantMicros(const QVariantMap &session, const QString &end)
{
    for (const QString &field : QStringList{end + u"TimestampUtc"_s, end + u"Timestamp"_s}) {
        const QVariant value = session.value(field);
        if (valueKind(value) == ValueKind::Timestamp)
            return value.value<Timestamp>().micros();
    }
    return std::nullopt;
}

// Falls back to 60 for a missing, non-numeric, non-finite or out-of-range offset. A fraction is
// cut off: 90.7 gives 90, while 841 exceeds 840 and gives 60.
int offsetMinutes(const QVariantMap &session)
{
    const QVariant value = session.value(u"timezoneOffsetMinutes"_s);
    const ValueKind kind = valueKind(value);
    if (kind != ValueKind::Integer && kind != ValueKind::Double)
        return kDefaultOffsetMinutes;
    const double minutes = value.toDouble();
    // No zone is further than 14 hours from UTC.
    return std::isfinite(minutes) && std::abs(minutes) <= 14 * 60 ? int(minutes) : kDefaultOffsetMinutes;
}

QString formatQuantity(double quantity)
{
    return QString::number(quantity, 'f', 2);
}

bool startsLikeFormula(const QString &field)
{
    return !field.isEmpty() && QStringView(u"=+-@").contains(field.front());
}

// The formula mark goes in before the quoting test, so both can apply: with ";" as the delimiter,
// =A1;B becomes '=A1;B and then "'=A1;B". Inner quotes are doubled, as CSV readers expect.
QString csvField(const QString &field, const QString &delimiter)
{
    const QString safe = startsLikeFormula(field) ? u'\'' + field : field;
    const bool quoted = safe.contains(delimiter) || safe.contains(u'"') || safe.contains(u'\r') || safe.contains(u'\n');
    if (!quoted)
        return safe;
    QString escaped = safe;
    escaped.replace(u'"', u"\"\""_s);
    return u'"' + escaped + u'"';
}

QString csvLine(const QStringList &fields, const QString &delimiter)
{
    QStringList encoded;
    encoded.reserve(fields.size());
    for (const QString &field : fields)
        encoded << csvField(field, delimiter);
    return encoded.join(delimiter) + kLineEnd;
}

QByteArray csvFile(const QList<ExportRow> &rows, const QString &delimiter)
{
    QString out = csvLine({u"ID dipendente"_s, u"Nominativo"_s, u"Data"_s, u"Causale"_s, u"Quantità"_s}, delimiter);
    out.reserve(out.size() + rows.size() * 72);
    for (const ExportRow &row : rows)
        out += csvLine({row.employeeId, row.employeeName, row.day.toString(u"dd/MM/yyyy"_s), row.code,
                        formatQuantity(row.quantity)},
                       delimiter);
    return out.toUtf8();
}

// Line breaks and tabs would shift every later column.
QString fixedColumn(const QString &value, int width)
{
    QString flat = value;
    for (QChar &c : flat) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    // Longer values are cut and shorter ones padded, so the next column starts at the same
    // position in each row.
    return flat.left(width).leftJustified(width, u' ');
}

QByteArray fixedFile(const QList<ExportRow> &rows)
{
    QString out;
    out.reserve(rows.size() * (kIdWidth + kNameWidth + 8 + kCodeWidth + kQuantityWidth + 2));
    for (const ExportRow &row : rows) {
        // The column has no decimal point: 7.5 hours become 750, written as 0000750. Rounding
        // instead of truncating turns 40 minutes, 0.6667 hours, into 67 and not 66.
        const qint64 hundredths = std::llround(row.quantity * 100);
        out += fixedColumn(row.employeeId, kIdWidth) + fixedColumn(row.employeeName, kNameWidth)
             + row.day.toString(u"yyyyMMdd"_s) + fixedColumn(row.code, kCodeWidth)
             + QString::number(hundredths).rightJustified(kQuantityWidth, u'0', true) + kLineEnd;
    }
    return out.toUtf8();
}

QByteArray jsonFile(const ExportHeader &header, const QList<ExportRow> &rows)
{
    QJsonArray lines;
    for (const ExportRow &row : rows)
        lines.append(QJsonObject{{u"employeeId"_s, row.employeeId},
                                 {u"employeeName"_s, row.employeeName},
                                 {u"date"_s, row.day.toString(Qt::ISODate)},
                                 {u"code"_s, row.code},
                                 {u"quantity"_s, std::round(row.quantity * 100) / 100}});
    const QJsonObject file{{u"studioId"_s, header.studioId},
                           {u"companyId"_s, header.companyId},
                           {u"software"_s, header.software},
                           {u"period"_s, header.period.text()},
                           {u"rows"_s, lines}};
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

} // namespace

std::optional<Period> Period::parse(const QString &text)
{
    // Months outside 01 to 12 fail in the pattern; "0000-05" passes it but is dropped below, as
    // QDate has no year 0.
    static const QRegularExpression pattern(u"^(\\d{4})-(0[1-9]|1[0-2])$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate first(match.captured(1).toInt(), match.captured(2).toInt(), 1);
    if (!first.isValid() || first.year() < 1)
        return std::nullopt;
    return Period{first};
}

QString Period::text() const
{
    return firstDay.toString(u"yyyy-MM"_s);
}

std::optional<SessionFacts> sessionFacts(const QVariantMap &session, const Period &period)
{
    const std::optional<qint64> start = instantMicros(session, u"start"_s);
    const std::optional<qint64> end = instantMicros(session, u"end"_s);
    const QString employeeId = text(session.value(u"userId"_s));
    // An end equal to the start is accepted and gives 0 minutes; an earlier end is refused, which
    // keeps the minutes from going negative.
    if (!start || !end || *end < *start || employeeId.isEmpty())
        return std::nullopt;
    // The offset is added to the instant and the result read as UTC, which yields the company's
    // own date: a start at 23:30 UTC on 28 February with offset 60 becomes 00:30 on 1 March and
    // belongs to March.
    const qint64 companyClock = *start + qint64(offsetMinutes(session)) * kMicrosPerMinute;
    const QDate day = QDateTime::fromMSecsSinceEpoch(companyClock / 1000, Qt::UTC).date();
    // The first day of the next month is already outside. A session that runs past midnight counts
    // wholly on the day it began.
    if (day < period.firstDay || day >= period.nextMonth())
        return std::nullopt;
    const bool carUsed = valueKind(session.value(u"carUsed"_s)) == ValueKind::Boolean
                      && session.value(u"carUsed"_s).toBool();
    // The duration comes from the raw instants, so the offset does not alter it. Each session
    // loses its odd seconds: 90 seconds count as 1 minute.
    return SessionFacts{employeeId, text(session.value(u"userName"_s)).trimmed(), day,
                        (*end - *start) / kMicrosPerMinute, carUsed};
}

QList<ExportRow> exportRows(const QList<SessionFacts> &sessions, const QHash<QString, QString> &mapping)
{
    struct Day {
        QString name;
        qint64 minutes = 0;
        bool carUsed = false;
    };
    // Sessions of one employee on one day merge into one entry: 240 and 225 minutes make 465,
    // later written as 7.75 hours. The car flag stays set once one of them had it, and the last
    // non-empty name in list order wins.
    QHash<std::pair<QString, QDate>, Day> days;
    for (const SessionFacts &session : sessions) {
        Day &day = days[{session.employeeId, session.day}];
        day.minutes += session.minutes;
        day.carUsed = day.carUsed || session.carUsed;
        if (!session.employeeName.isEmpty())
            day.name = session.employeeName;
    }
    // One name per employee: the one of their latest day with a name.
    QHash<QString, std::pair<QDate, QString>> names;
    // A QHash has no fixed order, so the latest day is found by comparing dates. Keys are unique
    // per employee and day, so two entries of one employee cannot tie.
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        if (it->name.isEmpty())
            continue;
        const auto known = names.constFind(it.key().first);
        if (known == names.cend() || it.key().second > known->first)
            names.insert(it.key().first, {it.key().second, it->name});
    }
    const QString hoursCode = mapping.value(kHoursCode, kHoursCode);
    const QString carCode = mapping.value(kCarCode, kCarCode);
    QList<ExportRow> rows;
    rows.reserve(days.size() * 2);
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        const QString &employee = it.key().first;
        const QString name = names.value(employee).second;
        rows.append({employee, name, it.key().second, hoursCode, double(it->minutes) / 60.0});
        if (it->carUsed)
            rows.append({employee, name, it.key().second, carCode, 1.0});
    }
    // Sorting makes the output independent of the hash order. The id separates employees whose
    // names are equal or differ only in case, and so keeps each one's days together.
    std::sort(rows.begin(), rows.end(), [&](const ExportRow &a, const ExportRow &b) {
        const int byName = QString::compare(a.employeeName, b.employeeName, Qt::CaseInsensitive);
        if (byName != 0)
            return byName < 0;
        if (a.employeeId != b.employeeId)
            return a.employeeId < b.employeeId;
        if (a.day != b.day)
            return a.day < b.day;
        // The hours line before the car line of the same day.
        return (a.code == hoursCode) > (b.code == hoursCode);
    });
    return rows;
}

Layout Layout::ofTemplate(const std::optional<QVariantMap> &templateData)
{
    Layout layout;
    if (!templateData)
        return layout;
    // Format and delimiter are judged separately, and a format other than "fixed" or "json" leaves
    // CSV in place.
    const QString format = text(templateData->value(u"format"_s)).trimmed().toLower();
    if (format == u"fixed")
        layout.kind = Kind::Fixed;
    else if (format == u"json")
        layout.kind = Kind::Json;
    // Trimming also empties a delimiter made only of spaces or a tab, so such a template gets ";".
    const QString delimiter = text(templateData->value(u"delimiter"_s)).trimmed();
    const bool readable = !delimiter.isEmpty() && delimiter.size() <= kMaxDelimiterLength
                       && !delimiter.contains(u'"') && !delimiter.contains(u'\r') && !delimiter.contains(u'\n');
    if (readable)
        layout.delimiter = delimiter;
    return layout;
}

QHash<QString, QString> mappingOf(const std::optional<QVariantMap> &mappingDocument, qsizetype maxEntries)
{
    QHash<QString, QString> mapping;
    if (!mappingDocument)
        return mapping;
    const QVariant stored = mappingDocument->value(u"mapping"_s);
    if (valueKind(stored) != ValueKind::Map)
        return mapping;
    const QVariantMap entries = stored.toMap();
    // The map runs in key order, so past the limit the later keys are dropped; blank or non-text
    // codes do not count towards it. Keys that are equal after trimming overwrite each other: "
    // ORD" comes before "ORD", so the code of "ORD" stays.
    for (auto it = entries.cbegin(); it != entries.cend() && mapping.size() < maxEntries; ++it) {
        const QString code = text(it.value()).trimmed();
        if (!code.isEmpty())
            mapping.insert(it.key().trimmed(), code);
    }
    return mapping;
}

ExportFile buildFile(const Layout &layout, const ExportHeader &header, const QList<ExportRow> &rows)
{
    // Only JSON carries the header's ids and period, and only CSV uses the delimiter. CSV leaves
    // the switch and is built below it.
    switch (layout.kind) {
    case Layout::Kind::Fixed:
        return {fixedFile(rows), u"txt"_s, u"text/plain; charset=utf-8"_s};
    case Layout::Kind::Json:
        return {jsonFile(header, rows), u"json"_s, u"application/json"_s};
    case Layout::Kind::Csv:
        break;
    }
    return {csvFile(rows, layout.delimiter), u"csv"_s, u"text/csv; charset=utf-8"_s};
}

} // namespace tarvio::studio_export
