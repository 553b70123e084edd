/*
 * Reads stored values into typed results for the calendar. The throwing readers share one order:
 * absence is tested first and gives an empty result, then the kind is checked, and only then is
 * the value converted. Checking the kind first matters because QVariant's own conversions would
 * quietly accept other types. localTime() stands apart and answers none where the others throw.
 */
#include "domain/calendar/calendar_fields.h"

#include "domain/calendar/event.h"
#include "protocol/value.h"

namespace tarvio::calendar_fields {

namespace {

// Never returns, so callers can convert the value right after the check without an else. A message
// reads like: events: "title" must be text.
[[noreturn]] void wrongType(const QString &collection, const QString &field, const char *expected)
{
    throw EventFormatError(
        QStringLiteral("%1: \"%2\" must be %3").arg(collection, field, QLatin1String(expected)).toStdString());
}

} // namespace

bool isAbsent(const QVariant &value)
{
    return valueKind(value) == ValueKind::Null;
}

QString text(const QVariant &value, const QString &collection, const QString &field)
{
    if (isAbsent(value))
        return QString();
    if (valueKind(value) != ValueKind::String)
        wrongType(collection, field, "text");
    return value.toString();
}

std::optional<QString> optionalText(const QVariant &value, const QString &collection, const QString &field)
{
    if (isAbsent(value))
        return std::nullopt;
    if (valueKind(value) != ValueKind::String)
        wrongType(collection, field, "text or null");
    return value.toString();
}

std::optional<QStringList> optionalTextList(const QVariant &value, const QString &collection, const QString &field)
{
    if (isAbsent(value))
        return std::nullopt;
    if (valueKind(value) != ValueKind::Array)
        wrongType(collection, field, "a list of text");
    // An empty array gives an empty list, which is distinct from none.
    QStringList texts;
    for (const QVariant &entry : value.toList()) {
        // One entry of another kind, a null included, rejects the whole list rather than being
        // left out.
        if (valueKind(entry) != ValueKind::String)
            wrongType(collection, field, "a list of text");
        texts << entry.toString();
    }
    return texts;
}

std::optional<double> optionalNumber(const QVariant &value, const QString &collection, const QString &field)
{
    if (isAbsent(value))
        return std::nullopt;
    const ValueKind kind = valueKind(value);
    // Both numeric kinds are taken, so a stored 3 reads as 3.0, while the text "3" is refused.
    if (kind != ValueKind::Integer && kind != ValueKind::Double)
        wrongType(collection, field, "a number or null");
    return value.toDouble();
}

std::optional<bool> optionalBool(const QVariant &value, const QString &collection, const QString &field)
{
    if (isAbsent(value))
        return std::nullopt;
    // A stored 1 or "true" is refused here, though toBool() would turn either into true.
    if (valueKind(value) != ValueKind::Boolean)
        wrongType(collection, field, "a bool");
    return value.toBool();
}

std::optional<QDateTime> localTime(const QVariant &value)
{
    // Absent values end here too, so a caller cannot tell a missing time from one of the wrong
    // type.
    if (valueKind(value) != ValueKind::Timestamp)
        return std::nullopt;
    return value.value<Timestamp>().toDateTime().toLocalTime();
}

} // namespace tarvio::calendar_fields
