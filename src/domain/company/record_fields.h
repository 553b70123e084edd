#pragma once

#include "protocol/backend_error.h"
#include "protocol/geo_point.h"
#include "protocol/timestamp.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// A stored field holds a value of another type than its record's reader accepts. The reader
// then gives no record at all rather than a half-read one. A BackendError (InvalidArgument), so
// that lists and pages treat it as any other unreadable document; its words name the field
// alone ("il campo phone ha un tipo non valido"), the document is for the log.
class FieldTypeError : public BackendError {
public:
    explicit FieldTypeError(const QString &field, QString document = {});

    const QString &field() const { return m_field; }
    // The document's path where the reader knows it, else empty.
    const QString &document() const { return m_document; }

private:
    QString m_field;
    QString m_document;
};

// How records read their stored fields. The strict readers take a missing or null field as none
// (or empty) and throw FieldTypeError for a value of another type; the loose ones count a value of
// another type as missing, for fields that older writers stored in several ways.
namespace record_fields {

// Text or none.
std::optional<QString> optionalText(const QVariantMap &data, const QString &field,
                                    const QString &document = {});
// Text, or "" when missing.
QString text(const QVariantMap &data, const QString &field, const QString &document = {});
// A list of texts or none; a list with anything but text in it is refused.
std::optional<QStringList> optionalTextList(const QVariantMap &data, const QString &field,
                                            const QString &document = {});
// The same, with a missing list as empty.
QStringList textList(const QVariantMap &data, const QString &field, const QString &document = {});
// A value that is not a list reads as empty; a list must hold texts only.
QStringList textListOrEmpty(const QVariantMap &data, const QString &field, const QString &document = {});
// Text, a whole number (an integer within the range of int) or a map that must be there: missing
// or null throws FieldTypeError as any other type does.
QString requiredText(const QVariantMap &data, const QString &field, const QString &document = {});
int requiredWholeNumber(const QVariantMap &data, const QString &field, const QString &document = {});
QVariantMap requiredMap(const QVariantMap &data, const QString &field, const QString &document = {});
// Integers read as doubles.
std::optional<double> optionalNumber(const QVariantMap &data, const QString &field,
                                     const QString &document = {});
std::optional<bool> optionalFlag(const QVariantMap &data, const QString &field,
                                 const QString &document = {});
std::optional<Timestamp> optionalTimestamp(const QVariantMap &data, const QString &field,
                                           const QString &document = {});
std::optional<GeoPoint> optionalGeoPoint(const QVariantMap &data, const QString &field,
                                         const QString &document = {});

// What a value holds, told without converting it: text only, or any integer or floating type.
bool isText(const QVariant &value);
bool isNumber(const QVariant &value);

// Loose readers.
std::optional<QString> looseText(const QVariant &value);
// The text entries of a list; other entries and a value that is no list give nothing.
QStringList looseTextList(const QVariant &value);
// A whole number: a number truncated towards zero, or text of an optional sign and digits with
// blanks around; none outside the range of int.
std::optional<int> looseWholeNumber(const QVariant &value);
// A timestamp (as a local date and time), a map of "seconds" and "nanoseconds", or ISO 8601 text
// (with a zone designator the instant in UTC, without one a local date and time).
std::optional<QDateTime> looseDate(const QVariant &value);

} // namespace record_fields

} // namespace tarvio
