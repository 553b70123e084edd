#pragma once

#include "sales/sales_list_tab.h"

#include <QCoroTask>

namespace tarvio {

class AppContext;
class ClientsModel;
class ClientsProvider;

// "Clienti": the company's clients by name, to add (or import from the address book), edit and
// delete, each with the history of what was delivered at its appointments.
class ClientsTab : public SalesListTab {
    Q_OBJECT
public:
    ClientsTab(AppContext &context, QWidget *parent = nullptr);

    ClientsModel *model() const { return m_model; }

    QCoro::Task<void> openAdd();
    QCoro::Task<void> openEdit(QString id);
    QCoro::Task<void> confirmDelete(QString id);
    QCoro::Task<void> openHistory(QString id);

private:
    AppContext &m_context;
    ClientsProvider &m_clients;
    ClientsModel *m_model;
};

} // namespace tarvio
