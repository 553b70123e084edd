/*
 * Lets the user pick a vCard file, then one contact in it, and reduces that contact to a name, an
 * e-mail and a phone number. pickContact() drives the steps: the file picker gives bytes,
 * parseVCards() makes a list, and a searchable chooser view runs in a dialog. What travels back
 * from the view is an index into that list, not the contact, so the list must keep its order while
 * the dialog is open. Exceptions derived from std::exception end in a log line and a snack bar
 * rather than reaching the caller.
 */
#include "ui/contact_picker.h"
#include "ui/dialog_frame.h"
#include "ui/icons.h"
#include "ui/logging.h"
#include "ui/app_dialog.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"
#include "platform/file_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <algorithm>
#include <memory>

namespace tarvio {

namespace {

const QString pickerTitle = QStringLiteral("Scegli la rubrica dei contatti");
const QString vcfFilter = QStringLiteral("Rubrica vCard (*.vcf *.vcard)");

// Drops the byte order mark too, which isSpace() does not count as a space. Other punctuation
// stays: "+39 333-12 34" becomes "+39333-1234".
QString withoutWhitespace(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0xFEFF))
            compact += c;
    }
    return compact;
}

// Title on the first line, then phones before e-mails on a second line, which is left out when the
// contact has neither.
QString rowText(const VCardContact &contact)
{
    const QString name = contact.displayName();
    QStringList details = contact.phones;
    details += contact.emails;
    const QString title = name.isEmpty() ? QStringLiteral("(senza nome)") : name;
    return details.isEmpty() ? title : title + u'\n' + details.join(QStringLiteral(" · "));
}

// An empty needle matches everything. Otherwise one field containing the needle is enough,
// ignoring case. Phones are compared as stored, with their spaces, unlike the number that
// contactDataFrom() produces.
bool contactMatches(const VCardContact &contact, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    QStringList haystack = contact.emails + contact.phones;
    haystack << contact.displayName() << contact.organization << contact.givenName
             << contact.familyName;
    return std::any_of(haystack.cbegin(), haystack.cend(), [&needle](const QString &text) {
        return text.contains(needle, Qt::CaseInsensitive);
    });
}

// The list keeps 480 by 400 as a wish, not a minimum, so a narrow window still fits it.
class ChooserBody : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {480, 400}; }
    QSize minimumSizeHint() const override { return {240, 400}; }
};

QCoro::Task<std::optional<VCardContact>> chooseContact(QWidget *context,
                                                       QList<VCardContact> contacts)
{
    // Kept here because the view, and its own list with it, is gone once the dialog has closed;
    // the index is resolved against this copy.
    const QList<VCardContact> shown = contacts;
    const QVariant chosen = co_await showAppDialog(context, new ContactChooserView(contacts));
    bool ok = false;
    const int index = chosen.toInt(&ok);
    // A cancelled dialog gives an invalid variant, which toInt() turns into 0. Without the first
    // two tests that would be taken for the first contact.
    if (!chosen.isValid() || !ok || index < 0 || index >= shown.size())
        co_return std::nullopt;
    co_return VCardContact(shown.at(index));
}

// The log line is written in any case; the snack bar needs a widget that still exists.
void reportFailure(const QPointer<QWidget> &context, const QString &error)
{
    qCDebug(lcUi).noquote() << QStringLiteral("Error picking contact: ") + error;
    if (context)
        showSnackBar(context, QStringLiteral("Errore selezione contatto: ") + error);
}

} // namespace

// Takes the first e-mail and first phone; value(0) yields an empty string when the list is empty.
// The display name goes into firstName, unsplit, when both name parts are blank after trimming.
ContactData contactDataFrom(const VCardContact &contact)
{
    ContactData data;
    data.firstName = contact.givenName.trimmed();
    data.lastName = contact.familyName.trimmed();
    if (data.firstName.isEmpty() && data.lastName.isEmpty())
        data.firstName = contact.displayName();
    data.email = contact.emails.value(0).trimmed();
    data.phone = withoutWhitespace(contact.phones.value(0));
    return data;
}

