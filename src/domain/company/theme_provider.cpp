/*
 * Holds the theme choice, reads it from the preferences once the event loop runs, and works out
 * which look applies now. A stored name becomes an option through optionNamed(), and optionName()
 * gives the name back for saving. Under Schedule the answer depends on the clock and on two stored
 * times kept as minutes of the day. Whoever draws the window listens to changed() and asks
 * themeMode() again.
 */
#include "domain/company/theme_provider.h"
#include "domain/company/logging.h"

#include "platform/preferences.h"

#include <QTimer>

#include <array>

namespace tarvio {

namespace {

const QString kThemeModeKey = QStringLiteral("theme_mode");

// The options optionNamed() can recognise: one left out here would be saved but read back as
// System.
constexpr std::array kOptions = {ThemeModeOption::System, ThemeModeOption::Light,
                                 ThemeModeOption::Dark, ThemeModeOption::Schedule};

// Compares with the very names that optionName() writes, so the two directions cannot drift apart.
// An unknown name gives System.
ThemeModeOption optionNamed(const QString &name)
{
    for (ThemeModeOption option : kOptions) {
        if (ThemeProvider::optionName(option) == name)
            return option;
    }
    return ThemeModeOption::System;
}

// Puts a time on one scale for comparing: 22:30 becomes 22 * 60 + 30 = 1350.
int minuteOfDay(int hour, int minute)
{
    return hour * 60 + minute;
}

} // namespace

ThemeProvider::ThemeProvider(Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_clock(&QTime::currentTime)
{
    // The zero timer delays the reading until control is back in the event loop, so a listener
    // connected right after construction still gets changed(). Until then option() answers System.
    QTimer::singleShot(0, this, &ThemeProvider::load);
}

// Replaces the source of the current time, which must be callable because isInDarkPeriod() calls
// it unchecked. No signal is sent; the next themeMode() uses it.
void ThemeProvider::setClock(std::function<QTime()> clock)
{
    m_clock = std::move(clock);
}

ThemeModeOption ThemeProvider::option() const
{
    return m_option;
}

ThemeMode ThemeProvider::themeMode() const
{
    switch (m_option) {
    case ThemeModeOption::System:
        return ThemeMode::System;
    case ThemeModeOption::Light:
        return ThemeMode::Light;
    case ThemeModeOption::Dark:
        return ThemeMode::Dark;
    case ThemeModeOption::Schedule:
        return isInDarkPeriod() ? ThemeMode::Dark : ThemeMode::Light;
    }
    return ThemeMode::System;
}

AppTheme ThemeProvider::lightTheme() const
{
    return lightBaseTheme();
}

AppTheme ThemeProvider::darkTheme() const
{
    return darkBaseTheme();
}

void ThemeProvider::setThemeMode(ThemeModeOption option)
{
    m_option = option;
    m_prefs.setText(kThemeModeKey, optionName(option));
    Q_EMIT changed();
}

// These words are the stored format: renaming one makes choices already saved under it read as
// System.
QString ThemeProvider::optionName(ThemeModeOption option)
{
    switch (option) {
    case ThemeModeOption::System:
        return QStringLiteral("system");
    case ThemeModeOption::Light:
        return QStringLiteral("light");
    case ThemeModeOption::Dark:
        return QStringLiteral("dark");
    case ThemeModeOption::Schedule:
        return QStringLiteral("schedule");
    }
    return QStringLiteral("system");
}

// Runs from the event loop, where an escaping exception would end the program: a store that
// cannot be read leaves the starting values, as if nothing had been chosen.
void ThemeProvider::load()
{
    try {
        // Everything is read into locals before a member is touched, so a failure halfway cannot
        // leave a new option with old hours.
        const ThemeModeOption option = optionNamed(m_prefs.text(kThemeModeKey).value_or(QStringLiteral("system")));
        const std::optional<int> start = storedMinuteOfDay(QStringLiteral("dark_start_hour"),
                                                           QStringLiteral("dark_start_minute"));
        const std::optional<int> end = storedMinuteOfDay(QStringLiteral("dark_end_hour"),
                                                         QStringLiteral("dark_end_minute"));
        m_option = option;
        m_darkStartMinute = start;
        m_darkEndMinute = end;
    } catch (const PreferencesError &error) {
        qCDebug(lcCompany) << "Tema: preferenze non leggibili:" << error.message();
        return;
    }
    Q_EMIT changed();
}

// A time counts only when both hour and minute are stored; a lone half gives nullopt, and
// isInDarkPeriod() then answers false.
std::optional<int> ThemeProvider::storedMinuteOfDay(const QString &hourKey, const QString &minuteKey) const
{
    const std::optional<int> hour = m_prefs.integer(hourKey);
    const std::optional<int> minute = m_prefs.integer(minuteKey);
    if (!hour || !minute)
        return std::nullopt;
    return minuteOfDay(*hour, *minute);
}

// Both ends belong to the dark period; a start after the end means the period spans midnight.
bool ThemeProvider::isInDarkPeriod() const
{
    if (!m_darkStartMinute || !m_darkEndMinute)
        return false;
    const QTime now = m_clock();
    const int current = minuteOfDay(now.hour(), now.minute());
    const int start = *m_darkStartMinute;
    const int end = *m_darkEndMinute;
    // From 08:00 to 18:00 is 480 to 1080, and the time must lie between them. Equal ends give a
    // period of one minute.
    if (start <= end)
        return start <= current && current <= end;
    // From 22:00 to 07:00 is 1320 to 420: 23:00 (1380) passes the first test, 06:00 (360) the
    // second, and 12:00 (720) neither.
    return current >= start || current <= end;
}

} // namespace tarvio
