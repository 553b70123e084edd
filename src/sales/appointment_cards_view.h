#pragma once

#include "domain/sales/agenda_days.h"
#include "sales/stacked_rows.h"

#include <QList>
#include <QWidget>

namespace tarvio {

// Every appointment as a card: the client, then the date and time, the delivered products and
// the notes, with an edit button at the end. Drawn by hand and only where it shows, so that a
// company with thousands of appointments scrolls and rebuilds without a widget per card. The
// products and the notes wrap, so a narrow window still shows every delivered line.
class AppointmentCardsView : public QWidget {
    Q_OBJECT
public:
    explicit AppointmentCardsView(QWidget *parent = nullptr);

    void setVisits(QList<AgendaVisit> sorted);
    const QList<AgendaVisit> &visits() const { return m_visits; }

    // Where the card of `index` and its edit button are drawn; tests press them there.
    QRect cardRect(qsizetype index) const;
    QRect editButtonRect(qsizetype index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void editRequested(const QString &appointmentId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int textWidth(int width) const;
    int cardHeight(qsizetype index, int width) const;
    // The top of every card and the bottom of the last for `width`.
    const QList<int> &cardTops(int width) const;
    void relayout();
    qsizetype indexAt(const QPoint &point) const;
    void paintCard(QPainter &painter, qsizetype index) const;

    QList<AgendaVisit> m_visits;
    QIcon m_editIcon;
    mutable StackedRowsCache m_tops;
};

} // namespace tarvio
