#pragma once

#include <QStyledItemDelegate>

namespace tarvio {

// Paints the rows of the entries list as cards, 8 pixels apart.
class FuelEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace tarvio
