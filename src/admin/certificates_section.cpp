/*
 * Shows the company's certificates as chips and as a list, and lets an administrator add, change
 * and delete them. The settings provider owns the data: its changed signal makes showCatalogue()
 * rebuild chips and rows from scratch. The form state is split, with icon, colour and edited id in
 * m_form and the name and validity text in the line edits. Saving and deleting are coroutines that
 * set m_saving, call the provider, report the result and clear the flag; showBusy() turns that
 * state into disabled controls. The colour picker hands its choice back through the dialog's
 * result.
 */
#include "admin/certificates_section.h"

#include "ui/icons.h"
#include "ui/page_parts.h"
#include "domain/company/app_colors.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/user_message.h"
#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/flow_layout.h"
#include "ui/font_awesome.h"
#include "ui/icon_catalogue.h"
#include "ui/icon_picker_dialog.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kSwatchDiameter = 40;

// Draws the icon stored for a certificate, or a general membership card when the catalogue does
// not know the key, so that an unknown key still gives a picture.
QPixmap certificateIcon(const QString &key, const QColor &color, int size)
{
    if (const std::optional<FontAwesomeGlyph> glyph = FontAwesomeIconCatalog::iconForKey(key))
        return fontAwesomePixmap(*glyph, size, color);
    return materialIconPixmap(installedMaterialGlyph(icons::cardMembership), size, color);
}

QString tinted(const QColor &color, double opacity)
{
    // The ARGB form is needed because name() without a format leaves out the alpha, and the style
    // sheet would then paint the full colour.
    return colorWithOpacity(color, opacity).name(QColor::HexArgb);
}

QLabel *mutedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Starts from the label's own palette and replaces only the text colour. The colour is copied
    // now, and rows get a fresh one whenever showCatalogue() rebuilds them.
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    label->setPalette(muted);
    return label;
}

QWidget *iconBadge(const CompanyCertificate &certificate, QWidget *parent)
{
    const QColor color = parseColorHex(certificate.colorHex);
    auto *badge = new QLabel(parent);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(certificateIcon(certificate.iconKey, color, 20));
    // A radius of 20 on a square of 40 makes the background a full circle.
    badge->setStyleSheet(u"background: %1; border-radius: 20px;"_s.arg(tinted(color, 0.18)));
    return badge;
}

