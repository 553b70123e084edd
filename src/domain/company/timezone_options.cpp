/*
 * Keeps the fixed table of selectable time zones, finds entries by id and writes offsets as text.
 * The table and its index are each built on first use and then stay unchanged, so the references
 * and pointers handed out remain good while the program runs. Lookups go through the index, and
 * the defaulting lookup builds on the plain one.
 */
#include "domain/company/timezone_options.h"

#include <QHash>

#include <cstdlib>

namespace tarvio {

const QList<TimezoneOption> &timezoneOptions()
{
    // Offsets are minutes east of UTC, so places to the west are negative: New York's -300 is five
    // hours behind.
    static const QList<TimezoneOption> options{
        {QStringLiteral("Europe/Rome"), QStringLiteral("Europa (Roma)"), 60},
        {QStringLiteral("Europe/London"), QStringLiteral("Europa (Londra)"), 0},
        {QStringLiteral("Europe/Berlin"), QStringLiteral("Europa (Berlino)"), 60},
        {QStringLiteral("Europe/Madrid"), QStringLiteral("Europa (Madrid)"), 60},
        {QStringLiteral("America/New_York"), QStringLiteral("America (New York)"), -300},
        {QStringLiteral("America/Los_Angeles"), QStringLiteral("America (Los Angeles)"), -480},
        {QStringLiteral("America/Sao_Paulo"), QStringLiteral("America (San Paolo)"), -180},
        {QStringLiteral("Asia/Dubai"), QStringLiteral("Asia (Dubai)"), 240},
        {QStringLiteral("Asia/Singapore"), QStringLiteral("Asia (Singapore)"), 480},
        {QStringLiteral("Asia/Tokyo"), QStringLiteral("Asia (Tokyo)"), 540},
        {QStringLiteral("Australia/Sydney"), QStringLiteral("Australia (Sydney)"), 600},
    };
    return options;
}

const TimezoneOption *findTimezoneOption(const QString &timezoneId)
{
    // Maps each id to its position in the table, so ids must be unique: with a duplicate, the
    // later entry would win.
    static const QHash<QString, qsizetype> indexById = [] {
        QHash<QString, qsizetype> index;
        for (qsizetype i = 0; i < timezoneOptions().size(); ++i)
            index.insert(timezoneOptions().at(i).timezoneId, i);
        return index;
    }();
    const auto found = indexById.constFind(timezoneId);
    return found == indexById.cend() ? nullptr : &timezoneOptions().at(*found);
}

const TimezoneOption &timezoneOptionOrDefault(const QString &timezoneId)
{
    const TimezoneOption *option = findTimezoneOption(timezoneId);
    // The fallback is dereferenced unchecked, so the table must keep an entry for
    // kDefaultTimezoneId.
    return option ? *option : *findTimezoneOption(kDefaultTimezoneId);
}

QString formatOffset(int minutes)
{
    // Hours and minutes come from the size alone, or both parts would carry a sign: -90 gives 90,
    // then 1 and 30, hence "UTC-01:30".
    const int magnitude = std::abs(minutes);
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

} // namespace tarvio
