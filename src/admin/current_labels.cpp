/*
 * Looks up the labels for the locale code the language holder has at the moment of the call.
 */
#include "admin/current_labels.h"

#include "domain/company/app_localizations.h"
#include "domain/company/language_provider.h"
#include "shell/app_context.h"

namespace tarvio {

const AppLocalizations &currentLabels(AppContext &context)
{
    return lookupAppLocalizations(context.holder<LanguageProvider>().localeCode());
}

} // namespace tarvio
