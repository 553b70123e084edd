#pragma once

#include "domain/sales/clients_provider.h"
#include "domain/sales/sample_products_provider.h"

#include <QAbstractListModel>

namespace tarvio {

// The rows of the products and clients tabs, one per record of their holder in its order. Each
// keeps its own copy of the list, taken inside the reset, so a view never sees it change under
// it; the rows are built by the view only as far as they are shown.
class SalesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole };

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    struct Row {
        QString id;
        QString title;
        QString subtitle;
    };
    explicit SalesListModel(QObject *parent) : QAbstractListModel(parent) {}
    void resetRows(QList<Row> rows);

private:
    QList<Row> m_rows;
};

// Name; description, then "Quantità: " and the stock.
class SampleProductsModel : public SalesListModel {
    Q_OBJECT
public:
    explicit SampleProductsModel(SampleProductsProvider &products, QObject *parent = nullptr);

private:
    void refresh();
    SampleProductsProvider &m_products;
};

// Name; e-mail, then phone.
class ClientsModel : public SalesListModel {
    Q_OBJECT
public:
    explicit ClientsModel(ClientsProvider &clients, QObject *parent = nullptr);

private:
    void refresh();
    ClientsProvider &m_clients;
};

} // namespace tarvio
