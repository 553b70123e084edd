#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tarvio {

class Backend;
class CompanySettingsProvider;
enum class SnackBarStyle;

// "Seleziona prefisso nazionale", then the chosen code written as the company's, with
// "Prefisso aggiornato con successo!" or "Errore aggiornamento prefisso: " and the failure. The
// code written, or none when nothing was chosen or the write failed.
QCoro::Task<std::optional<QString>> pickCompanyCountryCode(QWidget *page, Backend &backend,
                                                           CompanySettingsProvider &settings, SnackBarStyle style);

} // namespace tarvio
