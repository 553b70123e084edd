/*
 * Offers the products handed to setProducts as a flat, read-only list, one row each. data()
 * answers by role and takes the stock wording and the sold-out flag from warehouse_checks, where
 * both rest on the same threshold.
 */
#include "domain/sales/warehouse_stock_model.h"

#include "domain/sales/warehouse_checks.h"

namespace tarvio {

using namespace Qt::StringLiterals;

WarehouseStockModel::WarehouseStockModel(QObject *parent) : QAbstractListModel(parent) {}

void WarehouseStockModel::setProducts(QList<ProductChoice> products)
{
    beginResetModel();
    // The swap must stay between the two reset calls, which tell views to drop their old indexes.
    m_products = std::move(products);
    endResetModel();
}

int WarehouseStockModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_products.size());
}

QVariant WarehouseStockModel::data(const QModelIndex &index, int role) const
{
    // Also checks the row against rowCount, so at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ProductChoice &product = m_products.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return product.name;
    case SubtitleRole:
        return QString(u"Quantità disponibile: "_s + QString::number(product.stock));
    case StateRole:
        return warehouse_checks::stockStateText(product.stock);
    case SoldOutRole:
        return warehouse_checks::isSoldOut(product.stock);
    case ProductIdRole:
        return product.id;
    default:
        return {};
    }
}

} // namespace tarvio
