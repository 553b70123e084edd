/*
 * Sorts report entries into months and their weeks under text keys taken from the session start,
 * and derives totals, car use shares and Italian labels from them. The nested map is filled once
 * by group(); the readers then walk it newest month and week first, keeping the given order within
 * a week. The keys are zero-padded with the year in front, so sorting them as text sorts them by
 * date.
 */
#include "domain/worktime/report_page_model.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tarvio {

namespace {

const QString kDayPattern = QStringLiteral("yyyy-MM-dd");

QStringList newestFirst(QStringList keys)
{
    std::sort(keys.begin(), keys.end(), std::greater<QString>());
    return keys;
}

double percentOf(int count, int total)
{
    // An empty report gives 0 instead of a division by zero.
    return total == 0 ? 0.0 : count * 100.0 / total;
}

} // namespace

ReportPageModel ReportPageModel::group(const QList<ReportEntry> &entries)
{
    ReportPageModel model;
    for (const ReportEntry &entry : entries) {
        if (!entry.session.startTime)
            continue;
        const QDateTime &start = *entry.session.startTime;
        // Both keys come from the start alone: a session starting on Sunday 1 June 2025 goes to
        // month "2025-06" and week "2025-05-26". A session that ends in the next month stays where
        // it began.
        model.m_months[monthKeyOf(start)][weekKeyOf(start)].append(entry);
    }
    return model;
}

QStringList ReportPageModel::monthKeys() const
{
    return newestFirst(m_months.keys());
}

QStringList ReportPageModel::weekKeys(const QString &monthKey) const
{
    // value() returns an empty map for an unknown month, so the result is empty and nothing is
    // inserted.
    return newestFirst(m_months.value(monthKey).keys());
}

QList<ReportEntry> ReportPageModel::weekEntries(const QString &monthKey, const QString &weekKey) const
{
    return m_months.value(monthKey).value(weekKey);
}

QList<ReportEntry> ReportPageModel::monthEntries(const QString &monthKey) const
{
    QList<ReportEntry> entries;
    for (const QString &week : weekKeys(monthKey))
        entries.append(weekEntries(monthKey, week));
    return entries;
}

QList<ReportEntry> ReportPageModel::allEntries() const
{
    QList<ReportEntry> entries;
    for (const QString &month : monthKeys())
        entries.append(monthEntries(month));
    return entries;
}

QList<WorkSession> ReportPageModel::sessionsByStart() const
{
    QList<WorkSession> sessions;
    for (const ReportEntry &entry : allEntries())
        sessions.append(entry.session);
    // Every start can be dereferenced because group() leaves out sessions without one. The stable
    // sort keeps sessions with equal starts in the order of allEntries().
    std::stable_sort(sessions.begin(), sessions.end(), [](const WorkSession &a, const WorkSession &b) {
        return *a.startTime < *b.startTime;
    });
    return sessions;
}

CarUsageStats ReportPageModel::carUsage() const
{
    CarUsageStats stats;
    for (const ReportEntry &entry : allEntries()) {
        ++stats.total;
        stats.withCarProvider += entry.session.hasCarProvider ? 1 : 0;
        stats.withCarUsed += entry.session.carUsed ? 1 : 0;
    }
    stats.providerPercent = percentOf(stats.withCarProvider, stats.total);
    stats.usedPercent = percentOf(stats.withCarUsed, stats.total);
    return stats;
}

QString ReportPageModel::monthKeyOf(const QDateTime &start)
{
    return start.toString(QStringLiteral("yyyy-MM"));
}

QString ReportPageModel::weekKeyOf(const QDateTime &start)
{
    const QDate day = start.date();
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so a Sunday goes back six days and a
    // Monday stays.
    return day.addDays(1 - day.dayOfWeek()).toString(kDayPattern);
}

QString ReportPageModel::formatWeek(const QString &weekKey)
{
    const QDate monday = QDate::fromString(weekKey, kDayPattern);
    return monday.toString(QStringLiteral("dd/MM")) + QStringLiteral(" - ")
           + monday.addDays(6).toString(QStringLiteral("dd/MM/yyyy"));
}

QString ReportPageModel::formatMonth(const QString &monthKey)
{
    // A full date is needed for parsing, so the first day is added: "2025-06" becomes
    // "2025-06-01".
    const QDate first = QDate::fromString(monthKey + QStringLiteral("-01"), kDayPattern);
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.monthName(first.month(), QLocale::LongFormat).toLower() + u' ' + QString::number(first.year());
}

HoursAndMinutes ReportPageModel::hoursAndMinutes(double hours)
{
    const double whole = std::floor(hours);
    HoursAndMinutes result{int(whole), int(std::lround((hours - whole) * 60.0))};
    // Rounding can reach a full hour: 7.995 hours leave 59.7 minutes, which round to 60 and become
    // 8 h 0 m.
    if (result.minutes == 60) {
        ++result.hours;
        result.minutes = 0;
    }
    return result;
}

HoursAndMinutes ReportPageModel::totalOf(const QList<ReportEntry> &entries)
{
    double hours = 0.0;
    for (const ReportEntry &entry : entries)
        hours += entry.session.duration().value_or(0.0);
    return hoursAndMinutes(hours);
}

QString ReportPageModel::summary(const QString &label, const QList<ReportEntry> &entries)
{
    const HoursAndMinutes total = totalOf(entries);
    return QStringLiteral("%1 (%2 sessioni, %3 h %4 m)")
        .arg(label)
        .arg(entries.size())
        .arg(total.hours)
        .arg(total.minutes);
}

QString ReportPageModel::formatPercent(double percent)
{
    // QString::number ignores the locale, so the decimal mark is a point even beside Italian
    // labels.
    return QString::number(percent, 'f', 1) + u'%';
}

} // namespace tarvio
