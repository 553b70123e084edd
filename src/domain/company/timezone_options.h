#pragma once

#include <QList>
#include <QString>

namespace tarvio {

// One time zone the company may choose. Offsets are fixed: no daylight-saving rule is applied,
// so company wall-clock time is the same whatever the season.
struct TimezoneOption {
    QString timezoneId;
    QString label;
    int offsetMinutes = 0;
};

inline const QString kDefaultTimezoneId = QStringLiteral("Europe/Rome");

// The zones offered by the settings page, in the order it shows them.
const QList<TimezoneOption> &timezoneOptions();

// The entry of `timezoneId`, or nullptr when the table has none.
const TimezoneOption *findTimezoneOption(const QString &timezoneId);

// The entry of `timezoneId`, falling back to the "Europe/Rome" entry for an unknown id.
const TimezoneOption &timezoneOptionOrDefault(const QString &timezoneId);

// "UTC+01:00", "UTC-05:00", "UTC-00:30": the sign is taken from the value, not from the hours.
QString formatOffset(int minutes);

} // namespace tarvio
