#pragma once

#include "worktime/all_sessions_card_frame.h"
#include "protocol/timestamp.h"
#include "worktime/sessions_csv.h"
#include "domain/worktime/work_session.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace tarvio {

// The card of one session in an open day: "Caricamento..." while its user name and places are
// resolved, then the user, the times, the places and the use of a car; a tap asks for the
// session's details. A row whose data could not be resolved shows why and cannot be tapped.
class AllSessionsRow : public AllSessionsCardFrame {
    Q_OBJECT
public:
    enum class State { Loading, Resolved, Failed };

    AllSessionsRow(const WorkSession &session, Timestamp version, QWidget *parent = nullptr);

    const WorkSession &session() const { return m_session; }
    Timestamp version() const { return m_version; }
    State state() const { return m_state; }
    QString title() const;
    QString subtitle() const;
    // "" when the session names no car.
    QString carText() const;

    void showLoading();
    void showResolved(const SessionRowData &data);
    void showFailed(const QString &error);

    static QString subtitleFor(const WorkSession &session, const SessionRowData &data);
    static QString carTextFor(const WorkSession &session);

Q_SIGNALS:
    void activated(const WorkSession &session);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildCarLine();
    void showLines(bool progress, bool subtitle, bool carLine);
    void setClickable(bool clickable);

    WorkSession m_session;
    Timestamp m_version;
    State m_state = State::Loading;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_carLine = nullptr;
    QLabel *m_carText = nullptr;
    bool m_pressed = false;
};

} // namespace tarvio
