/*
 * Holds a profile form as widget pointers, one set of values and four flags for loading, loading
 * groups, busy and editing. Work that may wait returns a QCoro task, while switching edit mode is
 * a plain call. Neither the tasks nor the signals carry a result: the outcome is read back through
 * the accessors, so a caller waits for the task or signal first and looks afterwards.
 */
#pragma once

#include "domain/people/own_profile.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarvio {

class AppBarAction;
class BusyButton;
class LoadingWidget;
class NetworkImageLoader;
class FormField;
class RoundAvatar;

// "/profile": the signed-in user's own profile, in the signed-in frame. It saves only after its
// load succeeded: without a company or after a failed load it shows the error and no way to
// save, so that an empty form never overwrites the stored profile.
class ProfilePage : public SignedInPage {
    Q_OBJECT
public:
    explicit ProfilePage(AppContext &context, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    bool isEditing() const { return m_editing; }
    QString errorText() const;
    QString successText() const;
    QStringList groupNames() const { return m_groupNames; }
    FormField *field(const QString &name) const;
    // The pointers handed out from here on are the page's own members and start as null. A caller
    // may use the widgets but must not delete them.
    QCheckBox *licenceSwitch() const { return m_licence; }
    QPushButton *editButton() const { return m_edit; }
    BusyButton *saveButton() const { return m_save; }
    QToolButton *cameraButton() const { return m_camera; }
    AppBarAction *barSaveAction() const { return m_barSave; }
    AppBarAction *barCancelAction() const { return m_barCancel; }
    AppBarAction *barEditAction() const { return m_barEdit; }
    LoadingWidget *barSpinner() const { return m_barSpinner; }
    // Returned by value: the caller gets an object of its own, not a reference into m_values.
    OwnProfileValues currentValues() const;

    QCoro::Task<void> loadUserProfile();
    QCoro::Task<void> saveProfile();
    QCoro::Task<void> pickImage();
    void enterEditMode();
    void cancelEditMode();

Q_SIGNALS:
    void loadFinished();
    void groupNamesLoaded();
    void saveFinished();
    void photoFinished();

private:
    QWidget *buildBody();
    QWidget *buildButtons(QWidget *parent);
    void addBarActions();
    void refreshBarActions(bool loaded);
    QWidget *buildAvatar(QWidget *parent);
    QWidget *buildPersonalCard(QWidget *parent);
    QWidget *buildAddressCard(QWidget *parent);
    QWidget *buildGroupsCard(QWidget *parent);
    QWidget *buildLicenceCard(QWidget *parent);
    QWidget *buildAccountCard(QWidget *parent);
    // Both texts have the same type, so swapped arguments would still compile: the caption comes
    // first, the name second.
    FormField *addField(const QString &caption, const QString &name, QWidget *parent);
    // The parameters go by value because a coroutine can outlive the call that started it. Its
    // frame keeps these copies, whereas a reference could dangle after the first suspension.
    QCoro::Task<void> loadGroupNames(QString companyId, QStringList ids);
    QCoro::Task<void> linkGoogle();
    QCoro::Task<void> showPhoto(QString url);
    void fill(const OwnProfileValues &values);
    void refreshCertificates();
    void refreshGroups();
    void refreshState();
    void setLicence(bool on);
    // The optional keeps "no message" apart from a message that is empty.
    void setBanner(QLabel *banner, const std::optional<QString> &text);

    // These two pointers have no initialiser, unlike the widgets further down, so the constructor
    // must set them before anything reads them.
    OwnProfileState *m_state;
    NetworkImageLoader *m_images;
    OwnProfileValues m_values;
    QStringList m_groupNames;
    // Starts true, so that a page whose load has not begun does not pass for a loaded one.
    bool m_loading = true;
    bool m_loadingGroups = false;
    bool m_busy = false;
    bool m_editing = false;

    LoadingWidget *m_spinner = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_success = nullptr;
    QWidget *m_buttons = nullptr;
    QPushButton *m_edit = nullptr;
    BusyButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    LoadingWidget *m_barSpinner = nullptr;
    AppBarAction *m_barSave = nullptr;
    AppBarAction *m_barCancel = nullptr;
    AppBarAction *m_barEdit = nullptr;
    RoundAvatar *m_avatar = nullptr;
    QToolButton *m_camera = nullptr;
    QList<FormField *> m_fields;
    QVBoxLayout *m_groupsColumn = nullptr;
    QWidget *m_groupsContent = nullptr;
    QCheckBox *m_licence = nullptr;
    QComboBox *m_licenceType = nullptr;
    QLabel *m_licenceTypeCaption = nullptr;
    QCheckBox *m_car = nullptr;
    QVBoxLayout *m_certificatesColumn = nullptr;
    QWidget *m_certificatesContent = nullptr;
    QWidget *m_googleLinked = nullptr;
    QPushButton *m_linkGoogle = nullptr;
    QLabel *m_accountEmail = nullptr;
    QLabel *m_accountCreated = nullptr;
};

} // namespace tarvio
