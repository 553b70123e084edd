/*
 * Refuses to create, edit or delete a sample product when no company is selected, and otherwise
 * passes the request on. Creation and deletion go to m_service, while an edit goes to m_warehouse
 * because it may also move stock. The inherited holder keeps the live list.
 */
#include "domain/sales/sample_products_provider.h"

#include "backend/backend.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"

namespace tarvio {

SampleProductsProvider::SampleProductsProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, LiveListSource::companyCollection(collections::kSampleProducts),
                              &readSalesDocument<SampleProduct>, &nameBefore<SampleProduct>, parent),
      m_service(backend.documents()),
      m_warehouse(backend.documents())
{
}

QCoro::Task<void> SampleProductsProvider::createProduct(QString description, QString name, int quantity)
{
    const QString company = requireCompanyId(companyId(), sales_errors::kNoCompany);
    co_await m_service.createSampleProduct(company, description, name, quantity);
}

QCoro::Task<void> SampleProductsProvider::updateProduct(SampleProduct shown, SampleProduct edited)
{
    // Called only for its refusal: the returned id is dropped, because editProduct takes the
    // company from shown.companyId.
    requireCompanyId(companyId(), sales_errors::kNoCompany);
    co_await m_warehouse.editProduct(shown, edited);
}

QCoro::Task<void> SampleProductsProvider::deleteProduct(QString id)
{
    requireCompanyId(companyId(), sales_errors::kNoCompany);
    co_await m_service.deleteSampleProduct(id);
}

} // namespace tarvio
