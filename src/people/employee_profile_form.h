#pragma once

#include "domain/people/profile_form_start.h"
#include "domain/people/profile_form_values.h"
#include "domain/people/profile_group_choices.h"

#include <QWidget>

#include <QCoroTask>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tarvio {

class AppContext;
class CertificatesCard;
class NetworkImageLoader;
class NoticeBox;
class FormField;
class RoundAvatar;
class BusyButton;

// Where the profile form is used: an administrator editing an employee, or a newcomer
// registering through an invitation.
struct EmployeeProfileFormSetup {
    std::optional<Employee> employee;
    // The company, the invitation and its prefills; the calling code comes from the company's
    // settings.
    ProfileFormPrefill prefill;
    // Shown read-only as "Azienda" when not blank.
    std::optional<QString> companyName;
    // Called after a save that leaves no field missing, also when the form was closed meanwhile.
    std::function<void()> onCompleted;
};

// The one form in which an employee's profile is filled in and saved: personal data, group,
// phone with its calling code, address, certificates, driving licence and car. Outside invite
// mode a complete save also closes the dialog that holds the form (with the result true); in
// invite mode the page showing the form decides where to go.
class EmployeeProfileForm : public QWidget {
    Q_OBJECT
public:
    EmployeeProfileForm(AppContext &context, EmployeeProfileFormSetup setup, QWidget *parent = nullptr);
    ~EmployeeProfileForm() override;

    QString errorMessage() const;
    QStringList missingFields() const { return m_missingFields; }
    bool isSaving() const { return m_saving; }
    bool needsAccount() const { return m_needsAccount; }
    bool isLoadingGroups() const { return m_loadingGroups; }
    QList<GroupOption> groups() const { return m_groups; }
    QString callingCode() const { return m_values.countryCode; }

    // What the save would send now, as the form holds it.
    ProfileFormValues currentValues() const;

    QCoro::Task<void> save();

Q_SIGNALS:
    // A save ended; `complete` when no field is missing any more.
    void saveFinished(bool complete);
    void groupsLoaded();

private:
    void buildFields(QVBoxLayout *column);
    QWidget *buildPhotoPicker();
    QWidget *buildGroupSelector();
    QWidget *buildPhoneRow();
    QWidget *buildLicenceRows();
    void fillFields();
    void followSignIn();
    void setNeedsAccount(bool needs);
    void refreshCatalogue();
    void refreshGroupSelector();
    void showFieldErrors(const QMap<QString, QString> &errors);
    void setError(const std::optional<QString> &message);
    void setMissingFields(const QStringList &fields);
    void setSaving(bool saving);
    void setLicence(bool on);
    std::optional<QString> lockedGroupId() const;
    QString lockedGroupName() const;
    QCoro::Task<void> loadGroups();
    QCoro::Task<void> ensureLockedGroupPresence();
    QCoro::Task<void> pickPhoto();
    QCoro::Task<void> chooseCallingCode();
    QCoro::Task<void> showStoredPhoto(QString url);

    AppContext &m_context;
    EmployeeProfileFormSetup m_setup;
    // The starting values and, kept up to date, what is not held in a widget.
    ProfileFormValues m_values;
    std::optional<PickedImage> m_pickedPhoto;
    QStringList m_missingFields;
    QList<GroupOption> m_groups;
    bool m_saving = false;
    bool m_needsAccount = false;
    bool m_loadingGroups = false;

    NetworkImageLoader *m_images;
    NoticeBox *m_errorBox = nullptr;
    NoticeBox *m_missingBanner = nullptr;
    RoundAvatar *m_avatar = nullptr;
    QPushButton *m_photoButton = nullptr;
    FormField *m_name = nullptr;
    FormField *m_surname = nullptr;
    FormField *m_email = nullptr;
    QWidget *m_groupBox = nullptr;
    QProgressBar *m_groupProgress = nullptr;
    QComboBox *m_group = nullptr;
    QLabel *m_groupNote = nullptr;
    QWidget *m_passwordBox = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirmPassword = nullptr;
    QPushButton *m_callingCode = nullptr;
    FormField *m_phone = nullptr;
    FormField *m_street = nullptr;
    FormField *m_streetNumber = nullptr;
    FormField *m_zipCode = nullptr;
    FormField *m_city = nullptr;
    FormField *m_province = nullptr;
    FormField *m_birthDate = nullptr;
    CertificatesCard *m_certificates = nullptr;
    QCheckBox *m_licence = nullptr;
    QComboBox *m_licenceType = nullptr;
    QLabel *m_licenceError = nullptr;
    QCheckBox *m_car = nullptr;
    QLabel *m_carIcon = nullptr;
    BusyButton *m_saveButton = nullptr;
};

} // namespace tarvio
