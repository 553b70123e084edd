#include "timestamp.h"

#include <chrono>

namespace tarvio {

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerMilli = 1'000;

// Division towards minus infinity, so that times before 1970 split into a second and a
// non-negative fraction.
constexpr qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

} // namespace

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    return Timestamp(dateTime.toMSecsSinceEpoch() * kMicrosPerMilli);
}

Timestamp Timestamp::now()
{
    // QDateTime stops at milliseconds; the system clock keeps microseconds, which gives commits
    // in quick succession distinct times.
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    return Timestamp(duration_cast<microseconds>(sinceEpoch).count());
}

qint64 Timestamp::seconds() const
{
    return floorDiv(m_micros, kMicrosPerSecond);
}

int Timestamp::nanoseconds() const
{
    return int((m_micros - seconds() * kMicrosPerSecond) * 1000);
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_micros, kMicrosPerMilli), Qt::UTC);
}

QString Timestamp::toIsoString() const
{
    const QDateTime wholeSeconds = QDateTime::fromSecsSinceEpoch(seconds(), Qt::UTC);
    const qint64 fraction = m_micros - seconds() * kMicrosPerSecond;
    return wholeSeconds.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'.'
        + QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0')) + u'Z';
}

} // namespace tarvio
