/*
 * Provides the parts of a form dialog: a field that checks itself, a frame with title and buttons,
 * and two coroutines that run a write or a logo upload and report the outcome in a message bar.
 * The frame connects only its cancel button, so the caller has to connect the save button, check
 * the fields with validate() and then run saveAndClose().
 */
#include "admin/form_widgets.h"

#include "ui/app_dialog.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/user_message.h"
#include "ui/loading_widget.h"
#include "ui/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tarvio {

// The validator is called without a check for an empty function, so a callable one must be passed
// even for a field that accepts everything.
FormField::FormField(const QString &label, Validator validator, QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_error(new QLabel(this)), m_validator(std::move(validator))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_edit->setPlaceholderText(label);
    m_edit->setAccessibleName(label);
    m_edit->setMinimumHeight(40);
    auto *caption = new QLabel(label, this);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xD3, 0x2F, 0x2F));
    m_error->setPalette(red);
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->hide();
    layout->addWidget(caption);
    layout->addWidget(m_edit);
    layout->addWidget(m_error);
}

QString FormField::text() const
{
    return m_edit->text();
}

// The validator returns a message for bad input and nothing for good input. A valid text therefore
// also hides and empties the message of an earlier attempt.
bool FormField::validate()
{
    const std::optional<QString> message = m_validator(text());
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
    return !message;
}

// isVisible() is true only while the surrounding widgets are shown too, so in a form that is not
// on screen the result is empty even after a failed validate().
QString FormField::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

// Installs the main layout on `parent`, which must not have one yet. The content layout comes back
// empty, for the caller to fill between the heading and the buttons.
DialogFrame buildDialogFrame(const QString &title, const QString &saveLabel, QWidget *parent)
{
    auto *layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, parent);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont font = heading->font();
    font.setPixelSize(20);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto *content = new QVBoxLayout;
    content->setSpacing(16);
    layout->addLayout(content);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Annulla"), parent);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *save = new BusyButton(saveLabel, parent);
    save->setObjectName(QStringLiteral("saveButton"));
    // Lets Enter press the save button when the frame stands in a QDialog.
    save->setDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(save);
    layout->addLayout(actions);
    QObject::connect(cancel, &QPushButton::clicked, parent, [parent] { closeAppDialog(parent); });
    return {parent, content, cancel, save};
}

// `write` is a parameter by value, so it and its captures live in the coroutine's frame until the
// write has ended. Only `dialog` is guarded: `button` must live as long as it does.
QCoro::Task<void> saveAndClose(QWidget *dialog, BusyButton *button, std::function<QCoro::Task<void>()> write,
                               std::function<void()> finished)
{
    QPointer<QWidget> self(dialog);
    button->setBusy(true);
    std::optional<QString> failure;
    try {
        co_await write();
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    button->setBusy(false);
    if (failure)
        showSnackBar(dialog, QStringLiteral("Errore: ") + *failure);
    // Runs after a failure as well as a success, without being told which, and before the dialog
    // is closed.
    finished();
    if (!failure)
        closeAppDialog(dialog);
}

// Tells a closed picker from an upload by comparing the address before and after: unchanged means
// no message. The provider is read again after the wait, so it must outlive the task.
QCoro::Task<void> uploadCompanyLogo(QWidget *page, CompanyLogoProvider &logo, SnackBarStyle style,
                                    LogoSuccessNotice success)
{
    QPointer<QWidget> self(page);
    // A closed picker leaves the address as it was.
    const std::optional<QString> before = logo.logoUrl();
    std::optional<QString> failure;
    try {
        co_await logo.pickAndUploadLogo(page);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (failure)
        showSnackBar(page, QStringLiteral("Errore caricamento logo: ") + *failure, style);
    else if (logo.logoUrl() != before && success == LogoSuccessNotice::Shown)
        showSnackBar(page, QStringLiteral("Logo caricato con successo!"), style);
}

} // namespace tarvio
