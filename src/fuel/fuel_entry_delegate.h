#pragma once

#include <QStyledItemDelegate>

namespace tarvio {

// Paints the rows of the entries list as cards, 8 pixels apart, centred and at most
// `maxCardWidth` wide, so that the list itself (and its scroll bar) spans the page.
class FuelEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    FuelEntryDelegate(int maxCardWidth, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_maxCardWidth;
};

} // namespace tarvio
