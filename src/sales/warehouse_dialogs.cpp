/*
 * Asks for one movement of stock, in or out, and hands it to a write function given by the caller.
 * The public functions end in showStockDialog, which turns away an empty product list, shows a
 * StockDialog and reports how it closed as a bool. The dialog keeps m_products and the items of
 * its product box in the same order, so an index in the box is also an index in the list, and
 * followProducts renews both when a live list changes. save() checks the fields against that list,
 * builds the StockMove and passes it on to be written.
 */
#include "sales/warehouse_dialogs.h"

#include "domain/sales/appointment_form.h"
#include "domain/sales/warehouse_checks.h"
#include "ui/choice_combo.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_save.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

enum class StockDirection { In, Out };

// One form serves both directions. A delivery differs in that it shows the stock in the product
// labels, may offer appointments and has its quantity checked against the stock.
class StockDialog : public QWidget {
public:
    StockDialog(StockDirection direction, LiveProducts products, const QList<AppointmentChoice> &appointments,
                StockMoveWrite write)
        : m_direction(direction), m_read(std::move(products.read)), m_products(m_read()), m_write(std::move(write))
    {
        const bool in = direction == StockDirection::In;
        setObjectName(in ? u"addToWarehouseDialog"_s : u"deliverProductsDialog"_s);
        setMinimumWidth(340);
        DialogFrame frame = buildDialogFrame(in ? u"Aggiungi a magazzino"_s : u"Consegna prodotti"_s,
                                             in ? u"Aggiungi"_s : u"Consegna"_s, this);

        m_product = new QComboBox(this);
        m_product->setObjectName(u"productField"_s);
        for (const ProductChoice &product : std::as_const(m_products))
            m_product->addItem(labelOf(product), product.id);
        fitChoiceBox(m_product);
        // A fixed list has no `changes`, so there is nothing to follow. With `this` as the
        // context, Qt drops the connection when the dialog is destroyed.
        if (products.changes)
            connect(products.changes, &CompanyLiveListBase::changed, this, [this] { followProducts(); });
        frame.content->addWidget(labelledField(u"Prodotto"_s, m_product, this));

        m_quantity = new QLineEdit(this);
        m_quantity->setObjectName(u"quantityField"_s);
        m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
        frame.content->addWidget(labelledField(in ? u"Quantità"_s : u"Quantità da consegnare"_s, m_quantity, this));

        if (!in && !appointments.isEmpty()) {
            m_appointment = new QComboBox(this);
            m_appointment->setObjectName(u"appointmentField"_s);
            // The entry for no appointment carries no id and must stay at index 0, because save()
            // takes an appointment only from an index above 0.
            m_appointment->addItem(warehouse_checks::kNoAppointment);
            for (const AppointmentChoice &appointment : appointments)
                m_appointment->addItem(warehouse_checks::appointmentChoiceLabel(appointment.date, appointment.clientName),
                                       appointment.id);
            fitChoiceBox(m_appointment);
            frame.content->addWidget(labelledField(u"Associa a appuntamento (opzionale)"_s, m_appointment, this));
        }

        m_notes = new QLineEdit(this);
        m_notes->setObjectName(u"notesField"_s);
        frame.content->addWidget(labelledField(u"Note (facoltative)"_s, m_notes, this));

        m_save = frame.save;
        m_save->setObjectName(u"confirmButton"_s);
        connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    }

private:
    // Both the first filling and followProducts take their text from here, so a refreshed item
    // reads like a new one.
    QString labelOf(const ProductChoice &product) const
    {
        return m_direction == StockDirection::In
                   ? product.name
                   : warehouse_checks::deliverableProductLabel(shortenedChoiceName(product.name), product.stock);
    }

    // The chosen product stays chosen; the stock shown and checked is the one just read.
    void followProducts()
    {
        QList<ProductChoice> now = m_read();
        // Taken before the box is cleared, since clearing drops the items and the ids they carry.
        const QString chosen = m_product->currentData().toString();
        // True only for the same ids in the same order and number. Going from A with 5 and B with
        // 3 to A with 5 and B with 1 only needs new texts, while a product added, removed or moved
        // needs the box filled again.
        const bool sameProducts = std::equal(now.cbegin(), now.cend(), m_products.cbegin(), m_products.cend(),
                                             [](const ProductChoice &a, const ProductChoice &b) { return a.id == b.id; });
        m_products = std::move(now);
        if (sameProducts) {
            // The labels are shortened already: the box keeps its fitting.
            for (int index = 0; index < int(m_products.size()); ++index)
                m_product->setItemText(index, labelOf(m_products.at(index)));
            return;
        }
        m_product->clear();
        for (const ProductChoice &product : std::as_const(m_products))
            m_product->addItem(labelOf(product), product.id);
        fitChoiceBox(m_product);
        // Filling an empty box selects its first item, so the choice is set again by id. When the
        // chosen product is gone, findData gives -1 and the box is left without a choice, instead
        // of passing silently to another product.
        m_product->setCurrentIndex(m_product->findData(chosen));
    }

