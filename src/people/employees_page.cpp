/*
 * Shows the company's employees as a list that can be searched and sorted, and runs the actions
 * offered on them. EmployeeListState supplies the rows; a change of it, of the roles or of the
 * company settings leads to rebuildList(), which discards the tiles and makes new ones. The tiles'
 * signals start coroutines that open a dialog, wait for the answer and then call a service or show
 * a message. Those that use the page after a wait first check a QPointer, because the page may
 * have been closed meanwhile. None of them edits the rows, which only rebuildList() does.
 */
#include "people/employees_page.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/roles_provider.h"
#include "domain/company/user_message.h"
#include "domain/people/employee_service.h"
#include "domain/people/employee_profile_page_args.h"
#include "people/add_employee_dialog.h"
#include "people/employee_profile_form.h"
#include "people/employee_tile.h"
#include "people/invite_employee_dialog.h"
#include "platform/network_image_loader.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/onboarding_service.h"
#include "ui/app_dialog.h"
#include "ui/dialog_frame.h"
#include "ui/floating_action_button.h"
#include "ui/icons.h"
#include "ui/list_state.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The layout item and its widget are deleted separately, since the item does not own the widget.
// This happens at once, so pointers to earlier tiles are invalid afterwards.
void clearRows(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

EmployeesPage::EmployeesPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Dipendenti"_s, parent),
      m_state(new EmployeeListState(context.backend(), context.holder<RolesProvider>(), this)),
      m_images(new NetworkImageLoader(&context.backend().files(), this))
{
    setPageTour(OnboardingPage::Employees);
    setObjectName(u"employeesPage"_s);
    // Has to come before the connections and the first rebuildList(), which use the list, rows and
    // sort row created in it.
    setBody(buildBody());
    buildFloatingButtons();
    connect(m_state, &EmployeeListState::changed, this, &EmployeesPage::rebuildList);
    connect(&context.holder<CompanySettingsProvider>(), &CompanySettingsProvider::changed, this,
            &EmployeesPage::rebuildList);
    connect(&context.holder<RolesProvider>(), &RolesProvider::changed, this, &EmployeesPage::rebuildList);
    // Gives the page its first content before the state is started; stateWidget() does not count
    // this moment as waiting.
    rebuildList();
    // Started last, when the signals are connected and the widgets exist, so that no change it
    // reports is missed.
    m_state->start();
}

QWidget *EmployeesPage::buildBody()
{
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *card = new QFrame(canvas);
    card->setObjectName(u"employeesCard"_s);
    card->setFrameShape(QFrame::StyledPanel);
    card->setMaximumWidth(900);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    m_search = new QLineEdit(card);
    m_search->setObjectName(u"employeeSearch"_s);
    m_search->setPlaceholderText(u"Cerca dipendente..."_s);
    m_search->addAction(materialIcon(installedMaterialGlyph(icons::search), palette().color(QPalette::PlaceholderText)),
                        QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(u"QLineEdit { border-radius: 12px; padding: 8px; border: 1px solid palette(mid); }"_s);
    // Filters while typing: textChanged also fires when the clear button empties the field.
    connect(m_search, &QLineEdit::textChanged, m_state, &EmployeeListState::setSearch);
    column->addWidget(m_search);
    column->addWidget(m_sortRow = buildSortRow(card));
    m_list = new QScrollArea(card);
    m_list->setObjectName(u"employeeList"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    // The content follows the viewport's width, so tiles have to fit it; employeeTileKind()
    // chooses their shape from that same width.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    m_rows = new QVBoxLayout(content);
    // The bottom margin is two button sides plus 24, so the last tile can be scrolled clear of the
    // two floating buttons stacked over the list.
    m_rows->setContentsMargins(0, 8, 0, FloatingActionButton::kSide * 2 + 24);
    m_rows->setSpacing(8);
    m_rows->setAlignment(Qt::AlignTop);
    m_list->setWidget(content);
    // Watches the viewport rather than the page, because its width is the one that decides between
    // wide and narrow tiles.
    m_list->viewport()->installEventFilter(this);
    column->addWidget(m_list, 1);
    centre->addWidget(card, 1);
    return canvas;
}

QWidget *EmployeesPage::buildSortRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"sortRow"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    auto *label = new QLabel(u"Ordina per:"_s, row);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    m_sort = new QComboBox(row);
    m_sort->setObjectName(u"sortBox"_s);
    // Each entry carries its sort value as an int, so the handler below depends on neither the
    // order of the entries nor their labels.
    for (EmployeeSort sort : employeeSorts())
        m_sort->addItem(employeeSortLabel(sort), QVariant::fromValue(int(sort)));
    // activated fires only when the user picks an entry, so filling the box does not set a sort
    // order.
    connect(m_sort, &QComboBox::activated, this,
            [this](int index) { m_state->setSort(EmployeeSort(m_sort->itemData(index).toInt())); });
    layout->addWidget(label);
    layout->addWidget(m_sort);
    layout->addStretch(1);
    // Stays hidden until rebuildList() finds that the state allows filtering.
    row->hide();
    return row;
}

// The buttons are children of the page and belong to no layout, so they are positioned by hand
// here and again on each resize.
void EmployeesPage::buildFloatingButtons()
{
    m_addButton = new FloatingActionButton(u"addEmployeeButton"_s, icons::add, this);
    m_inviteButton = new FloatingActionButton(u"inviteEmployeeButton"_s, icons::message, this);
    connect(m_addButton, &QToolButton::clicked, this, [this] { addEmployee(); });
    connect(m_inviteButton, &QToolButton::clicked, this, [this] { inviteEmployee(); });
    placeFloatingButtons();
}

void EmployeesPage::placeFloatingButtons()
{
    // The namespace is spelled out because the method has the same name and would hide the free
    // function.
    tarvio::placeFloatingButtons(this, {m_inviteButton, m_addButton}, Qt::Vertical);
}

// Finds the tiles through their parent, so it depends on tileFor() creating them directly on the
// list's content widget. Unreadable cards and state messages are not EmployeeTiles and are left
// out.
QList<EmployeeTile *> EmployeesPage::tiles() const
{
    return m_list->widget()->findChildren<EmployeeTile *>(Qt::FindDirectChildrenOnly);
}

// Returns null when the rows themselves should be shown; otherwise the widget for an error, for
// loading or for an empty list.
QWidget *EmployeesPage::stateWidget(const QList<EmployeeRow> &rows)
{
    // Waiting counts only once the state has been started, so the rebuild made in the constructor
    // shows no loading indicator.
    const ListState state{m_state->error(), m_state->isStarted() && m_state->isWaiting(), rows.isEmpty()};
    return listStateWidget(state, u"Nessun dipendente trovato."_s, m_list->widget());
}

// Starts from nothing each time instead of updating single tiles, so it can serve every signal
// without knowing what changed.
void EmployeesPage::rebuildList()
{
    m_sortRow->setVisible(m_state->canFilter());
    clearRows(m_rows);
    const QList<EmployeeRow> rows = m_state->visibleRows();
    const EmployeeTileKind kind = employeeTileKind(m_list->viewport()->width());
    // Remembered so that eventFilter() can tell whether a new width calls for the other kind of
    // tile.
    m_shownKind = kind;
    if (QWidget *state = stateWidget(rows)) {
        m_rows->addWidget(state);
    } else {
        for (const EmployeeRow &row : rows) {
            // A row without an employee is a document that could not be read. It gets its own
            // card, and the other rows are still shown.
            if (row.employee)
                m_rows->addWidget(tileFor(*row.employee, kind));
            else
                m_rows->addWidget(unreadableEmployeeTile(row, m_list->widget()));
        }
    }
    Q_EMIT listRebuilt();
}

EmployeeTile *EmployeesPage::tileFor(const Employee &employee, EmployeeTileKind kind)
{
    const QList<CompanyCertificate> catalogue = context().holder<CompanySettingsProvider>().certificates();
    // An employee without a role is looked up under an empty id. The tile leaves out its role line
    // when the name is empty.
    const QString roleName = context().holder<RolesProvider>().getRoleName(employee.roleId.value_or(QString()));
    auto *tile = new EmployeeTile(employee, kind, roleName, catalogueCertificatesOf(employee, catalogue), *m_images,
                                  m_list->widget());
    connect(tile, &EmployeeTile::opened, this, [this](const QString &userId) {
        context().navigator().pushNamed(u"/employee-profile"_s, QVariant::fromValue(EmployeeProfilePageArgs{userId}));
    });
    // The reference points into the tile, which a rebuild may delete while a dialog is open.
    // assignRole() and editEmployee() take the employee by value, so they go on working with their
    // own copy.
    connect(tile, &EmployeeTile::assignRoleRequested, this, [this](const Employee &who) { assignRole(who); });
    connect(tile, &EmployeeTile::editRequested, this, [this](const Employee &who) { editEmployee(who); });
    connect(tile, &EmployeeTile::deleteRequested, this, [this](const QString &userId) { deleteEmployee(userId); });
    return tile;
}

// Only a width that crosses the boundary between the two kinds causes a rebuild; other resizes are
// left to the layouts. The event is passed on in either case, because the viewport still has to
// handle it.
bool EmployeesPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize
        && m_shownKind != employeeTileKind(m_list->viewport()->width())) {
        // Rebuilt later: the viewport is still in the middle of its own layout.
        QTimer::singleShot(0, this, &EmployeesPage::rebuildList);
    }
    return SignedInPage::eventFilter(watched, event);
}

