#pragma once

#include "domain/worktime/work_session.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tarvio {

// One session of the report with the version of its document: what was resolved for one
// version (user name, addresses) is still right for it.
struct ReportEntry {
    WorkSession session;
    QString version;
};

struct CarUsageStats {
    int total = 0;
    int withCarProvider = 0;
    int withCarUsed = 0;
    double providerPercent = 0.0;
    double usedPercent = 0.0;
};

struct HoursAndMinutes {
    int hours = 0;
    int minutes = 0;
    friend bool operator==(const HoursAndMinutes &, const HoursAndMinutes &) = default;
};

// The sessions of the weekly report by month ("yyyy-MM") and by week (the "yyyy-MM-dd" of its
// Monday). A week that runs into the next month is listed under both months, each with the
// sessions of its own month.
class ReportPageModel {
public:
    // Sessions without a start are left out; the others keep the order given.
    static ReportPageModel group(const QList<ReportEntry> &entries);

    bool isEmpty() const { return m_months.isEmpty(); }
    // Newest first.
    QStringList monthKeys() const;
    QStringList weekKeys(const QString &monthKey) const;
    QList<ReportEntry> weekEntries(const QString &monthKey, const QString &weekKey) const;
    QList<ReportEntry> monthEntries(const QString &monthKey) const;
    QList<ReportEntry> allEntries() const;
    // Every session, earliest start first.
    QList<WorkSession> sessionsByStart() const;
    CarUsageStats carUsage() const;

    static QString monthKeyOf(const QDateTime &start);
    // The calendar date of the week's Monday: counted in days, so a change of the clocks
    // during the week does not move it.
    static QString weekKeyOf(const QDateTime &start);
    // "26/05 - 01/06/2025".
    static QString formatWeek(const QString &weekKey);
    // "giugno 2025".
    static QString formatMonth(const QString &monthKey);
    // Whole hours and the rest in rounded minutes; 59.5 minutes and more make the next hour.
    static HoursAndMinutes hoursAndMinutes(double hours);
    static HoursAndMinutes totalOf(const QList<ReportEntry> &entries);
    // "<label> (<n> sessioni, <h> h <m> m)".
    static QString summary(const QString &label, const QList<ReportEntry> &entries);
    // One decimal and a percent sign: "33.3%".
    static QString formatPercent(double percent);

private:
    QMap<QString, QMap<QString, QList<ReportEntry>>> m_months;
};

} // namespace tarvio
