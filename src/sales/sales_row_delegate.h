#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

namespace tarvio {

// A row of the products and clients lists: the title in bold, the two-line subtitle
// (SalesRowRoles::SubtitleRole) under it, and the trailing icon buttons, whose clicks it
// reports with the row's id.
class SalesRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Action {
        QString name;
        char32_t icon;
        QString tooltip; // may be empty
    };

    SalesRowDelegate(QList<Action> actions, QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the action's button is drawn in a row at `rowRect`; tests click there.
    QRect actionRect(const QRect &rowRect, int action) const;

Q_SIGNALS:
    void triggered(const QString &action, const QString &id);

private:
    int actionAt(const QRect &rowRect, const QPoint &point) const;
    // The actions' icons in `color`, made once for every row that shares it.
    const QList<QPixmap> &actionIcons(const QColor &color) const;

    QList<Action> m_actions;
    mutable QList<QPixmap> m_icons;
    mutable QColor m_iconColor;
    mutable qreal m_iconRatio = 0;
};

} // namespace tarvio
