#pragma once

#include "shell/signed_in_page.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tarvio {

class BusyButton;
class LoadingWidget;
class NetworkImageLabel;

// "/company-details": the company's name, address, phone with its calling code, e-mail, website
// and description, and its logo. Users who may manage company details save them; the calling
// code picker changes the company's code at once. Loading the page shows the code of the stored
// phone next to its number but leaves the company's code as it is.
class CompanyDetailsPage : public SignedInPage {
    Q_OBJECT
public:
    explicit CompanyDetailsPage(AppContext &context, QWidget *parent = nullptr);

    bool mayManage() const { return m_mayManage; }
    bool isLoading() const { return m_loading; }
    QString errorText() const;
    QString shownPrefix() const;
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *addressField() const { return m_address; }
    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *websiteField() const { return m_website; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QToolButton *prefixBox() const { return m_prefix; }
    BusyButton *saveButton() const { return m_save; }
    QPushButton *uploadLogoButton() const { return m_uploadLogo; }

    QCoro::Task<void> loadCompanyDetails();
    QCoro::Task<void> saveCompanyDetails();
    QCoro::Task<void> selectCountryCode();

Q_SIGNALS:
    void mayManageChanged();
    void loadFinished();
    void saveFinished();
    void prefixFinished();

private:
    QWidget *buildBody();
    QWidget *buildForm(QWidget *parent);
    QWidget *buildLogoSection(QWidget *parent);
    QWidget *buildPhoneRow(QWidget *parent);
    QCoro::Task<void> askMayManage();
    void setLoading(bool loading);
    void setError(const QString &error);
    void showLabels();
    void showPrefix();
    void showLogo();

    bool m_mayManage = false;
    bool m_loading = false;
    // The form holds the company as read from the backend.
    bool m_detailsRead = false;
    // The code of the stored phone; none until a phone with a code was loaded.
    std::optional<QString> m_phonePrefix;
    LoadingWidget *m_spinner = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_error = nullptr;
    NetworkImageLabel *m_logoImage = nullptr;
    QLabel *m_logoPlaceholder = nullptr;
    QPushButton *m_uploadLogo = nullptr;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_address = nullptr;
    QToolButton *m_prefix = nullptr;
    LoadingWidget *m_prefixSpinner = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_website = nullptr;
    QPlainTextEdit *m_description = nullptr;
    BusyButton *m_save = nullptr;
};

} // namespace tarvio