// A row of the list: a tap anywhere on it but its buttons starts an edit.
class CertificateRow : public QFrame {
public:
    CertificateRow(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
    {
        // Its labels pass a plain click on to the row instead of starting a text selection.
        setProperty("tarvioClickable", true);
    }

protected:
    // Accepting the press makes this row the receiver of the matching release; an ignored press
    // would pass to the parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release counts only inside the row, so a user can press, drag off and let go without
        // starting an edit.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Builds the question shown before a deletion. The buttons close the dialog with false or true,
// which deleteCertificate() reads as the answer.
QWidget *confirmDeleteContent(const QString &name)
{
    auto *content = new QWidget;
    content->setObjectName(u"confirmDeleteCertificate"_s);
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(headingLabel(u"Elimina attestato"_s, 14, content));
    auto *text = new QLabel(u"Vuoi eliminare definitivamente \""_s % name % u"\"?"_s, content);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Annulla"_s, content);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setFlat(true);
    auto *confirm = new QPushButton(u"Elimina"_s, content);
    confirm->setObjectName(u"confirmButton"_s);
    confirm->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeAppDialog(content, false); });
    QObject::connect(confirm, &QPushButton::clicked, content, [content] { closeAppDialog(content, true); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    return content;
}

} // namespace

ColorSwatch::ColorSwatch(const QColor &color, bool marked, int diameter, QWidget *parent)
    : QAbstractButton(parent), m_color(color), m_marked(marked), m_diameter(diameter)
{
    setCursor(Qt::PointingHandCursor);
    // Uses m_diameter through sizeHint(), so the member must be set before, as the initialiser
    // list does.
    setFixedSize(sizeHint());
    setAccessibleName(colorToHex(color));
}

QSize ColorSwatch::sizeHint() const
{
    // Room for the shadow under the circle.
    return {m_diameter + 4, m_diameter + 6};
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(2, 1, m_diameter, m_diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    // Drawn before the circle, 2 lower and 1 larger on each side, so only its rim shows below the
    // colour.
    painter.drawEllipse(circle.translated(0, 2).adjusted(-1, -1, 1, 1));
    painter.setBrush(m_color);
    const QColor ring = palette().color(QPalette::Text);
    const qreal width = m_marked ? 3.0 : 2.0;
    painter.setPen(QPen(m_marked ? ring : colorWithOpacity(ring, 0.2), width));
    // A pen is centred on the outline, so the circle shrinks by half the pen width to keep the
    // ring inside. A marked swatch with a pen of 3 moves in by 1.5.
    painter.drawEllipse(circle.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

CertificateColorPickerDialog::CertificateColorPickerDialog(const QColor &chosen, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"certificateColorPicker"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(u"Seleziona colore"_s, 14, this));
    auto *grid = new QWidget(this);
    grid->setFixedWidth(320);
    auto *flow = new FlowLayout(grid, 12, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    // Colours are compared as packed 8 bit values. Comparing QColor objects would also compare how
    // they are specified, and equal looking colours could then differ.
    const QRgb chosenArgb = chosen.rgba();
    for (const QRgb argb : certificate_form::swatches(chosenArgb)) {
        auto *swatch = new ColorSwatch(QColor::fromRgba(argb), argb == chosenArgb, kSwatchDiameter, grid);
        swatch->setObjectName(u"swatch"_s);
        connect(swatch, &QAbstractButton::clicked, this, [this, argb] { closeAppDialog(this, QColor::fromRgba(argb)); });
        flow->addWidget(swatch);
    }
    layout->addWidget(grid);
    auto *cancel = new QPushButton(u"Annulla"_s, this);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setFlat(true);
    // Closes without a value, which pick() reports as no choice.
    connect(cancel, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
    layout->addWidget(cancel, 0, Qt::AlignRight);
}

QList<ColorSwatch *> CertificateColorPickerDialog::swatches() const
{
    return findChildren<ColorSwatch *>();
}

// Shows the picker and returns the chosen colour, or nothing if it was dismissed. The starting
// colour is taken by value, so the coroutine keeps its own copy.
QCoro::Task<std::optional<QColor>> CertificateColorPickerDialog::pick(QWidget *context, QColor chosen)
{
    const QVariant picked = co_await showAppDialog(context, new CertificateColorPickerDialog(chosen));
    // A dialog closed without a value gives an empty variant that cannot convert. The second test
    // catches a value that converts but is not a colour.
    if (!picked.canConvert<QColor>() || !picked.value<QColor>().isValid())
        co_return std::nullopt;
    co_return picked.value<QColor>();
}

CertificatesSection::CertificatesSection(AppContext &context, QWidget *parent)
    : QFrame(parent), m_settings(context.holder<CompanySettingsProvider>())
{
    setObjectName(u"certificatesSection"_s);
    // Click focus keeps the section out of the Tab order. showBusy() moves the focus here while
    // the controls are disabled.
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(headingLabel(u"Attestati"_s, font().pointSize() + 2, this));
    auto *intro = new QLabel(u"Configura gli attestati disponibili in azienda. Potrai poi associarli ai dipendenti "
                             u"dai moduli profilo."_s,
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_empty = mutedLabel(u"Nessun attestato configurato."_s, this);
    layout->addWidget(m_empty);
    m_chipBox = new QWidget(this);
    m_chipFlow = new FlowLayout(m_chipBox, 8, 8);
    m_chipFlow->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chipBox);
    // The form and the row layout must exist before the first showCatalogue(), which ends in
    // showBusy() and reaches for the save button and the rows.
    layout->addWidget(buildForm());
    m_listBlock = new QWidget(this);
    auto *list = new QVBoxLayout(m_listBlock);
    list->setContentsMargins(0, 0, 0, 0);
    list->addWidget(headingLabel(u"Elenco attestati"_s, font().pointSize() + 1, m_listBlock));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    list->addLayout(m_rows);
    layout->addWidget(m_listBlock);
    connect(&m_settings, &CompanySettingsProvider::changed, this, [this] {
        showCatalogue();
        showBusy();
    });
    showCatalogue();
    showForm();
}

QWidget *CertificatesSection::buildForm()
{
    m_formBlock = new QWidget(this);
    m_formBlock->setObjectName(u"certificateForm"_s);
    auto *column = new QVBoxLayout(m_formBlock);
    column->setContentsMargins(0, 0, 0, 0);
    m_formTitle = headingLabel(QString(), font().pointSize() + 1, m_formBlock);
    column->addWidget(m_formTitle);
    auto *line = new QHBoxLayout;
    m_name = new QLineEdit(m_formBlock);
    m_name->setObjectName(u"certificateName"_s);
    m_name->setPlaceholderText(u"Nome attestato"_s);
    line->addWidget(m_name, 1, Qt::AlignBottom);
    m_iconButton = new QPushButton(m_formBlock);
    m_iconButton->setObjectName(u"certificateIconButton"_s);
    connect(m_iconButton, &QPushButton::clicked, this, [this] { pickIcon(); });
    line->addWidget(m_iconButton, 0, Qt::AlignBottom);
    m_colorButton = new QPushButton(u"Colore icona"_s, m_formBlock);
    m_colorButton->setObjectName(u"certificateColorButton"_s);
    connect(m_colorButton, &QPushButton::clicked, this, [this] { pickColor(); });
    line->addWidget(m_colorButton, 0, Qt::AlignBottom);
    column->addLayout(line);
    m_validity = new QLineEdit(m_formBlock);
    m_validity->setObjectName(u"certificateValidity"_s);
    m_validity->setPlaceholderText(u"Validità attestato (anni)"_s);
    column->addWidget(m_validity);
    column->addWidget(mutedLabel(u"Lascia vuoto per un attestato senza scadenza."_s, m_formBlock));
    auto *buttons = new QHBoxLayout;
    m_save = new BusyButton(QString(), m_formBlock);
    m_save->setObjectName(u"saveCertificateButton"_s);
    connect(m_save, &QPushButton::clicked, this, [this] { saveCertificate(); });
    m_cancelEdit = new QPushButton(u"Annulla modifica"_s, m_formBlock);
    m_cancelEdit->setObjectName(u"cancelEditButton"_s);
    connect(m_cancelEdit, &QPushButton::clicked, this, &CertificatesSection::resetForm);
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancelEdit);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return m_formBlock;
}

void CertificatesSection::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Chips and badges are drawn in colours taken from the theme shown.
    if (event->type() == QEvent::PaletteChange)
        showCatalogue();
}

// Rows are rebuilt because their edit and delete buttons are created only for an administrator,
// while the form is merely shown or hidden. An unchanged value returns early and spares the
// rebuild.
void CertificatesSection::setCompanyAdmin(bool companyAdmin)
{
    if (companyAdmin == m_companyAdmin)
        return;
    m_companyAdmin = companyAdmin;
    showCatalogue();
    showForm();
}

bool CertificatesSection::isBusy() const
{
    // The own flag spans the whole operation up to its message and form reset. The provider's flag
    // also blocks the section when certificates are being saved from elsewhere.
    return m_saving || m_settings.isSavingCertificates();
}

// Throws away chips and rows and builds them again from the provider. Pointers from chips() or
// rows() are therefore invalid after any call.
void CertificatesSection::showCatalogue()
{
    const QList<CompanyCertificate> certificates = m_settings.certificates();
    m_empty->setVisible(certificates.isEmpty());
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted. It
    // returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_chipFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    clearLayout(m_rows);
    for (const CompanyCertificate &certificate : certificates) {
        m_chipFlow->addWidget(buildChip(certificate));
        // Dividers go between rows only. Three certificates give five items, with rows at 0, 2 and
        // 4 and dividers at 1 and 3.
        if (m_rows->count() > 0)
            m_rows->addWidget(rowDivider(m_listBlock));
        m_rows->addWidget(buildRow(certificate));
    }
    m_chipBox->setVisible(!certificates.isEmpty());
    m_listBlock->setVisible(!certificates.isEmpty());
    // New rows start enabled, so a rebuild in the middle of a save has to disable them again.
    showBusy();
}

QWidget *CertificatesSection::buildChip(const CompanyCertificate &certificate)
{
    const QColor color = parseColorHex(certificate.colorHex);
    auto *chip = new QFrame(m_chipBox);
    chip->setObjectName(u"certificateChip"_s);
    chip->setToolTip(certificate.name);
    // The selector names the chip because QLabel derives from QFrame: a plain QFrame rule would
    // also draw border and background around the icon and the text.
    chip->setStyleSheet(u"QFrame#certificateChip { background: %1; border: 1px solid %2; border-radius: 8px; }"_s
                            .arg(tinted(color, 0.16), tinted(color, 0.28)));
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 4, 10, 4);
    layout->setSpacing(6);
    auto *icon = new QLabel(chip);
    icon->setPixmap(certificateIcon(certificate.iconKey, color, 16));
    layout->addWidget(icon);
    // The chip's own style sheet would otherwise leave its text in the style's default colour.
    auto *name = new QLabel(certificate.name, chip);
    name->setStyleSheet(u"color: %1; background: transparent;"_s.arg(palette().color(QPalette::WindowText).name()));
    layout->addWidget(name);
    return chip;
}

QWidget *CertificatesSection::buildRow(const CompanyCertificate &certificate)
{
    // The handler keeps its own copy of the certificate, so a tap edits the values this row
    // displays. For other users the tap does nothing.
    auto *row = new CertificateRow(
        [this, certificate] {
            if (m_companyAdmin)
                startEdit(certificate);
        },
        m_listBlock);
    row->setObjectName(u"certificateRow"_s);
    row->setProperty("certificateId", certificate.id);
    if (m_companyAdmin)
        row->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 8, 4, 8);
    layout->setSpacing(12);
    layout->addWidget(iconBadge(certificate, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(certificate.name, row));
    const std::optional<FontAwesomeIconOption> option = FontAwesomeIconCatalog::optionForKey(certificate.iconKey);
    // A key unknown to the catalogue is shown as it is stored.
    texts->addWidget(mutedLabel(option ? option->label() : certificate.iconKey, row));
    // A certificate without a validity never expires and gets no line; with 5 years it reads
    // "Validità: 5 anni".
    if (certificate.validityYears) {
        QLabel *validity = mutedLabel(u"Validità: "_s % QString::number(*certificate.validityYears) % u" anni"_s, row);
        validity->setObjectName(u"validityLine"_s);
        QFont small = validity->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        validity->setFont(small);
        texts->addWidget(validity);
    }
    layout->addLayout(texts, 1);
    if (m_companyAdmin) {
        const QColor iconColor = palette().color(QPalette::ButtonText);
        auto *edit = new QToolButton(row);
        edit->setObjectName(u"editCertificate"_s);
        edit->setToolTip(u"Modifica"_s);
        edit->setAutoRaise(true);
        edit->setIcon(materialIcon(installedMaterialGlyph(icons::edit), iconColor));
        connect(edit, &QToolButton::clicked, this, [this, certificate] { startEdit(certificate); });
        auto *remove = new QToolButton(row);
        remove->setObjectName(u"deleteCertificate"_s);
        remove->setToolTip(u"Elimina"_s);
        remove->setAutoRaise(true);
        remove->setIcon(materialIcon(installedMaterialGlyph(icons::deleteBin), iconColor));
        connect(remove, &QToolButton::clicked, this, [this, certificate] { deleteCertificate(certificate); });
        layout->addWidget(edit);
        layout->addWidget(remove);
    }
    return row;
}

// Copies m_form into the title, the buttons and the colour dot. It leaves the name and validity
// fields alone, so picking an icon or a colour does not lose what has been typed.
void CertificatesSection::showForm()
{
    m_formBlock->setVisible(m_companyAdmin);
    const bool editing = m_form.isEditing();
    m_formTitle->setText(editing ? u"Modifica attestato"_s : u"Nuovo attestato"_s);
    const QColor buttonText = palette().color(QPalette::ButtonText);
    const std::optional<QString> key = m_form.iconKey();
    const std::optional<FontAwesomeIconOption> option =
        key ? FontAwesomeIconCatalog::optionForKey(*key) : std::nullopt;
    if (option) {
        m_iconButton->setIcon(fontAwesomeIcon(option->icon, buttonText, 18));
        m_iconButton->setText(option->label());
    } else {
        m_iconButton->setIcon(materialIcon(installedMaterialGlyph(icons::emojiEvents), buttonText, 18));
        m_iconButton->setText(u"Seleziona icona"_s);
    }
    QPixmap dot(16, 16);
    dot.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into an icon; a pixmap
        // should not be copied while it is still being painted on.
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(parseColorHex(m_form.colorHex()));
        // One pixel is left free on each side, so the outline of width 1 reaches from 0.5 to 15.5
        // and is not cut off.
        painter.drawEllipse(QRectF(1, 1, 14, 14));
    }
    m_colorButton->setIcon(QIcon(dot));
    m_save->setLabel(editing ? u"Aggiorna"_s : u"Salva"_s);
    m_save->setIcon(materialIcon(installedMaterialGlyph(editing ? icons::check : icons::save), buttonText, 18));
    m_cancelEdit->setVisible(editing);
    showBusy();
}

// Applies isBusy() to the controls. It can be called at any time and as often as needed, since it
// derives everything from the current state.
void CertificatesSection::showBusy()
{
    const bool busy = isBusy();
    // A control disabled while it has the focus hands it on along the chain, and the page's
    // scroll area then jumps to whatever takes it (the drawer order list): the section keeps it.
    if (QWidget *focused = QApplication::focusWidget(); busy && focused && isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    m_save->setBusy(busy);
    m_iconButton->setEnabled(!busy);
    m_colorButton->setEnabled(!busy);
    m_cancelEdit->setEnabled(!busy);
    m_validity->setEnabled(!busy);
    for (QWidget *row : rows())
        row->setEnabled(!busy);
}

void CertificatesSection::setSaving(bool saving)
{
    m_saving = saving;
    showBusy();
}

QList<QWidget *> CertificatesSection::chips() const
{
    // Relies on buildChip() making the chip a direct child of m_chipBox under this same object
    // name.
    return m_chipBox->findChildren<QWidget *>(u"certificateChip"_s, Qt::FindDirectChildrenOnly);
}

QList<QWidget *> CertificatesSection::rows() const
{
    QList<QWidget *> found;
    for (int index = 0; index < m_rows->count(); ++index) {
        QWidget *widget = m_rows->itemAt(index)->widget();
        // The layout also holds dividers, so rows are told apart by the name set in buildRow().
        // Reading the layout keeps them in display order.
        if (widget && widget->objectName() == u"certificateRow")
            found << widget;
    }
    return found;
}

void CertificatesSection::startEdit(const CompanyCertificate &certificate)
{
    m_form.startEdit(certificate);
    m_name->setText(certificate.name);
    // An empty field stands for no expiry, matching the hint below it.
    m_validity->setText(certificate.validityYears ? QString::number(*certificate.validityYears) : QString());
    // Called last because the title, the button labels and the cancel button depend on m_form
    // being in edit mode.
    showForm();
}

// Returns the form to adding a new certificate. It serves the cancel button, a successful save and
// the deletion of the certificate being edited.
void CertificatesSection::resetForm()
{
    m_form.reset();
    m_name->clear();
    m_validity->clear();
    showForm();
}

QCoro::Task<void> CertificatesSection::pickIcon()
{
    QPointer<CertificatesSection> self(this);
    const std::optional<QString> key = co_await FontAwesomeIconPicker::show(this, m_form.iconKey());
    // A dismissed picker gives no key, and the form keeps the icon it had.
    if (!self || !key)
        co_return;
    m_form.setIconKey(*key);
    showForm();
}

QCoro::Task<void> CertificatesSection::pickColor()
{
    QPointer<CertificatesSection> self(this);
    const std::optional<QColor> color =
        co_await CertificateColorPickerDialog::pick(this, parseColorHex(m_form.colorHex()));
    if (!self || !color)
        co_return;
    // The colour goes into the form as text, the form in which showForm() parses it and
    // upsertCertificate() receives it.
    m_form.setColorHex(colorToHex(*color));
    showForm();
}

QCoro::Task<void> CertificatesSection::saveCertificate()
{
    // A second click during a running save or deletion is dropped without a message or a signal.
    if (isBusy())
        co_return;
    const CertificateForm::Check check = m_form.check(m_name->text(), m_validity->text());
    // Invalid input ends before anything is marked busy. actionFinished() is still emitted, so a
    // listener learns that the attempt is over.
    if (!check.isValid()) {
        tell(check.message);
        Q_EMIT actionFinished();
        co_return;
    }
    QPointer<CertificatesSection> self(this);
    // Read before the wait and before resetForm(), which ends the edit; the success message has to
    // match the operation that was started.
    const bool adding = !m_form.isEditing();
    setSaving(true);
    std::optional<QString> failure;
    try {
        // One call serves both cases, told apart by the editing id. The icon key is dereferenced
        // here, so check() must have refused a form without one.
        co_await m_settings.upsertCertificate(check.name, *m_form.iconKey(), m_form.colorHex(), m_form.editingId(),
                                              check.validityYears);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (failure) {
        // After a failure the form is not reset, so the user can correct the entry or try again.
        tell(u"Errore salvataggio attestato: "_s % *failure);
    } else {
        tell(adding ? u"Attestato aggiunto."_s : u"Attestato aggiornato."_s);
        resetForm();
    }
    setSaving(false);
    Q_EMIT actionFinished();
}

// Asks for confirmation, then deletes. The certificate is taken by value because the row whose
// button started this may be rebuilt during a wait, and the copy in its handler goes with it.
QCoro::Task<void> CertificatesSection::deleteCertificate(CompanyCertificate certificate)
{
    if (isBusy())
        co_return;
    QPointer<CertificatesSection> self(this);
    const QVariant answer = co_await showAppDialog(this, confirmDeleteContent(certificate.name));
    // Only an explicit true deletes; a dialog closed without an answer gives an empty variant,
    // which reads as false.
    if (!self || !answer.toBool())
        co_return;
    setSaving(true);
    std::optional<QString> failure;
    try {
        co_await m_settings.deleteCertificate(certificate.id);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (failure) {
        tell(u"Errore eliminazione attestato: "_s % *failure);
    } else {
        tell(u"Attestato eliminato."_s);
        // If the deleted certificate is open in the form, the edit ends too, so a later save does
        // not refer to an id that is gone. An edit of another certificate is kept.
        if (m_form.editingId() == certificate.id)
            resetForm();
    }
    // The flag is cleared after the form has been dealt with, so the controls come back showing
    // its final state.
    setSaving(false);
    Q_EMIT actionFinished();
}

void CertificatesSection::tell(const QString &message)
{
    showSnackBar(this, message, SnackBarStyle::Selectable);
}

} // namespace tarvio
