#pragma once

#include <QStyledItemDelegate>

namespace tarvio {

// One meeting point of a `MeetingListModel`, painted: the event's name in bold with, for
// managers, "Modifica" and "Elimina" at its end; "Ritrovo: " and the time; "Partenza: " and the
// time when there is one; the address as a link. Rows are separated by a divider. A click on a
// button or on the address is reported with the row's meeting id.
class MeetingRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Action { None, Edit, Delete, OpenMap };

    explicit MeetingRowDelegate(QObject *parent = nullptr);

    // Managers see the two buttons; everyone sees the address link.
    void setShowsActions(bool shows) { m_showsActions = shows; }
    bool showsActions() const { return m_showsActions; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where `action` reacts in the row at `rowRect` painted with `font`; empty when the row
    // does not offer it. Tests click there.
    QRect actionRect(const QRect &rowRect, const QFont &font, const QModelIndex &index, Action action) const;
    // The texts of the row, top to bottom, as painted (the buttons' labels after the name).
    QStringList rowTexts(const QModelIndex &index) const;

Q_SIGNALS:
    void triggered(tarvio::MeetingRowDelegate::Action action, const QString &meetingId);

private:
    struct Layout;
    Layout layoutOf(const QRect &rowRect, const QFont &font, const QModelIndex &index) const;
    Action actionAt(const QRect &rowRect, const QFont &font, const QModelIndex &index, const QPoint &point) const;

    bool m_showsActions = false;
    // The row and action under the mouse, drawn highlighted.
    QPersistentModelIndex m_hoveredRow;
    Action m_hovered = Action::None;
};

} // namespace tarvio
