#pragma once

#include "backend/documents.h"
#include "domain/company/live_rows_model.h"
#include "protocol/backend_error.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace tarvio {

class Backend;

// Which documents a live list follows, once the signed-in user's owner id is known.
class LiveListSource {
public:
    using QueryOf = std::function<Query(Documents &documents, const QString &ownerId)>;

    // `collection` where "companyId" is the user's company (users/{uid}.companyId).
    static LiveListSource companyCollection(QString collection);
    // Every document of companies/{company}/`name`.
    static LiveListSource companySubcollection(QString name);
    // Every document of studios/{studio}/`name`, the studio being the user's "studioId" token claim.
    static LiveListSource studioSubcollection(QString name);
    // Any query of the user's studio, built once its id is known (`name` is how logs name it):
    // for lists that are no plain subcollection, such as the templates a studio may use.
    static LiveListSource studioQuery(QString name, QueryOf queryOf);

    LiveListSource orderedBy(QString field, bool descending = false) const;

    bool isStudioScoped() const { return m_owner == Owner::Studio; }
    // The collection, or the subcollection's name: how logs name the list.
    const QString &name() const { return m_name; }
    Query queryFor(Documents &documents, const QString &ownerId) const;

private:
    enum class Owner { Company, Studio };
    enum class Place { OwnerField, OwnerSubcollection };
    LiveListSource(Owner owner, Place place, QString name) : m_owner(owner), m_place(place), m_name(std::move(name)) {}

    Owner m_owner;
    Place m_place;
    QString m_name;
    QueryOf m_queryOf;
    QString m_orderField;
    bool m_descending = false;
};

// What a list does with a document its record's reader refuses.
enum class UnreadableDocuments {
    Skipped,    // left out, with a debug line, so that one bad document hides no other
    KeptAsRows, // a row without a record, carrying the reader's words
};

// The follower behind every CompanyLiveList: it resolves the owner id, listens, and follows the
// signed-in user. Another user starts the list again; signing out empties it at once. One
// generation counter makes every answer meant for an earlier user or start stale.
class CompanyLiveListBase : public QObject {
    Q_OBJECT
public:
    enum class State {
        Waiting, // for the owner id or for the first result
        Failed,  // the listener was refused; error() tells why
        Ready,   // holding the records of the latest result (none without an owner)
    };

    ~CompanyLiveListBase() override;

    State state() const { return m_state; }
    bool isWaiting() const { return m_state == State::Waiting; }
    // The words of the listener's failure (userMessage); empty unless Failed.
    const QString &error() const { return m_error; }
    // True from the moment a listener was started for an owner until the user changes.
    bool isListening() const { return m_ownerId.has_value(); }
    const std::optional<QString> &ownerId() const { return m_ownerId; }
    const LiveListSource &source() const { return m_source; }

    // Resolves the owner id for the signed-in user and starts listening; without one the list is
    // Ready and empty. Done once the listener is started (or none could be).
    QCoro::Task<void> start();
    // What a list started for a known owner does when another user signs in.
    enum class OnUserChange {
        ResolveAgain, // the owner id was the user's own: the new user's is resolved
        KeepOwner,    // the owner id was chosen (typed into a page): the new user is asked for it
    };
    // Starts listening for a known owner id.
    void startFor(const QString &ownerId, OnUserChange onUserChange = OnUserChange::ResolveAgain);
    // start() after this turn of the event loop, so that whoever built the list connects to
    // changed() before a first answer that needs no backend call.
    void startSoon();
    // Stops listening and empties the list (Ready, without owner) until it is started again.
    void clear();

Q_SIGNALS:
    void changed();

protected:
    CompanyLiveListBase(Backend &backend, LiveListSource source, QObject *parent);

    virtual void takeDocuments(const QList<DocumentSnapshot> &documents) = 0;
    // Each result of the listener, with what changed since the one before; taken whole unless a
    // list knows better.
    virtual void takeSnapshot(const QuerySnapshot &snapshot) { takeDocuments(snapshot.docs()); }
    virtual void clearRecords() = 0;
    virtual void logUnreadable(const DocumentSnapshot &document, const BackendError &error) const;

private:
    QCoro::Task<void> resolveAndListen(quint64 generation);
    QCoro::Task<std::optional<QString>> resolveOwnerId() const;
    void followUser(const std::optional<QString> &userId);
    void stop();
    void settle(State state);

