/*
 * Runs the calling-code picker, writes the choice to the company's settings and reports the
 * outcome on the page. The page can be destroyed during either wait, so it is tested through a
 * guarded pointer before it is used again.
 */
#include "admin/company_country_code.h"

#include "domain/company/company_requirements.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/user_message.h"
#include "domain/company/country_dial_codes.h"
#include "ui/calling_code_picker.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace tarvio {

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QString>> pickCompanyCountryCode(QWidget *page, Backend &backend,
                                                           CompanySettingsProvider &settings, SnackBarStyle style)
{
    QPointer<QWidget> self(page);
    const std::optional<QString> picked = co_await pickCallingCode(page, callingCodeRows(countryDialCodes()));
    if (!self || !picked)
        co_return std::nullopt;
    const QString code = *picked;
    std::optional<QString> failure;
    try {
        // The returned id is not needed: an exception thrown here skips the write and becomes the
        // message below.
        co_await requireCompanyId(backend);
        co_await settings.updateCountryCode(code);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    // A page closed meanwhile gets none, even if the code was written.
    if (!self)
        co_return std::nullopt;
    if (failure) {
        showSnackBar(page, u"Errore aggiornamento prefisso: "_s % *failure, style);
        co_return std::nullopt;
    }
    showSnackBar(page, u"Prefisso aggiornato con successo!"_s, style);
    co_return code;
}

} // namespace tarvio
