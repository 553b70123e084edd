#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace tarvio {

// The roles of the tonal colour scheme that the pages and the window palette draw from.
struct AppColorScheme {
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor background;
    QColor onBackground;
    QColor error;
    QColor onError;
    QColor outline;

    bool operator==(const AppColorScheme &other) const = default;
};

struct AppTheme {
    AppColorScheme colors;
    QColor appBarBackground;
    QColor appBarForeground;

    // A palette for the Fusion style carrying the scheme into every standard widget.
    QPalette palette() const;
    // Extra app-wide style rules; empty, since the palette carries all the colours and a sheet
    // would hide later changes of the palette (company colours) from the widgets it styles.
    QString styleSheet() const;

    bool operator==(const AppTheme &other) const = default;
};

// The light and dark schemes generated from the standard blue seed (ARGB 0xFF2196F3).
AppTheme lightBaseTheme();
AppTheme darkBaseTheme();

} // namespace tarvio
