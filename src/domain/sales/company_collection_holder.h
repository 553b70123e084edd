#pragma once

#include "domain/company/company_live_list.h"
#include "domain/sales/logging.h"
#include "protocol/timestamp.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>

namespace tarvio {

// What the app-wide sales holders share: the live records of one collection of the signed-in
// user's company, read with the record's strict reader. The company is asked for when the holder
// is built and again whenever another user signs in; signing out drops the records at once. A
// document the reader refuses is left out with a debug line, so it hides no other.
template<typename Record>
class CompanyCollectionHolder : public CompanyLiveList<Record> {
public:
    using Reader = typename CompanyLiveList<Record>::Reader;
    // How the list is sorted in memory; none keeps the query's order.
    using Before = bool (*)(const Record &, const Record &);
    enum class Start { AtOnce, WhenAsked };

    CompanyCollectionHolder(Backend &backend, LiveListSource source, Reader reader, Before order,
                            QObject *parent = nullptr, Start start = Start::AtOnce)
        : CompanyCollectionHolder(std::make_shared<ReadRecords>(), backend, std::move(source), std::move(reader), order,
                                  parent, start)
    {
    }

    virtual bool isLoading() const { return this->isWaiting(); }
    // The current list, replaced whole by each result.
    const QList<Record> &list() const { return m_list; }
    // Empty until the company is known, and without one.
    QString companyId() const { return this->ownerId().value_or(QString()); }

protected:
    void takeDocuments(const QList<DocumentSnapshot> &documents) override
    {
        CompanyLiveList<Record>::takeDocuments(documents);
        forgetAllBut(documents);
        m_list = this->records();
        if (m_order)
            std::stable_sort(m_list.begin(), m_list.end(), m_order);
    }
    void clearRecords() override
    {
        CompanyLiveList<Record>::clearRecords();
        m_list.clear();
        m_read->clear();
    }
    // Each result holds the whole list: a document read before, unchanged since, is not read
    // again. A holder whose records depend on more than their document (a join) forgets them.
    void forgetReadRecords() { m_read->clear(); }
    void logUnreadable(const DocumentSnapshot &document, const BackendError &error) const override
    {
        qCDebug(lcSales).noquote() << QStringLiteral("Documento illeggibile ") + document.path()
                                          + QStringLiteral(": ") + error.message();
    }

private:
    struct Read {
        Timestamp updateTime;
        Record record;
    };
    using ReadRecords = QHash<QString, Read>;

    CompanyCollectionHolder(std::shared_ptr<ReadRecords> read, Backend &backend, LiveListSource source, Reader reader,
                            Before order, QObject *parent, Start start)
        : CompanyLiveList<Record>(backend, std::move(source), cachedReader(read, std::move(reader)),
                                  UnreadableDocuments::Skipped, parent),
          m_read(std::move(read)),
          m_order(order)
    {
        if (start == Start::AtOnce)
            this->startSoon();
    }

    static Reader cachedReader(std::shared_ptr<ReadRecords> read, Reader reader)
    {
        return [read = std::move(read), reader = std::move(reader)](const DocumentSnapshot &document) {
            const auto found = read->constFind(document.id());
            if (found != read->cend() && found->updateTime == document.updateTime())
                return found->record;
            Record record = reader(document);
            read->insert(document.id(), Read{document.updateTime(), record});
            return record;
        };
    }
    void forgetAllBut(const QList<DocumentSnapshot> &documents)
    {
        if (m_read->size() <= documents.size())
            return;
        QSet<QString> kept;
        for (const DocumentSnapshot &document : documents)
            kept.insert(document.id());
        m_read->removeIf([&kept](const auto &entry) { return !kept.contains(entry.key()); });
    }

    std::shared_ptr<ReadRecords> m_read;
    Before m_order;
    QList<Record> m_list;
};

// Plain UTF-16 order of names, no collation: "Banana" before "apple".
template<typename Record>
bool nameBefore(const Record &a, const Record &b)
{
    return a.name < b.name;
}

// A record of a stored document, with the id the document carries in "id".
template<typename Record>
Record readSalesDocument(const DocumentSnapshot &document)
{
    return Record::fromJson(document.data());
}

} // namespace tarvio