// An empty result covers a cancelled step, a context that is null or has gone, and a failure; of
// these, the failure alone is reported to the user. A picker passed in stays the caller's and must
// live until the file step is over.
QCoro::Task<std::optional<ContactData>> ContactPickerUtils::pickContact(QWidget *context,
                                                                        FilePicker *filePicker)
{
    // Reading a file the user picked needs no further permission on the desktop.
    const QPointer<QWidget> guard(context);
    // Owned by the coroutine frame, so the reference below stays valid across the waits.
    std::unique_ptr<FilePicker> ownPicker(filePicker ? nullptr : new SystemFilePicker);
    FilePicker &files = filePicker ? *filePicker : *ownPicker;
    QString error;
    try {
        const QStringList filters{vcfFilter};
        const std::optional<PickedFile> file = co_await files.pickFile(context, pickerTitle, filters);
        if (!file)
            co_return std::nullopt;
        const QList<VCardContact> contacts = parseVCards(file->bytes);
        // The context may have been destroyed while the file dialog was open, and the chooser
        // needs it to find its window.
        if (!guard)
            co_return std::nullopt;
        const std::optional<VCardContact> chosen = co_await chooseContact(guard, contacts);
        if (!chosen)
            co_return std::nullopt;
        co_return contactDataFrom(*chosen);
    } catch (const std::runtime_error &ownError) {
        error = QStringLiteral("Exception: ") + QString::fromUtf8(ownError.what());
    } catch (const std::exception &other) {
        error = QString::fromUtf8(other.what());
    }
    reportFailure(guard, error);
    co_return std::nullopt;
}

ContactChooserView::ContactChooserView(QList<VCardContact> contacts, QWidget *parent)
    : QWidget(parent)
    , m_contacts(std::move(contacts))
{
    setObjectName(QStringLiteral("contactChooserView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(dialogTitle(QStringLiteral("Seleziona contatto"), this));

    auto *body = new ChooserBody(this);
    // A fixed height keeps the dialog from resizing as rows are hidden and the empty message
    // appears.
    body->setFixedHeight(400);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(16);
    m_search = new QLineEdit(body);
    m_search->setObjectName(QStringLiteral("contactSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Cerca contatto"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(materialIcon(icons::search, palette().color(QPalette::PlaceholderText), 20),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &ContactChooserView::applyFilter);
    bodyLayout->addWidget(m_search);

    m_list = new QListWidget(body);
    m_list->setObjectName(QStringLiteral("contactList"));
    m_list->setSpacing(4);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setWordWrap(true);
    m_list->setUniformItemSizes(false);
    // Activation covers the keyboard, the click signal a single click; both end in choose().
    connect(m_list, &QListWidget::itemActivated, this, &ContactChooserView::choose);
    connect(m_list, &QListWidget::itemClicked, this, &ContactChooserView::choose);
    bodyLayout->addWidget(m_list, 1);

    m_empty = new QLabel(body);
    m_empty->setObjectName(QStringLiteral("contactListEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    bodyLayout->addWidget(m_empty);

    layout->addWidget(body);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Annulla"), this);
    cancel->setObjectName(QStringLiteral("contactChooserCancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
    actions->addWidget(cancel);
    layout->addLayout(actions);

    // The rows must exist before the filter runs. The empty filter then shows them all and sets
    // the text and visibility of the empty message, which nothing above has done.
    fillList();
    applyFilter(QString());
}

// Returns positions in the contact list, not row numbers, in the order the rows are shown.
QList<int> ContactChooserView::visibleContacts() const
{
    QList<int> indexes;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *item = m_list->item(row);
        if (!item->isHidden())
            indexes.append(item->data(Qt::UserRole).toInt());
    }
    return indexes;
}

void ContactChooserView::fillList()
{
    for (qsizetype i = 0; i < m_contacts.size(); ++i) {
        // Passing the list to the constructor appends the item and gives the list ownership. The
        // index stored in UserRole is what the filter, visibleContacts() and choose() use to get
        // back to the contact.
        auto *item = new QListWidgetItem(rowText(m_contacts.at(i)), m_list);
        item->setData(Qt::UserRole, int(i));
    }
}

// Rows are hidden rather than removed, so shortening the search brings them back with their
// indexes intact. Text of spaces alone counts as no search.
void ContactChooserView::applyFilter(const QString &text)
{
    const QString needle = text.trimmed();
    int shown = 0;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const bool visible = contactMatches(m_contacts.at(item->data(Qt::UserRole).toInt()), needle);
        item->setHidden(!visible);
        shown += visible ? 1 : 0;
    }
    // Tells an address book with no contacts apart from a search that matched none of them.
    m_empty->setText(m_contacts.isEmpty() ? QStringLiteral("La rubrica non contiene contatti.")
                                          : QStringLiteral("Nessun contatto trovato"));
    m_empty->setVisible(shown == 0);
}

// Closes the dialog with the contact's index, which chooseContact() receives as the dialog's
// result and checks against its copy of the list.
void ContactChooserView::choose(QListWidgetItem *item)
{
    if (item)
        closeAppDialog(this, item->data(Qt::UserRole));
}

} // namespace tarvio
