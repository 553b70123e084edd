/*
 * Draws one employee by emptying and refilling a single column whenever something it depends on
 * changes. The profile state, the role names and the company settings each signal a change, and
 * all three lead to rebuild(), which picks the content from the state's status. The cards read the
 * employee straight from m_state, so they are built only in the Shown case. Photos arrive later
 * through one shared loader, often after the widget waiting for them has been drawn.
 */
#include "people/employee_profile_page.h"

#include "backend/backend.h"
#include "domain/company/app_colors.h"
#include "domain/company/app_localizations.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/language_provider.h"
#include "domain/company/user_message.h"
#include "domain/people/employee_details.h"
#include "domain/people/employee_profile_state.h"
#include "domain/people/role_names.h"
#include "domain/people/employee_list.h"
#include "people/employee_tile.h"
#include "platform/network_image_loader.h"
#include "protocol/backend_error.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "ui/app_dialog.h"
#include "ui/icon_catalogue.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"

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

// The Base background role is only painted because auto fill is on; without it the card would show
// the page behind it.
QFrame *card(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Base);
    return frame;
}

// The scale multiplies the point size the label starts with, so 1.5 turns a 10 point font into 15.
// The font must be sized in points: for one sized in pixels pointSizeF() returns -1.
QLabel *styledLabel(const QString &text, QFont::Weight weight, qreal scale, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setWeight(weight);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

// The parent must not be null, since the icon takes its colour from the parent's palette. The
// pixmap is drawn once, so a later change of palette only reaches it through the next rebuild.
QWidget *iconRow(char32_t icon, const QString &text, const QString &name, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *glyph = new QLabel(row);
    glyph->setPixmap(materialIconPixmap(installedMaterialGlyph(icon), 18, parent->palette().color(QPalette::WindowText)));
    layout->addWidget(glyph);
    layout->addWidget(new QLabel(text, row), 1);
    return row;
}

QWidget *detailRow(char32_t icon, const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"detailRow"_s);
    // The two properties let the row's label and value be read from the row itself, without
    // searching its child labels.
    row->setProperty("label", label);
    row->setProperty("value", value);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto *glyph = new QLabel(row);
    glyph->setPixmap(materialIconPixmap(installedMaterialGlyph(icon), 22, parent->palette().color(QPalette::Highlight)));
    layout->addWidget(glyph, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(styledLabel(label, QFont::DemiBold, 1.0, row));
    texts->addWidget(new QLabel(value, row));
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// m_userId is declared before m_state in the class and is therefore initialised first; the state
// is created from the member because the parameter has already been moved from.
EmployeeProfilePage::EmployeeProfilePage(AppContext &context, QString userId, QWidget *parent)
    : SignedInPage(context, context.holder<LanguageProvider>().labels().employees(), parent),
      m_userId(std::move(userId)),
      m_state(new EmployeeProfileState(context.backend().documents(), m_userId, this)),
      m_roleNames(new RoleNames(context.backend().documents(), this)),
      m_images(new NetworkImageLoader(&context.backend().files(), this))
{
    setObjectName(u"employeeProfilePage"_s);
    // The constructor's parameter hides the context() method, hence the explicit this.
    appBar()->setOnBack([this] { this->context().navigator().pop(); });
    // The title follows a change of language made while the page is open.
    LanguageProvider &language = context.holder<LanguageProvider>();
    // Capturing the provider by reference holds because it is also the sender: once it is gone the
    // connection can no longer fire. Passing this as the receiver drops the connection with the
    // page.
    connect(&language, &LanguageProvider::changed, this,
            [this, &language] { appBar()->setTitle(language.labels().employees()); });
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *column = new QWidget(canvas);
    column->setObjectName(u"profileColumn"_s);
    // Caps the line length on wide windows: a canvas of 1200 leaves 1168 between its margins, of
    // which the column takes 900.
    column->setMaximumWidth(900);
    // The one layout that rebuild() empties and fills. It has to exist before the first rebuild()
    // below.
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    centre->addWidget(column, 1);
    scroll->setWidget(canvas);
    setBody(scroll);
    // A role drawn as a spinner by roleChip() gets its name through the rebuild this signal
    // causes.
    connect(m_roleNames, &RoleNames::resolved, this, &EmployeeProfilePage::rebuild);
    connect(&context.holder<CompanySettingsProvider>(), &CompanySettingsProvider::changed, this,
            &EmployeeProfilePage::rebuild);
    // Fills the column at once from the status the state already has, so that the page is not
    // blank until the first signal.
    rebuild();
    connect(m_state, &EmployeeProfileState::changed, this, &EmployeeProfilePage::rebuild);
}

// The box is returned without a parent; adding it to m_column hands it to the column widget, and
// the next rebuild() deletes it.
QWidget *EmployeeProfilePage::centredMessage(const QString &text, char32_t icon)
{
    auto *box = new QWidget;
    box->setObjectName(u"centredMessage"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 64, 0, 0);
    auto *glyph = new QLabel(box);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setPixmap(materialIconPixmap(installedMaterialGlyph(icon), 48, palette().color(QPalette::PlaceholderText)));
    auto *label = new QLabel(text, box);
    label->setObjectName(u"messageText"_s);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(glyph);
    layout->addWidget(label);
    return box;
}

// Every widget of the previous content is gone after this call, so no pointer to one may be kept
// across it. Each status fills the column in its own way, and the signal at the end tells
// listeners that the new widgets are in place.
void EmployeeProfilePage::rebuild()
{
    // takeAt() gives up the item but deletes nothing, and an item does not own its widget, so both
    // are deleted here. The trailing stretch has no widget, and deleting null does nothing.
    // Deletion is immediate, so rebuild() must not be called from within an event handler of one
    // of these widgets.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    switch (m_state->status()) {
    case Status::Waiting:
        m_column->addWidget(new LoadingWidget);
        break;
    case Status::Failed: {
        QString text = context().holder<LanguageProvider>().labels().error();
        // The translated text can be empty, in which case the Italian one stands in for it.
        m_column->addWidget(centredMessage(text.isEmpty() ? u"Errore durante il caricamento."_s : text, icons::error));
        break;
    }
    case Status::Missing:
        m_column->addWidget(centredMessage(u"Utente non trovato."_s, icons::personOff));
        break;
    case Status::Shown:
        // Both cards dereference the state's employee without a check, so they belong under this
        // status alone.
        m_column->addWidget(headerCard());
        m_column->addWidget(detailsCard());
        break;
    }
    // Takes up the spare height, which keeps short content at the top instead of spread over the
    // page.
    m_column->addStretch(1);
    Q_EMIT contentRebuilt();
}

// Needs an employee in m_state. The role, e-mail, phone and certificates are each left out when
// there is nothing to show, so the card shrinks rather than leaving blank rows.
QWidget *EmployeeProfilePage::headerCard()
{
    const Employee &employee = *m_state->employee();
    QFrame *frame = card(u"headerCard"_s, nullptr);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    layout->addWidget(new EmployeeAvatar(employee, 48, EmployeeAvatar::Fallback::Initials, *m_images, frame), 0,
                      Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    QLabel *name = styledLabel(employee.name + u' ' + employee.surname, QFont::Bold, 1.5, frame);
    name->setObjectName(u"employeeName"_s);
    column->addWidget(name);
    if (QWidget *chip = roleChip())
        column->addWidget(chip, 0, Qt::AlignLeft);
    if (!employee.email.isEmpty())
        column->addWidget(iconRow(icons::mail, employee.email, u"headerEmail"_s, frame));
    // A number made only of blanks gets no row here; any other is shown exactly as stored, blanks
    // included.
    if (employee.phone && !employee.phone->trimmed().isEmpty())
        column->addWidget(iconRow(icons::phone, *employee.phone, u"headerPhone"_s, frame));
    // The catalogue comes from the company settings, which is why a change of those settings also
    // rebuilds the page.
    const QList<CompanyCertificate> certificates =
        catalogueCertificatesOf(employee, context().holder<CompanySettingsProvider>().certificates());
    if (!certificates.isEmpty()) {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(6);
        for (const CompanyCertificate &certificate : certificates)
            chips->addWidget(certificateChip(certificate));
        // The stretch keeps the chips at their own width, packed to the left.
        chips->addStretch(1);
        column->addLayout(chips);
    }
    layout->addLayout(column, 1);
    return frame;
}

// Has three outcomes: null for an employee without a role, which the caller must check, a spinner
// while the role's name is not known, and otherwise the chip with the name.
QWidget *EmployeeProfilePage::roleChip()
{
    const QString roleId = m_state->employee()->roleId.value_or(QString());
    if (roleId.isEmpty())
        return nullptr;
    const std::optional<QString> name = m_roleNames->name(roleId);
    if (!name) {
        auto *spinner = new LoadingWidget;
        spinner->setObjectName(u"roleSpinner"_s);
        spinner->setFixedSize(20, 20);
        return spinner;
    }
    auto *chip = new QLabel;
    chip->setObjectName(u"roleChip"_s);
    chip->setText(*name);
    chip->setProperty("roleName", *name);
    const QColor accent = palette().color(QPalette::Highlight);
    auto *box = new QWidget;
    box->setObjectName(u"roleChipBox"_s);
    // The selector names the box, so the labels inside do not get the background and rounded
    // corners as well. HexArgb keeps the opacity in the colour's text, as #AARRGGBB; the default
    // format would drop it and paint the accent solid.
    box->setStyleSheet(u"QWidget#roleChipBox { background: %1; border-radius: 14px; }"_s.arg(
        colorWithOpacity(accent, 0.15).name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 4, 12, 4);
    auto *glyph = new QLabel(box);
    glyph->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::star), 16, accent));
    row->addWidget(glyph);
    chip->setParent(box);
    row->addWidget(chip);
    return box;
}

