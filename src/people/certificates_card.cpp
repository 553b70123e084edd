/*
 * Edits the certificates of one employee in a card whose widgets are thrown away and built anew
 * from the members. The state lies in m_ticked, m_picked and m_photoUrls, tied together by
 * certificate id, while m_catalogue supplies the rows to choose from. Ticking, picking or removing
 * a photo changes that state and then calls rebuild(); typing a validity or choosing a date
 * updates the state and leaves the other widgets in place. Dates, files and stored photos arrive
 * through coroutines, which must check after each wait that their target still exists.
 */
#include "people/certificates_card.h"

#include "domain/people/profile_form_start.h"
#include "people/logging.h"
#include "platform/file_picker.h"
#include "platform/network_image_loader.h"
#include "ui/date_picker.h"
#include "ui/font_awesome.h"
#include "ui/form_field.h"
#include "ui/icon_catalogue.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/raised_card.h"
#include "ui/rounded_preview.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

constexpr int kPreviewSide = 72;
// Shared by formatDate() and parseDate(), so what one writes the other reads: 5 March 2024 is
// "05/03/2024".
const QString kDatePattern = u"dd/MM/yyyy"_s;

// A key the catalogue does not know still gets an icon, the general card glyph, in the same size
// and colour.
QPixmap catalogueIcon(const QString &key, const QColor &color)
{
    if (const std::optional<FontAwesomeGlyph> glyph = FontAwesomeIconCatalog::iconForKey(key))
        return fontAwesomePixmap(*glyph, 20, color);
    return materialIconPixmap(installedMaterialGlyph(icons::cardMembership), 20, color);
}

QLabel *boldLabel(const QString &text, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QPushButton *iconButton(const QString &text, char32_t icon, QWidget *parent)
{
    auto *button = new QPushButton(materialIcon(installedMaterialGlyph(icon), parent->palette().color(QPalette::ButtonText), 18),
                                   text, parent);
    return button;
}

PickedImage pickedImageOf(const PickedFile &file)
{
    return PickedImage{file.bytes, file.name, file.contentType};
}

} // namespace

CertificatesCard::CertificatesCard(Start start, FilePicker &picker, NetworkImageLoader &images, QWidget *parent)
    : QFrame(parent), m_employee(std::move(start.employee)), m_picker(picker), m_images(images),
      m_ticked(std::move(start.ticked)), m_photoUrls(std::move(start.photoUrls)), m_content(new QVBoxLayout(this))
{
    setObjectName(u"certificatesCard"_s);
    m_content->setContentsMargins(16, 16, 16, 16);
    m_content->setSpacing(8);
    rebuild();
}

// An unchanged catalogue returns early because a rebuild replaces each widget, and with it the
// focus and cursor of a field being edited.
void CertificatesCard::setCatalogue(const QList<CompanyCertificate> &catalogue, bool loading)
{
    if (catalogue == m_catalogue && loading == m_loading)
        return;
    m_catalogue = catalogue;
    m_loading = loading;
    rebuild();
}

// The picked photos are dropped as well: buildPhotoRow() prefers them, so they would otherwise go
// on hiding the stored ones given here.
void CertificatesCard::setStoredPhotos(const QMap<QString, QString> &photoUrls)
{
    m_photoUrls = photoUrls;
    m_picked.clear();
    rebuild();
}

QString CertificatesCard::formatDate(const std::optional<QDate> &date)
{
    return date ? date->toString(kDatePattern) : QString();
}

