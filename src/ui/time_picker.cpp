/*
 * Asks for an hour and a minute in a modal-style dialog and returns the answer as a coroutine
 * result. The dialog's widgets are built first, then showAppDialog suspends the coroutine until
 * there is an answer. OK sends the edited time through closeAppDialog, and a variant that is not
 * valid stands for no choice.
 */
#include "ui/time_picker.h"

#include "ui/app_dialog.h"
#include "ui/dialog_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

// Selects the section under a click, so that typed digits replace the hour or the minutes.
class SectionSelector : public QObject {
public:
    explicit SectionSelector(QTimeEdit *edit) : QObject(edit), m_edit(edit)
    {
        if (QLineEdit *line = edit->findChild<QLineEdit *>())
            line->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The selection is set from a zero timer, once the line edit has handled this event
        // itself, because that handling could move the caret and undo a selection made here. With
        // m_edit as context object, the call is dropped if the edit is destroyed first.
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, m_edit, [edit = m_edit] { edit->setSelectedSection(edit->currentSection()); });
        return false;
    }

private:
    QTimeEdit *m_edit;
};

} // namespace

QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial)
{
    auto *dialog = new QWidget;
    dialog->setObjectName(u"timePickerDialog"_s);
    dialog->setMinimumWidth(280);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(dialogTitle(u"Seleziona orario"_s, dialog));
    // Only hour and minute are carried over, so 14:35:50 opens as 14:35 and comes back with zero
    // seconds.
    auto *edit = new QTimeEdit(QTime(initial.hour(), initial.minute()), dialog);
    edit->setObjectName(u"timePickerEdit"_s);
    edit->setDisplayFormat(u"HH:mm"_s);
    edit->setMinimumHeight(36);
    // A click puts the caret in a section; the digits typed then replace it, as after Tab.
    new SectionSelector(edit);
    layout->addWidget(edit);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(dialogCancelButton(dialog));
    auto *ok = new QPushButton(u"OK"_s, dialog);
    ok->setObjectName(u"okButton"_s);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, edit] { closeAppDialog(dialog, edit->time()); });
    actions->addWidget(ok);
    layout->addLayout(actions);
    const QVariant chosen = co_await showAppDialog(context, dialog);
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toTime();
}

} // namespace tarvio