void EmployeesPage::resizeEvent(QResizeEvent *event)
{
    SignedInPage::resizeEvent(event);
    placeFloatingButtons();
}

// Gives the role picked in the dialog, or nothing when it is closed without a choice. The employee
// is used only for the heading.
QCoro::Task<std::optional<Role>> EmployeesPage::chooseRole(Employee employee)
{
    RolesProvider &roles = context().holder<RolesProvider>();
    auto *content = new QWidget;
    content->setObjectName(u"assignRoleDialog"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(boldLabel(u"Assegna ruolo a "_s + employee.name + u' ' + employee.surname, content));
    auto *list = new QListWidget(content);
    list->setObjectName(u"roleList"_s);
    list->setMinimumWidth(360);
    // Used for the first fill and again whenever the roles change while the dialog is open.
    // Clearing first keeps a refill from listing roles twice.
    const auto fill = [list, &roles] {
        list->clear();
        for (const Role &role : roles.allRoles()) {
            QString text = role.name;
            if (role.description && !role.description->isEmpty())
                text += u'\n' + *role.description;
            // Constructing the item with the list as parent also appends it, so no separate
            // insertion is needed.
            auto *item = new QListWidgetItem(text, list);
            item->setData(Qt::UserRole, role.id);
        }
    };
    fill();
    // The list is the receiver, so the connection ends with the dialog and fill cannot run on a
    // deleted list.
    connect(&roles, &RolesProvider::changed, list, fill);
    layout->addWidget(list);
    layout->addWidget(dialogCancelButton(content), 0, Qt::AlignRight);
    connect(list, &QListWidget::itemClicked, content, [content](QListWidgetItem *item) {
        closeAppDialog(content, item->data(Qt::UserRole));
    });
    const QVariant chosen = co_await showAppDialog(this, content);
    if (!chosen.isValid())
        co_return std::nullopt;
    // The dialog returns only an id, which is looked up again because the roles may have changed
    // in the meantime. A role that has disappeared gives no result, just like a cancelled dialog.
    for (const Role &role : roles.allRoles()) {
        if (role.id == chosen.toString())
            co_return Role(role);
    }
    co_return std::nullopt;
}

QCoro::Task<void> EmployeesPage::assignRole(Employee employee)
{
    QPointer<EmployeesPage> self(this);
    // While the roles are loading the dialog could offer an incomplete list, so the user gets a
    // message instead.
    if (context().holder<RolesProvider>().isLoading()) {
        showSnackBar(this, u"Caricamento ruoli in corso..."_s);
        co_return;
    }
    const std::optional<Role> role = co_await chooseRole(employee);
    // Either the page was closed during the wait or no role was chosen. context() belongs to the
    // page, so it may be used only after this check.
    if (!self || !role)
        co_return;
    try {
        // The temporary service lives until the end of the whole expression, the wait included.
        co_await EmployeeService(context().backend()).assignRole(employee.userId, role->id);
        if (self)
            showSnackBar(this, u"Ruolo \""_s + role->name + u"\" assegnato con successo"_s);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(this, u"Errore nell'assegnazione del ruolo: "_s + userMessage(error));
    }
}

QCoro::Task<void> EmployeesPage::editEmployee(Employee employee)
{
    QPointer<EmployeesPage> self(this);
    std::optional<QString> company;
    // The error is kept and shown after the try block, so a single check of self covers success
    // and failure alike.
    std::optional<QString> failure;
    try {
        // A server that cannot be reached is said as such, not as a missing company.
        company = co_await AuthService(context().backend()).reachableCompanyId();
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    // An error takes precedence; without one, an empty company means that no id is available. Past
    // this point company holds a value, which the form's setup depends on.
    if (failure || !company) {
        showSnackBar(this, failure ? u"Errore: "_s + *failure : u"Company ID non disponibile."_s);
        co_return;
    }
    EmployeeProfileFormSetup setup;
    setup.employee = employee;
    setup.prefill.companyId = *company;
    auto *form = new EmployeeProfileForm(context(), setup);
    form->setFixedWidth(420);
    co_await showAppDialog(this, form);
}

// Asks for confirmation first, and a refusal ends it there. Success shows no message; only a
// failure is reported, provided the page is still open.
QCoro::Task<void> EmployeesPage::deleteEmployee(QString userId)
{
    QPointer<EmployeesPage> self(this);
    const bool confirmed = co_await showConfirmDialog(this, u"Conferma Eliminazione"_s,
                                                      u"Sei sicuro di voler eliminare questo dipendente?"_s, u"Elimina"_s);
    if (!self || !confirmed)
        co_return;
    try {
        co_await EmployeeService(context().backend()).deleteEmployee(userId);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(this, u"Errore: "_s + userMessage(error));
    }
}

QCoro::Task<void> EmployeesPage::addEmployee()
{
    QPointer<EmployeesPage> self(this);
    const QVariant added = co_await showAppDialog(this, new AddEmployeeDialog(context()));
    // A dialog closed without a result gives an invalid value, so the message appears only for an
    // explicit true.
    if (self && added.isValid() && added.toBool())
        showSnackBar(this, u"Dipendente aggiunto con successo!"_s);
}

// Nothing is done with the page after the wait, so no QPointer is needed here.
QCoro::Task<void> EmployeesPage::inviteEmployee()
{
    // The address book of this desktop is a file the user picks, which asks no permission of
    // the system: the dialog always offers it (when the company allows importing contacts).
    co_await showAppDialog(this, new InviteEmployeeDialog(context()));
}

} // namespace tarvio
