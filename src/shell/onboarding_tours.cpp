/*
 * Supplies the Italian texts and icons of the guided tours, and the string keys that tell one
 * page's tour from another's. Two separate switches over OnboardingPage do the work: one gives a
 * page its name, from which its tour key is put together, the other picks its list of steps.
 * Nothing is stored here, so a call builds its list afresh and no order of calls is needed. A new
 * page needs a case in both switches, or it gets an empty name and an empty tour.
 */
#include "shell/onboarding_tours.h"

namespace tarvio::onboarding {

using namespace Qt::StringLiterals;

// The name is a fixed string, not the enum's number, so reordering the enumerators leaves it as it
// is. Changing one of these strings also changes the key from pageTourKey, and anything saved
// under the old key would no longer be found.
QString pageName(OnboardingPage page)
{
    switch (page) {
    case OnboardingPage::Dashboard: return u"dashboard"_s;
    case OnboardingPage::Employees: return u"employees"_s;
    case OnboardingPage::Groups: return u"groups"_s;
    case OnboardingPage::Calendar: return u"calendar"_s;
    case OnboardingPage::Meeting: return u"meeting"_s;
    case OnboardingPage::WeeklyReport: return u"weeklyReport"_s;
    case OnboardingPage::WhatsappInvite: return u"whatsappInvite"_s;
    case OnboardingPage::Settings: return u"settings"_s;
    }
    // Reached for a value that matches no case, such as one cast from an out-of-range number. With
    // no default label, compilers can warn when a new enumerator is missing above.
    return {};
}

QString pageTourKey(OnboardingPage page)
{
    // WeeklyReport gives "pageTours.weeklyReport". Pages without a name would all share the bare
    // prefix as their key.
    return u"pageTours."_s + pageName(page);
}

QList<OnboardingStep> userIntroSteps()
{
    // Entries fill OnboardingStep by position: icon, title, description. The fourth member is left
    // out and keeps its default of false, so a member added to the struct anywhere but at its end
    // would shift these values.
    return {
        {0xEFA0, u"Panoramica rapida"_s,
         u"La dashboard ti mostra gli eventi imminenti e i collegamenti rapidi alle funzioni a cui il tuo ruolo ha accesso."_s},
        {0xEEB8, u"Completa il profilo"_s,
         u"Aggiorna documenti, attestati e disponibilità per ricevere notifiche precise e partecipare alle attività."_s},
        {0xF403, u"Serve aiuto?"_s,
         u"Nel menu trovi la sezione Profilo e Impostazioni per cambiare lingua, tema e contattare l’amministratore."_s},
    };
}

QList<OnboardingStep> companyAdminSteps()
{
    return {
        {0xEE7A, u"Completa i dati aziendali"_s,
         u"Aggiorna logo, indirizzi e dati fiscali nella pagina \"Profilo azienda\" per personalizzare ogni documento e invito."_s},
        {0xEE53, u"Definisci ruoli e privilegi"_s,
         u"Nella sezione \"Ruoli e privilegi\" puoi creare permessi personalizzati e attivare solo le funzioni utili ai tuoi team."_s},
        {0xF0D8, u"Invita il tuo team"_s,
         u"Usa la pagina \"Dipendenti\" o gli inviti WhatsApp per registrare i collaboratori e completare i profili."_s},
        {0xF466, u"Attiva i moduli necessari"_s,
         u"Dalla dashboard puoi raggiungere rapidamente calendario, ritrovi, report e tutte le funzioni abilitate per l’azienda."_s},
    };
}

namespace {

QList<OnboardingStep> dashboardSteps()
{
    return {
        {0xF444, u"Collegamenti rapidi"_s,
         u"Qui trovi accesso diretto a calendario, report, ritrovi e pagine dedicate in base al tuo ruolo."_s},
        {0xF02C, u"Eventi imminenti"_s,
         u"Le schede \"Oggi\" e \"Domani\" mostrano appuntamenti e ritrovi a cui sei stato assegnato."_s},
    };
}

QList<OnboardingStep> employeesSteps()
{
    return {
        {0xF275, u"Aggiungi o invita"_s,
         u"Usa i pulsanti in alto per creare un nuovo dipendente o inviare un link di registrazione personalizzato."_s},
        {0xF379, u"Gestisci ruoli e attestati"_s,
         u"Apri il profilo per assegnare ruoli, gruppi, attestati e definire le date dell’ultimo rinnovo."_s},
    };
}

QList<OnboardingStep> groupsSteps()
{
    return {
        {0xF0DB, u"Organizza i team"_s,
         u"Crea gruppi di lavoro e abbinali alle sedi così da filtrare eventi, ritrovi e comunicazioni."_s},
        {0xF2A9, u"Sedi e meeting point"_s,
         u"Gestisci luoghi di ritrovo e indirizzi per semplificare le indicazioni a chi partecipa."_s},
    };
}

QList<OnboardingStep> calendarSteps()
{
    return {
        {0xEF11, u"Naviga il calendario"_s,
         u"Filtra per data o gruppo e apri un evento per modificarlo, duplicarlo o condividere i dettagli."_s},
        {0xE050, u"Nuove attività"_s,
         u"Premi il pulsante + per pianificare un nuovo evento completo di orari, ritrovo e partecipanti."_s},
    };
}

QList<OnboardingStep> meetingSteps()
{
    return {
        {0xF1AE, u"Ritrovi coordinati"_s,
         u"Imposta indirizzo, orario e gruppi coinvolti per organizzare i meeting point e tracciare le conferme."_s},
        {0xF1C6, u"Comunicazioni immediate"_s,
         u"Invia notifiche o messaggi ai partecipanti direttamente dalla schermata di organizzazione."_s},
    };
}

QList<OnboardingStep> weeklyReportSteps()
{
    // A tour may have a single step, so code that walks the list can't count on a second one.
    return {
        {0xF12A, u"Report scaricabili"_s,
         u"Genera un resoconto settimanale in CSV o PDF per condividere presenze, orari e attività con chi di dovere."_s},
    };
}

QList<OnboardingStep> whatsappInviteSteps()
{
    // The trailing true sets mirroredInRightToLeft for the first icon; the second entry keeps the
    // default.
    return {
        {0xF355, u"Inviti veloci"_s,
         u"Crea link personalizzati o di gruppo da condividere via WhatsApp, SMS o email."_s, true},
        {0xF443, u"Validità controllata"_s,
         u"Ogni link può avere una durata limitata per motivi di sicurezza; elimina quelli che non servono più."_s},
    };
}

QList<OnboardingStep> settingsSteps()
{
    // Of these three steps the middle one alone is mirrored in right-to-left text.
    return {
        {0xEF02, u"Personalizza l’esperienza"_s,
         u"Scegli tema, lingua e fuso orario aziendale per uniformare l’interfaccia del team."_s},
        {0xF16C, u"Ordina il menu"_s,
         u"Trascina le voci del drawer per evidenziare le funzioni più importanti per la tua azienda."_s, true},
        {0xEEB8, u"Gestisci attestati"_s,
         u"Configura attestati, validità e rinnovi per ricevere promemoria automatici prima della scadenza."_s},
    };
}

} // namespace

// The per-page builders sit in the unnamed namespace, so code in other source files gets their
// steps through this function.
QList<OnboardingStep> pageTourSteps(OnboardingPage page)
{
    switch (page) {
    case OnboardingPage::Dashboard: return dashboardSteps();
    case OnboardingPage::Employees: return employeesSteps();
    case OnboardingPage::Groups: return groupsSteps();
    case OnboardingPage::Calendar: return calendarSteps();
    case OnboardingPage::Meeting: return meetingSteps();
    case OnboardingPage::WeeklyReport: return weeklyReportSteps();
    case OnboardingPage::WhatsappInvite: return whatsappInviteSteps();
    case OnboardingPage::Settings: return settingsSteps();
    }
    // An unmatched value gives an empty list, not an error, so a caller has to cope with a tour of
    // no steps.
    return {};
}

} // namespace tarvio::onboarding