    Backend &m_backend;
    LiveListSource m_source;
    State m_state = State::Waiting;
    QString m_error;
    std::optional<QString> m_ownerId;
    std::optional<QString> m_userId;
    // The owner chosen with OnUserChange::KeepOwner, kept across users until the next start.
    std::optional<QString> m_chosenOwnerId;
    bool m_started = false;
    Subscription m_subscription;
    quint64 m_generation = 0;
};

// One row of a live list: the document's id and its record, or the reader's words when the
// document could not be read (only with UnreadableDocuments::KeptAsRows).
template<typename Record>
struct LiveRow {
    QString id;
    std::optional<Record> record;
    QString error;

    // Only for records that compare.
    bool operator==(const LiveRow &) const = default;
};

// The live records of one collection of the signed-in user's company (or studio), each document
// decoded once per result with the record's reader, in the order of the result.
template<typename Record>
class CompanyLiveList : public CompanyLiveListBase {
public:
    using Reader = std::function<Record(const DocumentSnapshot &)>;

    CompanyLiveList(Backend &backend, LiveListSource source, Reader reader, UnreadableDocuments unreadable,
                    QObject *parent = nullptr)
        : CompanyLiveListBase(backend, std::move(source), parent),
          m_reader(std::move(reader)),
          m_unreadable(unreadable)
    {
    }
    // With the record's own reader, Record::fromSnapshot.
    CompanyLiveList(Backend &backend, LiveListSource source, UnreadableDocuments unreadable,
                    QObject *parent = nullptr)
        : CompanyLiveList(backend, std::move(source), &Record::fromSnapshot, unreadable, parent)
    {
    }

    const QList<LiveRow<Record>> &rows() const { return m_rows; }
    // The readable records, in their order.
    QList<Record> records() const
    {
        QList<Record> records;
        for (const LiveRow<Record> &row : m_rows) {
            if (row.record)
                records.append(*row.record);
        }
        return records;
    }

protected:
    void takeDocuments(const QList<DocumentSnapshot> &documents) override
    {
        QList<LiveRow<Record>> rows;
        for (const DocumentSnapshot &document : documents) {
            try {
                rows.append({document.id(), m_reader(document), {}});
            } catch (const BackendError &error) {
                logUnreadable(document, error);
                if (m_unreadable == UnreadableDocuments::KeptAsRows)
                    rows.append({document.id(), std::nullopt, error.message()});
            }
        }
        m_rows = std::move(rows);
    }
    void clearRecords() override { m_rows.clear(); }

private:
    Reader m_reader;
    UnreadableDocuments m_unreadable;
    QList<LiveRow<Record>> m_rows;
};

// A list model over a live list, one row per LiveRow (or per row `shown` lets through); `cell`
// answers a row's data for a role. It keeps its own copy of the rows and follows each result with
// only the rows that changed (LiveRowsModel), so views never see the list change under them.
template<typename Record>
class LiveListModel : public LiveRowsModel<LiveRow<Record>> {
public:
    using Cell = std::function<QVariant(const LiveRow<Record> &row, int role)>;
    using Shown = std::function<bool(const LiveRow<Record> &row)>;

    LiveListModel(CompanyLiveList<Record> &list, Cell cell, QObject *parent = nullptr)
        : LiveListModel(list, std::move(cell), Shown(), parent)
    {
    }
    LiveListModel(CompanyLiveList<Record> &list, Cell cell, Shown shown, QObject *parent = nullptr)
        : LiveRowsModel<LiveRow<Record>>(parent), m_list(&list), m_cell(std::move(cell)), m_shown(std::move(shown))
    {
        this->takeRows(shownRows());
        QObject::connect(&list, &CompanyLiveListBase::changed, this, [this] { this->takeRows(shownRows()); });
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const LiveRow<Record> *row = this->rowAt(index);
        return row ? m_cell(*row, role) : QVariant();
    }

private:
    QList<LiveRow<Record>> shownRows() const
    {
        if (!m_shown)
            return m_list->rows();
        QList<LiveRow<Record>> rows;
        for (const LiveRow<Record> &row : m_list->rows()) {
            if (m_shown(row))
                rows.append(row);
        }
        return rows;
    }

    CompanyLiveList<Record> *m_list;
    Cell m_cell;
    Shown m_shown;
};

} // namespace tarvio
