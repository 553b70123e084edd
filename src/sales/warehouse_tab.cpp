/*
 * Shows the stock as a painted list below two buttons, or a loading page in their place. Products
 * pass through setProducts into the model, and StockRowDelegate paints each row from the model's
 * roles. Clicks are only passed on as signals, so whoever owns the data must react to them and
 * give the new products back.
 */
#include "sales/warehouse_tab.h"

#include "domain/sales/warehouse_stock_model.h"
#include "ui/floating_action_button.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/status_colors.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Name and stock on the left, the stock's state in bold red or green on the right.
class StockRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Two text lines plus the 12 pixels that paint() leaves above and below: with a line
        // spacing of 16, a row is 56 high. A change to the margins there has to be made here too.
        return QSize(200, option.fontMetrics.lineSpacing() * 2 + 24);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view paints its rows with a shared painter, so the bold font and the pens set below
        // must not carry over to the next row.
        painter->save();
        const QRect area = option.rect.adjusted(16, 12, -16, -12);
        QFont bold = option.font;
        bold.setBold(true);
        const QString state = index.data(WarehouseStockModel::StateRole).toString();
        // Measured in bold, as it is drawn; the normal font could give too small a width.
        const int stateWidth = QFontMetrics(bold).horizontalAdvance(state) + 8;
        // Keeps the name and subtitle clear of the state. In a row 300 wide the area is 268; a
        // state 60 wide reserves 68 and a gap of 8, which leaves 192 for the text.
        const QRect text = area.adjusted(0, 0, -stateWidth - 8, 0);
        const int line = option.fontMetrics.lineSpacing();
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(QRect(text.left(), text.top(), text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(text.left(), text.top() + line, text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(WarehouseStockModel::SubtitleRole).toString());
        painter->setFont(bold);
        const bool soldOut = index.data(WarehouseStockModel::SoldOutRole).toBool();
        painter->setPen(soldOut ? statusColors::red700 : statusColors::green700);
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, state);
        painter->setPen(option.palette.color(QPalette::Mid));
        // Drawn along the row's full rectangle, not the inset area, so the separator reaches both
        // edges.
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

WarehouseTab::WarehouseTab(QWidget *parent)
    : QWidget(parent), m_stack(new QStackedWidget(this)), m_model(new WarehouseStockModel(this)), m_list(new ListUnderFloatingButtons)
{
    setObjectName(u"warehouseTab"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);
    // Added first and so page 0, with the content below as page 1; setLoading relies on this
    // order.
    m_stack->addWidget(new LoadingWidget);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 0);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *add = new QPushButton(materialIcon(installedMaterialGlyph(icons::add), palette().color(QPalette::ButtonText)),
                                u"Aggiungi a Magazzino"_s, content);
    add->setObjectName(u"addStockButton"_s);
    auto *deliver = new QPushButton(materialIcon(installedMaterialGlyph(icons::remove), Qt::white), u"Consegna Prodotti"_s,
                                    content);
    deliver->setObjectName(u"deliverStockButton"_s);
    deliver->setStyleSheet(u"QPushButton { background: %1; color: white; border-radius: 4px; padding: 6px 14px; }"_s.arg(
        statusColors::orange700.name()));
    row->addWidget(add);
    row->addSpacing(16);
    row->addWidget(deliver);
    row->addStretch(1);
    column->addLayout(row);
    m_list->setObjectName(u"stockList"_s);
    m_list->setModel(m_model);
    // The view does not take ownership of its delegate, so the list is made its parent.
    m_list->setItemDelegate(new StockRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Holds because sizeHint ignores the index. If row heights came to depend on the product, this
    // would have to go.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list was created without a parent; adding it here makes it a child of `content`.
    column->addWidget(m_list, 1);
    m_stack->addWidget(content);

    connect(add, &QPushButton::clicked, this, &WarehouseTab::addRequested);
    connect(deliver, &QPushButton::clicked, this, &WarehouseTab::deliverRequested);
    setLoading(true);
}

void WarehouseTab::setLoading(bool loading)
{
    m_stack->setCurrentIndex(loading ? 0 : 1);
}

// Fills the model whichever page is showing, so it may come before or after setLoading(false),
// which is still needed to reveal the list.
void WarehouseTab::setProducts(QList<ProductChoice> products)
{
    m_model->setProducts(std::move(products));
}

} // namespace tarvio
