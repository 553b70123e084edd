#pragma once

#include "backend/accounts.h"

#include <QWidget>

#include <QCoroTask>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace tarvio {

class AppContext;

// Sign-in with e-mail and password, the remembered address, password-reset e-mails, and the
// device check that lets only the account's approved device through.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(AppContext &context, QWidget *parent = nullptr);
    ~LoginPage() override;

    QString errorText() const { return m_errorText; }
    QString infoText() const { return m_infoText; }

    // Entry points of the three buttons (public so that tests can await them).
    QCoro::Task<void> login();
    QCoro::Task<void> sendPasswordReset();
    void openPricingPage();

    static QUrl pricingUrl();

Q_SIGNALS:
    // The password was accepted and this device is allowed; whoever shows the page moves on.
    void signedIn();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildCard();
    QWidget *messageBox(const QString &name, const QColor &color);
    void setMessages(const QString &error, const QString &info);
    void loadSavedCredentials();
    void saveCredentials(const QString &email, bool remember);
    QCoro::Task<bool> enforceDeviceBinding(User user);
    void reloadCompanyContext();
    void startEntryAnimation();
    void placeCard();
    int cardHeight() const;
    void applyThemeColors();

    AppContext &m_context;
    QWidget *m_background = nullptr;
    QWidget *m_rememberBox = nullptr;
    QWidget *m_cardHolder = nullptr;
    QWidget *m_card = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_rememberMe = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_infoBox = nullptr;
    QLabel *m_infoLabel = nullptr;
    QString m_errorText;
    QString m_infoText;
    QVariantAnimation *m_entry = nullptr;
    qreal m_slide = 0.0;
};

} // namespace tarvio
