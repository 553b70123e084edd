#include "domain/sales/sales_list_models.h"

namespace tarvio {

using namespace Qt::StringLiterals;

int SalesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SalesListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case IdRole:
        return row.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> SalesListModel::roleNames() const
{
    return {{Qt::DisplayRole, "title"}, {SubtitleRole, "subtitle"}, {IdRole, "id"}};
}

void SalesListModel::resetRows(QList<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

SampleProductsModel::SampleProductsModel(SampleProductsProvider &products, QObject *parent)
    : SalesListModel(parent), m_products(products)
{
    connect(&products, &CompanyLiveListBase::changed, this, &SampleProductsModel::refresh);
    refresh();
}

void SampleProductsModel::refresh()
{
    QList<Row> rows;
    rows.reserve(m_products.products().size());
    for (const SampleProduct &product : m_products.products())
        rows.append({product.id, product.name, product.description % u"\nQuantità: "_s % QString::number(product.quantity)});
    resetRows(std::move(rows));
}

ClientsModel::ClientsModel(ClientsProvider &clients, QObject *parent) : SalesListModel(parent), m_clients(clients)
{
    connect(&clients, &CompanyLiveListBase::changed, this, &ClientsModel::refresh);
    refresh();
}

void ClientsModel::refresh()
{
    QList<Row> rows;
    rows.reserve(m_clients.clients().size());
    for (const Client &client : m_clients.clients())
        rows.append({client.id, client.name, client.email % u'\n' % client.phone});
    resetRows(std::move(rows));
}

} // namespace tarvio
