#include "domain/people/employee.h"

#include "backend/documents.h"
#include "protocol/backend_error.h"
#include "protocol/timestamp.h"
#include "protocol/value.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

std::optional<int> wholeNumberFromDouble(double value)
{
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
    const int number = trimmed.toInt(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

std::optional<int> wholeNumber(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Integer:
    case ValueKind::Double:
        return wholeNumberFromDouble(value.toDouble());
    case ValueKind::String:
        return wholeNumberFromText(value.toString());
    default:
        return std::nullopt;
    }
}

bool isNumber(const QVariant &value)
{
    const ValueKind kind = valueKind(value);
    return kind == ValueKind::Integer || kind == ValueKind::Double;
}

qint64 truncated(const QVariant &number)
{
    if (valueKind(number) == ValueKind::Integer)
        return number.toLongLong();
    const double whole = std::trunc(number.toDouble());
    return std::isfinite(whole) ? qint64(whole) : 0;
}

// A timestamp written as a map of its "seconds" and "nanoseconds".
std::optional<QDateTime> dateFromSecondsMap(const QVariantMap &map)
{
    const QVariant seconds = map.value(u"seconds"_s);
    const QVariant nanoseconds = map.value(u"nanoseconds"_s);
    if (!isNumber(seconds) || !isNumber(nanoseconds))
        return std::nullopt;
    const qint64 millis =
        truncated(seconds) * 1000 + std::llround(double(truncated(nanoseconds)) / 1'000'000.0);
    return QDateTime::fromMSecsSinceEpoch(millis).toLocalTime();
}

// With a zone designator the instant in UTC, without one a local date and time.
std::optional<QDateTime> dateFromIsoText(const QString &text)
{
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toUTC();
}

QDateTime dateFromTimestamp(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Timestamp>())
        return value.value<Timestamp>().toDateTime().toLocalTime();
    return value.toDateTime().toLocalTime();
}

std::optional<QDateTime> readDate(const QVariant &value)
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

QStringList textEntries(const QVariant &value)
{
    QStringList entries;
    if (valueKind(value) != ValueKind::Array)
        return entries;
    for (const QVariant &entry : value.toList()) {
        if (valueKind(entry) == ValueKind::String)
            entries.append(entry.toString());
    }
    return entries;
}

// Entries of a map whose value `read` accepts; anything that is not a map gives nothing.
template<typename T, typename Read>
QMap<QString, T> readableEntries(const QVariant &value, Read read)
{
    QMap<QString, T> entries;
    if (valueKind(value) != ValueKind::Map)
        return entries;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (const std::optional<T> entry = read(it.value()))
            entries.insert(it.key(), *entry);
    }
    return entries;
}

std::optional<QString> nonBlankText(const QVariant &value)
{
    if (valueKind(value) != ValueKind::String || value.toString().trimmed().isEmpty())
        return std::nullopt;
    return value.toString();
}

// The fields whose type the people pages rely on: a value of another type fails the whole read.
class StrictFields {
public:
    explicit StrictFields(const DocumentSnapshot &snapshot) : m_snapshot(snapshot) {}

    std::optional<QString> optionalText(const QString &field) const
    {
        const QVariant value = m_snapshot.data().value(field);
        if (valueKind(value) == ValueKind::Null)
            return std::nullopt;
        require(valueKind(value) == ValueKind::String, field, u"un testo"_s);
        return value.toString();
    }

    QString text(const QString &field) const { return optionalText(field).value_or(QString()); }

    std::optional<bool> optionalFlag(const QString &field) const
    {
        const QVariant value = m_snapshot.data().value(field);
        if (valueKind(value) == ValueKind::Null)
            return std::nullopt;
        require(valueKind(value) == ValueKind::Boolean, field, u"un valore sì/no"_s);
        return value.toBool();
    }

    QStringList textListOrEmpty(const QString &field) const
    {
        const QVariant value = m_snapshot.data().value(field);
        QStringList entries;
        if (valueKind(value) != ValueKind::Array)
            return entries;
        for (const QVariant &entry : value.toList()) {
            require(valueKind(entry) == ValueKind::String, field, u"un elenco di testi"_s);
            entries.append(entry.toString());
        }
        return entries;
    }

private:
    void require(bool holds, const QString &field, const QString &expected) const
    {
        if (!holds)
            throw BackendError(ErrorCode::InvalidArgument,
                               u"Il campo \""_s % field % u"\" del dipendente "_s % m_snapshot.id()
                                   % u" non è "_s % expected);
    }

    const DocumentSnapshot &m_snapshot;
};

void readCertificates(Employee &employee, const QVariantMap &data)
{
    employee.certificates = textEntries(data.value(u"certificates"_s));
    employee.certificateRenewals =
        readableEntries<QDateTime>(data.value(u"certificateRenewals"_s), readDate);
    employee.certificateIssueDates =
        readableEntries<QDateTime>(data.value(u"certificateIssueDates"_s), readDate);
    employee.certificatePhotos =
        readableEntries<QString>(data.value(u"certificatePhotos"_s), nonBlankText);
    employee.certificateValidityYears =
        readableEntries<int>(data.value(u"certificateValidityYears"_s), wholeNumber);
}

void readProfileTexts(Employee &employee, const StrictFields &fields)
{
    employee.name = fields.text(u"name"_s);
    employee.surname = fields.text(u"surname"_s);
    employee.email = fields.text(u"email"_s);
    employee.photoUrl = fields.optionalText(u"photoUrl"_s);
    employee.roleId = fields.optionalText(u"roleId"_s);
    employee.phone = fields.optionalText(u"phone"_s);
    employee.street = fields.optionalText(u"street"_s);
    employee.streetNumber = fields.optionalText(u"streetNumber"_s);
    employee.zipCode = fields.optionalText(u"zipCode"_s);
    employee.city = fields.optionalText(u"city"_s);
    employee.province = fields.optionalText(u"province"_s);
    employee.birthDate = fields.optionalText(u"birthDate"_s);
    employee.licenseType = fields.optionalText(u"licenseType"_s);
}

void readFlags(Employee &employee, const StrictFields &fields)
{
    employee.hasDriverLicense = fields.optionalFlag(u"hasDriverLicense"_s);
    employee.hasCar = fields.optionalFlag(u"hasCar"_s);
    employee.profileCompleted = fields.optionalFlag(u"profileCompleted"_s).value_or(false);
    employee.missingProfileFields = fields.textListOrEmpty(u"missingProfileFields"_s);
}

} // namespace

QString Employee::fullName() const
{
    return QString(name % u' ' % surname).trimmed();
}

Employee Employee::fromSnapshot(const DocumentSnapshot &snapshot)
{
    const QVariantMap &data = snapshot.data();
    const StrictFields fields(snapshot);
    Employee employee;
    employee.userId = snapshot.id();
    readCertificates(employee, data);
    employee.groups = textEntries(data.value(u"groups"_s));
    readProfileTexts(employee, fields);
    readFlags(employee, fields);
    employee.createdAt = readDate(data.value(u"createdAt"_s));
    employee.servicesCompleted = wholeNumber(data.value(u"servicesCompleted"_s)).value_or(0);
    return employee;
}

} // namespace tarvio
