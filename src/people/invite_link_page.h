/*
 * Declares the invite link page, with its form fields, its loading and creation state and the last
 * created result. Callers can read the widgets and state through plain accessors, start a
 * creation, and wait for signals that report the end of the asynchronous steps. Mode, groups and
 * result are kept as data, and the private refresh methods rebuild the matching widgets from them.
 */
#pragma once

#include "domain/people/invite_link_request.h"
#include "domain/people/profile_group_choices.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarvio {

class BusyButton;

// "/whatsapp-invite": a manager makes an invite link for one person or one group link, and
// copies or shares it with a suggested message.
class InviteLinkPage : public SignedInPage {
    Q_OBJECT
public:
    explicit InviteLinkPage(AppContext &context, QWidget *parent = nullptr);

    QLineEdit *companyNameField() const { return m_companyName; }
    QLineEdit *groupLabelField() const { return m_groupLabel; }
    QLineEdit *recipientField() const { return m_recipient; }
    QLineEdit *phoneField() const { return m_phone; }
    QCheckBox *groupModeSwitch() const { return m_groupMode; }
    QComboBox *groupChoice() const { return m_groupChoice; }
    BusyButton *createButton() const { return m_create; }
    bool isGroupsLoading() const { return m_groupsLoading; }
    bool isCreating() const { return m_creating; }
    const InviteLinkResult &result() const { return m_result; }
    InviteLinkForm form() const;

    QCoro::Task<void> createInviteLink();
    void copyToClipboard();

Q_SIGNALS:
    void groupsLoaded();
    void companyNameLoaded();
    void creationFinished();

private:
    QWidget *buildBody();
    QWidget *buildPhoneRow(QWidget *parent);
    QCoro::Task<void> loadCompanyName();
    QCoro::Task<void> loadGroups();
    QCoro::Task<void> fillFromContact();
    QCoro::Task<void> shareInvite();
    void setGroupMode(bool on);
    void setCreating(bool creating);
    void refreshGroupSelector();
    void refreshResult();
    QWidget *buildSingleResult();
    QWidget *buildGroupResult();

    QList<GroupOption> m_groups;
    // Starts as true so that the "no groups" notice does not appear before the first answer.
    bool m_groupsLoading = true;
    bool m_creating = false;
    bool m_pickingContact = false;
    // Each mode remembers its own choice, so switching back and forth loses neither. Unset means
    // that no group is chosen.
    std::optional<QString> m_groupId;
    std::optional<QString> m_singleGroupId;
    InviteLinkResult m_result;

    QLineEdit *m_companyName = nullptr;
    QCheckBox *m_groupMode = nullptr;
    // These wrappers hold a caption together with its field, so a mode switch hides both at once.
    QWidget *m_groupFields = nullptr;
    QWidget *m_singleFields = nullptr;
    QLabel *m_groupNote = nullptr;
    QWidget *m_singleBottom = nullptr;
    QLineEdit *m_groupLabel = nullptr;
    QLineEdit *m_recipient = nullptr;
    QLineEdit *m_phone = nullptr;
    QLabel *m_prefix = nullptr;
    QLabel *m_prefixNote = nullptr;
    QToolButton *m_contactIcon = nullptr;
    QPushButton *m_contactButton = nullptr;
    QVBoxLayout *m_groupSlot = nullptr;
    QWidget *m_groupLoading = nullptr;
    QLabel *m_noGroups = nullptr;
    QComboBox *m_groupChoice = nullptr;
    BusyButton *m_create = nullptr;
    QVBoxLayout *m_resultSlot = nullptr;
    // Replaced as a whole by refreshResult(); null while there is no result to show.
    QWidget *m_resultBox = nullptr;
};

} // namespace tarvio
