/*
 * Turns field-sales records into stored maps and back. fromJson and toJson both walk a static
 * table of Field entries, whose read and write functions mostly come from small factories for
 * texts, counts, times and nested products; a refused value throws out of the walk, so no partly
 * filled record is returned. Times kept as StoredTime hold the raw text or instant until value()
 * is first needed. The copyWith methods work on a copy and replace just the fields whose change is
 * set.
 */
#include "domain/sales/sales_records.h"

#include "domain/company/record_fields.h"
#include "protocol/field_value.h"
#include "protocol/timestamp.h"
#include "protocol/value.h"

#include <QUuid>

#include <functional>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

using record_fields::optionalText;
using record_fields::requiredMap;
using record_fields::requiredText;
using record_fields::requiredWholeNumber;

// None becomes a QVariant holding nullptr, an explicit null stored under the key, rather than
// leaving the key out.
QVariant textOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

QVariant isoOrNull(const std::optional<QDateTime> &dateTime)
{
    return dateTime ? QVariant(sales_dates::toIsoText(*dateTime)) : QVariant::fromValue(nullptr);
}

// None asks the backend to fill in the time when it stores the document, so the record in memory
// does not know that time until it is read back.
QVariant timestampOrServerTime(const std::optional<QDateTime> &dateTime)
{
    return dateTime ? QVariant::fromValue(Timestamp::fromDateTime(*dateTime)) : FieldValue::serverTimestamp();
}

// Presence decides, not the value: an optional holding 0 or an empty text overwrites the field,
// and an empty optional leaves it.
template<typename T>
void take(T &field, const std::optional<T> &change)
{
    if (change)
        field = *change;
}

// One stored field of a record: how the reader takes it from the stored map (throwing
// FieldTypeError for a value it refuses) and how the writer stores it. A record's reader and
// writer walk one table, in the order of the fields, so each field is named once.
template<typename Record>
struct Field {
    QString name;
    std::function<void(Record &record, const QVariantMap &data, const QString &name, const QString &document)> read;
    std::function<QVariant(const Record &record)> write;
};

template<typename Record>
using Fields = QList<Field<Record>>;

// Starts from a default record, so a member without a table entry, such as Appointment::client,
// keeps its default.
template<typename Record>
Record readFields(const Fields<Record> &fields, const QVariantMap &data, const QString &document)
{
    Record record;
    for (const Field<Record> &field : fields)
        field.read(record, data, field.name, document);
    return record;
}

template<typename Record>
QVariantMap writeFields(const Fields<Record> &fields, const Record &record)
{
    QVariantMap data;
    for (const Field<Record> &field : fields)
        data.insert(field.name, field.write(record));
    return data;
}

template<typename Record>
Field<Record> textField(QString name, QString Record::*member)
{
    return {std::move(name),
            [member](Record &record, const QVariantMap &data, const QString &field, const QString &document) {
                record.*member = requiredText(data, field, document);
            },
            [member](const Record &record) { return QVariant(record.*member); }};
}

// Written as null when none.
template<typename Record>
Field<Record> optionalTextField(QString name, std::optional<QString> Record::*member)
{
    return {std::move(name),
            [member](Record &record, const QVariantMap &data, const QString &field, const QString &document) {
                record.*member = optionalText(data, field, document);
            },
            [member](const Record &record) { return textOrNull(record.*member); }};
}

template<typename Record>
Field<Record> countField(QString name, int Record::*member)
{
    return {std::move(name),
            [member](Record &record, const QVariantMap &data, const QString &field, const QString &document) {
                record.*member = requiredWholeNumber(data, field, document);
            },
            [member](const Record &record) { return QVariant(qint64(record.*member)); }};
}

// Read as sales_dates::read does when first looked at, anything else as none; written as ISO
// text, or null.
template<typename Record>
Field<Record> isoTimeField(QString name, StoredTime Record::*member)
{
    // No value is refused, so the document path goes unused. Writing calls value(), which parses a
    // time still unread; an updatedAt stored as a timestamp therefore goes out again as ISO text.
    return {std::move(name),
            [member](Record &record, const QVariantMap &data, const QString &field, const QString &) {
                record.*member = StoredTime::fromStored(data.value(field));
            },
            [member](const Record &record) { return isoOrNull((record.*member).value()); }};
}