// Surrounding blanks are ignored; text that does not fit the pattern, or a day that does not exist
// such as "31/02/2024", gives nullopt.
std::optional<QDate> CertificatesCard::parseDate(const QString &text)
{
    const QDate date = QDate::fromString(text.trimmed(), kDatePattern);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// Clears the layout and then shows one of three states: loading, an empty catalogue, or the rows
// followed by the details of what is ticked. The first two return early and leave m_ticked alone,
// so the ticks reappear once the catalogue is there.
void CertificatesCard::rebuild()
{
    while (QLayoutItem *item = m_content->takeAt(0)) {
        // Out of the tree at once, so that nothing finds the old rows before they are deleted.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Deletion waits for the event loop, because a rebuild can be started by a signal of
            // one of these very widgets.
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that does not delete the widget it
        // held.
        delete item;
    }
    if (m_loading) {
        auto *row = new QWidget(this);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *spinner = new LoadingWidget(row);
        spinner->setFixedSize(20, 20);
        layout->addWidget(spinner);
        layout->addWidget(new QLabel(u"Caricamento attestati..."_s, row), 1);
        m_content->addWidget(row);
        return;
    }
    if (m_catalogue.isEmpty()) {
        auto *empty = new QLabel(u"Nessun attestato configurato. Aggiungili dalle impostazioni."_s, this);
        empty->setObjectName(u"noCertificates"_s);
        empty->setWordWrap(true);
        QPalette muted = empty->palette();
        muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
        empty->setPalette(muted);
        m_content->addWidget(empty);
        return;
    }
    m_content->addWidget(boldLabel(u"Attestati"_s, QFont::Bold, this));
    for (const CompanyCertificate &entry : std::as_const(m_catalogue))
        m_content->addWidget(buildRow(entry));
    if (m_ticked.isEmpty())
        return;
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_content->addWidget(divider);
    // Details follow the order of ticking, not that of the catalogue. A ticked id the catalogue
    // lacks has no check box above but still gets its block, through the fallback of entryFor().
    for (const CertificateDetails &ticked : std::as_const(m_ticked))
        m_content->addWidget(buildDetails(entryFor(ticked.id)));
}

QWidget *CertificatesCard::buildRow(const CompanyCertificate &entry)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *box = new QCheckBox(entry.name, row);
    box->setObjectName(u"certificate_"_s % entry.id);
    const bool ticked = details(entry.id) != nullptr;
    // Set before the connection below, so that showing the state does not count as a click and
    // start another rebuild.
    box->setChecked(ticked);
    auto *icon = new QLabel(row);
    icon->setPixmap(catalogueIcon(entry.iconKey,
                                  palette().color(ticked ? QPalette::Highlight : QPalette::PlaceholderText)));
    layout->addWidget(box);
    layout->addWidget(icon);
    layout->addStretch(1);
    const QString id = entry.id;
    // Queued, because rebuild() discards the very check box that is emitting; this way it finishes
    // its own click handling first. The id is a copy, since the entry may be gone from the
    // catalogue by then.
    connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
        if (on)
            tick(id);
        else
            untick(id);
        rebuild();
    }, Qt::QueuedConnection);
    return row;
}

// Call only for a ticked id: the result of details() is used without a null check here and in
// buildDateRow().
QWidget *CertificatesCard::buildDetails(const CompanyCertificate &entry)
{
    auto *block = new QWidget(this);
    block->setObjectName(u"certificateDetails_"_s % entry.id);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);
    layout->addWidget(boldLabel(u"Dettagli attestato: "_s % entry.name, QFont::DemiBold, block));
    layout->addWidget(buildDateRow(entry.id, DateKind::Issue, block));
    auto *validity = new FormField(u"Validita (anni)"_s, block);
    validity->setObjectName(u"validity_"_s % entry.id);
    validity->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // Filled before textChanged is connected, so the stored text is not written back to itself.
    validity->setText(details(entry.id)->validityText);
    validity->setNote(entry.validityYears
                          ? u"Validita predefinita: "_s % QString::number(*entry.validityYears) % u" anni"_s
                          : u"Validita non impostata nel catalogo attestati"_s);
    const QString id = entry.id;
    // The entry is looked up at each change instead of keeping a pointer, which ticking or
    // unticking another certificate could leave dangling. The text is kept as typed, and nothing
    // is rebuilt, so the cursor stays where it is.
    connect(validity->edit(), &QLineEdit::textChanged, this, [this, id](const QString &text) {
        if (CertificateDetails *held = details(id))
            held->validityText = text;
    });
    layout->addWidget(validity);
    layout->addWidget(boldLabel(u"Ultimo rinnovo"_s, QFont::DemiBold, block));
    layout->addWidget(buildDateRow(entry.id, DateKind::Renewal, block));
    layout->addWidget(buildPhotoRow(entry.id, block));
    return block;
}