    QCoro::Task<void> save()
    {
        // A click while the button is still busy does nothing, so the same movement is not started
        // twice.
        if (m_save->isBusy())
            co_return;
        const qsizetype index = m_product->currentIndex();
        // The index is -1 when nothing is chosen.
        const bool hasProduct = index >= 0 && index < m_products.size();
        const int quantity = parseQuantityText(m_quantity->text());
        // A delivery is checked against the stock read last: if there were 5 pieces at opening and
        // a change has since brought 2, the check gets 2. Without a product it gets 0, because
        // there is no entry to read.
        const auto refusal = m_direction == StockDirection::In
                                 ? warehouse_checks::additionRefusal(hasProduct, quantity)
                                 : warehouse_checks::deliveryRefusal(hasProduct, quantity,
                                                                     hasProduct ? m_products.at(index).stock : 0);
        if (refusal) {
            showSnackBar(this, *refusal);
            co_return;
        }
        // Relies on the checks above refusing a missing product, since at() accepts only an index
        // inside the list.
        StockMove move{m_products.at(index).id, quantity, warehouse_checks::storedNotes(m_notes->text()), {}};
        // The box is null for an addition; there, and with the first entry chosen, appointmentId
        // stays unset.
        if (m_appointment && m_appointment->currentIndex() > 0)
            move.appointmentId = m_appointment->currentData().toString();
        // The closure owns copies of the write function and the movement, so it reads no member of
        // the dialog when it runs.
        std::function<QCoro::Task<void>()> write = [stockWrite = m_write, move]() { return stockWrite(move); };
        co_await saveAndClose(this, m_save, std::move(write));
    }

private:
    StockDirection m_direction;
    // Must stay declared before m_products: the constructor fills that list by calling m_read, and
    // members are initialised in the order of their declaration.
    std::function<QList<ProductChoice>()> m_read;
    QList<ProductChoice> m_products;
    StockMoveWrite m_write;
    QComboBox *m_product = nullptr;
    QLineEdit *m_quantity = nullptr;
    // Null unless this is a delivery with appointments to choose from.
    QComboBox *m_appointment = nullptr;
    QLineEdit *m_notes = nullptr;
    BusyButton *m_save = nullptr;
};

// Wraps a plain list as a LiveProducts that never announces a change; `read` returns a copy, so it
// can be called repeatedly.
LiveProducts fixedProducts(QList<ProductChoice> products)
{
    return LiveProducts{nullptr, [products = std::move(products)] { return products; }};
}

QCoro::Task<bool> showStockDialog(QWidget *context, StockDirection direction, LiveProducts products,
                                  QList<AppointmentChoice> appointments, StockMoveWrite write)
{
    // `read` runs here and again in the dialog's constructor, so it must not use up what it
    // returns.
    if (products.read().isEmpty()) {
        showSnackBar(context, warehouse_checks::kNoProducts);
        co_return false;
    }
    auto *dialog = new StockDialog(direction, std::move(products), appointments, std::move(write));
    // Closed with a result only once the movement was written.
    const QVariant result = co_await showAppDialog(context, dialog);
    co_return result.isValid();
}

} // namespace

// An addition is not checked against the stock, so a fixed list is enough, and the empty
// appointment list keeps that field out.
QCoro::Task<bool> showAddToWarehouseDialog(QWidget *context, QList<ProductChoice> products, StockMoveWrite write)
{
    QList<AppointmentChoice> noAppointments;
    LiveProducts offered = fixedProducts(std::move(products));
    co_return co_await showStockDialog(context, StockDirection::In, std::move(offered), std::move(noAppointments),
                                       std::move(write));
}

QCoro::Task<bool> showDeliverProductsDialog(QWidget *context, QList<ProductChoice> products,
                                            QList<AppointmentChoice> appointments, StockMoveWrite write)
{
    LiveProducts offered = fixedProducts(std::move(products));
    co_return co_await showStockDialog(context, StockDirection::Out, std::move(offered), std::move(appointments),
                                       std::move(write));
}

// `changes` must still exist when the dialog is built. If it is destroyed later, Qt drops the
// connection and the dialog goes on with the last list it read.
QCoro::Task<bool> showDeliverProductsDialog(QWidget *context, LiveProducts products,
                                            QList<AppointmentChoice> appointments, StockMoveWrite write)
{
    co_return co_await showStockDialog(context, StockDirection::Out, std::move(products), std::move(appointments),
                                       std::move(write));
}

} // namespace tarvio