QWidget *EmployeeProfilePage::certificateChip(const CompanyCertificate &certificate)
{
    const Employee &employee = *m_state->employee();
    const QColor colour = parseColorHex(certificate.colorHex);
    // A certificate without an entry gives an empty string, so a missing photo and an empty
    // address are treated alike.
    const QString photo = employee.certificatePhotos.value(certificate.id);
    auto *chip = new QToolButton;
    chip->setObjectName(u"certificateChip"_s);
    chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const std::optional<FontAwesomeGlyph> glyph = FontAwesomeIconCatalog::iconForKey(certificate.iconKey);
    // A key the icon catalogue does not know falls back to the membership card glyph, in the same
    // colour and size.
    chip->setIcon(glyph ? fontAwesomeIcon(*glyph, colour, 16)
                        : materialIcon(installedMaterialGlyph(icons::cardMembership), colour, 16));
    // The blank keeps the label off the icon, which the style draws against it.
    chip->setText(u' ' + (photo.isEmpty() ? certificate.name : certificate.name + u" • foto"_s));
    chip->setToolTip(certificateTooltip(employee, certificate));
    // One colour serves twice: at 0.15 opacity as the fill and at 0.4 as the border, so the chip
    // stays pale while its edge stands out.
    chip->setStyleSheet(u"QToolButton { background: %1; border: 1px solid %2; border-radius: 12px; padding: 3px 8px; }"_s
                            .arg(colorWithOpacity(colour, 0.15).name(QColor::HexArgb), colorWithOpacity(colour, 0.4).name(QColor::HexArgb)));
    // Without a photo the chip takes no focus and has no click handler. It is not disabled, so it
    // keeps its normal colours.
    if (photo.isEmpty()) {
        chip->setFocusPolicy(Qt::NoFocus);
    } else {
        chip->setCursor(Qt::PointingHandCursor);
        // The title and address are captured by value: the certificate belongs to a list local to
        // headerCard(), which is gone long before a click.
        connect(chip, &QToolButton::clicked, this,
                [this, title = certificate.name, photo] { showCertificatePhoto(title, photo); });
    }
    return chip;
}

