#pragma once

#include "protocol/timestamp.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// The field-sales documents. Their ids are random version-4 identifiers made by the writer and
// also stored in the field "id"; products, clients and appointments keep their times as ISO
// text of the writer's wall clock, ledger entries as timestamps. Each record's reader and writer
// follow one table of its fields. The readers are strict: a required text or integer that is
// missing or of another type throws FieldTypeError (naming `document`, the path, when given), so
// a half-read record never reaches a list.

// A random version-4 identifier in lower case, the id of every new field-sales document.
QString newSalesId();

namespace sales_dates {
// "2025-03-07T09:05:00.000": local wall-clock time, milliseconds, no zone.
QString toIsoText(const QDateTime &local);
// A timestamp as its local time, ISO text as written (the same wall-clock time on every
// device), anything else none.
std::optional<QDateTime> read(const QVariant &value);
} // namespace sales_dates

// A record's time as stored, read as sales_dates::read reads it the first time it is looked at.
// Making a local QDateTime has the C library look at the zone's file again each time, which
// cost more than all the rest of reading a list of thousands of products whose times no row
// shows. Reads as an std::optional<QDateTime>. A copy taken before the first look reads the
// stored value again for itself; like the record, one value is not for two threads at once.
class StoredTime {
public:
    StoredTime() = default;
    StoredTime(std::nullopt_t) {}
    StoredTime(QDateTime time) : m_time(std::move(time)) {}
    StoredTime(std::optional<QDateTime> time) : m_time(std::move(time)) {}
    static StoredTime fromStored(const QVariant &stored);

    const std::optional<QDateTime> &value() const;
    bool has_value() const { return value().has_value(); }
    explicit operator bool() const { return has_value(); }
    const QDateTime &operator*() const { return *value(); }
    const QDateTime *operator->() const { return &*value(); }
    void reset();

    // The same stored text or instant is the same time without reading it.
    friend bool operator==(const StoredTime &a, const StoredTime &b);

private:
    enum class Unread : quint8 { Nothing, Text, Instant };
    // What is still to be read at the first look, kept as cheap to copy as the record's texts.
    mutable Unread m_unread = Unread::Nothing;
    mutable QString m_text;
    mutable Timestamp m_instant;
    mutable std::optional<QDateTime> m_time;
};

// A sample product that the agents hand out, sample_products/{id}.
struct SampleProduct {
    QString id;
    QString name;
    QString description;
    int quantity = 0; // pieces in stock
    QString companyId;
    StoredTime createdAt;
    // ISO text when the product was written whole, a timestamp after a stock movement.
    StoredTime updatedAt;

    static SampleProduct fromJson(const QVariantMap &data, const QString &document = {});
    QVariantMap toJson() const;

    struct Changes {
        std::optional<QString> name;
        std::optional<QString> description;
        std::optional<int> quantity;
        std::optional<QDateTime> updatedAt;
    };
    // id, companyId and createdAt always stay.
    SampleProduct copyWith(const Changes &changes) const;

    bool operator==(const SampleProduct &) const = default;
};

// A client the agents visit, clients/{id}.
struct Client {
    QString id;
    QString name;
    QString email; // may be empty
    QString phone; // may be empty
    QString companyId;
    std::optional<QString> address;
    // Never set here, but kept through every update.
    std::optional<QString> notes;
    StoredTime createdAt;
    StoredTime updatedAt;

    static Client fromJson(const QVariantMap &data, const QString &document = {});
    QVariantMap toJson() const;

    struct Changes {
        std::optional<QString> name;
        std::optional<QString> email;
        std::optional<QString> phone;
        std::optional<QString> address;
        std::optional<QDateTime> updatedAt;
    };
    // id, companyId, notes and createdAt always stay; a change left none keeps the old value,
    // so this never clears the address (withoutAddress does).
    Client copyWith(const Changes &changes) const;
    Client withoutAddress() const;

    bool operator==(const Client &) const = default;
};

// One line of an appointment: the product as it was when the line was entered (its stock of
// that moment included) and the pieces handed out.
struct DeliveredProduct {
    QString productId;
    SampleProduct product;
    int quantity = 0;

    static DeliveredProduct fromJson(const QVariantMap &data, const QString &document = {});
    QVariantMap toJson() const;

    bool operator==(const DeliveredProduct &) const = default;
};

// A visit to a client, appointments/{id}. `client` is never stored: the reader receives it.
struct Appointment {
    QString id;
    QString clientId;
    Client client;
    QDateTime date; // local; an unreadable stored date reads as the time of reading
    QString notes;
    QList<DeliveredProduct> deliveredProducts;
    QString companyId;
    StoredTime createdAt;
    StoredTime updatedAt;

    static Appointment fromJson(const QVariantMap &data, const Client &client, const QString &document = {});
    QVariantMap toJson() const;

    struct Changes {
        std::optional<QString> clientId;
        std::optional<Client> client;
        std::optional<QDateTime> date;
        std::optional<QString> notes;
        std::optional<QList<DeliveredProduct>> deliveredProducts;
        std::optional<QDateTime> updatedAt;
    };
    // id, companyId and createdAt always stay.
    Appointment copyWith(const Changes &changes) const;

    bool operator==(const Appointment &) const = default;
};

// Stored as its index.
enum class WarehouseEntryType { Addition = 0, Delivery = 1 };

// One stock movement, warehouse_entries/{id}.
struct WarehouseEntry {
    QString id;
    QString productId;
    // The product as read just before the movement: its quantity is the stock before.
    SampleProduct product;
    int quantity = 0; // +n for an addition, -n for a delivery
    WarehouseEntryType type = WarehouseEntryType::Addition;
    QString companyId;
    std::optional<QString> appointmentId;
    std::optional<QString> notes;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    static WarehouseEntry fromJson(const QVariantMap &data, const QString &document = {});
    // A time left none is written as the server's timestamp.
    QVariantMap toJson() const;

    bool operator==(const WarehouseEntry &) const = default;
};

} // namespace tarvio
