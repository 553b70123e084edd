#pragma once

class QWidget;

namespace tarvio {

class AppContext;

// The field-sales page's "Appuntamenti" and "Magazzino" tabs over the app-wide holders.
QWidget *buildAppointmentsTab(AppContext &context);
QWidget *buildWarehouseTab(AppContext &context);

// The page's floating "Genera report mensile" button, on every tab.
void addMonthlyReportButton(QWidget *page, AppContext &context);

} // namespace tarvio