// The e-mail, licence and car rows are present for every employee, while phone, address and birth
// date appear only when they hold something.
QWidget *EmployeeProfilePage::detailsCard()
{
    const Employee &employee = *m_state->employee();
    QFrame *frame = card(u"detailsCard"_s, nullptr);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(styledLabel(u"Dettagli contatto"_s, QFont::Bold, 1.15, frame));
    column->addWidget(detailRow(icons::mail, u"Email"_s, employee.email, frame));
    if (employee.phone && !employee.phone->isEmpty())
        column->addWidget(detailRow(icons::phone, u"Telefono"_s, *employee.phone, frame));
    if (const QString address = employeeAddressLine(employee); !address.isEmpty())
        column->addWidget(detailRow(icons::locationOn, u"Indirizzo"_s, address, frame));
    if (employee.birthDate && !employee.birthDate->isEmpty())
        column->addWidget(detailRow(icons::cake, u"Data di nascita"_s, *employee.birthDate, frame));
    column->addWidget(detailRow(icons::verifiedUser, u"Patente di guida"_s, drivingLicenceText(employee), frame));
    // Comparing with true means that anything but an explicit true reads as "No".
    column->addWidget(
        detailRow(icons::directionsCar, u"Automunito/a"_s, employee.hasCar == true ? u"Sì"_s : u"No"_s, frame));
    return frame;
}

// Takes its strings by value because they must live in the coroutine's frame while the dialog is
// open, after the caller's copies may have gone.
QCoro::Task<void> EmployeeProfilePage::showCertificatePhoto(QString title, QString url)
{
    QPointer<EmployeeProfilePage> self(this);
    auto *content = new QWidget;
    content->setObjectName(u"certificatePhotoDialog"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(styledLabel(title, QFont::Bold, 1.2, content));
    auto *image = new QLabel(content);
    image->setObjectName(u"certificatePhoto"_s);
    image->setFixedWidth(360);
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    auto *close = new QPushButton(u"Chiudi"_s, content);
    close->setObjectName(u"closeButton"_s);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, content, [content] { closeAppDialog(content); });
    // Closing the dialog during the download deletes the label; the QPointer then reads as null
    // and the picture is dropped.
    QPointer<QLabel> target(image);
    // The lambda captures nothing and receives all it needs as arguments. Arguments are moved into
    // the coroutine's frame, whereas captures would stay in this temporary lambda, which is
    // destroyed at the end of the statement while the download may still be waiting.
    [](QPointer<QLabel> label, NetworkImageLoader *images, QString address) -> QCoro::Task<void> {
        try {
            // Scaling keeps the proportions, so a picture of 720 by 1000 is shown as 360 by 500,
            // matching the label's fixed width.
            const QImage picture = co_await images->load(address);
            if (label)
                label->setPixmap(QPixmap::fromImage(picture.scaledToWidth(360, Qt::SmoothTransformation)));
        } catch (const std::exception &) {
            // A photo that cannot be fetched shows nothing, as a broken image would.
        }
    }(target, m_images, url);
    // The download has been started but not awaited, so the dialog opens at once and the photo
    // appears in it when it arrives.
    co_await showAppDialog(this, content);
}

} // namespace tarvio
