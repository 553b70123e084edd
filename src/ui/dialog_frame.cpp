#include "ui/dialog_frame.h"

#include "ui/app_dialog.h"
#include "ui/busy_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

QLabel *dialogTitle(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setObjectName(u"dialogTitle"_s);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);
    title->setWordWrap(true);
    // A title is often what somebody typed: a word longer than the dialog must not widen it.
    title->setMinimumWidth(1);
    return title;
}

QPushButton *dialogCancelButton(QWidget *dialog)
{
    auto *cancel = new QPushButton(u"Annulla"_s, dialog);
    cancel->setObjectName(u"cancelButton"_s);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { closeAppDialog(dialog); });
    return cancel;
}

DialogFrame buildDialogFrame(const QString &title, const QString &saveLabel, QWidget *parent)
{
    auto *layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(dialogTitle(title, parent));
    auto *content = new QVBoxLayout;
    content->setSpacing(16);
    layout->addLayout(content);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton *cancel = dialogCancelButton(parent);
    auto *save = new BusyButton(saveLabel, parent);
    save->setObjectName(u"saveButton"_s);
    save->setDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(save);
    layout->addLayout(actions);
    return {parent, content, cancel, save};
}

} // namespace tarvio
