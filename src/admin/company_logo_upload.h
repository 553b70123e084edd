#pragma once

#include <QCoroTask>

class QWidget;

namespace tarvio {

class CompanyLogoProvider;
enum class SnackBarStyle;

enum class LogoSuccessNotice { Shown, Silent };

// Lets the user pick and upload a new company logo from `page`: "Logo caricato con successo!"
// when a new one was stored (unless `success` is Silent, where the new logo says enough),
// nothing when the picker was closed, "Errore caricamento logo: " and the failure otherwise.
QCoro::Task<void> uploadCompanyLogo(QWidget *page, CompanyLogoProvider &logo, SnackBarStyle style,
                                    LogoSuccessNotice success = LogoSuccessNotice::Shown);

} // namespace tarvio
