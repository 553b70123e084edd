#pragma once

#include "sales/stacked_rows.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractItemModel;
class QModelIndex;

namespace tarvio {

// The visits of one agenda day, read from an AgendaDayModel and drawn in this one widget, each
// line by its own routine: a busy week costs a few text measurements, not a widget or a rich
// text per visit. The notes wrap; the widget is as tall as its lines.
class AgendaDayView : public QWidget {
    Q_OBJECT
public:
    enum class Style {
        // The time in a 60-pixel column, the client at weight 600, the notes below, smaller.
        Week,
        // The time leading, the client and the notes below, the delivered lines trailing.
        Day,
    };

    AgendaDayView(Style style, QString emptyText, QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model);

    // What the lines say, one visit after the other, or the empty text.
    QString shownText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Fonts;
    Fonts fonts() const;
    void relayout();
    // The top of every line and the bottom of the last for `width`.
    const QList<int> &lineTops(int width) const;
    int lineHeight(const QModelIndex &index, int width, const Fonts &fonts) const;
    int textLeft() const;
    int textWidth(int width, const QModelIndex &index, const Fonts &fonts) const;
    void paintWeekLine(QPainter &painter, const QModelIndex &index, const QRect &line, const Fonts &fonts) const;
    void paintDayLine(QPainter &painter, const QModelIndex &index, const QRect &line, const Fonts &fonts) const;

    Style m_style;
    QString m_emptyText;
    QPointer<QAbstractItemModel> m_model;
    mutable StackedRowsCache m_tops;
};

} // namespace tarvio
