#pragma once

#include "domain/sales/warehouse_service.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QPointer>

#include <functional>

namespace tarvio {

class AppointmentsProvider;
class AppointmentsTab;
class ClientsProvider;
class SampleProductsProvider;
class WarehouseProvider;
class WarehouseTab;

// Keeps the appointments tab in step with the three holders it shows, and opens the
// appointment sheet for a new or an edited appointment. Lives as a child of the tab.
class AppointmentsTabBinding : public QObject {
    Q_OBJECT
public:
    AppointmentsTabBinding(AppointmentsTab &tab, AppointmentsProvider &appointments, ClientsProvider &clients,
                           SampleProductsProvider &products);

    QCoro::Task<void> openForm(QString existingId = {});

private:
    void refresh();

    AppointmentsTab &m_tab;
    AppointmentsProvider &m_appointments;
    ClientsProvider &m_clients;
    SampleProductsProvider &m_products;
};

// The same for the warehouse tab and its two dialogs.
class WarehouseTabBinding : public QObject {
    Q_OBJECT
public:
    WarehouseTabBinding(WarehouseTab &tab, WarehouseProvider &warehouse, SampleProductsProvider &products,
                        AppointmentsProvider &appointments);

    QCoro::Task<void> openAddDialog();
    QCoro::Task<void> openDeliverDialog();

private:
    void refresh();

    WarehouseTab &m_tab;
    WarehouseProvider &m_warehouse;
    SampleProductsProvider &m_products;
    AppointmentsProvider &m_appointments;
};

class CompanyLiveListBase;

// Runs `then` once `isLoading` turns false, looking again at each change of `holder` (the
// company is known and the first list is in): at once when it is so already, never when the
// holder goes first.
void whenLoaded(CompanyLiveListBase *holder, std::function<bool()> isLoading, std::function<void()> then);

// The month's delivered totals for the report, from a holder that knows its company; without a
// company, "Azienda non selezionata.".
QCoro::Task<QList<MissingProduct>> monthTotalsOf(QPointer<WarehouseProvider> warehouse, QDate month);

} // namespace tarvio
