/*
 * Declares the invitation dialog as a plain widget whose state can be read and driven from
 * outside. Callers fill the fields through the accessors, choose channel and prefix with the
 * setters and call send, then learn the outcome from sendFinished, errorText and inviteLink. The
 * state members come first and the widgets after them; the private refresh methods copy the former
 * to the latter, so a change to the state needs the matching refresh.
 */
#pragma once

#include "domain/people/employee_calls.h"
#include "domain/people/profile_group_choices.h"

#include <QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tarvio {

class AppContext;
class BusyButton;
class NoticeBox;
class FormField;

// "Invita dipendente": a personal invitation by e-mail, SMS or WhatsApp into one of the
// company's groups, created by "createEmployeeInvite". The link it answers is shown to copy or to
// pass on; several invitations may be sent in a row.
class InviteEmployeeDialog : public QWidget {
    Q_OBJECT
public:
    // Without `addressBookAllowed` the dialog offers no contact icons.
    explicit InviteEmployeeDialog(AppContext &context, bool addressBookAllowed = true, QWidget *parent = nullptr);

    // Reads the widgets at the moment of the call, without validating or trimming, so it may
    // return an incomplete form.
    InviteForm currentForm() const;
    QString channel() const { return m_channel; }
    void setChannel(const QString &channel);
    void setCallingCode(const QString &code);
    bool isSending() const { return m_sending; }
    bool isLoadingGroups() const { return m_groupsLoading; }
    QList<GroupOption> groups() const { return m_groups; }
    std::optional<QString> chosenGroupId() const { return m_groupId; }
    // Empty before the first successful send, and again from the start of each new request until
    // it succeeds.
    std::optional<QString> inviteLink() const { return m_link; }
    QString shareMessage() const { return m_shareMessage; }
    // The red box's text; empty when it is hidden.
    QString errorText() const;

    FormField *nameField() const { return m_name; }
    FormField *surnameField() const { return m_surname; }
    FormField *emailField() const { return m_email; }
    FormField *phoneField() const { return m_phone; }
    QComboBox *groupBox() const { return m_groupBox; }
    QLabel *groupError() const { return m_groupError; }
    QComboBox *channelBox() const { return m_channelBox; }
    QComboBox *callingCodeBox() const { return m_callingCode; }
    QPlainTextEdit *messageField() const { return m_message; }
    QToolButton *emailContactButton() const { return m_emailContact; }
    QToolButton *phoneContactButton() const { return m_phoneContact; }
    QWidget *linkSection() const { return m_linkSection; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *shareButton() const { return m_share; }
    BusyButton *sendButton() const { return m_send; }

    QCoro::Task<void> send();
    QCoro::Task<void> pickContact(bool forEmail);
    void copyLink();
    void shareLink();

Q_SIGNALS:
    // Emitted when loading ends, also after a failure; groups() is then empty.
    void groupsLoaded();
    // Emitted once a request has ended, whether it succeeded or failed, with isSending() already
    // false. A send refused by validation does not emit it, so waiting for it then would not end.
    void sendFinished();

private:
    QWidget *buildGroupSelector();
    QWidget *buildContactFields();
    QWidget *buildLinkSection();
    QToolButton *contactButton(bool forEmail);
    QCoro::Task<void> loadGroups();
    void refreshGroups();
    void refreshContactFields();
    void refreshContactButtons();
    bool checkFields();
    void setError(const std::optional<QString> &error);
    void setSending(bool sending);
    void showLink();

    // Held by reference and used again on later clicks, so the context must outlive the dialog.
    AppContext &m_context;
    bool m_addressBookAllowed;
    // Must agree with the entry the constructor selects in the channel box.
    QString m_channel = QStringLiteral("sms");
    bool m_sending = false;
    bool m_pickingContact = false;
    // Starts true because the constructor begins loading straight away; the first refreshGroups
    // thus shows the loading row, not the notice about missing groups.
    bool m_groupsLoading = true;
    QList<GroupOption> m_groups;
    // The id sent with the invitation. The combo box mirrors it and is refilled from it, not the
    // other way round.
    std::optional<QString> m_groupId;
    std::optional<QString> m_link;
    QString m_shareMessage;

    NoticeBox *m_errorBox = nullptr;
    FormField *m_name = nullptr;
    FormField *m_surname = nullptr;
    QWidget *m_groupsLoadingRow = nullptr;
    QLabel *m_noGroups = nullptr;
    QWidget *m_groupChoice = nullptr;
    QComboBox *m_groupBox = nullptr;
    QLabel *m_groupError = nullptr;
    QComboBox *m_channelBox = nullptr;
    QWidget *m_emailRow = nullptr;
    QWidget *m_phoneRow = nullptr;
    FormField *m_email = nullptr;
    FormField *m_phone = nullptr;
    QComboBox *m_callingCode = nullptr;
    QToolButton *m_emailContact = nullptr;
    QToolButton *m_phoneContact = nullptr;
    QWidget *m_emailPicking = nullptr;
    QWidget *m_phonePicking = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QWidget *m_linkSection = nullptr;
    QLabel *m_linkLabel = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_share = nullptr;
    QPushButton *m_close = nullptr;
    BusyButton *m_send = nullptr;
};

} // namespace tarvio
