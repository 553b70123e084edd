/*
 * Converts a company's colours between the stored map and CompanyTheme, and lays them over a base
 * AppTheme. A colour that is absent or not an integer becomes an empty optional, and overlay then
 * leaves the base colour in place. overlayCompanyTheme picks the light or the dark variant, and
 * both work on a copy, so the base theme is not changed.
 */
#include "domain/company/company_theme.h"

namespace tarvio {

namespace {

const QString kPrimary = QStringLiteral("primaryColor");
const QString kSecondary = QStringLiteral("secondaryColor");
const QString kBackground = QStringLiteral("backgroundColor");
const QString kSurface = QStringLiteral("surfaceColor");
const QString kOnSurface = QStringLiteral("onSurfaceColor");
const QString kOnPrimary = QStringLiteral("onPrimaryColor");

// Opaque #2196F3 may arrive as 4280391411 or, from a signed 32-bit value, as -14575885; both have
// the low bits FF2196F3 and give the same colour, alpha included.
std::optional<QColor> colorOf(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Only the low 32 bits carry the colour, whether it was stored signed or unsigned.
        return QColor::fromRgba(QRgb(quint32(value.toULongLong())));
    default:
        return std::nullopt;
    }
}

QVariant storedColor(const std::optional<QColor> &color)
{
    // rgba() is unsigned, so widening it to qint64 always stores a number that is not negative. A
    // missing colour becomes an invalid QVariant, which colorOf reads back as no colour.
    return color ? QVariant(qint64(color->rgba())) : QVariant();
}

void overlay(QColor &target, const std::optional<QColor> &color)
{
    if (color)
        target = *color;
}

AppTheme overlayLight(AppTheme result, const CompanyTheme &theme)
{
    AppColorScheme &colors = result.colors;
    overlay(colors.primary, theme.primaryColor);
    overlay(colors.secondary, theme.secondaryColor);
    overlay(colors.onPrimary, theme.onPrimaryColor);
    overlay(colors.background, theme.backgroundColor);
    // The surface takes the company's background colour, not its surface colour, which goes to
    // surfaceVariant below.
    overlay(colors.surface, theme.backgroundColor);
    // Pages draw their text with the background's foreground; it follows the surface text so
    // that a company background never keeps the base theme's text colour.
    overlay(colors.onSurface, theme.onSurfaceColor);
    overlay(colors.onBackground, theme.onSurfaceColor);
    // Cards and the highest surface container are drawn with the surface variant here.
    overlay(colors.surfaceVariant, theme.surfaceColor);
    overlay(result.appBarBackground, theme.primaryColor);
    // The bar's text follows a fixed order: the company's own onPrimary colour, else white if the
    // company colours the bar, else the base theme's. A theme with only a primary colour therefore
    // gets white text.
    if (theme.onPrimaryColor)
        result.appBarForeground = *theme.onPrimaryColor;
    else if (theme.primaryColor)
        result.appBarForeground = Qt::white;
    return result;
}

// Only the primary and secondary colours and the bar's background are taken over; backgrounds,
// surfaces and text colours stay those of the dark base theme, even when the company sets them.
AppTheme overlayDark(AppTheme result, const CompanyTheme &theme)
{
    overlay(result.colors.primary, theme.primaryColor);
    overlay(result.colors.secondary, theme.secondaryColor);
    overlay(result.appBarBackground, theme.primaryColor);
    return result;
}

} // namespace

CompanyTheme CompanyTheme::fromMap(const QVariantMap &map)
{
    CompanyTheme theme;
    theme.primaryColor = colorOf(map.value(kPrimary));
    theme.secondaryColor = colorOf(map.value(kSecondary));
    theme.backgroundColor = colorOf(map.value(kBackground));
    theme.surfaceColor = colorOf(map.value(kSurface));
    theme.onSurfaceColor = colorOf(map.value(kOnSurface));
    theme.onPrimaryColor = colorOf(map.value(kOnPrimary));
    return theme;
}

QVariantMap CompanyTheme::toMap() const
{
    // All six keys are present in the map, including those of colours that are not set.
    return QVariantMap{
        {kPrimary, storedColor(primaryColor)},       {kSecondary, storedColor(secondaryColor)},
        {kBackground, storedColor(backgroundColor)}, {kSurface, storedColor(surfaceColor)},
        {kOnSurface, storedColor(onSurfaceColor)},   {kOnPrimary, storedColor(onPrimaryColor)},
    };
}

AppTheme overlayCompanyTheme(const AppTheme &base, const std::optional<CompanyTheme> &theme, bool dark)
{
    if (!theme)
        return base;
    return dark ? overlayDark(base, *theme) : overlayLight(base, *theme);
}

} // namespace tarvio
