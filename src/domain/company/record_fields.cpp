/*
 * Turns the loosely typed values of stored documents into C++ values. The strict readers mostly go
 * through valueOf(), which sorts a field into missing, right type or FieldTypeError; the optional,
 * defaulted and required forms differ only in what they make of a missing one. The loose readers
 * look at the kind of a bare value themselves and give none, or an empty list, where a strict
 * reader would throw. No state is shared, so the readers can be called in any order.
 */
#include "domain/company/record_fields.h"

#include "protocol/value.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tarvio {

using namespace Qt::StringLiterals;

FieldTypeError::FieldTypeError(const QString &field, QString document)
    : BackendError(ErrorCode::InvalidArgument, u"il campo "_s % field % u" ha un tipo non valido"_s),
      m_field(field),
      m_document(std::move(document))
{
}

namespace record_fields {

namespace {

// Null stands for a missing field; the value when it is of `kind`, none when missing.
std::optional<QVariant> valueOf(const QVariantMap &data, const QString &field, ValueKind kind,
                                const QString &document)
{
    const QVariant value = data.value(field);
    const ValueKind actual = valueKind(value);
    if (actual == ValueKind::Null)
        return std::nullopt;
    // The kind must match exactly: an integer does not pass for a double, which is why
    // optionalNumber() does its own check.
    if (actual != kind)
        throw FieldTypeError(field, document);
    return value;
}

// One wrong entry refuses the whole list: ["a", 3] throws instead of giving ["a"].
QStringList textsOf(const QVariant &list, const QString &field, const QString &document)
{
    QStringList texts;
    for (const QVariant &entry : list.toList()) {
        if (valueKind(entry) != ValueKind::String)
            throw FieldTypeError(field, document);
        texts.append(entry.toString());
    }
    return texts;
}

bool isStoredNumber(const QVariant &value)
{
    const ValueKind kind = valueKind(value);
    return kind == ValueKind::Integer || kind == ValueKind::Double;
}

// Integers stay in 64 bits, because a double cannot hold all of them beyond 2^53. Doubles lose
// their fraction towards zero; NaN and the infinities give 0.
qint64 truncated(const QVariant &number)
{
    if (valueKind(number) == ValueKind::Integer)
        return number.toLongLong();
    const double whole = std::trunc(number.toDouble());
    return std::isfinite(whole) ? qint64(whole) : 0;
}

std::optional<QDateTime> dateFromSecondsMap(const QVariantMap &map)
{
    const QVariant seconds = map.value(u"seconds"_s);
    const QVariant nanoseconds = map.value(u"nanoseconds"_s);
    // Both entries must be numbers; a map with "seconds" alone is no date.
    if (!isStoredNumber(seconds) || !isStoredNumber(nanoseconds))
        return std::nullopt;
    // Nanoseconds are rounded to the nearest millisecond, not cut: 5 seconds and 123,600,000 ns
    // give 5124 ms. Rounding may carry into the next second: 5 seconds and 999,600,000 ns give
    // 6000 ms.
    const qint64 millis =
        truncated(seconds) * 1000 + std::llround(double(truncated(nanoseconds)) / 1'000'000.0);
    return QDateTime::fromMSecsSinceEpoch(millis).toLocalTime();
}

std::optional<QDateTime> dateFromIsoText(const QString &text)
{
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // A text ending in "10:00:00+02:00" becomes 08:00 UTC. Without a zone the parsed time is
    // already local and is left as it is, since toUTC() would shift the clock time shown.
    return parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toUTC();
}

QDateTime dateFromTimestamp(const QVariant &value)
{
    // A timestamp value may hold either a Timestamp or something QVariant can turn into a
    // QDateTime, so the exact type is tested first.
    if (value.metaType() == QMetaType::fromType<Timestamp>())
        return value.value<Timestamp>().toDateTime().toLocalTime();
    return value.toDateTime().toLocalTime();
}

std::optional<int> wholeNumberFromDouble(double value)
{
    // Truncated before the range check, so 2147483647.9 gives 2147483647 while 2147483648.0 gives
    // none. The check must come before the cast, because converting a double outside the range of
    // int is undefined behaviour.
    const double whole = std::trunc(value);
    if (!std::isfinite(whole) || whole < double(std::numeric_limits<int>::min())
        || whole > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(whole);
}

// Optional sign and digits, blanks around them ignored.
std::optional<int> wholeNumberFromText(const QString &text)
{
    static const QRegularExpression wholeNumber(u"^[+-]?[0-9]+$"_s);
    const QString trimmed = text.trimmed();
    if (!wholeNumber.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern admits any count of digits, so `ok` still matters: "2147483648" matches but does
    // not fit an int and gives none. " +007 " gives 7.
    const int number = trimmed.toInt(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

std::optional<int> wholeNumberOf(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Integer:
    case ValueKind::Double:
        // Integers may pass through double too: each int is represented exactly, and a larger
        // value cannot round back into the range.
        return wholeNumberFromDouble(value.toDouble());
    case ValueKind::String:
        return wholeNumberFromText(value.toString());
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<int> looseWholeNumber(const QVariant &value)
{
    return wholeNumberOf(value);
}

std::optional<QString> optionalText(const QVariantMap &data, const QString &field, const QString &document)
{
    const std::optional<QVariant> value = valueOf(data, field, ValueKind::String, document);
    return value ? std::optional(value->toString()) : std::nullopt;
}

// A missing field and a stored "" look the same here; optionalText() tells them apart.
QString text(const QVariantMap &data, const QString &field, const QString &document)
{
    return optionalText(data, field, document).value_or(QString());
}

QString requiredText(const QVariantMap &data, const QString &field, const QString &document)
{
    const std::optional<QString> text = optionalText(data, field, document);
    // Only absence is refused; a stored empty text passes.
    if (!text)
        throw FieldTypeError(field, document);
    return *text;
}

int requiredWholeNumber(const QVariantMap &data, const QString &field, const QString &document)
{
    const std::optional<QVariant> value = valueOf(data, field, ValueKind::Integer, document);
    // The 0 merely fills in for a missing value, which the next check refuses. The range is
    // compared in 64 bits before narrowing, so 3000000000 throws instead of wrapping. A stored 3.0
    // is refused earlier, being a double.
    const qint64 number = value ? value->toLongLong() : 0;
    if (!value || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw FieldTypeError(field, document);
    return int(number);
}

QVariantMap requiredMap(const QVariantMap &data, const QString &field, const QString &document)
{
    const std::optional<QVariant> value = valueOf(data, field, ValueKind::Map, document);
    if (!value)
        throw FieldTypeError(field, document);
    return value->toMap();
}

std::optional<QStringList> optionalTextList(const QVariantMap &data, const QString &field,
                                            const QString &document)
{
    const std::optional<QVariant> value = valueOf(data, field, ValueKind::Array, document);
    // A stored empty list comes back as an empty list, not as none.
    return value ? std::optional(textsOf(*value, field, document)) : std::nullopt;
}

QStringList textList(const QVariantMap &data, const QString &field, const QString &document)
{
    return optionalTextList(data, field, document).value_or(QStringList());
}

QStringList textListOrEmpty(const QVariantMap &data, const QString &field, const QString &document)
{
    const QVariant value = data.value(field);
    // Only the outer type is forgiven: the text "a" reads as empty, yet ["a", 3] still throws.
    if (valueKind(value) != ValueKind::Array)
        return {};
    return textsOf(value, field, document);
}

std::optional<double> optionalNumber(const QVariantMap &data, const QString &field, const QString &document)
{
    const QVariant value = data.value(field);
    if (valueKind(value) == ValueKind::Null)
        return std::nullopt;
    if (!isStoredNumber(value))
        throw FieldTypeError(field, document);
    // Integers beyond 2^53 may lose their last digits here.
    return value.toDouble();
}

std::optional<bool> optionalFlag(const QVariantMap &data, const QString &field, const QString &document)
{
    const std::optional<QVariant> value = valueOf(data, field, ValueKind::Boolean, document);
    return value ? std::optional(value->toBool()) : std::nullopt;
}

std::optional<Timestamp> optionalTimestamp(const QVariantMap &data, const QString &field,
                                           const QString &document)
{
    const std::optional<QVariant> value = valueOf(data, field, ValueKind::Timestamp, document);
    if (!value)
        return std::nullopt;
    // Returned as it is, because a detour through QDateTime would keep milliseconds at best.
    if (value->metaType() == QMetaType::fromType<Timestamp>())
        return value->value<Timestamp>();
    return Timestamp::fromDateTime(value->toDateTime());
}

std::optional<GeoPoint> optionalGeoPoint(const QVariantMap &data, const QString &field,
                                         const QString &document)
{
    const std::optional<QVariant> value = valueOf(data, field, ValueKind::GeoPoint, document);
    return value ? std::optional(value->value<GeoPoint>()) : std::nullopt;
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// Looks at the C++ type inside the variant, not at its ValueKind. A bool is not listed, so true is
// no number, and neither is the text "12".
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::optional<QString> looseText(const QVariant &value)
{
    return valueKind(value) == ValueKind::String ? std::optional(value.toString()) : std::nullopt;
}

QStringList looseTextList(const QVariant &value)
{
    QStringList texts;
    if (valueKind(value) != ValueKind::Array)
        return texts;
    for (const QVariant &entry : value.toList()) {
        if (valueKind(entry) == ValueKind::String)
            texts.append(entry.toString());
    }
    return texts;
}

// The time zone of the result depends on the source: local for timestamps and maps, UTC for text
// with a zone. Compare such dates as instants, not by their clock fields. A bare number gives
// none.
std::optional<QDateTime> looseDate(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Timestamp:
        return dateFromTimestamp(value);
    case ValueKind::Map:
        return dateFromSecondsMap(value.toMap());
    case ValueKind::String:
        return dateFromIsoText(value.toString());
    default:
        return std::nullopt;
    }
}

} // namespace record_fields

} // namespace tarvio
