/*
 * Holds the fixed table that ties each title to a member of CompanyTheme and a palette role.
 */
#include "domain/admin/theme_color_slots.h"

namespace tarvio {

using namespace Qt::StringLiterals;

// The roles are those AppTheme::palette() fills from the scheme's matching colours.
const QList<ThemeColorSlot> &themeColorSlots()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The member pointer lets one loop reach each slot's colour as theme.*slot.color.
    static const QList<ThemeColorSlot> list{
        {u"Colore Primario (Barre e Pulsanti)"_s, &CompanyTheme::primaryColor, QPalette::Highlight},
        {u"Colore Secondario (Accent)"_s, &CompanyTheme::secondaryColor, QPalette::LinkVisited},
        {u"Sfondo App"_s, &CompanyTheme::backgroundColor, QPalette::Window},
        {u"Sfondo Schede (Cards)"_s, &CompanyTheme::surfaceColor, QPalette::AlternateBase},
        {u"Colore Testo App (Generale)"_s, &CompanyTheme::onSurfaceColor, QPalette::Text},
        {u"Colore Testo Pulsanti/Barre"_s, &CompanyTheme::onPrimaryColor, QPalette::HighlightedText},
    };
    return list;
}

} // namespace tarvio
