/*
 * Holds the appointment form's rules apart from its widgets. Quantity texts become numbers on
 * entry, deliveredLines filters the rows, and saveRefusal relies on that same filter, so a form is
 * refused exactly when its client is gone or it would store no line.
 */
#include "domain/sales/appointment_form.h"

#include "domain/sales/sales_forms.h"

#include <algorithm>

namespace tarvio {

namespace {

constexpr int kDaysBack = 365;
constexpr int kDaysAhead = 730;

} // namespace

int parseQuantityText(const QString &text)
{
    // An unreadable text becomes 0 rather than an error, so its row stays in the form but makes no
    // delivered line.
    return sales_forms::parseQuantity(text).value_or(0);
}

std::optional<QString> appointmentFormOpenRefusal(bool hasClients, bool hasProducts)
{
    if (!hasClients)
        return appointment_form_texts::kNoClients;
    if (!hasProducts)
        return appointment_form_texts::kNoProducts;
    return std::nullopt;
}

QDate AppointmentDateRange::opening(const QDate &formDate) const
{
    // std::clamp needs first <= last, which appointmentDateRange provides.
    return std::clamp(formDate, first, last);
}

AppointmentDateRange appointmentDateRange(const QDateTime &now)
{
    return {now.addSecs(-qint64(kDaysBack) * 86400).toLocalTime().date(),
            now.addSecs(qint64(kDaysAhead) * 86400).toLocalTime().date()};
}

QDateTime appointmentDateTime(const QDate &day, const QTime &time)
{
    return QDateTime(day, QTime(time.hour(), time.minute()));
}

void AppointmentForm::removeRow(qsizetype index)
{
    // A bad index, or a request to remove the last row, is ignored, so this call never empties the
    // form.
    if (canRemoveRows() && index >= 0 && index < rows.size())
        rows.removeAt(index);
}

void AppointmentForm::addRow(const QString &productId)
{
    rows.append({productId, 1});
}

void AppointmentForm::setQuantityText(qsizetype index, const QString &text)
{
    if (index >= 0 && index < rows.size())
        rows[index].quantity = parseQuantityText(text);
}

QList<AppointmentForm::Line> AppointmentForm::deliveredLines() const
{
    QList<Line> lines;
    for (const AppointmentFormRow &row : rows) {
        if (!row.productId.isEmpty() && row.quantity >= 1)
            lines.append({row.productId, row.quantity});
    }
    return lines;
}

std::optional<QString> AppointmentForm::saveRefusal(bool clientStillExists) const
{
    // The missing client is reported first, even when no line is valid either.
    if (!clientStillExists)
        return appointment_form_texts::kClientGone;
    if (deliveredLines().isEmpty())
        return appointment_form_texts::kNoValidLine;
    return std::nullopt;
}

} // namespace tarvio
