/*
 * Turns a user document into an Employee, with two levels of tolerance. Texts, flags and the list
 * of missing profile fields go through StrictFields, where one value of the wrong type fails the
 * whole read. Certificates, groups, the creation date and the service count are read loosely, so
 * an unreadable value costs only itself. fromSnapshot() runs both kinds over the same snapshot,
 * and a strict failure leaves the caller without an Employee.
 */
#include "domain/people/employee.h"

#include "backend/documents.h"
#include "domain/company/record_fields.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Entries of a map whose value `read` accepts; anything that is not a map gives nothing.
template<typename T, typename Read>
QMap<QString, T> readableEntries(const QVariant &value, Read read)
{
    QMap<QString, T> entries;
    if (valueKind(value) != ValueKind::Map)
        return entries;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // An unreadable entry is dropped alone and its neighbours stay: with nonBlankText, {"a":
        // "x", "b": " "} gives only "a".
        if (const std::optional<T> entry = read(it.value()))
            entries.insert(it.key(), *entry);
    }
    return entries;
}

// Blankness is judged on the trimmed text, but an accepted text is returned as stored, outer
// blanks included.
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
        return record_fields::optionalText(m_snapshot.data(), field, m_snapshot.path());
    }
    // Folds a missing text into an empty one. Use optionalText() where the two must stay distinct.
    QString text(const QString &field) const { return optionalText(field).value_or(QString()); }
    std::optional<bool> optionalFlag(const QString &field) const
    {
        return record_fields::optionalFlag(m_snapshot.data(), field, m_snapshot.path());
    }
    QStringList textListOrEmpty(const QString &field) const
    {
        return record_fields::textListOrEmpty(m_snapshot.data(), field, m_snapshot.path());
    }

private:
    // Only a reference, so the snapshot has to outlive this object; fromSnapshot() uses both
    // within one call.
    const DocumentSnapshot &m_snapshot;
};

// The four maps are read independently of the certificates list, so an id may have a renewal date
// without being listed, or be listed without one.
void readCertificates(Employee &employee, const QVariantMap &data)
{
    employee.certificates = record_fields::looseTextList(data.value(u"certificates"_s));
    employee.certificateRenewals =
        readableEntries<QDateTime>(data.value(u"certificateRenewals"_s), record_fields::looseDate);
    employee.certificateIssueDates =
        readableEntries<QDateTime>(data.value(u"certificateIssueDates"_s), record_fields::looseDate);
    employee.certificatePhotos =
        readableEntries<QString>(data.value(u"certificatePhotos"_s), nonBlankText);
    employee.certificateValidityYears =
        readableEntries<int>(data.value(u"certificateValidityYears"_s), record_fields::looseWholeNumber);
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
    // This flag and hasCar stay unset when the document does not say, which keeps "unknown" apart
    // from a stored false; profileCompleted makes no such difference.
    employee.hasDriverLicense = fields.optionalFlag(u"hasDriverLicense"_s);
    employee.hasCar = fields.optionalFlag(u"hasCar"_s);
    employee.profileCompleted = fields.optionalFlag(u"profileCompleted"_s).value_or(false);
    employee.missingProfileFields = fields.textListOrEmpty(u"missingProfileFields"_s);
}

} // namespace

QString Employee::fullName() const
{
    // The QString(...) is needed because the % expression may yield a string builder, which has no
    // trimmed(). Trimming also removes the joining blank when one part is empty: no name and
    // "Rossi" give "Rossi".
    return QString(name % u' ' % surname).trimmed();
}

Employee Employee::fromSnapshot(const DocumentSnapshot &snapshot)
{
    const QVariantMap &data = snapshot.data();
    const StrictFields fields(snapshot);
    Employee employee;
    employee.userId = snapshot.id();
    readCertificates(employee, data);
    employee.groups = record_fields::looseTextList(data.value(u"groups"_s));
    readProfileTexts(employee, fields);
    readFlags(employee, fields);
    employee.createdAt = record_fields::looseDate(data.value(u"createdAt"_s));
    // A missing or unreadable count becomes 0, so these employees sort together with those who
    // have completed no service.
    employee.servicesCompleted = record_fields::looseWholeNumber(data.value(u"servicesCompleted"_s)).value_or(0);
    return employee;
}

} // namespace tarvio
