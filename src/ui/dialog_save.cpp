#include "ui/dialog_save.h"

#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/notice_box.h"
#include "ui/snack_bar.h"

#include <QPointer>

namespace tarvio {

QCoro::Task<bool> saveAndClose(QWidget *dialog, BusyButton *button, std::function<QCoro::Task<Outcome>()> save,
                               SaveShown shown)
{
    if (button->isBusy())
        co_return false;
    const QPointer<QWidget> self(dialog);
    if (shown.notice)
        shown.notice->hide();
    button->setBusy(true);
    const Outcome outcome = co_await save();
    if (!self)
        co_return outcome.succeeded;
    button->setBusy(false);
    if (!outcome.succeeded && shown.notice) {
        shown.notice->setMessage(outcome.message);
        shown.notice->show();
    } else if (!outcome.succeeded) {
        showSnackBar(dialog, outcome.message);
    }
    if (shown.finished)
        shown.finished(outcome.succeeded);
    if (outcome.succeeded)
        closeAppDialog(dialog, shown.closedWith);
    co_return outcome.succeeded;
}

QCoro::Task<bool> saveAndClose(QWidget *dialog, BusyButton *button, std::function<QCoro::Task<void>()> write,
                               SaveShown shown)
{
    const QString prefix = shown.failurePrefix;
    const OtherErrorWords words = shown.words;
    std::function<QCoro::Task<Outcome>()> save = [write = std::move(write), prefix, words]() -> QCoro::Task<Outcome> {
        try {
            co_await write();
        } catch (const std::exception &error) {
            co_return Outcome{false, prefix + userMessage(error, words)};
        }
        co_return Outcome{true, {}};
    };
    const bool saved = co_await saveAndClose(dialog, button, std::move(save), std::move(shown));
    co_return saved;
}

} // namespace tarvio
