/*
 * Keeps document snapshots as they come, the reader returning its argument unchanged, and calls
 * startSoon as construction ends.
 */
#include "domain/sales/company_collection_holder.h"

namespace tarvio {

CompanyCollectionHolder::CompanyCollectionHolder(Backend &backend, LiveListSource source, QObject *parent)
    : CompanyLiveList<DocumentSnapshot>(
          backend, std::move(source), [](const DocumentSnapshot &document) { return document; },
          UnreadableDocuments::Skipped, parent)
{
    startSoon();
}

} // namespace tarvio
