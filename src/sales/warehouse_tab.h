#pragma once

#include "domain/sales/sales_choices.h"

#include <QWidget>

class QListView;
class QStackedWidget;

namespace tarvio {

class WarehouseStockModel;

// "Magazzino": the buttons that add and deliver stock, and the stock of every product with
// "Disponibile" or "Esaurito". It shows what setProducts gives; the buttons leave as signals.
class WarehouseTab : public QWidget {
    Q_OBJECT
public:
    explicit WarehouseTab(QWidget *parent = nullptr);

    void setLoading(bool loading);
    // In the holder's order (by name).
    void setProducts(QList<ProductChoice> products);

    QListView *stockList() const { return m_list; }

Q_SIGNALS:
    void addRequested();
    void deliverRequested();

private:
    QStackedWidget *m_stack;
    WarehouseStockModel *m_model;
    QListView *m_list;
};

} // namespace tarvio
