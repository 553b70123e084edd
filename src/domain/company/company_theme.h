#pragma once

#include "domain/company/app_theme.h"

#include <QColor>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// The company's own colours, each optional; stored as the `theme` map of the company document
// with every colour as a 32-bit ARGB integer.
struct CompanyTheme {
    std::optional<QColor> primaryColor;
    std::optional<QColor> secondaryColor;
    std::optional<QColor> backgroundColor;
    std::optional<QColor> surfaceColor;
    std::optional<QColor> onSurfaceColor;
    std::optional<QColor> onPrimaryColor;

    // Only integer values give a colour: a text, a real number or null reads as unset.
    static CompanyTheme fromMap(const QVariantMap &map);
    // All six keys, unset colours as null.
    QVariantMap toMap() const;

    bool operator==(const CompanyTheme &other) const = default;
};

// Lays the company colours over one of the application's base themes. The dark theme takes only
// the primary and secondary colours, so that company colours chosen for a light look never make
// dark pages unreadable.
AppTheme overlayCompanyTheme(const AppTheme &base, const std::optional<CompanyTheme> &theme, bool dark);

} // namespace tarvio
