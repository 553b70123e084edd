/*
 * Assembles the widgets that studio dialogs have in common and returns plain pointers, leaving
 * signals and display to the caller. studioDialog makes the frame, whose fields layout can take
 * the widgets made by choiceBox and dialogField. chosenValue reads a drop-down back.
 */
#include "studio/studio_dialog_parts.h"

#include "ui/page_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

StudioDialog studioDialog(const QString &name, const QString &title, bool withSave)
{
    // Created without a parent, so the caller must adopt or delete it; the widgets built below go
    // with it.
    auto *content = new QWidget;
    content->setObjectName(name);
    content->setMinimumWidth(360);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(headingLabel(title, 14, content));
    // Added while still empty, which reserves the place between heading and error line for rows
    // added later.
    auto *fields = new QVBoxLayout;
    fields->setSpacing(12);
    column->addLayout(fields);
    auto *error = new QLabel(content);
    error->setObjectName(u"dialogError"_s);
    error->setWordWrap(true);
    error->setStyleSheet(u"color: #D32F2F;"_s);
    error->hide();
    column->addWidget(error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Annulla"_s, content);
    cancel->setObjectName(u"cancelButton"_s);
    buttons->addWidget(cancel);
    QPushButton *save = nullptr;
    if (withSave) {
        save = new QPushButton(u"Salva"_s, content);
        save->setObjectName(u"saveButton"_s);
        save->setDefault(true);
        buttons->addWidget(save);
    }
    column->addLayout(buttons);
    return {content, fields, error, cancel, save};
}

QComboBox *choiceBox(const QString &name, const QList<StudioChoice> &choices, const QString &current, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    for (const StudioChoice &choice : choices)
        box->addItem(choice.label, choice.value);
    // For an unknown value findData gives -1, which clears the selection Qt made when the first
    // item was added.
    box->setCurrentIndex(box->findData(current));
    return box;
}

QString chosenValue(const QComboBox *box, const QString &unchanged)
{
    // With index -1 the caller's old value comes back, so an unlisted value is not lost.
    return box->currentIndex() < 0 ? unchanged : box->currentData().toString();
}

QLineEdit *dialogField(const QString &name, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace tarvio
