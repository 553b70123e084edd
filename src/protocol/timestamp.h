#pragma once

#include <QDateTime>
#include <QMetaType>
#include <compare>

namespace tarvio {

// A point in time in UTC with microsecond precision, as stored in documents.
class Timestamp {
public:
    constexpr Timestamp() = default;
    static constexpr Timestamp fromMicros(qint64 micros) { return Timestamp(micros); }
    static Timestamp fromDateTime(const QDateTime &dateTime);
    static Timestamp now();

    constexpr qint64 micros() const { return m_micros; }
    qint64 seconds() const;
    int nanoseconds() const;
    QDateTime toDateTime() const;
    QString toIsoString() const;

    friend constexpr auto operator<=>(const Timestamp &, const Timestamp &) = default;

private:
    constexpr explicit Timestamp(qint64 micros) : m_micros(micros) {}
    qint64 m_micros = 0;
};

} // namespace tarvio

Q_DECLARE_METATYPE(tarvio::Timestamp)
