#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace tarvio {

// A caption, a line edit, an optional note and the message of a refused value. A field given a
// validator checks its text in validate(); without one, its owner shows messages with setError().
class FormField : public QWidget {
    Q_OBJECT
public:
    using Validator = std::function<std::optional<QString>(const QString &)>;

    explicit FormField(const QString &caption, QWidget *parent = nullptr);
    FormField(const QString &caption, Validator validator, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void setNote(const QString &note);
    // Shows the message under the edit; none hides it.
    void setError(const std::optional<QString> &message);
    QString errorText() const;
    // Shows the validator's message for the current text, if any; true when there is none.
    bool validate();

private:
    QLineEdit *m_edit;
    QLabel *m_note;
    QLabel *m_error;
    Validator m_validator;
};

} // namespace tarvio
