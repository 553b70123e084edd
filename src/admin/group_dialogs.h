#pragma once

#include "domain/admin/place_validators.h"
#include "domain/places/group.h"
#include "domain/admin/group_membership.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QCheckBox;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tarvio {

class Backend;
class BusyButton;
class ErrorMessageWidget;
class FormField;

// "Aggiungi Gruppo" (no group) or "Modifica Gruppo" (renames `group`): one name field; closes
// itself after a successful save.
class GroupNameDialog : public QWidget {
    Q_OBJECT
public:
    GroupNameDialog(Backend &backend, std::optional<Group> group, QWidget *parent = nullptr);

    FormField *nameField() const { return m_name; }
    BusyButton *saveButton() const { return m_save; }
    QCoro::Task<void> save();

Q_SIGNALS:
    void saveFinished();

private:
    Backend &m_backend;
    std::optional<Group> m_group;
    FormField *m_name;
    BusyButton *m_save;
};

// "Gestisci Membri: <name>": one checkbox per employee of the company, ticked for the group's
// members. A save writes only what changed, in parts of at most 500 users; a part that fails
// keeps the dialog open with what is left to save.
class ManageGroupMembersDialog : public QWidget {
    Q_OBJECT
public:
    ManageGroupMembersDialog(Backend &backend, Group group, QWidget *parent = nullptr);

    enum class State { Loading, Failed, Ready, Saving };
    State state() const { return m_state; }
    QList<QCheckBox *> rows() const;
    QStringList selection() const { return m_selection; }
    BusyButton *saveButton() const { return m_save; }
    QPushButton *retryButton() const { return m_retry; }
    QString loadError() const;

    QCoro::Task<void> load();
    QCoro::Task<void> save();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(State state);
    void showEmployees(const QList<Employee> &employees);

    Backend &m_backend;
    Group m_group;
    std::optional<QString> m_companyId;
    QStringList m_selection;
    State m_state = State::Loading;
    QStackedLayout *m_stack;
    QWidget *m_rowsBox;
    QVBoxLayout *m_rowsLayout;
    ErrorMessageWidget *m_error = nullptr;
    QWidget *m_errorBox;
    QPushButton *m_retry;
    BusyButton *m_save;
};

} // namespace tarvio
