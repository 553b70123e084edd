/*
 * Defines the light and dark colour schemes and turns a scheme into a QPalette. Each base theme
 * fills an AppColorScheme and passes it through withSurfaceAppBar, which adds the app bar colours.
 * palette() then maps the scheme's roles to Qt's in three steps, of which the disabled colours
 * must come last. Nothing is cached: each call builds its palette from the colours the theme holds
 * at that moment.
 */
#include "domain/company/app_theme.h"

namespace tarvio {

namespace {

// Material guidance for disabled content: the foreground at 38% opacity.
QColor disabled(const QColor &color)
{
    QColor faded = color;
    // Replaces the alpha instead of scaling it, leaving about 97 of 255; the colour shown then
    // depends on what lies beneath.
    faded.setAlphaF(0.38f);
    return faded;
}

AppTheme withSurfaceAppBar(const AppColorScheme &colors)
{
    // The values follow the field order of AppTheme: colors, appBarBackground, appBarForeground.
    // Swapping the two colour fields there would swap them here without a compile error.
    return AppTheme{colors, colors.surface, colors.onSurface};
}

// setColor without a group writes the active, inactive and disabled groups alike, so these colours
// also reach disabled widgets until setDisabledColors replaces some of them.
void setActiveColors(QPalette &palette, const AppColorScheme &c)
{
    palette.setColor(QPalette::Window, c.background);
    palette.setColor(QPalette::WindowText, c.onBackground);
    palette.setColor(QPalette::Base, c.surface);
    palette.setColor(QPalette::AlternateBase, c.surfaceVariant);
    palette.setColor(QPalette::Text, c.onSurface);
    palette.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    palette.setColor(QPalette::Button, c.surfaceVariant);
    palette.setColor(QPalette::ButtonText, c.onSurface);
    palette.setColor(QPalette::BrightText, c.error);
    palette.setColor(QPalette::Highlight, c.primary);
    palette.setColor(QPalette::HighlightedText, c.onPrimary);
    palette.setColor(QPalette::ToolTipBase, c.surfaceVariant);
    palette.setColor(QPalette::ToolTipText, c.onSurfaceVariant);
    palette.setColor(QPalette::Link, c.primary);
    palette.setColor(QPalette::LinkVisited, c.secondary);
}

// Fusion draws bevels and frames from these; they are derived from the outline so that borders
// keep the scheme's contrast in both brightnesses.
void setShades(QPalette &palette, const AppColorScheme &c)
{
    // Light has to be brighter than surfaceVariant. In the light scheme surface is, but in the
    // dark one it is darker, so there surfaceVariant is brightened by 30% instead.
    palette.setColor(QPalette::Light, c.dark ? c.surfaceVariant.lighter(130) : c.surface);
    palette.setColor(QPalette::Midlight, c.surfaceVariant);
    palette.setColor(QPalette::Mid, c.outline);
    // darker(130) divides the brightness by 1.3: the light outline's strongest channel, 127, falls
    // to about 98.
    palette.setColor(QPalette::Dark, c.outline.darker(130));
    palette.setColor(QPalette::Shadow, Qt::black);
}

void setDisabledColors(QPalette &palette, const AppColorScheme &c)
{
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::HighlightedText, QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, disabled(c.onSurface));
    // A disabled selection turns to a faded onSurface too, so it no longer shows the primary
    // colour.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, disabled(c.onSurface));
}

} // namespace

QPalette AppTheme::palette() const
{
    QPalette result;
    setActiveColors(result, colors);
    setShades(result, colors);
    // Must follow setActiveColors, which writes the disabled group as well and would overwrite
    // these colours.
    setDisabledColors(result, colors);
    return result;
}

QString AppTheme::styleSheet() const
{
    return {};
}

AppTheme lightBaseTheme()
{
    // The QColor fields start out invalid, so a scheme has to assign every one of them.
    AppColorScheme colors;
    colors.dark = false;
    colors.primary = QColor(0x00, 0x61, 0xA4);
    colors.onPrimary = QColor(0xFF, 0xFF, 0xFF);
    colors.primaryContainer = QColor(0xD1, 0xE4, 0xFF);
    colors.onPrimaryContainer = QColor(0x00, 0x1D, 0x36);
    colors.secondary = QColor(0x53, 0x5F, 0x70);
    colors.onSecondary = QColor(0xFF, 0xFF, 0xFF);
    colors.surface = QColor(0xFD, 0xFC, 0xFF);
    colors.onSurface = QColor(0x1A, 0x1C, 0x1E);
    colors.surfaceVariant = QColor(0xDF, 0xE2, 0xEB);
    colors.onSurfaceVariant = QColor(0x43, 0x47, 0x4E);
    // The same value as surface, here and in the dark scheme, so Window and Base do not differ;
    // surfaceVariant and outline provide the contrast.
    colors.background = QColor(0xFD, 0xFC, 0xFF);
    colors.onBackground = QColor(0x1A, 0x1C, 0x1E);
    colors.error = QColor(0xBA, 0x1A, 0x1A);
    colors.onError = QColor(0xFF, 0xFF, 0xFF);
    colors.outline = QColor(0x73, 0x77, 0x7F);
    return withSurfaceAppBar(colors);
}

// Here the accents are pale and the text on them dark, the reverse of the light scheme, so the
// "on" colours must be changed together with their partners.
AppTheme darkBaseTheme()
{
    AppColorScheme colors;
    colors.dark = true;
    colors.primary = QColor(0x9E, 0xCA, 0xFF);
    colors.onPrimary = QColor(0x00, 0x32, 0x58);
    colors.primaryContainer = QColor(0x00, 0x49, 0x7D);
    colors.onPrimaryContainer = QColor(0xD1, 0xE4, 0xFF);
    colors.secondary = QColor(0xBB, 0xC7, 0xDB);
    colors.onSecondary = QColor(0x25, 0x31, 0x40);
    colors.surface = QColor(0x1A, 0x1C, 0x1E);
    colors.onSurface = QColor(0xE2, 0xE2, 0xE6);
    colors.surfaceVariant = QColor(0x43, 0x47, 0x4E);
    colors.onSurfaceVariant = QColor(0xC3, 0xC7, 0xCF);
    colors.background = QColor(0x1A, 0x1C, 0x1E);
    colors.onBackground = QColor(0xE2, 0xE2, 0xE6);
    colors.error = QColor(0xFF, 0xB4, 0xAB);
    colors.onError = QColor(0x69, 0x00, 0x05);
    colors.outline = QColor(0x8D, 0x91, 0x99);
    return withSurfaceAppBar(colors);
}

} // namespace tarvio
