#include "domain/sales/sales_records.h"

#include "domain/company/record_fields.h"
#include "protocol/field_value.h"
#include "protocol/timestamp.h"
#include "protocol/value.h"

#include <QUuid>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QString requiredText(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    if (valueKind(value) != ValueKind::String)
        throw FieldTypeError(field);
    return value.toString();
}

int requiredInteger(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    if (valueKind(value) != ValueKind::Integer)
        throw FieldTypeError(field);
    const qint64 number = value.toLongLong();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw FieldTypeError(field);
    return int(number);
}

QVariantMap requiredMap(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    if (valueKind(value) != ValueKind::Map)
        throw FieldTypeError(field);
    return value.toMap();
}

QVariant textOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

QVariant isoOrNull(const std::optional<QDateTime> &dateTime)
{
    return dateTime ? QVariant(sales_dates::toIsoText(*dateTime)) : QVariant::fromValue(nullptr);
}

QVariant timestampOrServerTime(const std::optional<QDateTime> &dateTime)
{
    return dateTime ? QVariant::fromValue(Timestamp::fromDateTime(*dateTime)) : FieldValue::serverTimestamp();
}

template<typename T>
void take(T &field, const std::optional<T> &change)
{
    if (change)
        field = *change;
}

} // namespace

QString newSalesId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

