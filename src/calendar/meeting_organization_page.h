#pragma once

#include "shell/signed_in_page.h"

#include <QCoroTask>
#include <QVariant>

#include <optional>

class QVBoxLayout;

namespace tarvio {

class FloatingActionButton;
class MeetingListModel;
class MeetingListState;
struct Event;
struct MeetingOrganization;

// "/meeting-organization": the company's meeting points, live, each with its event, times and a
// map link; managers create ("Nuovo Ritrovo"), edit and delete them. Opened for an event (the
// route argument {"event": Event} or {"eventId", "eventTitle"}), it opens that event's meeting
// dialog once the events are loaded. What is shown and decided is `MeetingListState`'s; the list
// draws from its model.
class MeetingOrganizationPage : public SignedInPage {
    Q_OBJECT
public:
    MeetingOrganizationPage(AppContext &context, QVariant arguments, QWidget *parent = nullptr);
    ~MeetingOrganizationPage() override;

    MeetingListState &state() const { return *m_state; }
    const MeetingListModel &model() const { return *m_model; }
    FloatingActionButton *newMeetingButton() const { return m_newMeeting; }

    QCoro::Task<void> startCreation(std::optional<Event> initialEvent);
    QCoro::Task<void> editMeeting(QString id);
    QCoro::Task<void> deleteMeeting(QString id);
    void openMaps(const MeetingOrganization &meeting);

Q_SIGNALS:
    void meetingsShown();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildBody();
    void showMeetings();
    void showManager();
    QWidget *buildEmptyState();
    QWidget *buildCard(int row);
    QCoro::Task<void> createMeeting(std::optional<Event> initialEvent);

    MeetingListState *m_state;
    MeetingListModel *m_model;
    QVBoxLayout *m_list = nullptr;
    FloatingActionButton *m_newMeeting = nullptr;
};

} // namespace tarvio
