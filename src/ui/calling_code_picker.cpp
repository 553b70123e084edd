/*
 * Turns the list picker's answer into an optional code: an invalid variant, meaning nothing was
 * chosen, becomes nullopt.
 */
#include "ui/calling_code_picker.h"

using namespace Qt::StringLiterals;

namespace tarvio {

QCoro::Task<std::optional<QString>> pickCallingCode(QWidget *context, QList<PickerRow> codes)
{
    const QVariant chosen = co_await pickFromList(context, u"Seleziona prefisso nazionale"_s, std::move(codes), 300);
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toString();
}

} // namespace tarvio
