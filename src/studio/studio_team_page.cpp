/*
 * Shows the members of a studio as cards and lets those who may keep the team add, edit and remove
 * them. Two things load side by side, the member list and the user's standing, and each ends in
 * `showState`, which draws the whole list anew once both are there. Clicks on cards lead to the
 * dialog or the removal, whose writes go through the team state. The coroutines check that the
 * page still exists after a wait before they touch it again.
 */
#include "studio/studio_team_page.h"

#include "studio/studio_dialog_parts.h"

#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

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

// The list is set up before the signal is connected and the state started, because `showState`
// draws into `m_column`. The standing loads without being waited for, and the spinner stays until
// it has come.
StudioTeamPage::StudioTeamPage(AppContext &context, QWidget *parent)
    : StudioWorkingPage(context, u"Team studio"_s, parent), m_state(std::make_unique<StudioTeamState>(context.backend()))
{
    setObjectName(u"studioTeamPage"_s);
    m_list = setListContent(m_column);
    connect(m_state.get(), &StudioTeamState::changed, this, &StudioTeamPage::showState);
    m_state->start();
    loadStanding();
}

QCoro::Task<void> StudioTeamPage::loadStanding()
{
    QPointer<StudioTeamPage> self(this);
    StudioStanding standing = co_await StudioStanding::load(context().backend());
    if (!self)
        co_return;
    // Stored before the flag is set and the list drawn, since `showState` reads the rights from
    // it.
    m_standing = std::move(standing);
    m_standingLoaded = true;
    showState();
}

// Worked out again at each drawing, from the loaded standing and the studio id the state holds at
// that moment.
bool StudioTeamPage::mayKeepTeam() const
{
    return studio_access::mayKeepTeam(m_standing.toward(QString(), m_state->studioId().value_or(QString())));
}

QList<QWidget *> StudioTeamPage::memberCards() const
{
    return m_list->findChildren<QWidget *>(u"memberCard"_s, Qt::FindDirectChildrenOnly);
}

void StudioTeamPage::showState()
{
    // What the user may change decides what the list offers.
    if (!m_standingLoaded) {
        showLoading();
        return;
    }
    if (!showListState(m_state->view(), m_state->errorText()))
        return;
    // Each change redraws everything, so the old cards have to go first or the members would
    // appear twice.
    clearLayout(m_column);
    const bool mayChange = mayKeepTeam();
    if (mayChange) {
        m_column->addWidget(listCard(u"addMemberCard"_s, icons::personAdd, u"Aggiungi membro"_s, QString(), nullptr,
                                     [this] { openMemberDialog(MemberForm::newMember()); }, m_list));
    }
    const QAbstractItemModel &members = m_state->model();
    for (int row = 0; row < members.rowCount(); ++row) {
        const QModelIndex index = members.index(row, 0);
        const StudioMember member = index.data(studio_list_roles::kRecord).value<StudioMember>();
        const QString documentId = index.data(studio_list_roles::kId).toString();
        const QString title = index.data(studio_list_roles::kTitle).toString();
        // Both stay empty for a user who may not change the team: the card then has no button and
        // ignores clicks.
        QToolButton *remove = nullptr;
        std::function<void()> open;
        if (mayChange) {
            remove = iconToolButton(u"removeMember"_s, icons::deleteBin, statusColors::red700, u"Rimuovi membro"_s,
                                    nullptr);
            // Id and title are captured by value, as the row may have moved or gone by the time of
            // the click.
            connect(remove, &QToolButton::clicked, this, [this, documentId, title] { removeMember(documentId, title); });
            open = [this, member] { openMemberDialog(MemberForm::of(member)); };
        }
        m_column->addWidget(listCard(u"memberCard"_s, icons::person, title,
                                     index.data(studio_list_roles::kSubtitle).toString(), remove, open, m_list));
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    m_column->addStretch(1);
    showContent();
}

// Serves both new and existing members: the form that is passed in supplies the title and the
// starting values.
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
                // Starts from the form as it was opened, so whatever the dialog has no field for
                // is kept. The texts are trimmed before the check: " u42 " is checked and saved as
                // "u42".
                MemberForm values = form;
                values.memberId = memberId->text().trimmed();
                values.email = email->text().trimmed();
                values.role = chosenValue(role, form.role);
                // Not awaited, so it runs on by itself after the click. `self` is dereferenced
                // only inside `write`, which runs after `saveFromDialog` has found the page alive.
                saveFromDialog(
                    self.data(), values.memberIdProblem(), [self, values] { return self->state().save(values); }, content,
                    error, save);
            });
    co_await showAppDialog(this, dialog.content);
}

QCoro::Task<void> StudioTeamPage::removeMember(QString documentId, QString title)
{
    QPointer<StudioTeamPage> self(this);
    // Checked before asking, so nobody confirms a removal that is then refused.
    if (const std::optional<QString> problem = m_state->lastOwnerProblem(documentId, std::nullopt)) {
        showSnackBar(this, *problem);
        co_return;
    }
    // An empty own id matches nobody, so the question is then worded as for another member.
    const bool oneself = !m_standing.ownMemberId().isEmpty() && documentId == m_standing.ownMemberId();
    const QString heading = oneself ? u"Uscire dallo studio?"_s : u"Rimuovere il membro?"_s;
    const QString text = oneself ? u"Stai per rimuovere te stesso: non vedrai più il team, i template e i log dello "
                                   u"studio, finché un owner non ti aggiunge di nuovo."_s
                                 : QString(title % u" non farà più parte dello studio."_s);
    const bool confirmed = co_await showConfirmDialog(this, heading, text, u"Rimuovi"_s);
    // The page is checked before `m_state` is used, as the state is destroyed with it.
    if (!self || !confirmed)
        co_return;
    const std::optional<QString> failure = co_await m_state->remove(documentId);
    if (self && failure)
        showSnackBar(self, *failure);
}

} // namespace tarvio
