#pragma once

#include "domain/sales/company_collection_holder.h"
#include "domain/sales/sales_services.h"
#include "domain/sales/warehouse_service.h"

#include <QHash>

#include <exception>

namespace tarvio {

// The signed stock changes that turn one version of an appointment's lines into another, per
// product in the order first seen (the previous version's products first); unchanged ones left
// out. +n: n more pieces delivered.
QList<std::pair<QString, int>> deliveryDifferences(const QList<DeliveredProduct> &previous,
                                                   const QList<DeliveredProduct> &next);

// The company's appointments whose client exists, the latest "date" first, each with its client,
// and the stock that appointments move: a new one delivers its lines, an edit delivers or
// returns the differences, and a failure undoes what was already moved (the ledger keeps both).
class AppointmentsProvider : public CompanyCollectionHolder<Appointment> {
    Q_OBJECT
public:
    explicit AppointmentsProvider(Backend &backend, QObject *parent = nullptr);

    const QList<Appointment> &appointments() const { return list(); }
    bool isLoading() const override;
    std::optional<Appointment> getAppointmentById(const QString &id) const;

    // Without a company these fail with "Azienda non selezionata." and write nothing.
    QCoro::Task<QString> createAppointment(QString clientId, QDateTime date, QList<DeliveredProduct> deliveredProducts,
                                           QString notes);
    // The stock follows the difference from the stored version this edit replaces. Edits of one
    // appointment run one after another.
    QCoro::Task<void> updateAppointment(Appointment appointment);

protected:
    void takeDocuments(const QList<DocumentSnapshot> &documents) override;
    void clearRecords() override;

private:
    Appointment readJoined(const DocumentSnapshot &document) const;
    void rejoin();
    QString requireCompany() const;
    // Why a movement of a save was refused; none when all were made.
    struct Refusal {
        std::exception_ptr error;
    };
    // Inside a save's transaction: the lines delivered, or, when one is refused, those already
    // delivered returned; the refusal is handed back.
    static QCoro::Task<Refusal> deliverLines(StockMoves &moves, QString appointmentId, QString companyId,
                                                        QList<DeliveredProduct> lines);
    // The same for an edit: the differences moved, or those already moved undone.
    static QCoro::Task<Refusal> syncForUpdate(StockMoves &moves, QString appointmentId, QString companyId,
                                                         QList<DeliveredProduct> previous,
                                                         QList<DeliveredProduct> next);
    QCoro::Task<void> waitForTurn(QString appointmentId);
    void endTurn(const QString &appointmentId);

    Documents &m_store;
    AppointmentsService m_service;
    CompanyCollectionHolder<Client> m_clients;
    QHash<QString, Client> m_clientsById;
    QList<DocumentSnapshot> m_documents;
    bool m_followingAppointments = false;
    bool m_clientsWaiting = true;
    // Per appointment: operations that asked for a turn, and those done.
    QHash<QString, std::pair<quint64, quint64>> m_turns;

Q_SIGNALS:
    void turnEnded();
};

} // namespace tarvio
