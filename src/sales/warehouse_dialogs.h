#pragma once

#include "domain/company/company_live_list.h"
#include "domain/sales/sales_choices.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarvio {

// A stock movement as the warehouse dialogs ask for it.
struct StockMove {
    QString productId;
    int quantity = 0;
    std::optional<QString> notes;
    std::optional<QString> appointmentId;
};
using StockMoveWrite = std::function<QCoro::Task<void>(StockMove)>;

// The products a warehouse dialog offers while it is open: read again each time `changes` says
// its list changed (another user's movement), so that the stock shown is the stock there is.
// Without `changes`, the products as `read` gives them when the dialog opens.
struct LiveProducts {
    const CompanyLiveListBase *changes = nullptr;
    std::function<QList<ProductChoice>()> read;
};

// "Aggiungi a magazzino": product, quantity and notes; `write` runs on "Aggiungi" and the dialog
// closes once it succeeded. Without products it does not open and says so. True when written.
QCoro::Task<bool> showAddToWarehouseDialog(QWidget *context, QList<ProductChoice> products, StockMoveWrite write);

// "Consegna prodotti": the same with the stock shown per product and checked, and, when the
// company has appointments, the choice of one of them ("Nessuno" first and chosen).
QCoro::Task<bool> showDeliverProductsDialog(QWidget *context, QList<ProductChoice> products,
                                            QList<AppointmentChoice> appointments, StockMoveWrite write);
// The same, following the stock while the dialog is open.
QCoro::Task<bool> showDeliverProductsDialog(QWidget *context, LiveProducts products,
                                            QList<AppointmentChoice> appointments, StockMoveWrite write);

} // namespace tarvio
