#pragma once

#include "domain/company/company_theme.h"

#include <QList>
#include <QPalette>
#include <QString>

#include <optional>

namespace tarvio {

// One colour of the customisation page: its title, its place in the company theme, and the
// role of the window palette that shows the colour in use while the company has chosen none.
struct ThemeColorSlot {
    QString title;
    std::optional<QColor> CompanyTheme::*color;
    QPalette::ColorRole shownRole;
};

// The six colours in the order of the page.
const QList<ThemeColorSlot> &themeColorSlots();

} // namespace tarvio
