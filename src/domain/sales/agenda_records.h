#pragma once

#include "domain/sales/agenda_days.h"
#include "domain/sales/appointment_form.h"
#include "domain/sales/sales_choices.h"
#include "domain/sales/sales_records.h"

#include <QHash>

namespace tarvio {

// The field-sales records as the appointments and warehouse tabs show and choose them.
namespace agenda_records {

// "Crema (2 pz), Siero (1 pz)" with the names stored in the lines, or "Nessun prodotto consegnato".
QString productsText(const QList<DeliveredProduct> &lines);
AgendaVisit visitOf(const Appointment &appointment);
QList<AgendaVisit> visitsOf(const QList<Appointment> &appointments);

QList<ProductChoice> productChoices(const QList<SampleProduct> &products);
QList<ClientChoice> clientChoices(const QList<Client> &clients);
QList<AppointmentChoice> appointmentChoices(const QList<Appointment> &appointments);

// The form as it opens: the appointment's client, date, notes and lines, or for a new one the
// first client and product by name, now and one piece. `clients` and `products` in name order.
AppointmentForm formFor(const std::optional<Appointment> &existing, const QList<Client> &clients,
                        const QList<SampleProduct> &products, const QDateTime &now);
// The stored names of the edited lines' products that no longer exist, by id.
QHash<QString, QString> goneProducts(const std::optional<Appointment> &existing, const QList<SampleProduct> &products);

// The lines a save stores: each with the product as chosen, the current record, or the copy
// stored in the edited appointment for a product deleted since.
QList<DeliveredProduct> deliveredProductsOf(const QList<AppointmentForm::Line> &lines,
                                            const QList<SampleProduct> &products,
                                            const std::optional<Appointment> &existing);

} // namespace agenda_records

} // namespace tarvio
