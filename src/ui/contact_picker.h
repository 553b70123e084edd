#pragma once

#include "platform/contacts_file.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace tarvio {

// What a form takes over from the chosen contact; no field is ever absent, only empty.
struct ContactData {
    // The first name; the display name when the contact has neither a first nor a last name.
    QString firstName;
    QString lastName;
    // The first e-mail address stored.
    QString email;
    // The first phone number stored, without any whitespace.
    QString phone;

    bool operator==(const ContactData &other) const = default;
};

ContactData contactDataFrom(const VCardContact &contact);

class FilePicker;

class ContactPickerUtils {
public:
    // Lets the user choose a vCard file (the address book of this desktop) through `filePicker`
    // (the system's file dialog when null) and then one person of it. Yields nothing when the
    // user gives up; failures are reported in a message bar over `context` (when it still
    // exists) and yield nothing too.
    static QCoro::Task<std::optional<ContactData>> pickContact(QWidget *context,
                                                               FilePicker *filePicker = nullptr);
};

// The dialog body listing the contacts of one file with a search field; closes its dialog with
// the index (int) of the chosen contact in the list it was given, or with nothing.
class ContactChooserView : public QWidget {
    Q_OBJECT
public:
    explicit ContactChooserView(QList<VCardContact> contacts, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    // Indexes (into the given contacts) of the rows shown now, top to bottom.
    QList<int> visibleContacts() const;

private:
    void fillList();
    void applyFilter(const QString &text);
    void choose(QListWidgetItem *item);

    QList<VCardContact> m_contacts;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
};

} // namespace tarvio
