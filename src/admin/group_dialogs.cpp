/*
 * Holds two dialogs on a company's groups: one adds or renames a group, the other ticks who
 * belongs to it. The first checks the name and leaves the write and the closing to saveAndClose().
 * The second is driven by its state: load() fetches employees and members, showEmployees() turns
 * them into check boxes that edit m_selection, and save() writes that selection. setState() is the
 * one place where the state changes, and it keeps the visible pane and the save button in step.
 */
#include "admin/group_dialogs.h"

#include "backend/backend.h"
#include "domain/admin/groups_and_places.h"
#include "domain/company/company_requirements.h"
#include "domain/company/user_message.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_save.h"
#include "ui/error_message_widget.h"
#include "ui/form_field.h"
#include "ui/loading_widget.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

// The presence of `group` decides the dialog's kind: with a group it renames that one and starts
// from its name, without one it adds a new group.
GroupNameDialog::GroupNameDialog(Backend &backend, std::optional<Group> group, QWidget *parent)
    : QWidget(parent), m_backend(backend), m_group(std::move(group))
{
    setObjectName(m_group ? u"editGroupDialog"_s : u"addGroupDialog"_s);
    const DialogFrame frame = buildDialogFrame(m_group ? u"Modifica Gruppo"_s : u"Aggiungi Gruppo"_s,
                                               m_group ? u"Salva"_s : u"Aggiungi"_s, this);
    m_name = new FormField(u"Nome Gruppo"_s, validateGroupName, this);
    m_name->edit()->setPlaceholderText(u"Nome Gruppo"_s);
    if (m_group)
        m_name->edit()->setText(m_group->name);
    frame.content->addWidget(m_name);
    m_save = frame.save;
    setMinimumWidth(360);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
}

// An invalid name ends here with the message below the field, and nothing is sent.
QCoro::Task<void> GroupNameDialog::save()
{
    if (!m_name->validate())
        co_return;
    const GroupsAndPlacesService service(m_backend);
    // The group and the name are copied out of the dialog, so the write works on them and not on
    // widgets that may be gone before it ends.
    const std::optional<Group> group = m_group;
    const QString name = m_name->text();
    // The write is named before the co_await: GCC 12 destroys a lambda written inside a co_await
    // expression twice, and what it captured with it.
    std::function<QCoro::Task<void>()> write = [service, group, name]() -> QCoro::Task<void> {
        return group ? service.renameGroup(group->id, name) : service.addGroup(name);
    };
    SaveShown shown;
    shown.finished = [this](bool) { Q_EMIT saveFinished(); };
    co_await saveAndClose(this, m_save, std::move(write), std::move(shown));
}

ManageGroupMembersDialog::ManageGroupMembersDialog(Backend &backend, Group group, QWidget *parent)
    : QWidget(parent), m_backend(backend), m_group(std::move(group))
{
    setObjectName(u"manageGroupMembersDialog"_s);
    const DialogFrame frame = buildDialogFrame(u"Gestisci Membri: "_s % m_group.name, u"Salva"_s, this);
    m_save = frame.save;
    auto *holder = new QWidget(this);
    // setState() picks the panes by number, so the order of the addWidget() calls below matters: 0
    // is the spinner, 1 the list and 2 the error box.
    m_stack = new QStackedLayout(holder);
    auto *spinner = new LoadingWidget(holder);
    spinner->setFixedHeight(96);
    m_stack->addWidget(spinner);
    auto *scroll = new QScrollArea(holder);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(420);
    m_rowsBox = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(m_rowsBox);
    m_stack->addWidget(scroll);
    m_errorBox = new QWidget(holder);
    auto *errorLayout = new QVBoxLayout(m_errorBox);
    m_retry = new QPushButton(u"Riprova"_s, m_errorBox);
    m_retry->setObjectName(u"retryButton"_s);
    errorLayout->addStretch(1);
    errorLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_stack->addWidget(m_errorBox);
    frame.content->addWidget(holder);
    setMinimumWidth(420);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    setState(State::Loading);
    // Runs at once up to its first wait, so it has to follow the creation of the stack, the save
    // button and the error box that it uses.
    load();
}

// Finds the boxes by type, in the order they were created, which is the order of the employees.
// Another QCheckBox put into m_rowsBox would be returned, and deleted by showEmployees(), as well.
QList<QCheckBox *> ManageGroupMembersDialog::rows() const
{
    return m_rowsBox->findChildren<QCheckBox *>();
}

// The error widget is kept after a successful retry, so its existence alone does not mean a
// failure. The state has to be checked too.
QString ManageGroupMembersDialog::loadError() const
{
    return m_error && m_state == State::Failed ? m_error->message() : QString();
}

