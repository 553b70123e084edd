#pragma once

#include "domain/admin/certificate_form.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QFrame>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarvio {

class AppContext;
class BusyButton;
class CompanySettingsProvider;
class FlowLayout;

// A round colour swatch; the chosen one has the stronger ring.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ColorSwatch(const QColor &color, bool marked, int diameter, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    bool isMarked() const { return m_marked; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    bool m_marked;
    int m_diameter;
};

// "Seleziona colore": the palette of certificate colours, the chosen one marked. Closes its
// dialog with the tapped colour.
class CertificateColorPickerDialog : public QWidget {
    Q_OBJECT
public:
    explicit CertificateColorPickerDialog(const QColor &chosen, QWidget *parent = nullptr);

    QList<ColorSwatch *> swatches() const;

    // The tapped colour, or none when the dialog was cancelled or dismissed.
    static QCoro::Task<std::optional<QColor>> pick(QWidget *context, QColor chosen);
};

// "Attestati" of the settings page: the company's certificate types as chips and as a list for
// everybody; for company administrators also the form that adds and edits them and the row
// buttons that edit and delete them. While a change is written the buttons, the validity field
// and the list rows are disabled.
class CertificatesSection : public QFrame {
    Q_OBJECT
public:
    explicit CertificatesSection(AppContext &context, QWidget *parent = nullptr);

    void setCompanyAdmin(bool companyAdmin);
    bool isBusy() const;
    const CertificateForm &form() const { return m_form; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *validityField() const { return m_validity; }
    QPushButton *iconButton() const { return m_iconButton; }
    QPushButton *colorButton() const { return m_colorButton; }
    BusyButton *saveButton() const { return m_save; }
    QPushButton *cancelEditButton() const { return m_cancelEdit; }
    QLabel *formTitle() const { return m_formTitle; }
    QWidget *formBlock() const { return m_formBlock; }
    // The chips and the list rows shown, in catalogue order.
    QList<QWidget *> chips() const;
    QList<QWidget *> rows() const;

    void startEdit(const CompanyCertificate &certificate);
    void resetForm();
    QCoro::Task<void> pickIcon();
    QCoro::Task<void> pickColor();
    QCoro::Task<void> saveCertificate();
    QCoro::Task<void> deleteCertificate(CompanyCertificate certificate);

Q_SIGNALS:
    void actionFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildForm();
    QWidget *buildChip(const CompanyCertificate &certificate);
    QWidget *buildRow(const CompanyCertificate &certificate);
    void showCatalogue();
    void showForm();
    void showBusy();
    void setSaving(bool saving);
    void tell(const QString &message);

    CompanySettingsProvider &m_settings;
    CertificateForm m_form;
    bool m_companyAdmin = false;
    bool m_saving = false;
    QLabel *m_empty = nullptr;
    QWidget *m_chipBox = nullptr;
    FlowLayout *m_chipFlow = nullptr;
    QWidget *m_formBlock = nullptr;
    QLabel *m_formTitle = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_iconButton = nullptr;
    QPushButton *m_colorButton = nullptr;
    QLineEdit *m_validity = nullptr;
    BusyButton *m_save = nullptr;
    QPushButton *m_cancelEdit = nullptr;
    QWidget *m_listBlock = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace tarvio