// The ledger's times: read the same way, written as timestamps, or as the server's time.
template<typename Record>
Field<Record> stampField(QString name, std::optional<QDateTime> Record::*member)
{
    return {std::move(name),
            [member](Record &record, const QVariantMap &data, const QString &field, const QString &) {
                record.*member = sales_dates::read(data.value(field));
            },
            [member](const Record &record) { return timestampOrServerTime(record.*member); }};
}

// A product as it was, inside a line or a ledger entry: a map that must be there.
template<typename Record>
Field<Record> productField(QString name, SampleProduct Record::*member)
{
    // The nested map goes through SampleProduct's own table. It gets the outer document's path, so
    // an error inside it points to the document that holds the map.
    return {std::move(name),
            [member](Record &record, const QVariantMap &data, const QString &field, const QString &document) {
                record.*member = SampleProduct::fromJson(requiredMap(data, field, document), document);
            },
            [member](const Record &record) { return QVariant((record.*member).toJson()); }};
}

// Built at the first call and shared by later ones. A new required text or count added here makes
// stored documents without that key throw when they are read.
const Fields<SampleProduct> &productFields()
{
    static const Fields<SampleProduct> fields{
        textField(u"id"_s, &SampleProduct::id),
        textField(u"name"_s, &SampleProduct::name),
        textField(u"description"_s, &SampleProduct::description),
        countField(u"quantity"_s, &SampleProduct::quantity),
        textField(u"companyId"_s, &SampleProduct::companyId),
        isoTimeField(u"createdAt"_s, &SampleProduct::createdAt),
        isoTimeField(u"updatedAt"_s, &SampleProduct::updatedAt),
    };
    return fields;
}

const Fields<Client> &clientFields()
{
    static const Fields<Client> fields{
        textField(u"id"_s, &Client::id),
        textField(u"name"_s, &Client::name),
        textField(u"email"_s, &Client::email),
        textField(u"phone"_s, &Client::phone),
        textField(u"companyId"_s, &Client::companyId),
        optionalTextField(u"address"_s, &Client::address),
        optionalTextField(u"notes"_s, &Client::notes),
        isoTimeField(u"createdAt"_s, &Client::createdAt),
        isoTimeField(u"updatedAt"_s, &Client::updatedAt),
    };
    return fields;
}

const Fields<DeliveredProduct> &lineFields()
{
    static const Fields<DeliveredProduct> fields{
        textField(u"productId"_s, &DeliveredProduct::productId),
        productField(u"product"_s, &DeliveredProduct::product),
        countField(u"quantity"_s, &DeliveredProduct::quantity),
    };
    return fields;
}

// An unreadable date reads as the time of reading.
Field<Appointment> appointmentDateField()
{
    // The fallback lets two reads of one unreadable date give different times, so such
    // appointments may compare unequal. Writing needs no null case, as the date is a plain
    // QDateTime.
    return {u"date"_s,
            [](Appointment &appointment, const QVariantMap &data, const QString &field, const QString &) {
                appointment.date = sales_dates::read(data.value(field)).value_or(QDateTime::currentDateTime());
            },
            [](const Appointment &appointment) { return QVariant(sales_dates::toIsoText(appointment.date)); }};
}

// None reads as no lines; anything but a list of maps is refused.
Field<Appointment> appointmentLinesField()
{
    return {u"deliveredProducts"_s,
            [](Appointment &appointment, const QVariantMap &data, const QString &field, const QString &document) {
                const QVariant lines = data.value(field);
                if (valueKind(lines) == ValueKind::Null)
                    return;
                if (valueKind(lines) != ValueKind::Array)
                    throw FieldTypeError(field, document);
                // A bad line in third place throws after two were appended; those vanish with the
                // record that readFields was building.
                for (const QVariant &line : lines.toList()) {
                    if (valueKind(line) != ValueKind::Map)
                        throw FieldTypeError(field, document);
                    appointment.deliveredProducts.append(DeliveredProduct::fromJson(line.toMap(), document));
                }
            },
            [](const Appointment &appointment) {
                QVariantList lines;
                for (const DeliveredProduct &line : appointment.deliveredProducts)
                    lines.append(line.toJson());
                return QVariant(lines);
            }};
}

