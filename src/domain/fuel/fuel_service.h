#pragma once

#include "backend/documents.h"
#include "domain/company/company_live_list.h"
#include "domain/fuel/fuel_records.h"

#include <QCoroTask>

namespace tarvio {

class Backend;

// Reads and writes the company's refuelling entries and fuel cards, kept under the company
// document.
class FuelService {
public:
    explicit FuelService(Backend &backend);

    // The company's entries, newest date first, for a CompanyLiveList.
    static LiveListSource entriesSource();
    // The company's cards by name.
    static LiveListSource cardsSource();

    // A record without id is added under a new id, one with an id overwrites the fields it
    // writes; returns the document id.
    QCoro::Task<QString> upsertEntry(QString companyId, FuelEntry entry) const;
    QCoro::Task<QString> upsertCard(QString companyId, FuelCard card) const;
    // Fails with NotFound when the card has no document: no card is made of a switch alone.
    QCoro::Task<void> toggleCard(QString companyId, QString cardId, bool active) const;

    CollectionRef entries(const QString &companyId) const;
    CollectionRef cards(const QString &companyId) const;

private:
    Backend &m_backend;
};

} // namespace tarvio
