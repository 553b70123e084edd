#pragma once

#include "domain/sales/sales_choices.h"

#include <QAbstractListModel>

namespace tarvio {

// The warehouse tab's rows: one per product, in the given order. DisplayRole is the name.
class WarehouseStockModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // "Quantità disponibile: 12"
        SubtitleRole = Qt::UserRole + 1,
        // "Disponibile" or "Esaurito"
        StateRole,
        SoldOutRole,
        ProductIdRole,
    };

    explicit WarehouseStockModel(QObject *parent = nullptr);

    void setProducts(QList<ProductChoice> products);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<ProductChoice> m_products;
};

} // namespace tarvio
