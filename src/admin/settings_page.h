#pragma once

#include "shell/signed_in_page.h"

#include <QCoroTask>

class QAbstractButton;
class QButtonGroup;
class QLabel;

namespace tarvio {

class AdminTests;
class BusyButton;
class CertificatesSection;
class DrawerOrderSection;
class NetworkImageLabel;
class RolePrivilegesSection;
class SettingTile;

// "/settings": the user's theme, guided tours and language; the company's calling code and time
// zone (changed by company administrators); the certificate catalogue (edited by them); for them
// the drawer order, the roles with their privileges and the company logo. The administrator tests are asked once
// per signed-in user, and the sections stay alive while the page is open, so a change of the
// company settings updates them in place without losing what the user has not saved yet.
class SettingsPage : public SignedInPage {
    Q_OBJECT
public:
    explicit SettingsPage(AppContext &context, QWidget *parent = nullptr);

    const AdminTests &adminTests() const { return *m_tests; }
    QAbstractButton *themeButton(int index) const;
    BusyButton *toursButton() const { return m_tours; }
    SettingTile *countryCodeTile() const { return m_countryCode; }
    SettingTile *timezoneTile() const { return m_timezone; }
    SettingTile *languageTile() const { return m_language; }
    // Null until the company administrator test first answers yes.
    DrawerOrderSection *drawerOrderSection() const { return m_drawerOrder; }
    RolePrivilegesSection *rolePrivilegesSection() const { return m_roles; }
    CertificatesSection *certificatesSection() const { return m_certificates; }
    QWidget *administrationBlock() const { return m_adminBlock; }
    QWidget *logoBlock() const { return m_logoBlock; }

    QCoro::Task<void> selectCountryCode();
    QCoro::Task<void> selectTimezone();
    QCoro::Task<void> selectLanguage();
    QCoro::Task<void> restartTours();
    QCoro::Task<void> pickAndUploadLogo();

Q_SIGNALS:
    void accessShown();
    void actionFinished();

private:
    QWidget *buildBody();
    QWidget *buildThemeChoice(QWidget *parent);
    QWidget *buildAdministrationBlock(QWidget *parent);
    void buildAdministrationContent();
    QWidget *buildLogoBlock(QWidget *parent);
    void showLabels();
    void showTheme();
    void showCompanySettings();
    void showLanguage();
    void showLogo();
    void showAccess();
    void tell(const QString &message);

    AdminTests *m_tests;
    QLabel *m_themeHeading = nullptr;
    QLabel *m_companyHeading = nullptr;
    QButtonGroup *m_themeChoice = nullptr;
    BusyButton *m_tours = nullptr;
    SettingTile *m_countryCode = nullptr;
    SettingTile *m_timezone = nullptr;
    SettingTile *m_language = nullptr;
    QWidget *m_adminBlock = nullptr;
    QWidget *m_adminSpinner = nullptr;
    QWidget *m_adminContent = nullptr;
    QWidget *m_drawerSpinner = nullptr;
    DrawerOrderSection *m_drawerOrder = nullptr;
    RolePrivilegesSection *m_roles = nullptr;
    CertificatesSection *m_certificates = nullptr;
    QWidget *m_logoBlock = nullptr;
    QWidget *m_currentLogo = nullptr;
    NetworkImageLabel *m_logoImage = nullptr;
    SettingTile *m_uploadLogo = nullptr;
};

} // namespace tarvio
