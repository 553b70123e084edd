/*
 * Stacks caption, edit, note and error; the last two stay hidden, and take no room, until there is
 * something to show. validate() passes its result through setError(), the same way an owner shows
 * its own message, so each call replaces what was there before.
 */
#include "ui/form_field.h"

#include "ui/page_parts.h"
#include "ui/status_colors.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

FormField::FormField(const QString &caption, QWidget *parent) : FormField(caption, Validator(), parent) {}

FormField::FormField(const QString &caption, Validator validator, QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_note(new QLabel(this)), m_error(new QLabel(this)),
      m_validator(std::move(validator))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(caption, this);
    label->setObjectName(u"fieldCaption"_s);
    m_edit->setAccessibleName(caption);
    m_edit->setMinimumHeight(36);
    m_note->setWordWrap(true);
    setTextColor(m_note, palette().color(QPalette::PlaceholderText));
    m_note->hide();
    m_error->setObjectName(u"fieldError"_s);
    m_error->setWordWrap(true);
    setTextColor(m_error, statusColors::red700);
    m_error->hide();
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(m_note);
    layout->addWidget(m_error);
}

QString FormField::text() const
{
    return m_edit->text();
}

void FormField::setText(const QString &text)
{
    m_edit->setText(text);
}

void FormField::setNote(const QString &note)
{
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

void FormField::setError(const std::optional<QString> &message)
{
    m_error->setText(message.value_or(QString()));
    // Having a message decides, not its text: an empty string still shows a blank label, and only
    // nullopt hides it.
    m_error->setVisible(message.has_value());
}

QString FormField::errorText() const
{
    // isHidden() looks at the label's own state. isVisible() would also be false while the whole
    // form is off screen, and the error would seem to be gone.
    return m_error->isHidden() ? QString() : m_error->text();
}

bool FormField::validate()
{
    // Without a validator the field passes, and an error set earlier by the owner is cleared.
    const std::optional<QString> message = m_validator ? m_validator(text()) : std::nullopt;
    setError(message);
    return !message;
}

} // namespace tarvio
