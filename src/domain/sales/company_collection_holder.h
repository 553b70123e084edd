#pragma once

#include "domain/company/company_live_list.h"

namespace tarvio {

// The live documents of one collection that belong to the signed-in user's company, as the
// app-wide sales holders keep them. The company is asked for when the holder is built and again
// whenever another user signs in; signing out drops the documents at once.
class CompanyCollectionHolder : public CompanyLiveList<DocumentSnapshot> {
    Q_OBJECT
public:
    CompanyCollectionHolder(Backend &backend, LiveListSource source, QObject *parent = nullptr);

    bool isLoading() const { return isWaiting(); }
    // In the order of the last snapshot.
    QList<DocumentSnapshot> documents() const { return records(); }
    const QString &collection() const { return source().name(); }
};

} // namespace tarvio