// The spinner pane serves both Loading and Saving, so the check boxes are out of reach during a
// write. In Failed the button is neither busy nor enabled, and only the retry button leads on.
void ManageGroupMembersDialog::setState(State state)
{
    m_state = state;
    m_stack->setCurrentIndex(state == State::Ready ? 1 : state == State::Failed ? 2 : 0);
    m_save->setBusy(state == State::Loading || state == State::Saving);
    // Follows setBusy() so that the state has the last word on whether the button can be pressed.
    m_save->setEnabled(state == State::Ready);
    Q_EMIT stateChanged();
}

QCoro::Task<void> ManageGroupMembersDialog::load()
{
    QPointer<ManageGroupMembersDialog> self(this);
    setState(State::Loading);
    // Both results go into locals first. When the second read fails after the first one succeeded,
    // the rows and m_selection are left as they were.
    QList<Employee> employees;
    QStringList members;
    std::optional<QString> failure;
    try {
        if (!m_companyId)
            m_companyId = co_await requireCompanyId(m_backend, noCompanyWords::kNotFound);
        const GroupMembership membership(&m_backend.documents(), *m_companyId, m_group.id);
        employees = co_await membership.employees();
        members = co_await membership.currentMembers();
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (failure) {
        // Each failure builds a new message widget, so the one from the previous attempt is
        // removed first; on the first failure the pointer is null and delete does nothing. The new
        // one goes to index 0, above the stretch and the retry button.
        delete m_error;
        m_error = new ErrorMessageWidget(u"Impossibile caricare i membri: "_s % *failure, m_errorBox);
        static_cast<QVBoxLayout *>(m_errorBox->layout())->insertWidget(0, m_error);
        setState(State::Failed);
        co_return;
    }
    // Must precede showEmployees(), which ticks the boxes from it. A member who is not among the
    // employees gets no box, but the id stays in the selection and goes along to save().
    m_selection = members;
    showEmployees(employees);
    setState(State::Ready);
}

// Replaces all rows, then fits the scroll area's height to them. The area is two parents up,
// because QScrollArea places its widget inside a viewport. With no frame and a maximum of 420,
// rows needing 200 pixels give a minimum height of 200, while rows needing 900 give 420 and
// scroll.
void ManageGroupMembersDialog::showEmployees(const QList<Employee> &employees)
{
    qDeleteAll(rows());
    for (const Employee &employee : employees) {
        auto *box = new QCheckBox(employee.name % u' ' % employee.surname, m_rowsBox);
        // Done before the connection below, so that the initial tick does not run the handler.
        box->setChecked(m_selection.contains(employee.userId));
        const QString uid = employee.userId;
        // Keeps each ticked id in the selection once. Unticking removes all its entries, in case
        // the stored list held the id twice.
        connect(box, &QCheckBox::toggled, this, [this, uid](bool ticked) {
            if (ticked && !m_selection.contains(uid))
                m_selection.append(uid);
            else if (!ticked)
                m_selection.removeAll(uid);
        });
        m_rowsLayout->addWidget(box);
    }
    // The list is as tall as its people, up to the box's bound, not the scroll area's small hint.
    if (auto *scroll = qobject_cast<QScrollArea *>(m_rowsBox->parentWidget() ? m_rowsBox->parentWidget()->parentWidget()
                                                                               : nullptr))
        scroll->setMinimumHeight(std::min(m_rowsBox->sizeHint().height() + 2 * scroll->frameWidth(),
                                          scroll->maximumHeight()));
}

// Runs only from Ready, which keeps out a second save and a save during loading. The check of the
// company id also guards the dereference below.
QCoro::Task<void> ManageGroupMembersDialog::save()
{
    if (m_state != State::Ready || !m_companyId)
        co_return;
    QPointer<ManageGroupMembersDialog> self(this);
    setState(State::Saving);
    const GroupMembership membership(&m_backend.documents(), *m_companyId, m_group.id);
    // Its error text carries both kinds of failure: one that save() reports in its outcome, and an
    // exception, whose message is put there by the handler. An empty text means that everything
    // was written.
    GroupMembership::SaveOutcome outcome;
    try {
        const QStringList members = co_await membership.currentMembers();
        outcome = co_await membership.save(MembershipChange::between(m_selection, members));
    } catch (const std::exception &error) {
        outcome.error = userMessage(error);
    }
    if (!self)
        co_return;
    // Back to Ready after a failure too: the list returns with the user's ticks, and the save can
    // be tried again.
    setState(State::Ready);
    if (outcome.error.isEmpty()) {
        closeAppDialog(this);
        co_return;
    }
    showSnackBar(this, partialSaveMessage(outcome));
}

} // namespace tarvio
