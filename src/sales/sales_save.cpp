#include "sales/sales_save.h"

#include "domain/company/user_message.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/snack_bar.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

QCoro::Task<void> saveSalesDialog(QWidget *dialog, BusyButton *button, std::function<QCoro::Task<void>()> write)
{
    if (button->isBusy())
        co_return;
    const QPointer<QWidget> self(dialog);
    button->setBusy(true);
    std::optional<QString> failure;
    try {
        co_await write();
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    button->setBusy(false);
    if (failure) {
        showSnackBar(dialog, u"Errore salvataggio: "_s + *failure);
        co_return;
    }
    closeAppDialog(dialog, true);
}

QCoro::Task<void> deleteWithMessage(QWidget *context, std::function<QCoro::Task<void>()> remove, QString done)
{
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
