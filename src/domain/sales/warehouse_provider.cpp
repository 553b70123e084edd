/*
 * Follows the company's ledger as a live list and passes hand-made movements to WarehouseService.
 * Movements go through requireCompany first, so they fail without a company, whereas the monthly
 * summary then answers with an empty list.
 */
#include "domain/sales/warehouse_provider.h"

#include "backend/backend.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"
#include "domain/sales/sales_services.h"

namespace tarvio {

using namespace Qt::StringLiterals;

// The query itself orders by createdAt, descending, so the comparison argument is null, unlike the
// products' list, which passes nameBefore.
WarehouseProvider::WarehouseProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend,
                              LiveListSource::companyCollection(collections::kWarehouseEntries).orderedBy(u"createdAt"_s, true),
                              &readSalesDocument<WarehouseEntry>, nullptr, parent),
      m_service(backend.documents())
{
}

QString WarehouseProvider::requireCompany() const
{
    const QString company = requireCompanyId(companyId(), sales_errors::kNoCompany);
    return company;
}

QCoro::Task<void> WarehouseProvider::addProductsToWarehouse(QString notes, QString productId, int quantity)
{
    // This runs inside the coroutine, so the failure reaches whoever awaits the task and the
    // service is not called.
    const QString company = requireCompany();
    co_await m_service.addProductsToWarehouse(company, notes, productId, quantity);
}

QCoro::Task<void> WarehouseProvider::deliverProducts(QString appointmentId, QString notes, QString productId,
                                                     int quantity)
{
    const QString company = requireCompany();
    co_await m_service.deliverProducts(appointmentId, company, notes, productId, quantity);
}

QCoro::Task<QList<MissingProduct>> WarehouseProvider::getMissingProductsForMonth(QDate month)
{
    const QString company = companyId();
    // Having no company is an ordinary state for a summary, so it gives no rows and runs no query.
    if (company.isEmpty())
        co_return {};
    co_return co_await m_service.getMissingProductsForMonth(company, month);
}

} // namespace tarvio
