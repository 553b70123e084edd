/*
 * Keeps one ordered table of permission keys with their Italian names and answers both public
 * functions from it. allKeys() copies the keys out once, while getPermissionDisplayName() searches
 * the table on each call. A new entry in the table therefore reaches both without further changes.
 */
#include "domain/company/app_permissions.h"

#include <QList>

#include <utility>

namespace tarvio::AppPermissions {

using namespace Qt::StringLiterals;

namespace {

using NamedKey = std::pair<QString, QString>;

// Built at the first call rather than at program start, so static initialisers in other files may
// use these functions in whatever order they run.
const QList<NamedKey> &namedKeys()
{
    // A list of pairs keeps the written order, which allKeys() passes on; a QMap would sort by
    // key.
    static const QList<NamedKey> keys{
        {u"dashboard.view"_s, u"Visualizza Dashboard"_s},
        {u"employees.view"_s, u"Visualizza Dipendenti"_s},
        {u"employees.manage"_s, u"Gestisci Dipendenti"_s},
        {u"employees.invite"_s, u"Invita Dipendenti"_s},
        {u"employees.filter"_s, u"Abilita filtri avanzati dipendenti"_s},
        {u"calendar.view"_s, u"Visualizza Calendario"_s},
        {u"calendar.manage"_s, u"Gestisci Calendario"_s},
        {u"calendar.availability.view"_s, u"Visualizza Disponibilità"_s},
        {u"reports.view"_s, u"Visualizza Report"_s},
        {u"settings.view"_s, u"Visualizza Impostazioni"_s},
        {u"settings.manage"_s, u"Gestisci Impostazioni"_s},
        {u"company_details.view"_s, u"Visualizza Dettagli Azienda"_s},
        {u"company_details.manage"_s, u"Gestisci Dettagli Azienda"_s},
        {u"groups_locations.view"_s, u"Visualizza Gruppi e Luoghi"_s},
        {u"groups_locations.manage"_s, u"Gestisci Gruppi e Luoghi"_s},
        {u"meeting_organization.view"_s, u"Vedi organizzazione ritrovi"_s},
        {u"meeting_organization.manage"_s, u"Organizza ritrovo"_s},
        {u"fuel.view"_s, u"Visualizza modulo carburante"_s},
        {u"fuel.manage"_s, u"Gestisci rifornimenti e carte"_s},
    };
    return keys;
}

} // namespace

const QStringList &allKeys()
{
    // The lambda runs once, and later calls return the same list.
    static const QStringList keys = [] {
        QStringList result;
        for (const NamedKey &entry : namedKeys())
            result.append(entry.first);
        return result;
    }();
    return keys;
}

QString getPermissionDisplayName(const QString &key)
{
    for (const NamedKey &entry : namedKeys()) {
        // The match is exact and case-sensitive: "Fuel.view" finds no entry and comes back
        // unchanged.
        if (entry.first == key)
            return entry.second;
    }
    return key;
}

} // namespace tarvio::AppPermissions