QWidget *CertificatesCard::buildDateRow(const QString &id, DateKind kind, QWidget *parent)
{
    const bool issue = kind == DateKind::Issue;
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new FormField(issue ? u"Data conseguimento"_s : u"Data ultimo rinnovo"_s, row);
    field->setObjectName((issue ? u"issueDate_"_s : u"renewalDate_"_s) % id);
    // Dates come only from the calendar, so the field never holds half a date; a click on it is
    // handled by eventFilter().
    field->edit()->setReadOnly(true);
    field->edit()->setPlaceholderText(u"gg/mm/aaaa"_s);
    field->edit()->addAction(materialIcon(installedMaterialGlyph(issue ? icons::event : icons::calendarToday),
                                          palette().color(QPalette::PlaceholderText), 18),
                             QLineEdit::LeadingPosition);
    const CertificateDetails *held = details(id);
    field->setText(formatDate(issue ? held->issueDate : held->renewalDate));
    // These two properties tell eventFilter() which certificate and which of its two dates the
    // clicked field stands for. They sit on the line edit, not on the FormField, because the line
    // edit receives the mouse events.
    field->edit()->setProperty("certificateId", id);
    field->edit()->setProperty("issueDate", issue);
    field->edit()->installEventFilter(this);
    auto *choose = new QPushButton(u"Seleziona data"_s, row);
    choose->setObjectName(u"chooseDate"_s);
    connect(choose, &QPushButton::clicked, this, [this, id, kind] { chooseDate(id, kind); });
    layout->addWidget(field, 1);
    layout->addWidget(choose, 0, Qt::AlignBottom);
    return row;
}

