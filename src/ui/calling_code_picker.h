#pragma once

#include "ui/list_picker.h"

#include <QCoroTask>
#include <QStringBuilder>

#include <optional>

namespace tarvio {

// The rows of a calling-code picker, "+39 - Italia", each giving its code, from a table of
// records with `code` and `country`.
template<typename Codes>
QList<PickerRow> callingCodeRows(const Codes &codes)
{
    QList<PickerRow> rows;
    for (const auto &entry : codes)
        rows.append({entry.code % QStringLiteral(" - ") % entry.country, QString(), entry.code});
    return rows;
}

// "Seleziona prefisso nazionale" over `codes`; the code chosen, none when cancelled.
QCoro::Task<std::optional<QString>> pickCallingCode(QWidget *context, QList<PickerRow> codes);

} // namespace tarvio
