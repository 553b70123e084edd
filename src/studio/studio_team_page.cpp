#include "studio/studio_team_page.h"

#include "studio/studio_dialog_parts.h"

#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/icon_button.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

const QString kNoStudio = u"Nessuno studio associato all'utente corrente."_s;

// Saves from the dialog; the dialog stays open with its values when the write fails.
QCoro::Task<void> saveFromDialog(QPointer<StudioTeamPage> page, QPointer<QWidget> dialog, MemberForm form,
                                 QPointer<QLabel> error, QPointer<QPushButton> save)
{
    if (const std::optional<QString> problem = form.memberIdProblem()) {
        error->setText(*problem);
        error->show();
        co_return;
    }
    if (!page)
        co_return;
    save->setEnabled(false);
    const std::optional<QString> failure = co_await page->state().save(form);
    if (!dialog)
        co_return;
    if (failure) {
        save->setEnabled(true);
        error->setText(*failure);
        error->show();
        showSnackBar(dialog, *failure);
        co_return;
    }
    closeAppDialog(dialog, true);
}

} // namespace

StudioTeamPage::StudioTeamPage(AppContext &context, QWidget *parent)
    : StudioWorkingPage(context, u"Team studio"_s, parent), m_state(std::make_unique<StudioTeamState>(context.backend()))
{
    setObjectName(u"studioTeamPage"_s);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_list = new QWidget;
    m_column = new QVBoxLayout(m_list);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(8);
    scroll->setWidget(m_list);
    setContent(scroll);
    showLoading();
    connect(m_state.get(), &StudioTeamState::changed, this, &StudioTeamPage::showState);
    m_state->start();
}

QList<QWidget *> StudioTeamPage::memberCards() const
{
    return m_list->findChildren<QWidget *>(u"memberCard"_s, Qt::FindDirectChildrenOnly);
}

void StudioTeamPage::showState()
{
    using View = StudioTeamState::View;
    switch (m_state->view()) {
    case View::Loading:
    case View::Waiting:
        showLoading();
        return;
    case View::NoStudio:
        showMessage(kNoStudio);
        return;
    case View::Failed:
        showMessage(m_state->errorText());
        return;
    case View::Ready:
        break;
    }
    clearLayout(m_column);
    m_column->addWidget(listCard(u"addMemberCard"_s, studio_icons::kPersonAdd, u"Aggiungi membro"_s, QString(), nullptr,
                                 [this] { openMemberDialog(MemberForm::newMember()); }, m_list));
    for (const StudioMember &member : m_state->members()) {
        auto *remove = iconToolButton(u"removeMember"_s, studio_icons::kDelete, QColor(0xD3, 0x2F, 0x2F),
                                      u"Rimuovi membro"_s, nullptr);
        const QString documentId = member.documentId;
        const QString title = member.title();
        connect(remove, &QToolButton::clicked, this, [this, documentId, title] { removeMember(documentId, title); });
        m_column->addWidget(listCard(u"memberCard"_s, studio_icons::kPerson, member.title(), member.subtitle(), remove,
                                     [this, member] { openMemberDialog(MemberForm::of(member)); }, m_list));
    }
    m_column->addStretch(1);
    showContent();
}

QCoro::Task<void> StudioTeamPage::openMemberDialog(MemberForm form)
{
    StudioDialog dialog = studioDialog(u"memberDialog"_s, form.title(), true);
    QLineEdit *memberId = dialogField(u"memberIdField"_s, form.memberId, dialog.content);
    dialog.fields->addWidget(labelledField(u"ID membro (uid o email)"_s, memberId, dialog.content));
    QLineEdit *email = dialogField(u"emailField"_s, form.email, dialog.content);
    dialog.fields->addWidget(labelledField(u"Email (opzionale)"_s, email, dialog.content));
    QComboBox *role = choiceBox(u"roleField"_s, memberRoleChoices(), form.role, dialog.content);
    dialog.fields->addWidget(labelledField(u"Ruolo"_s, role, dialog.content));

    QPointer<StudioTeamPage> self(this);
    QPointer<QWidget> content(dialog.content);
    connect(dialog.cancel, &QPushButton::clicked, dialog.content, [content] { closeAppDialog(content); });
    connect(dialog.save, &QPushButton::clicked, dialog.content,
            [self, content, form, memberId, email, role, error = dialog.error, save = dialog.save] {
                MemberForm values = form;
                values.memberId = memberId->text().trimmed();
                values.email = email->text().trimmed();
                values.role = chosenValue(role, form.role);
                saveFromDialog(self, content, values, error, save);
            });
    co_await showAppDialog(this, dialog.content);
}

QCoro::Task<void> StudioTeamPage::removeMember(QString documentId, QString title)
{
    QPointer<StudioTeamPage> self(this);
    const bool confirmed = co_await showConfirmDialog(this, u"Rimuovere il membro?"_s,
                                                      title % u" non farà più parte dello studio."_s, u"Rimuovi"_s);
    if (!self || !confirmed)
        co_return;
    const std::optional<QString> failure = co_await m_state->remove(documentId);
    if (self && failure)
        showSnackBar(self, *failure);
}

} // namespace tarvio
