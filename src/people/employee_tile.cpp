/*
 * Builds the widgets that stand for one person: an avatar, certificate badges, a list tile joining
 * them with text and action buttons, and a plain card for a row that could not be read. An avatar
 * starts fetching its photo as it is constructed and shows its fallback until the photo arrives. A
 * tile keeps its own copy of the employee and carries out no action itself; it only emits signals,
 * leaving the work to whoever is connected. Only the wide tile turns a left click on its body into
 * opened(), and it needs both an event filter and its own mouse handlers for that.
 */
#include "people/employee_tile.h"

#include "domain/company/app_colors.h"
#include "domain/people/employee_details.h"
#include "platform/network_image_loader.h"
#include "ui/icon_button.h"
#include "ui/icon_catalogue.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/round_avatar.h"
#include "ui/status_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// A pixelSize of 0 leaves the font as it is, which the "Profilo incompleto" line relies on.
QLabel *colouredLabel(const QString &text, const QColor &colour, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // A style sheet of the frame around would override the palette's colour.
    label->setStyleSheet(u"QLabel { color: %1; }"_s.arg(colour.name()));
    if (pixelSize > 0) {
        QFont font = label->font();
        font.setPixelSize(pixelSize);
        label->setFont(font);
    }
    return label;
}

QFrame *tileCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setFrameShape(QFrame::StyledPanel);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    return card;
}

} // namespace

// The circle is created in the initialiser list because the avatar's fixed size is copied from it,
// and the badge's position is in turn worked out from that size.
EmployeeAvatar::EmployeeAvatar(const Employee &employee, int radius, Fallback fallback, NetworkImageLoader &images,
                               QWidget *parent)
    : QWidget(parent), m_circle(new RoundAvatar(radius, this))
{
    setObjectName(u"employeeAvatar"_s);
    // A click on the avatar therefore lands on the widget behind it. In a wide tile that is the
    // tile itself, so the avatar needs no event filter.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(m_circle->size());
    // For the person glyph nothing is set, and the circle stays as RoundAvatar draws it by itself.
    if (fallback == Fallback::Initials)
        m_circle->setInitials(employeeInitials(employee));
    if (employee.hasCar == true) {
        // The badge is two thirds of the radius but at least 18. A radius of 48 gives a side of 32
        // with a glyph of 21; a radius of 30 gives 20 and 13; a radius of 24 would give 16 and is
        // raised to 18.
        const int side = qMax(18, radius * 2 / 3);
        auto *badge = new QLabel(this);
        badge->setObjectName(u"carBadge"_s);
        badge->setFixedSize(side, side);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::directionsCar), side * 2 / 3,
                                            palette().color(QPalette::HighlightedText)));
        // A corner radius of half the side turns the square label into a disc.
        badge->setStyleSheet(u"background: %1; border-radius: %2px;"_s
                                 .arg(palette().color(QPalette::Highlight).name())
                                 .arg(side / 2));
        // Relies on setFixedSize() above having already given the avatar its final width and
        // height.
        badge->move(width() - side, height() - side);
        m_carBadge = badge;
    }
    const QString url = employee.photoUrl.value_or(QString());
    if (!url.isEmpty())
        loadPhoto(url, images);
}

// The address is taken by value so that it survives the wait in the coroutine's frame. The loader
// is only borrowed, so it must outlive the load.
QCoro::Task<void> EmployeeAvatar::loadPhoto(QString url, NetworkImageLoader &images)
{
    QPointer<EmployeeAvatar> self(this);
    try {
        const QImage image = co_await images.load(url);
        // A rebuild of the list or page can delete the avatar during the download. m_circle is
        // reached through this, so it may be touched only while self is still set.
        if (self)
            m_circle->setImage(image);
    } catch (const std::exception &) {
        // A photo that cannot be fetched leaves the fallback in place, without a message.
    }
}

// The fixed 26 pixel square makes badges line up whichever icon font supplies the glyph: 14 pixels
// for a catalogue icon, 16 for the fallback.
QWidget *certificateBadge(const CompanyCertificate &certificate, QWidget *parent)
{
    const QColor colour = parseColorHex(certificate.colorHex);
    auto *badge = new QLabel(parent);
    badge->setObjectName(u"certificateBadge"_s);
    badge->setToolTip(certificate.name);
    badge->setFixedSize(26, 26);
    badge->setAlignment(Qt::AlignCenter);
    const std::optional<FontAwesomeGlyph> glyph = FontAwesomeIconCatalog::iconForKey(certificate.iconKey);
    badge->setPixmap(glyph ? fontAwesomePixmap(*glyph, 14, colour)
                           : materialIconPixmap(installedMaterialGlyph(icons::cardMembership), 16, colour));
    // Only the badge itself: a rule without a selector would also paint its tooltip.
    badge->setStyleSheet(u"QLabel#certificateBadge { background: %1; border-radius: 6px; }"_s.arg(
        colorWithOpacity(colour, 0.15).name(QColor::HexArgb)));
    return badge;
}