namespace sales_dates {

QString toIsoText(const QDateTime &local)
{
    return local.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
}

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

SampleProduct SampleProduct::fromJson(const QVariantMap &data)
{
    SampleProduct product;
    product.id = requiredText(data, u"id"_s);
    product.name = requiredText(data, u"name"_s);
    product.description = requiredText(data, u"description"_s);
    product.quantity = requiredInteger(data, u"quantity"_s);
    product.companyId = requiredText(data, u"companyId"_s);
    product.createdAt = sales_dates::read(data.value(u"createdAt"_s));
    product.updatedAt = sales_dates::read(data.value(u"updatedAt"_s));
    return product;
}

QVariantMap SampleProduct::toJson() const
{
    return {{u"id"_s, id},
            {u"name"_s, name},
            {u"description"_s, description},
            {u"quantity"_s, qint64(quantity)},
            {u"companyId"_s, companyId},
            {u"createdAt"_s, isoOrNull(createdAt)},
            {u"updatedAt"_s, isoOrNull(updatedAt)}};
}

SampleProduct SampleProduct::copyWith(const Changes &changes) const
{
    SampleProduct copy = *this;
    take(copy.name, changes.name);
    take(copy.description, changes.description);
    take(copy.quantity, changes.quantity);
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    return copy;
}

Client Client::fromJson(const QVariantMap &data)
{
    Client client;
    client.id = requiredText(data, u"id"_s);
    client.name = requiredText(data, u"name"_s);
    client.email = requiredText(data, u"email"_s);
    client.phone = requiredText(data, u"phone"_s);
    client.companyId = requiredText(data, u"companyId"_s);
    client.address = record_fields::optionalText(data, u"address"_s);
    client.notes = record_fields::optionalText(data, u"notes"_s);
    client.createdAt = sales_dates::read(data.value(u"createdAt"_s));
    client.updatedAt = sales_dates::read(data.value(u"updatedAt"_s));
    return client;
}

QVariantMap Client::toJson() const
{
    return {{u"id"_s, id},
            {u"name"_s, name},
            {u"email"_s, email},
            {u"phone"_s, phone},
            {u"companyId"_s, companyId},
            {u"address"_s, textOrNull(address)},
            {u"notes"_s, textOrNull(notes)},
            {u"createdAt"_s, isoOrNull(createdAt)},
            {u"updatedAt"_s, isoOrNull(updatedAt)}};
}

Client Client::copyWith(const Changes &changes) const
{
    Client copy = *this;
    take(copy.name, changes.name);
    take(copy.email, changes.email);
    take(copy.phone, changes.phone);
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

DeliveredProduct DeliveredProduct::fromJson(const QVariantMap &data)
{
    DeliveredProduct line;
    line.productId = requiredText(data, u"productId"_s);
    line.product = SampleProduct::fromJson(requiredMap(data, u"product"_s));
    line.quantity = requiredInteger(data, u"quantity"_s);
    return line;
}

QVariantMap DeliveredProduct::toJson() const
{
    return {{u"productId"_s, productId}, {u"product"_s, product.toJson()}, {u"quantity"_s, qint64(quantity)}};
}

Appointment Appointment::fromJson(const QVariantMap &data, const Client &client)
{
    Appointment appointment;
    appointment.id = requiredText(data, u"id"_s);
    appointment.clientId = requiredText(data, u"clientId"_s);
    appointment.client = client;
    appointment.date = sales_dates::read(data.value(u"date"_s)).value_or(QDateTime::currentDateTime());
    appointment.notes = requiredText(data, u"notes"_s);
    const QVariant lines = data.value(u"deliveredProducts"_s);
    if (valueKind(lines) == ValueKind::Array) {
        for (const QVariant &line : lines.toList()) {
            if (valueKind(line) != ValueKind::Map)
                throw FieldTypeError(u"deliveredProducts"_s);
            appointment.deliveredProducts.append(DeliveredProduct::fromJson(line.toMap()));
        }
    } else if (valueKind(lines) != ValueKind::Null) {
        throw FieldTypeError(u"deliveredProducts"_s);
    }
    appointment.companyId = requiredText(data, u"companyId"_s);
    appointment.createdAt = sales_dates::read(data.value(u"createdAt"_s));
    appointment.updatedAt = sales_dates::read(data.value(u"updatedAt"_s));
    return appointment;
}

QVariantMap Appointment::toJson() const
{
    QVariantList lines;
    for (const DeliveredProduct &line : deliveredProducts)
        lines.append(line.toJson());
    return {{u"id"_s, id},
            {u"clientId"_s, clientId},
            {u"date"_s, sales_dates::toIsoText(date)},
            {u"notes"_s, notes},
            {u"deliveredProducts"_s, lines},
            {u"companyId"_s, companyId},
            {u"createdAt"_s, isoOrNull(createdAt)},
            {u"updatedAt"_s, isoOrNull(updatedAt)}};
}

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

WarehouseEntry WarehouseEntry::fromJson(const QVariantMap &data)
{
    WarehouseEntry entry;
    entry.id = requiredText(data, u"id"_s);
    entry.productId = requiredText(data, u"productId"_s);
    entry.product = SampleProduct::fromJson(requiredMap(data, u"product"_s));
    entry.quantity = requiredInteger(data, u"quantity"_s);
    const int type = requiredInteger(data, u"type"_s);
    if (type != int(WarehouseEntryType::Addition) && type != int(WarehouseEntryType::Delivery))
        throw FieldTypeError(u"type"_s);
    entry.type = WarehouseEntryType(type);
    entry.companyId = requiredText(data, u"companyId"_s);
    entry.appointmentId = record_fields::optionalText(data, u"appointmentId"_s);
    entry.notes = record_fields::optionalText(data, u"notes"_s);
    entry.createdAt = sales_dates::read(data.value(u"createdAt"_s));
    entry.updatedAt = sales_dates::read(data.value(u"updatedAt"_s));
    return entry;
}

QVariantMap WarehouseEntry::toJson() const
{
    return {{u"id"_s, id},
            {u"productId"_s, productId},
            {u"product"_s, product.toJson()},
            {u"quantity"_s, qint64(quantity)},
            {u"type"_s, qint64(type)},
            {u"companyId"_s, companyId},
            {u"appointmentId"_s, textOrNull(appointmentId)},
            {u"notes"_s, textOrNull(notes)},
            {u"createdAt"_s, timestampOrServerTime(createdAt)},
            {u"updatedAt"_s, timestampOrServerTime(updatedAt)}};
}

} // namespace tarvio
