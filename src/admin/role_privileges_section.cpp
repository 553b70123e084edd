/*
 * Shows the company's roles as expandable cards and lets a user edit each role's permissions in a
 * dialog of checkboxes. The section rebuilds its cards whenever the role list changes, remembering
 * by role id which ones were open. A card's button opens the dialog, which keeps the ticked keys
 * in a set and closes with them as a string list. The section then works out whether anything
 * needs writing, sends it to the service and reports the outcome.
 */
#include "admin/role_privileges_section.h"

#include "ui/icons.h"
#include "ui/page_parts.h"
#include "domain/company/app_permissions.h"
#include "domain/company/user_message.h"
#include "ui/app_dialog.h"
#include "ui/loading_widget.h"
#include "ui/snack_bar.h"
#include "ui/palette_glyph.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kChipsPerLine = 3;

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Framed by the style, not a style sheet: the text keeps following the theme's palette.
QLabel *chip(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(AppPermissions::getPermissionDisplayName(key), parent);
    label->setObjectName(u"permissionChip"_s);
    label->setFrameShape(QFrame::StyledPanel);
    label->setMargin(4);
    return label;
}

QLabel *centredText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"rolesStateText"_s);
    label->setWordWrap(true);
    return label;
}

} // namespace

// m_chosen starts with all of the role's permissions and changes only through the boxes. A key the
// role holds but no section lists therefore stays in the set and is part of the answer.
RolePermissionsDialog::RolePermissionsDialog(const Role &role, QWidget *parent)
    : QWidget(parent), m_chosen(role.permissions.begin(), role.permissions.end())
{
    setObjectName(u"rolePermissionsDialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(headingLabel(u"Gestisci privilegi: "_s % role.name, 14, this));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(420);
    scroll->setMinimumWidth(380);
    auto *sections = new QWidget(scroll);
    auto *column = new QVBoxLayout(sections);
    const QList<PermissionSection> &all = permissionSections();
    for (qsizetype index = 0; index < all.size(); ++index) {
        column->addWidget(headingLabel(all.at(index).title, font().pointSize(), sections));
        for (const QString &key : all.at(index).keys) {
            auto *box = new QCheckBox(AppPermissions::getPermissionDisplayName(key), sections);
            // Ties the box to its key, since its text is only the display name; boxFor() searches
            // by this property.
            box->setProperty("permissionKey", key);
            // Ticked before the signal is connected, so filling in the dialog doesn't run the
            // handler.
            box->setChecked(m_chosen.contains(key));
            connect(box, &QCheckBox::toggled, this, [this, key](bool ticked) {
                if (ticked)
                    m_chosen.insert(key);
                else
                    m_chosen.remove(key);
            });
            column->addWidget(box);
        }
        // Dividers go between sections only: with three sections, they follow indexes 0 and 1 but
        // not 2.
        if (index + 1 < all.size())
            column->addWidget(divider(sections));
    }
    scroll->setWidget(sections);
    layout->addWidget(scroll);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(u"Annulla"_s, this);
    cancel->setObjectName(u"cancelButton"_s);
    auto *save = new QPushButton(u"Salva"_s, this);
    save->setObjectName(u"saveButton"_s);
    actions->addWidget(cancel);
    actions->addWidget(save);
    layout->addLayout(actions);
    // Closes without a value, which managePermissions() takes as "change nothing".
    connect(cancel, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
    connect(save, &QPushButton::clicked, this, [this] {
        // A QSet has no defined order, so the order of the keys in the answer means nothing.
        closeAppDialog(this, QStringList(m_chosen.begin(), m_chosen.end()));
    });
}

// The search is recursive, which is how it reaches the boxes nested inside the scroll area.
QList<QCheckBox *> RolePermissionsDialog::boxes() const
{
    return findChildren<QCheckBox *>();
}

// Returns null when no section lists the key.
QCheckBox *RolePermissionsDialog::boxFor(const QString &key) const
{
    for (QCheckBox *box : boxes()) {
        if (box->property("permissionKey").toString() == key)
            return box;
    }
    return nullptr;
}

// The change signal is connected and the first rebuild done before start(), so the section has
// content from the outset and misses no change.
RolePrivilegesSection::RolePrivilegesSection(Backend &backend, QWidget *parent)
    : QWidget(parent), m_backend(backend), m_roles(new CompanyRolesList(backend, this)), m_rows(new QVBoxLayout(this))
{
    setObjectName(u"rolePrivilegesSection"_s);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    connect(m_roles, &CompanyRolesList::changed, this, &RolePrivilegesSection::rebuild);
    rebuild();
    m_roles->start();
}

// Replaces everything in the section with one of four views. Waiting takes precedence over an
// error, and an error over the empty text, so the cards appear only when the list has arrived,
// carries no error and has at least one role.
void RolePrivilegesSection::rebuild()
{
    clearLayout(m_rows);
    if (m_roles->isWaiting()) {
        auto *spinner = new LoadingWidget(this);
        spinner->setFixedHeight(48);
        m_rows->addWidget(spinner);
    } else if (!m_roles->error().isEmpty()) {
        QLabel *error = centredText(m_roles->error(), this);
        error->setStyleSheet(u"color: #D32F2F;"_s);
        m_rows->addWidget(error);
    } else if (m_roles->roles().isEmpty()) {
        m_rows->addWidget(centredText(u"Nessun ruolo configurato."_s, this));
    } else {
        for (const Role &role : m_roles->roles())
            m_rows->addWidget(roleCard(role));
    }
    Q_EMIT rowsRebuilt();
}

// Builds a header button that opens and closes a body holding the permission chips and the manage
// button.
QWidget *RolePrivilegesSection::roleCard(const Role &role)
{
    auto *card = new QFrame(this);
    card->setObjectName(u"roleCard"_s);
    card->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(card);
    auto *header = new QToolButton(card);
    header->setObjectName(u"roleHeader"_s);
    header->setAutoRaise(true);
    header->setCheckable(true);
    // Cards are rebuilt on each change of the list; taking the state from m_expanded keeps a role
    // open across that.
    header->setChecked(m_expanded.contains(role.id));
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 6, 8, 6);
    headerLayout->setSpacing(2);
    QLabel *name = headingLabel(role.name, font().pointSize(), header);
    // The labels lie on top of the button and would otherwise catch the clicks meant to open or
    // close the card.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerLayout->addWidget(name);
    // A missing description and one made only of spaces are treated alike: no label is added.
    if (role.description && !role.description->trimmed().isEmpty()) {
        auto *description = new QLabel(*role.description, header);
        description->setObjectName(u"roleDescription"_s);
        description->setWordWrap(true);
        description->setAttribute(Qt::WA_TransparentForMouseEvents);
        headerLayout->addWidget(description);
    }
    // A tool button works out its size from its own text and icon, not from a layout placed on it,
    // so the height the labels need is set by hand.
    header->setMinimumHeight(headerLayout->sizeHint().height());
    layout->addWidget(header);
    auto *body = new QWidget(card);
    body->setObjectName(u"roleBody"_s);
    auto *bodyLayout = new QVBoxLayout(body);
    auto *chips = new QGridLayout;
    chips->setSpacing(8);
    const QStringList keys = sortedPermissions(role.permissions);
    // Fills the grid row by row: with three chips to a line, index 4 lands in row 1, column 1,
    // counting from 0.
    for (qsizetype index = 0; index < keys.size(); ++index)
        chips->addWidget(chip(keys.at(index), body), int(index / kChipsPerLine), int(index % kChipsPerLine));
    bodyLayout->addLayout(chips);
    auto *manage = new QPushButton(u"Gestisci privilegi"_s, body);
    PaletteGlyph::onButton(manage, icons::edit);
    manage->setObjectName(u"managePermissionsButton"_s);
    bodyLayout->addWidget(manage, 0, Qt::AlignLeft);
    // Set directly because `toggled` isn't connected yet when the header gets its initial state.
    body->setVisible(header->isChecked());
    layout->addWidget(body);
    const QString id = role.id;
    connect(header, &QToolButton::toggled, body, [this, body, id](bool expanded) {
        body->setVisible(expanded);
        if (expanded)
            m_expanded.insert(id);
        else
            m_expanded.remove(id);
    });
    // Holds a copy of the role as shown on this card, which becomes the starting point for the
    // dialog and for the comparison afterwards.
    connect(manage, &QPushButton::clicked, this, [this, role] { managePermissions(role); });
    return card;
}

// Runs one edit from dialog to message. `role` is a copy in the coroutine's frame, so it stays
// valid even if the cards are rebuilt meanwhile.
QCoro::Task<void> RolePrivilegesSection::managePermissions(Role role)
{
    QPointer<RolePrivilegesSection> self(this);
    const QVariant answer = co_await showAppDialog(this, new RolePermissionsDialog(role));
    // An invalid answer means the dialog closed without saving. An empty list is still a valid
    // answer, so unticking every box goes on to the next step.
    if (!self || !answer.isValid())
        co_return;
    const QStringList chosen = answer.toStringList();
    const std::optional<QStringList> written =
        permissionsToWrite(role.permissions, QSet<QString>(chosen.begin(), chosen.end()));
    // No value means there is nothing to write, so the coroutine ends without a message or
    // saveFinished().
    if (!written)
        co_return;
    std::optional<QString> failure;
    try {
        co_await RolePermissionsService(m_backend).updateRolePermissions(role.id, *written);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    // The write has already ended here; if the section is gone, only the message and the signal
    // are skipped.
    if (!self)
        co_return;
    showSnackBar(this, failure ? QString(u"Errore aggiornamento privilegi: "_s % *failure) : u"Privilegi aggiornati con successo."_s,
                 SnackBarStyle::Selectable);
    // Emitted after a failed write as well as a successful one, so receivers can't take it as
    // proof of success.
    Q_EMIT saveFinished();
}

} // namespace tarvio