const Fields<Appointment> &appointmentFields()
{
    static const Fields<Appointment> fields{
        textField(u"id"_s, &Appointment::id),
        textField(u"clientId"_s, &Appointment::clientId),
        appointmentDateField(),
        textField(u"notes"_s, &Appointment::notes),
        appointmentLinesField(),
        textField(u"companyId"_s, &Appointment::companyId),
        isoTimeField(u"createdAt"_s, &Appointment::createdAt),
        isoTimeField(u"updatedAt"_s, &Appointment::updatedAt),
    };
    return fields;
}

// Stored as the index of the kind; another index is refused.
Field<WarehouseEntry> entryTypeField()
{
    return {u"type"_s,
            [](WarehouseEntry &entry, const QVariantMap &data, const QString &field, const QString &document) {
                const int type = requiredWholeNumber(data, field, document);
                // Checked before the cast, so that type holds one of the two named kinds: 0 and 1
                // pass, 2 throws.
                if (type != int(WarehouseEntryType::Addition) && type != int(WarehouseEntryType::Delivery))
                    throw FieldTypeError(field, document);
                entry.type = WarehouseEntryType(type);
            },
            [](const WarehouseEntry &entry) { return QVariant(qint64(entry.type)); }};
}

const Fields<WarehouseEntry> &entryFields()
{
    static const Fields<WarehouseEntry> fields{
        textField(u"id"_s, &WarehouseEntry::id),
        textField(u"productId"_s, &WarehouseEntry::productId),
        productField(u"product"_s, &WarehouseEntry::product),
        countField(u"quantity"_s, &WarehouseEntry::quantity),
        entryTypeField(),
        textField(u"companyId"_s, &WarehouseEntry::companyId),
        optionalTextField(u"appointmentId"_s, &WarehouseEntry::appointmentId),
        optionalTextField(u"notes"_s, &WarehouseEntry::notes),
        stampField(u"createdAt"_s, &WarehouseEntry::createdAt),
        stampField(u"updatedAt"_s, &WarehouseEntry::updatedAt),
    };
    return fields;
}

} // namespace

QString newSalesId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

namespace sales_dates {

// Converts to local time first, so the device's zone decides the text: 08:05 UTC on a device at
// UTC+1 gives 09:05. The zone is not written, so the text alone no longer tells the instant.
QString toIsoText(const QDateTime &local)
{
    return local.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
}

// Text without a zone is taken as local time, so 09:05 reads as 09:05 on each device; text with a
// zone is converted, so 09:05Z reads as 10:05 at UTC+1. Text that does not parse gives none and
// throws nothing.
std::optional<QDateTime> read(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Timestamp:
        return value.value<Timestamp>().toDateTime().toLocalTime();
    case ValueKind::String: {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!parsed.isValid())
            return std::nullopt;
        return parsed.toLocalTime();
    }
    default:
        return std::nullopt;
    }
}

} // namespace sales_dates

// Keeps the raw value and marks which member holds it, leaving m_time empty until value() runs.
StoredTime StoredTime::fromStored(const QVariant &stored)
{
    StoredTime time;
    switch (valueKind(stored)) {
    case ValueKind::String:
        time.m_unread = Unread::Text;
        time.m_text = stored.toString();
        break;
    case ValueKind::Timestamp:
        time.m_unread = Unread::Instant;
        time.m_instant = stored.value<Timestamp>();
        break;
    default:
        // Nothing else reads as a time.
        break;
    }
    return time;
}

// Const for callers, yet the first call fills the mutable cache: m_unread picks the raw member,
// sales_dates::read turns it into m_time, and later calls return m_time directly. The result
// refers to the member, so it lasts no longer than this object and changes with reset() or
// assignment.
const std::optional<QDateTime> &StoredTime::value() const
{
    switch (m_unread) {
    case Unread::Text:
        m_time = sales_dates::read(m_text);
        m_text.clear();
        break;
    case Unread::Instant:
        m_time = sales_dates::read(QVariant::fromValue(m_instant));
        break;
    case Unread::Nothing:
        break;
    }
    // Set even when the read gave none, so an unreadable text is parsed once and not at each look.
    m_unread = Unread::Nothing;
    return m_time;
}

