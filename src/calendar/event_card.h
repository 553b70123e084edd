#pragma once

#include <QFrame>
#include <QModelIndex>

namespace tarvio {

// One event of the day panel, drawn from a row of `CalendarDayModel`: title, times, place,
// notes, the meeting point and, at the right, a car when the company provides one. A click
// reports the event.
class EventCard : public QFrame {
    Q_OBJECT
public:
    EventCard(const QModelIndex &row, QWidget *parent = nullptr);

    QString eventId() const { return m_eventId; }

Q_SIGNALS:
    void clicked(const QString &eventId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_eventId;
};

} // namespace tarvio
