/*
 * Supplies the company flag editor with its table of switches, a super administrator check and the
 * state being edited. A switch's key is what isOn() and setFlag() of FlagEditorState take, and
 * that state starts from the flags read for one company. The check looks at the claims in the
 * signed-in user's token, which it has to await from the backend.
 */
#include "domain/admin/feature_flag_editor.h"

#include "backend/backend.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Either claim is enough: a flag that is false, missing or not a boolean still lets the role
// decide.
bool claimsSuperAdmin(const QVariantMap &claims)
{
    const QVariant flag = claims.value(u"isSuperAdmin"_s);
    // The kind is tested first because toBool() converts: the text "true" or the number 1 would
    // otherwise pass as the flag.
    if (valueKind(flag) == ValueKind::Boolean && flag.toBool())
        return true;
    const QVariant role = claims.value(u"role"_s);
    // Case and surrounding blanks do not matter, so " Super_Admin " matches; a role that is not
    // text becomes an empty name and matches neither spelling.
    const QString name = valueKind(role) == ValueKind::String ? role.toString().trimmed().toLower() : QString();
    return name == u"super_admin" || name == u"superadmin";
}

} // namespace

const QList<FlagCategory> &flagCategories()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const QList<FlagCategory> categories{
        {u"Organizzazione"_s, FlagCategoryIcon::Apartment,
         {{u"employees"_s, u"Gestione dipendenti"_s, u"Mostra la sezione Dipendenti e relative funzioni."_s},
          {u"groupsLocations"_s, u"Gruppi e sedi"_s, u"Abilita la gestione di gruppi di lavoro e sedi."_s},
          {u"calendar"_s, u"Calendario"_s, u"Consente la vista calendario condivisa."_s}}},
        {u"Comunicazione e inviti"_s, FlagCategoryIcon::Chat,
         {{u"meetingOrganization"_s, u"Organizzazione ritrovi"_s,
           u"Permette di creare/gestire ritrovi e car pooling."_s},
          {u"whatsappInvite"_s, u"Inviti WhatsApp"_s, u"Genera inviti via WhatsApp o link condivisibili."_s},
          {u"importContacts"_s, u"Importazione Contatti"_s,
           u"Abilita l'importazione dalla rubrica per clienti e dipendenti."_s}}},
        {u"Rappresentanza"_s, FlagCategoryIcon::Inventory,
         {{u"rappresentanza"_s, u"Modulo Rappresentanza"_s,
           u"Gestione appuntamenti clienti con consegna prodotti campione."_s}}},
        {u"Logistica e campo"_s, FlagCategoryIcon::Car,
         {{u"carMeeting"_s, u"Ritrovo auto"_s, u"Modulo dedicato alla gestione delle auto condivise."_s},
          {u"assignedArea"_s, u"Area assegnata"_s, u"Abilita la sezione Area assegnata nel menu cliente."_s},
          {u"mapSelection"_s, u"Selezione mappa"_s, u"Consente all'azienda di scegliere il tipo di mappa."_s},
          {u"fuelManagement"_s, u"Gestione carburante e pedaggi"_s,
           u"Abilita il modulo per rifornimenti, carte carburante, distanze e analisi costi."_s}}},
        {u"Report e analisi"_s, FlagCategoryIcon::Insights,
         {{u"weeklyReport"_s, u"Report settimanale"_s, u"Scarica i report delle attivita svolte."_s}}},
        {u"Studio ed export"_s, FlagCategoryIcon::School,
         {{u"studioModule"_s, u"Modulo Studio + Export"_s,
           u"Abilita blueprint Studio/Consulente: ruoli studio, collegamento aziende, esportazioni paghe, API e "
           u"sicurezza dedicate."_s},
          {u"studioLogs"_s, u"Log esportazioni e Storage"_s,
           u"Mostra la sezione log esportazioni e download file salvati in Storage (/exports)."_s},
          {u"appCustomization"_s, u"Personalizzazione App"_s,
           u"Consente all'azienda di personalizzare logo, colori e tema dell'applicazione."_s}}},
    };
    return categories;
}

QCoro::Task<bool> hasSuperAdminClaim(Backend &backend)
{
    if (!backend.accounts().currentUser())
        co_return false;
    try {
        const IdTokenResult token = co_await backend.accounts().idTokenResult(true);
        co_return claimsSuperAdmin(token.claims);
    } catch (const BackendError &) {
        // A BackendError becomes a no; an exception of another type still reaches the awaiting
        // caller.
        co_return false;
    }
}

// The state keeps its own map and notify setting, so toggles leave the CompanyFlags passed in as
// it was read.
FlagEditorState::FlagEditorState(QString companyId, QString companyName, const CompanyFlags &read)
    : m_companyId(std::move(companyId)),
      m_companyName(std::move(companyName)),
      m_flags(read.flags),
      m_notifyUsers(read.notifyUsers)
{
}

} // namespace tarvio
