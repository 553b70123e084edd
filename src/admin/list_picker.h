#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QWidget;

namespace tarvio {

// One row of a list picker: what it shows and the value the picker completes with.
struct PickerRow {
    QString title;
    QString subtitle;
    QVariant value;
};

// A dialog titled `title` over a list of `rows` `height` pixels high with the one action
// "Annulla". Completes with the value of the row tapped, or an invalid QVariant when the dialog
// is closed without a choice.
QCoro::Task<QVariant> pickFromList(QWidget *context, QString title, QList<PickerRow> rows, int height);

// The calling codes of the known table, "+39 - Italia", each row giving its code.
QList<PickerRow> dialCodeRows();

class Backend;
class CompanySettingsProvider;
enum class SnackBarStyle;

// "Seleziona prefisso nazionale", then the chosen code written as the company's, with
// "Prefisso aggiornato con successo!" or "Errore aggiornamento prefisso: " and the failure. The
// code written, or none when nothing was chosen or the write failed.
QCoro::Task<std::optional<QString>> pickCompanyCountryCode(QWidget *page, Backend &backend,
                                                           CompanySettingsProvider &settings, SnackBarStyle style);

} // namespace tarvio
