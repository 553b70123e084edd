#pragma once

#include "domain/company/app_theme.h"

#include <QObject>
#include <QTime>

#include <functional>
#include <optional>

namespace tarvio {

class Preferences;

// What the user chose: `Schedule` is only ever read from the stored preference.
enum class ThemeModeOption { System, Light, Dark, Schedule };
// What the window shows now; `System` follows the operating system's light or dark look.
enum class ThemeMode { System, Light, Dark };

// Keeps the user's theme choice on this machine and hands the window its base themes.
class ThemeProvider : public QObject {
    Q_OBJECT
public:
    // Starts with `System` and reads the stored choice from the event loop, then emits changed().
    explicit ThemeProvider(Preferences &prefs, QObject *parent = nullptr);

    void setClock(std::function<QTime()> clock);

    ThemeModeOption option() const;
    // Worked out on every call: a scheduled dark period has no timer of its own.
    ThemeMode themeMode() const;
    AppTheme lightTheme() const;
    AppTheme darkTheme() const;

    // Stores the choice under "theme_mode", then emits changed(); throws PreferencesError.
    void setThemeMode(ThemeModeOption option);

    static QString optionName(ThemeModeOption option);

Q_SIGNALS:
    void changed();

private:
    void load();
    std::optional<int> storedMinuteOfDay(const QString &hourKey, const QString &minuteKey) const;
    bool isInDarkPeriod() const;

    Preferences &m_prefs;
    std::function<QTime()> m_clock;
    ThemeModeOption m_option = ThemeModeOption::System;
    std::optional<int> m_darkStartMinute;
    std::optional<int> m_darkEndMinute;
};

} // namespace tarvio
