/*
 * Converts sales records into what the agenda and the choice lists show, and carries an
 * appointment into its editing form and back. formFor fills the form, goneProducts names the
 * products no longer in the list, and deliveredProductsOf turns the form's lines into records
 * again. Delivered lines hold a copy of their product, so a deleted one can still be shown and
 * saved from the edited appointment.
 */
#include "domain/sales/agenda_records.h"

namespace tarvio::agenda_records {

using namespace Qt::StringLiterals;

namespace {

// The pointer refers into `products`, so it holds only while that list lives unchanged; null means
// that no product has the id.
const SampleProduct *productWithId(const QList<SampleProduct> &products, const QString &id)
{
    for (const SampleProduct &product : products) {
        if (product.id == id)
            return &product;
    }
    return nullptr;
}

} // namespace

QString productsText(const QList<DeliveredProduct> &lines)
{
    if (lines.isEmpty())
        return u"Nessun prodotto consegnato"_s;
    QStringList parts;
    parts.reserve(lines.size());
    for (const DeliveredProduct &line : lines)
        parts.append(line.product.name + u" ("_s + QString::number(line.quantity) + u" pz)"_s);
    return parts.join(u", "_s);
}

AgendaVisit visitOf(const Appointment &appointment)
{
    return {appointment.id,         appointment.date, appointment.client.name, appointment.notes,
            int(appointment.deliveredProducts.size()), productsText(appointment.deliveredProducts)};
}

QList<AgendaVisit> visitsOf(const QList<Appointment> &appointments)
{
    QList<AgendaVisit> visits;
    visits.reserve(appointments.size());
    for (const Appointment &appointment : appointments)
        visits.append(visitOf(appointment));
    return visits;
}

QList<ProductChoice> productChoices(const QList<SampleProduct> &products)
{
    QList<ProductChoice> choices;
    choices.reserve(products.size());
    for (const SampleProduct &product : products)
        choices.append({product.id, product.name, product.quantity});
    return choices;
}

QList<ClientChoice> clientChoices(const QList<Client> &clients)
{
    QList<ClientChoice> choices;
    choices.reserve(clients.size());
    for (const Client &client : clients)
        choices.append({client.id, client.name});
    return choices;
}

QList<AppointmentChoice> appointmentChoices(const QList<Appointment> &appointments)
{
    QList<AppointmentChoice> choices;
    choices.reserve(appointments.size());
    for (const Appointment &appointment : appointments)
        choices.append({appointment.id, appointment.date, appointment.client.name});
    return choices;
}

AppointmentForm formFor(const std::optional<Appointment> &existing, const QList<Client> &clients,
                        const QList<SampleProduct> &products, const QDateTime &now)
{
    AppointmentForm form;
    const QString firstProduct = products.isEmpty() ? QString() : products.constFirst().id;
    if (existing) {
        // Taken as stored, without a look in `clients`; whether the client still exists is for
        // saveRefusal to judge.
        form.clientId = existing->clientId;
        form.date = existing->date;
        form.notes = existing->notes;
        for (const DeliveredProduct &line : existing->deliveredProducts)
            form.rows.append({line.productId, line.quantity});
    } else {
        form.clientId = clients.isEmpty() ? QString() : clients.constFirst().id;
        form.date = now;
    }
    // A stored appointment without lines gets a row too, so the form opens with at least one.
    // Without products the row has an empty id, which deliveredLines later leaves out.
    if (form.rows.isEmpty())
        form.addRow(firstProduct);
    return form;
}

QHash<QString, QString> goneProducts(const std::optional<Appointment> &existing, const QList<SampleProduct> &products)
{
    QHash<QString, QString> gone;
    if (!existing)
        return gone;
    for (const DeliveredProduct &line : existing->deliveredProducts) {
        // Lines that repeat a missing product share one entry, named by the last of them.
        if (!productWithId(products, line.productId))
            gone.insert(line.productId, line.product.name);
    }
    return gone;
}

QList<DeliveredProduct> deliveredProductsOf(const QList<AppointmentForm::Line> &lines,
                                            const QList<SampleProduct> &products,
                                            const std::optional<Appointment> &existing)
{
    QList<DeliveredProduct> delivered;
    for (const AppointmentForm::Line &line : lines) {
        // The current record wins over the stored copy, so a save refreshes the product's details,
        // while the pieces come from the form.
        if (const SampleProduct *product = productWithId(products, line.productId)) {
            delivered.append({line.productId, *product, line.quantity});
            continue;
        }
        if (!existing)
            continue;
        // The first stored line with this id supplies the copy, and the break keeps a product
        // stored twice from giving two lines. An id found in neither place adds nothing.
        for (const DeliveredProduct &stored : existing->deliveredProducts) {
            if (stored.productId == line.productId) {
                delivered.append({line.productId, stored.product, line.quantity});
                break;
            }
        }
    }
    return delivered;
}

} // namespace tarvio::agenda_records