bool CertificatesCard::eventFilter(QObject *watched, QEvent *event)
{
    // A click into a read-only date field opens its calendar, as the button beside it does.
    if (event->type() == QEvent::MouseButtonRelease && watched->property("certificateId").isValid()) {
        const bool issue = watched->property("issueDate").toBool();
        // The returned task is not awaited: a QCoro task starts at once and runs on by itself when
        // its handle is dropped.
        chooseDate(watched->property("certificateId").toString(), issue ? DateKind::Issue : DateKind::Renewal);
        // The release counts as handled and does not reach the line edit.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

QWidget *CertificatesCard::buildPhotoRow(const QString &id, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    auto *preview = new RoundedPreview(kPreviewSide, row);
    preview->setObjectName(u"certificatePreview"_s);
    // A photo picked in this session goes before the stored one; only without a picked one is the
    // stored address loaded.
    const auto picked = std::find_if(m_picked.cbegin(), m_picked.cend(),
                                     [&id](const auto &entry) { return entry.first == id; });
    const QString url = m_photoUrls.value(id);
    if (picked != m_picked.cend())
        preview->setImage(QImage::fromData(picked->second.bytes));
    else if (!url.trimmed().isEmpty())
        showStoredPhoto(preview, url);
    layout->addWidget(preview);
    auto *upload = iconButton(u"Carica foto attestato"_s, icons::fileUpload, row);
    upload->setObjectName(u"pickCertificatePhoto"_s);
    connect(upload, &QPushButton::clicked, this, [this, id] { pickPhoto(id); });
    layout->addWidget(upload);
    // Either kind of photo can be removed, so a freshly picked one gets the button even when
    // nothing is stored.
    if (picked != m_picked.cend() || !url.isEmpty()) {
        auto *remove = iconButton(u"Rimuovi foto"_s, icons::deleteBin, row);
        remove->setObjectName(u"removeCertificatePhoto"_s);
        // Queued for the same reason as the check box: removePhoto() rebuilds the card and
        // discards this button while it would still be emitting.
        connect(remove, &QPushButton::clicked, this, [this, id] { removePhoto(id); }, Qt::QueuedConnection);
        layout->addWidget(remove);
    }
    layout->addStretch(1);
    return row;
}

// An id missing from the catalogue yields an entry that uses the id as its name and has no default
// validity, so callers need no special case.
CompanyCertificate CertificatesCard::entryFor(const QString &id) const
{
    for (const CompanyCertificate &entry : m_catalogue)
        if (entry.id == id)
            return entry;
    return CompanyCertificate{id, id, u"certificate"_s, u"#2196F3"_s, std::nullopt};
}

// Returns null when the certificate is not ticked, which is also how buildRow() decides the state
// of its box. The pointer leads into m_ticked and holds only until that list changes, so it must
// not be kept across a co_await.
CertificateDetails *CertificatesCard::details(const QString &id)
{
    for (CertificateDetails &held : m_ticked)
        if (held.id == id)
            return &held;
    return nullptr;
}

// The check keeps one entry per id, on which details() relies when it returns the first match. A
// new entry takes its starting values from the employee and the catalogue.
void CertificatesCard::tick(const QString &id)
{
    if (!details(id))
        m_ticked.append(startingCertificate(id, m_employee, m_catalogue));
}

// The photos go with the entry, so ticking the same certificate again starts without the picture
// it had before.
void CertificatesCard::untick(const QString &id)
{
    m_ticked.removeIf([&id](const CertificateDetails &held) { return held.id == id; });
    m_picked.removeIf([&id](const auto &entry) { return entry.first == id; });
    m_photoUrls.remove(id);
}

// The id is taken by value because a reference parameter could dangle once the coroutine is
// suspended.
QCoro::Task<void> CertificatesCard::chooseDate(QString id, DateKind kind)
{
    const CertificateDetails *held = details(id);
    if (!held)
        co_return;
    const bool issue = kind == DateKind::Issue;
    const QDate today = QDate::currentDate();
    const QDate first = issue ? QDate(1990, 1, 1) : QDate(2000, 1, 1);
    // The calendar ends on 1 January ten years ahead: on any day of 2025 the last date offered is
    // 1 January 2035.
    const QDate last(today.year() + 10, 1, 1);
    const QDate initial = (issue ? held->issueDate : held->renewalDate).value_or(today);
    QPointer<CertificatesCard> self(this);
    const std::optional<QDate> chosen = co_await pickDate(this, initial, first, last);
    if (!self || !chosen)
        co_return;
    // Looked up anew, since the certificate may have been unticked, or the list moved in memory,
    // while the calendar was open.
    if (CertificateDetails *still = details(id)) {
        (issue ? still->issueDate : still->renewalDate) = *chosen;
        // Only the field changes: a rebuilt card would scroll the form back to its top.
        if (auto *field = findChild<FormField *>((issue ? u"issueDate_"_s : u"renewalDate_"_s) % id))
            field->setText(formatDate(*chosen));
        else
            rebuild();
    }
}

QCoro::Task<void> CertificatesCard::pickPhoto(QString id)
{
    QPointer<CertificatesCard> self(this);
    std::optional<PickedFile> file;
    try {
        const QStringList filters{u"Immagini (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic)"_s};
        file = co_await m_picker.pickFile(window(), u"Carica foto attestato"_s, filters);
    } catch (const std::exception &error) {
        // A file that cannot be read leaves `file` empty and is then treated like a cancelled
        // choice: the earlier photo stays.
        qCDebug(lcPeoplePages) << "certificate photo not read:" << error.what();
    }
    // The guard must be tested first, because details() reads a member of the card. A certificate
    // unticked meanwhile gets no photo, which would otherwise lie in m_picked without an entry in
    // m_ticked.
    if (!self || !file || !details(id))
        co_return;
    // Removing before appending keeps at most one picked photo per certificate.
    m_picked.removeIf([&id](const auto &entry) { return entry.first == id; });
    m_picked.append({id, pickedImageOf(*file)});
    rebuild();
}

// Forgets both the picked and the stored photo, so removing a picked one does not bring the stored
// one back.
void CertificatesCard::removePhoto(const QString &id)
{
    m_picked.removeIf([&id](const auto &entry) { return entry.first == id; });
    m_photoUrls.remove(id);
    rebuild();
}

// Loads into a preview that a rebuild may delete in the meantime. After the wait only the guarded
// pointer is used and no member of the card, so the coroutine may end later than either of them.
QCoro::Task<void> CertificatesCard::showStoredPhoto(QPointer<QWidget> preview, QString url)
{
    QImage image;
    try {
        image = co_await m_images.load(url);
    } catch (const std::exception &error) {
        qCDebug(lcPeoplePages) << "certificate photo not shown:" << error.what();
    }
    // The cast gives null for a deleted preview. After a failed load the image is still the null
    // one it started as, and that is what the preview receives.
    if (auto *target = qobject_cast<RoundedPreview *>(preview.data()))
        target->setImage(image);
}

} // namespace tarvio
