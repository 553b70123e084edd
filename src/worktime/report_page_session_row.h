#pragma once

#include "worktime/sessions_csv.h"
#include "domain/worktime/work_session.h"

#include <QFrame>

class QLabel;
class QProgressBar;

namespace tarvio {

// One session in a week of the report: a loading line while its user and place are looked up,
// then who worked, when, for how long and where; a click opens the session's details.
class ReportPageSessionRow : public QFrame {
    Q_OBJECT
public:
    explicit ReportPageSessionRow(WorkSession session, QWidget *parent = nullptr);

    const WorkSession &session() const { return m_session; }
    void showPending();
    void showResolved(const SessionRowData &data);
    void showFailed(const QString &error);

    QString titleText() const;
    QString subtitleText() const;
    bool isClickable() const { return m_clickable; }

    static QString subtitleFor(const WorkSession &session, const QString &startAddress);

Q_SIGNALS:
    void activated(const tarvio::WorkSession &session);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setClickable(bool clickable);

    WorkSession m_session;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QProgressBar *m_progress = nullptr;
    bool m_clickable = false;
};

} // namespace tarvio
