#include "server/functions/studio_export_file.h"

#include "protocol/timestamp.h"
#include "protocol/value.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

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

std::optional<qint64> micros(const QVariantMap &session, const QString &field)
{
    const QVariant value = session.value(field);
    if (valueKind(value) != ValueKind::Timestamp)
        return std::nullopt;
    return value.value<Timestamp>().micros();
}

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

// The bytes of a file as they are built, refusing more once they pass the limit.
class FileBytes {
public:
    explicit FileBytes(qint64 maxBytes) : m_maxBytes(maxBytes) {}

    bool append(const QString &text) { return append(text.toUtf8()); }
    bool append(const QByteArray &bytes)
    {
        m_bytes += bytes;
        return m_bytes.size() <= m_maxBytes;
    }
    QByteArray take() { return std::move(m_bytes); }

private:
    qint64 m_maxBytes;
    QByteArray m_bytes;
};

std::optional<QByteArray> csvFile(const QList<ExportRow> &rows, const QString &delimiter, qint64 maxBytes)
{
    FileBytes out(maxBytes);
    if (!out.append(csvLine({u"ID dipendente"_s, u"Nominativo"_s, u"Data"_s, u"Causale"_s, u"Quantità"_s}, delimiter)))
        return std::nullopt;
    for (const ExportRow &row : rows) {
        const QString line = csvLine({row.employeeId, row.employeeName, row.day.toString(u"dd/MM/yyyy"_s), row.code,
                                      formatQuantity(row.quantity)},
                                     delimiter);
        if (!out.append(line))
            return std::nullopt;
    }
    return out.take();
}

// Line breaks and tabs would shift every later column.
QString fixedColumn(const QString &value, int width)
{
    QString flat = value;
    for (QChar &c : flat) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return flat.left(width).leftJustified(width, u' ');
}

std::optional<QByteArray> fixedFile(const QList<ExportRow> &rows, qint64 maxBytes)
{
    FileBytes out(maxBytes);
    for (const ExportRow &row : rows) {
        const qint64 hundredths = std::llround(row.quantity * 100);
        const QString line = fixedColumn(row.employeeId, kIdWidth) + fixedColumn(row.employeeName, kNameWidth)
                           + row.day.toString(u"yyyyMMdd"_s) + fixedColumn(row.code, kCodeWidth)
                           + QString::number(hundredths).rightJustified(kQuantityWidth, u'0', true) + kLineEnd;
        if (!out.append(line))
            return std::nullopt;
    }
    return out.take();
}

QByteArray jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The header's fields, then "rows": one object per row, each encoded as it comes.
std::optional<QByteArray> jsonFile(const ExportHeader &header, const QList<ExportRow> &rows, qint64 maxBytes)
{
    const QJsonObject fields{{u"studioId"_s, header.studioId},
                             {u"companyId"_s, header.companyId},
                             {u"software"_s, header.software},
                             {u"period"_s, header.period.text()}};
    QByteArray opening = jsonText(fields);
    opening.chop(1);
    FileBytes out(maxBytes);
    if (!out.append(opening + ",\"rows\":["))
        return std::nullopt;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ExportRow &row = rows.at(i);
        const QJsonObject line{{u"employeeId"_s, row.employeeId},
                               {u"employeeName"_s, row.employeeName},
                               {u"date"_s, row.day.toString(Qt::ISODate)},
                               {u"code"_s, row.code},
                               {u"quantity"_s, std::round(row.quantity * 100) / 100}};
        if (!out.append((i == 0 ? QByteArray() : QByteArray(",")) + jsonText(line)))
            return std::nullopt;
    }
    if (!out.append(QByteArray("]}\n")))
        return std::nullopt;
    return out.take();
}

} // namespace

std::optional<Period> Period::parse(const QString &text)
{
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

SessionReading readSession(const QVariantMap &session, const Period &period)
{
    const std::optional<qint64> start = micros(session, u"startTimestamp"_s);
    const std::optional<qint64> end = micros(session, u"endTimestamp"_s);
    const QString employeeId = text(session.value(u"userId"_s));
    const std::optional<qint64> placed = start ? start : micros(session, u"startTimestampUtc"_s);
    if (!placed || employeeId.isEmpty())
        return {};
    const qint64 companyClock = *placed + qint64(offsetMinutes(session)) * kMicrosPerMinute;
    const QDate day = QDateTime::fromMSecsSinceEpoch(companyClock / 1000, Qt::UTC).date();
    if (day < period.firstDay || day >= period.nextMonth())
        return {};
    if (!start || !end || *end < *start)
        return {std::nullopt, true};
    const bool carUsed = valueKind(session.value(u"carUsed"_s)) == ValueKind::Boolean
                      && session.value(u"carUsed"_s).toBool();
    const QString name = text(session.value(u"userName"_s)).trimmed().left(kMaxNameLength);
    return {SessionFacts{employeeId, name, day, (*end - *start) / kMicrosPerMinute, carUsed}, false};
}

QList<ExportRow> exportRows(const QList<SessionFacts> &sessions, const QHash<QString, QString> &mapping,
                            qsizetype *cappedDays)
{
    struct Day {
        QString name;
        qint64 minutes = 0;
        bool carUsed = false;
    };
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
        const bool capped = it->minutes > kMinutesPerDay;
        if (capped && cappedDays)
            ++*cappedDays;
        rows.append({employee, name, it.key().second, hoursCode, double(capped ? kMinutesPerDay : it->minutes) / 60.0});
        if (it->carUsed)
            rows.append({employee, name, it.key().second, carCode, 1.0});
    }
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
    const QString format = text(templateData->value(u"format"_s)).trimmed().toLower();
    if (format == u"fixed")
        layout.kind = Kind::Fixed;
    else if (format == u"json")
        layout.kind = Kind::Json;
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
    for (auto it = entries.cbegin(); it != entries.cend() && mapping.size() < maxEntries; ++it) {
        const QString code = text(it.value()).trimmed();
        if (!code.isEmpty())
            mapping.insert(it.key().trimmed(), code);
    }
    return mapping;
}

std::optional<QString> overlongCode(const QHash<QString, QString> &mapping, qsizetype maxLength)
{
    for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
        if (it.value().size() > maxLength)
            return it.key();
    }
    return std::nullopt;
}

ExportFile buildFile(const Layout &layout, const ExportHeader &header, const QList<ExportRow> &rows)
{
    return *buildFileWithin(layout, header, rows, std::numeric_limits<qint64>::max());
}

std::optional<ExportFile> buildFileWithin(const Layout &layout, const ExportHeader &header,
                                          const QList<ExportRow> &rows, qint64 maxBytes)
{
    const auto file = [](std::optional<QByteArray> bytes, const QString &extension,
                         const QString &contentType) -> std::optional<ExportFile> {
        if (!bytes)
            return std::nullopt;
        return ExportFile{*std::move(bytes), extension, contentType};
    };
    switch (layout.kind) {
    case Layout::Kind::Fixed:
        return file(fixedFile(rows, maxBytes), u"txt"_s, u"text/plain; charset=utf-8"_s);
    case Layout::Kind::Json:
        return file(jsonFile(header, rows, maxBytes), u"json"_s, u"application/json"_s);
    case Layout::Kind::Csv:
        break;
    }
    return file(csvFile(rows, layout.delimiter, maxBytes), u"csv"_s, u"text/csv; charset=utf-8"_s);
}

} // namespace tarvio::studio_export