// The mark has to go along with the time: with m_unread left at Instant, the next value() would
// read m_instant again and bring the old time back. m_instant itself can stay, being used only
// under that mark.
void StoredTime::reset()
{
    m_unread = Unread::Nothing;
    m_text.clear();
    m_time.reset();
}

// Raw values are compared only when both sides are unread and of one kind. Otherwise, or when they
// differ, the parsed times decide, since different texts can mean one time: 09:05:00 and
// 09:05:00.000 on the same day are equal. Two unreadable texts also compare equal, both being
// none. The call may thus fill the caches of both operands.
bool operator==(const StoredTime &a, const StoredTime &b)
{
    if (a.m_unread != StoredTime::Unread::Nothing && a.m_unread == b.m_unread
        && (a.m_unread == StoredTime::Unread::Text ? a.m_text == b.m_text : a.m_instant == b.m_instant))
        return true;
    return a.value() == b.value();
}

SampleProduct SampleProduct::fromJson(const QVariantMap &data, const QString &document)
{
    return readFields(productFields(), data, document);
}

QVariantMap SampleProduct::toJson() const
{
    return writeFields(productFields(), *this);
}

SampleProduct SampleProduct::copyWith(const Changes &changes) const
{
    SampleProduct copy = *this;
    take(copy.name, changes.name);
    take(copy.description, changes.description);
    take(copy.quantity, changes.quantity);
    // updatedAt is a StoredTime and the change an std::optional<QDateTime>, so take cannot deduce
    // one T. The assignment also discards a stored value still unread.
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    return copy;
}

Client Client::fromJson(const QVariantMap &data, const QString &document)
{
    return readFields(clientFields(), data, document);
}

QVariantMap Client::toJson() const
{
    return writeFields(clientFields(), *this);
}

Client Client::copyWith(const Changes &changes) const
{
    Client copy = *this;
    take(copy.name, changes.name);
    take(copy.email, changes.email);
    take(copy.phone, changes.phone);
    // The field is itself optional, so take would deduce two different types. An empty text set
    // here is stored as empty text, not as the null that withoutAddress leads to.
    if (changes.address)
        copy.address = changes.address;
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    return copy;
}

Client Client::withoutAddress() const
{
    Client copy = *this;
    copy.address.reset();
    return copy;
}

DeliveredProduct DeliveredProduct::fromJson(const QVariantMap &data, const QString &document)
{
    return readFields(lineFields(), data, document);
}

QVariantMap DeliveredProduct::toJson() const
{
    return writeFields(lineFields(), *this);
}

// client is attached as given and not compared with the clientId that was read, so the caller has
// to pass the matching one, or an empty Client when it needs none.
Appointment Appointment::fromJson(const QVariantMap &data, const Client &client, const QString &document)
{
    Appointment appointment = readFields(appointmentFields(), data, document);
    appointment.client = client;
    return appointment;
}

QVariantMap Appointment::toJson() const
{
    return writeFields(appointmentFields(), *this);
}

// clientId and client are separate changes: moving a visit to another client takes both, or the
// copy carries one client's id beside another's record. deliveredProducts is replaced as a whole,
// not merged line by line.
Appointment Appointment::copyWith(const Changes &changes) const
{
    Appointment copy = *this;
    take(copy.clientId, changes.clientId);
    take(copy.client, changes.client);
    take(copy.date, changes.date);
    take(copy.notes, changes.notes);
    take(copy.deliveredProducts, changes.deliveredProducts);
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    return copy;
}

// Both times are parsed during the read, so an unreadable one is already none in the returned
// entry, and writing that entry back stores the server's time instead.
WarehouseEntry WarehouseEntry::fromJson(const QVariantMap &data, const QString &document)
{
    return readFields(entryFields(), data, document);
}

QVariantMap WarehouseEntry::toJson() const
{
    return writeFields(entryFields(), *this);
}

} // namespace tarvio
