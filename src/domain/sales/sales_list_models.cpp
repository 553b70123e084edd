/*
 * Fills the products and clients tabs: each constructor takes its holder's current records and
 * takes the full list again whenever the holder signals a change.
 */
#include "domain/sales/sales_list_models.h"

namespace tarvio {

using namespace Qt::StringLiterals;

SampleProductsModel::SampleProductsModel(SampleProductsProvider &products, QObject *parent)
    : SalesListModel(parent), m_products(products)
{
    connect(&products, &CompanyLiveListBase::changed, this, [this] { takeRows(m_products.products()); });
    // The signal covers only later changes, so the records already held are taken here.
    takeRows(m_products.products());
}

QString SampleProductsModel::subtitleOf(const SampleProduct &product) const
{
    return product.description % u"\nQuantità: "_s % QString::number(product.quantity);
}

ClientsModel::ClientsModel(ClientsProvider &clients, QObject *parent) : SalesListModel(parent), m_clients(clients)
{
    connect(&clients, &CompanyLiveListBase::changed, this, [this] { takeRows(m_clients.clients()); });
    takeRows(m_clients.clients());
}

QString ClientsModel::subtitleOf(const Client &client) const
{
    return client.email % u'\n' % client.phone;
}

} // namespace tarvio
