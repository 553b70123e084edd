#pragma once

#include "ui/busy_button.h"

#include <QCoroTask>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tarvio {

class CompanyLogoProvider;
class LoadingWidget;
enum class SnackBarStyle;

// A labelled line edit with its validator's message below, shown only after validate().
class FormField : public QWidget {
    Q_OBJECT
public:
    using Validator = std::function<std::optional<QString>(const QString &)>;

    FormField(const QString &label, Validator validator, QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    bool validate();
    QString errorText() const;

private:
    QLineEdit *m_edit;
    QLabel *m_error;
    Validator m_validator;
};

// The title, the content and the "Annulla" / save row every dialog of these pages has.
struct DialogFrame {
    QWidget *root;
    QVBoxLayout *content;
    QPushButton *cancel;
    BusyButton *save;
};
DialogFrame buildDialogFrame(const QString &title, const QString &saveLabel, QWidget *parent);

// The save of a form dialog: `button` busy while `write` runs, "Errore: " and the failure in a
// message bar, then `finished`, and the dialog closed once the write succeeded. Nothing touches
// the dialog when it was closed meanwhile.
QCoro::Task<void> saveAndClose(QWidget *dialog, BusyButton *button, std::function<QCoro::Task<void>()> write,
                               std::function<void()> finished);

enum class LogoSuccessNotice { Shown, Silent };

// Lets the user pick and upload a new company logo from `page`: "Logo caricato con successo!"
// when a new one was stored (unless `success` is Silent, where the new logo says enough),
// nothing when the picker was closed, "Errore caricamento logo: " and the failure otherwise.
QCoro::Task<void> uploadCompanyLogo(QWidget *page, CompanyLogoProvider &logo, SnackBarStyle style,
                                    LogoSuccessNotice success = LogoSuccessNotice::Shown);

} // namespace tarvio
