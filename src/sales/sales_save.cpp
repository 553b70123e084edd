/*
 * Sets the failure text for saving sales records, and runs a deletion whose outcome is reported in
 * a snack bar.
 */
#include "sales/sales_save.h"

#include "domain/company/user_message.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace tarvio {

using namespace Qt::StringLiterals;

SaveShown salesSaveShown()
{
    SaveShown shown;
    shown.failurePrefix = u"Errore salvataggio: "_s;
    return shown;
}

QCoro::Task<void> deleteWithMessage(QWidget *context, std::function<QCoro::Task<void>()> remove, QString done)
{
    // The widget may be destroyed while the deletion runs; the deletion still completes, without a
    // message.
    const QPointer<QWidget> self(context);
    QString message = done;
    try {
        co_await remove();
    } catch (const std::exception &error) {
        message = u"Errore eliminazione: "_s + userMessage(error);
    }
    if (self && self->isVisible())
        showSnackBar(context, message);
}

} // namespace tarvio
