#pragma once

#include "domain/calendar/add_event_form.h"
#include "domain/company/company_live_list.h"
#include "domain/company/user_message.h"

#include <QCoroTask>
#include <QObject>

namespace tarvio {

class Backend;

// What the add-event dialog follows and writes: the company's work places, groups and
// colleagues, live while the dialog is open (each list says `changed`), and the new event.
class AddEventState : public QObject {
    Q_OBJECT
public:
    explicit AddEventState(Backend &backend, QObject *parent = nullptr);
    ~AddEventState() override;

    // Starts the three lists after the current turn, so that the dialog listens first.
    void start();

    const CompanyLiveList<Location> &locations() const { return m_locations; }
    const CompanyLiveList<Group> &groups() const { return m_groups; }
    const CompanyLiveList<Employee> &users() const { return m_users; }
    bool isLoading() const;

    // Adds the form's event to the signed-in user's company; a failure reads "Errore: " and its
    // words.
    QCoro::Task<Outcome> addEvent(AddEventForm form);

private:
    Backend &m_backend;
    CompanyLiveList<Location> m_locations;
    CompanyLiveList<Group> m_groups;
    CompanyLiveList<Employee> m_users;
};

} // namespace tarvio
