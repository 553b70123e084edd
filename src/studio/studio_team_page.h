#pragma once

#include "domain/studio/studio_standing.h"
#include "domain/studio/studio_team_state.h"
#include "studio/studio_page_parts.h"

#include <QCoroTask>

class QVBoxLayout;

namespace tarvio {

// "/studio-team": the members of the user's studio (from the studio claim), each saved member
// given the studio's claims; removing one asks first (saying so when it is oneself) and takes
// the claims away again. Only the studio's owners are offered the changes, and the last owner
// stays.
class StudioTeamPage : public StudioWorkingPage {
    Q_OBJECT
public:
    explicit StudioTeamPage(AppContext &context, QWidget *parent = nullptr);

    StudioTeamState &state() const { return *m_state; }
    QList<QWidget *> memberCards() const;
    QCoro::Task<void> openMemberDialog(MemberForm form);
    QCoro::Task<void> removeMember(QString documentId, QString title);

private:
    void showState();
    QCoro::Task<void> loadStanding();
    bool mayKeepTeam() const;

    std::unique_ptr<StudioTeamState> m_state;
    StudioStanding m_standing;
    bool m_standingLoaded = false;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace tarvio
