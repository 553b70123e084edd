#pragma once

#include "domain/company/company_live_list.h"
#include "domain/sales/logging.h"
#include "protocol/timestamp.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <optional>

namespace tarvio {

// What the app-wide sales holders share: the live records of one collection of the signed-in
// user's company, read with the record's strict reader. The company is asked for when the holder
// is built and again whenever another user signs in; signing out drops the records at once. A
// document the reader refuses is left out with a debug line, so it hides no other.
//
// A holder with an order sorts its records by it, ties by id, and takes each later result of the
// listener as the documents it changed: each is taken out of the list and put back in its place,
// and only those are read. The first result after a start, one of many changes, and one that
// does not add up to the documents held are taken whole, each document read once per version.
template<typename Record>
class CompanyCollectionHolder : public CompanyLiveListBase {
public:
    using Reader = std::function<Record(const DocumentSnapshot &)>;
    // How the list is sorted in memory; none keeps the query's order.
    using Before = bool (*)(const Record &, const Record &);
    enum class Start { AtOnce, WhenAsked };

    CompanyCollectionHolder(Backend &backend, LiveListSource source, Reader reader, Before order,
                            QObject *parent = nullptr, Start start = Start::AtOnce)
        : CompanyLiveListBase(backend, std::move(source), parent), m_reader(std::move(reader)), m_order(order)
    {
        if (start == Start::AtOnce)
            this->startSoon();
    }

    virtual bool isLoading() const { return this->isWaiting(); }
    // The current list.
    const QList<Record> &list() const { return m_list; }
    // Empty until the company is known, and without one.
    QString companyId() const { return this->ownerId().value_or(QString()); }

protected:
    void takeSnapshot(const QuerySnapshot &snapshot) override
    {
        if (!m_inStep || !takeChanges(snapshot))
            takeDocuments(snapshot.docs());
        m_inStep = true;
    }
    void takeDocuments(const QList<DocumentSnapshot> &documents) override
    {
        QList<Record> records;
        records.reserve(documents.size());
        m_unreadable.clear();
        for (const DocumentSnapshot &document : documents) {
            if (std::optional<Record> record = read(document))
                records.append(std::move(*record));
        }
        forgetAllBut(documents);
        m_list = m_order ? sorted(std::move(records)) : std::move(records);
    }
    void clearRecords() override
    {
        m_list.clear();
        m_read.clear();
        m_unreadable.clear();
        m_inStep = false;
    }
    // Each result is read against the versions read before: a document unchanged since is not
    // read again. A holder whose records depend on more than their document (a join) forgets them.
    void forgetReadRecords() { m_read.clear(); }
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
    // Past this many changes in one result, sorting the whole list again costs less than putting
    // each record in its place.
    static constexpr qsizetype kMostChangesInPlace = 64;

    static bool sortsBefore(const Record &a, const Record &b, Before order)
    {
        return order(a, b) || (!order(b, a) && a.id < b.id);
    }
    // Their places are sorted, and each record moved once to its own: records are large to swap.
    QList<Record> sorted(QList<Record> records) const
    {
        QList<qsizetype> places(records.size());
        std::iota(places.begin(), places.end(), 0);
        const Before order = m_order;
        std::sort(places.begin(), places.end(), [&records, order](qsizetype a, qsizetype b) {
            return sortsBefore(records.at(a), records.at(b), order);
        });
        QList<Record> inOrder;
        inOrder.reserve(records.size());
        for (const qsizetype place : std::as_const(places))
            inOrder.append(std::move(records[place]));
        return inOrder;
    }

    std::optional<Record> read(const DocumentSnapshot &document)
    {
        const QString id = document.id();
        const auto found = m_read.constFind(id);
        if (found != m_read.cend() && found->updateTime == document.updateTime())
            return found->record;
        try {
            Record record = m_reader(document);
            m_read.insert(id, Read{document.updateTime(), record});
            return record;
        } catch (const BackendError &error) {
            logUnreadable(document, error);
            m_read.remove(id);
            m_unreadable.insert(id);
            return std::nullopt;
        }
    }

    // False, with the list half changed, when the changes cannot be taken one by one; the caller
    // then takes the documents whole.
    bool takeChanges(const QuerySnapshot &snapshot)
    {
        const QList<DocumentChange> &changes = snapshot.docChanges();
        if (!m_order || changes.size() > kMostChangesInPlace)
            return false;
        for (const DocumentChange &change : changes) {
            if (change.type != DocumentChange::Type::Added && !takeOut(change.document.id()))
                return false;
            if (change.type != DocumentChange::Type::Removed)
                putIn(change.document);
        }
        return m_list.size() + m_unreadable.size() == snapshot.size();
    }
    bool takeOut(const QString &id)
    {
        if (m_unreadable.remove(id))
            return true;
        const auto found = std::find_if(m_list.cbegin(), m_list.cend(), [&id](const Record &record) { return record.id == id; });
        if (found == m_list.cend())
            return false;
        m_list.erase(found);
        m_read.remove(id);
        return true;
    }
    void putIn(const DocumentSnapshot &document)
    {
        std::optional<Record> record = read(document);
        if (!record)
            return;
        const Before order = m_order;
        const auto place = std::upper_bound(m_list.cbegin(), m_list.cend(), *record,
                                            [order](const Record &a, const Record &b) { return sortsBefore(a, b, order); });
        m_list.insert(place, std::move(*record));
    }

    void forgetAllBut(const QList<DocumentSnapshot> &documents)
    {
        if (m_read.size() <= documents.size())
            return;
        QSet<QString> kept;
        for (const DocumentSnapshot &document : documents)
            kept.insert(document.id());
        m_read.removeIf([&kept](const auto &entry) { return !kept.contains(entry.key()); });
    }

    Reader m_reader;
    Before m_order;
    QHash<QString, Read> m_read;
    // The documents of the list the reader refused.
    QSet<QString> m_unreadable;
    // Whether the list stands for the listener's last result, so that the next one can be taken
    // as its changes.
    bool m_inStep = false;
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
    return Record::fromJson(document.data(), document.path());
}

} // namespace tarvio