// The texts and actions are built the same way for both kinds; only their arrangement differs. A
// wide tile puts everything in one row with the actions at the right, a narrow one puts the
// actions underneath.
EmployeeTile::EmployeeTile(const Employee &employee, EmployeeTileKind kind, const QString &roleName,
                           const QList<CompanyCertificate> &certificates, NetworkImageLoader &images,
                           QWidget *parent)
    : QFrame(parent), m_employee(employee), m_kind(kind)
{
    setObjectName(kind == EmployeeTileKind::Wide ? u"wideEmployeeTile"_s : u"narrowEmployeeTile"_s);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *avatar = new EmployeeAvatar(employee, 30, EmployeeAvatar::Fallback::PersonGlyph, images, this);
    QWidget *texts = buildTexts(roleName, certificates);
    QWidget *actions = buildActions();
    // Created without a parent because its place depends on the kind: it becomes the tile's own
    // layout when wide, or a row nested in the column when narrow.
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(avatar, 0, Qt::AlignTop);
    top->addWidget(texts, 1);
    if (kind == EmployeeTileKind::Wide) {
        top->addWidget(actions, 0, Qt::AlignVCenter);
        setLayout(top);
        setCursor(Qt::PointingHandCursor);
        // Labels are selectable and take the clicks meant for the row.
        for (QWidget *child : texts->findChildren<QWidget *>())
            child->installEventFilter(this);
        // Leaving here matters: the tile has its layout by now, and a widget accepts only one.
        return;
    }
    auto *column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(actions, 0, Qt::AlignLeft);
}

// Lines without content are left out rather than shown blank. The note about missing fields
// depends on two things: the profile must be incomplete, and missingFieldsNote() must return a
// text.
QWidget *EmployeeTile::buildTexts(const QString &roleName, const QList<CompanyCertificate> &certificates)
{
    auto *texts = new QWidget(this);
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *title = new QLabel(m_employee.name + u' ' + m_employee.surname, texts);
    title->setObjectName(u"employeeName"_s);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto *email = new QLabel(m_employee.email, texts);
    email->setObjectName(u"employeeEmail"_s);
    column->addWidget(email);
    if (!roleName.isEmpty()) {
        QLabel *role = colouredLabel(u"Ruolo: "_s + roleName, palette().color(QPalette::WindowText), 12, texts);
        role->setObjectName(u"employeeRole"_s);
        column->addWidget(role);
    }
    if (!certificates.isEmpty()) {
        auto *badges = new QHBoxLayout;
        badges->setSpacing(4);
        for (const CompanyCertificate &certificate : certificates)
            badges->addWidget(certificateBadge(certificate, texts));
        badges->addStretch(1);
        column->addLayout(badges);
    }
    if (!m_employee.profileCompleted) {
        QLabel *incomplete = colouredLabel(u"Profilo incompleto"_s, statusColors::orange800, 0, texts);
        incomplete->setObjectName(u"profileIncomplete"_s);
        column->addWidget(incomplete);
        if (const std::optional<QString> note = missingFieldsNote(m_employee.missingProfileFields)) {
            QLabel *missing = colouredLabel(*note, statusColors::orange500, 12, texts);
            missing->setObjectName(u"missingFields"_s);
            missing->setWordWrap(true);
            column->addWidget(missing);
        }
    }
    return texts;
}

// The three buttons are stored in members so that the accessors can hand them out. They lie
// outside the texts widget and get no event filter, so pressing one does not also open the
// employee.
QWidget *EmployeeTile::buildActions()
{
    auto *actions = new QWidget(this);
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_assignRole =
        iconToolButton(u"assignRoleButton"_s, icons::personAdd, statusColors::green700, u"Assegna Ruolo"_s, actions);
    m_edit = iconToolButton(u"editEmployeeButton"_s, icons::edit, statusColors::blue700, QString(), actions);
    m_delete = iconToolButton(u"deleteEmployeeButton"_s, icons::deleteBin, statusColors::red700, QString(), actions);
    row->addWidget(m_assignRole);
    row->addWidget(m_edit);
    row->addWidget(m_delete);
    // The signal passes a reference to the tile's own copy, valid only while the tile lives; a
    // receiver that works on past the call has to copy it.
    connect(m_assignRole, &QToolButton::clicked, this, [this] { Q_EMIT assignRoleRequested(m_employee); });
    connect(m_edit, &QToolButton::clicked, this, [this] { Q_EMIT editRequested(m_employee); });
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_employee.userId); });
    return actions;
}

// Installed on the widgets inside the texts of a wide tile. Returning true ends the release here;
// otherwise a label that ignores it would pass it up to mouseReleaseEvent(), and opened() would be
// emitted twice.
bool EmployeeTile::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Q_EMIT opened(m_employee.userId);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Narrow tiles and the other mouse buttons keep the default handling, which lets the press travel
// on to the parent.
void EmployeeTile::mousePressEvent(QMouseEvent *event)
{
    // Accepted so that the release comes back here.
    if (m_kind == EmployeeTileKind::Wide && event->button() == Qt::LeftButton)
        event->accept();
    else
        QFrame::mousePressEvent(event);
}

// Handles clicks on the avatar, the margins and the gaps between labels. The release must fall
// inside the tile, so pressing, dragging off and letting go opens nothing. Emitting comes last, so
// the tile is not used again after the receivers have run.
void EmployeeTile::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (m_kind == EmployeeTileKind::Wide && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT opened(m_employee.userId);
}

// Stands in for an EmployeeTile when the row has no employee. It offers no actions and does not
// react to clicks; it shows the document's id, then a colon and the error, so that the entry can
// be found.
QFrame *unreadableEmployeeTile(const EmployeeRow &row, QWidget *parent)
{
    QFrame *card = tileCard(parent);
    card->setObjectName(u"unreadableEmployeeTile"_s);
    auto *layout = new QHBoxLayout(card);
    auto *icon = new QLabel(card);
    icon->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::error), 28, statusColors::red700));
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(u"Dati del dipendente non leggibili"_s, card);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    QLabel *note = colouredLabel(row.userId + u": "_s + row.error, statusColors::red700, 12, card);
    note->setObjectName(u"unreadableNote"_s);
    note->setWordWrap(true);
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    return card;
}

} // namespace tarvio
