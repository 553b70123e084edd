/*
 * Hands the page to the logo holder for picking and uploading, then compares the logo's address
 * before and after to tell a stored logo from a closed picker.
 */
#include "admin/company_logo_upload.h"

#include "domain/company/company_logo_provider.h"
#include "domain/company/user_message.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace tarvio {

QCoro::Task<void> uploadCompanyLogo(QWidget *page, CompanyLogoProvider &logo, SnackBarStyle style,
                                    LogoSuccessNotice success)
{
    QPointer<QWidget> self(page);
    // A closed picker leaves the address as it was.
    const std::optional<QString> before = logo.logoUrl();
    std::optional<QString> failure;
    try {
        co_await logo.pickAndUploadLogo(page);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    // Without the page there is nowhere to show a message. A failure is reported even when the
    // success notice is Silent.
    if (!self)
        co_return;
    if (failure)
        showSnackBar(page, QStringLiteral("Errore caricamento logo: ") + *failure, style);
    else if (logo.logoUrl() != before && success == LogoSuccessNotice::Shown)
        showSnackBar(page, QStringLiteral("Logo caricato con successo!"), style);
}

} // namespace tarvio
