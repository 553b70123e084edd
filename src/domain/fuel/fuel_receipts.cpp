/*
 * Tracks at most one pending upload address per receipt kind until the outcome of the form is
 * known. uploaded() fills a slot, keep() forgets both addresses without touching storage, and
 * discard(), which the destructor also runs, hands them to removeFiles(). Once the entry is saved,
 * keep() therefore has to run before destruction, or the stored files are deleted.
 */
#include "domain/fuel/fuel_receipts.h"

#include "backend/backend.h"
#include "backend/files.h"
#include "domain/fuel/fuel_records.h"
#include "domain/fuel/logging.h"

namespace tarvio {

using namespace Qt::StringLiterals;

FuelReceipts::FuelReceipts(Backend &backend, QString companyId, QObject *parent)
    : QObject(parent), m_backend(backend), m_companyId(std::move(companyId))
{
}

FuelReceipts::~FuelReceipts()
{
    discard();
}

QString FuelReceipts::folderFor(Kind kind, const QString &companyId)
{
    const QString &root = kind == Kind::Fuel ? fuel_collections::kFuelReceipts : fuel_collections::kTollReceipts;
    return root % u'/' % companyId;
}

void FuelReceipts::uploaded(Kind kind, const QString &url)
{
    QString &slot = kind == Kind::Fuel ? m_fuelUrl : m_tollUrl;
    // Reporting the same address twice must not delete the file the slot still refers to.
    if (!slot.isEmpty() && slot != url)
        removeFiles(&m_backend, {slot});
    slot = url;
}

void FuelReceipts::keep()
{
    m_fuelUrl.clear();
    m_tollUrl.clear();
}

void FuelReceipts::discard()
{
    QStringList urls;
    for (QString *slot : {&m_fuelUrl, &m_tollUrl}) {
        if (!slot->isEmpty())
            urls.append(*slot);
        // Emptied before the deletion starts, so the destructor's later discard() does not request
        // it a second time.
        slot->clear();
    }
    if (!urls.isEmpty())
        removeFiles(&m_backend, urls);
}

QCoro::Task<void> FuelReceipts::removeFiles(QPointer<Backend> backend, QStringList urls)
{
    for (const QString &url : urls) {
        // Tested on each round because the backend may be destroyed while the coroutine is
        // suspended in remove().
        if (!backend)
            co_return;
        // The try sits inside the loop, so one file that fails does not stop the rest.
        try {
            const FileRef file = backend->files().refFromUrl(url);
            co_await backend->files().remove(file.path);
        } catch (const std::exception &error) {
            qCDebug(lcFuel) << "Ricevuta non eliminata:" << url << error.what();
        }
    }
}

} // namespace tarvio
