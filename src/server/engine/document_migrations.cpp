#include "server/engine/document_engine.h"

#include "server/logging.h"

#include "server/engine/document_mutation.h"
#include "server/engine/sql_store.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

// The data migrations an engine runs when it opens a database: the rows of indexes declared
// since the database was written, the documents of the previous table layout, and the
// single-field rows of a changed declaration.

namespace tarvio {

namespace {
// One that serves its equality has rows an index built before did not: it has a mark of its own.
QString compositeMark(const CompositeIndex &index)
{
    const QString mark = u"composite_index:" % index.collectionId % u':' % index.name();
    return index.servesEquality ? mark + u":equality" : mark;
}
} // namespace

// A database written before an index was declared lacks its rows; they are added in one
// transaction with the mark that says they are there. The missing indexes of one collection
// are built from one read of its documents. Instances starting together may both build them:
// the rows of the second are already there and skipped.
void DocumentEngine::buildNewCompositeIndexes()
{
    QMap<QString, QList<CompositeIndex>> missing;
    for (const CompositeIndex &index : std::as_const(m_compositeIndexes)) {
        if (m_store->metaValue(compositeMark(index)) == 0)
            missing[index.collectionId].append(index);
    }
    for (auto it = missing.cbegin(); it != missing.cend(); ++it) {
        m_store->beginWrite(Timestamp::now());
        try {
            const QList<StoredDocument> documents = m_store->loadCollectionGroup(it.key());
            for (const StoredDocument &document : documents) {
                QList<IndexEntry> entries;
                for (const CompositeIndex &index : it.value()) {
                    if (std::optional<IndexEntry> entry = index.entryFor(document.data))
                        entries << std::move(*entry);
                }
                if (!entries.isEmpty())
                    m_store->addIndexEntries(document.path, entries);
            }
            for (const CompositeIndex &index : it.value())
                m_store->setMetaValue(compositeMark(index), 1);
            m_store->commitWrite();
        } catch (...) {
            m_store->rollbackWrite();
            throw;
        }
    }
}

namespace {
constexpr qint64 kMigratedPerTransaction = 500;
constexpr qint64 kMovedPerTransaction = 2000;
} // namespace

// Documents of a database written with the previous table layout wait in a table of their own
// (see SqlStore::previousLayoutDocuments()); they are moved a few thousand per transaction, so
// that a large database is brought over without a transaction that grows with it. A move
// broken off goes on when an engine opens the database again; instances starting together
// share the work.
void DocumentEngine::movePreviousLayoutDocuments()
{
    const qint64 total = m_store->previousLayoutDocuments();
    if (total < 0)
        return;
    qint64 left = total;
    do {
        m_store->beginWrite(Timestamp::now());
        try {
            left = m_store->movePreviousLayoutDocuments(kMovedPerTransaction);
            m_store->commitWrite();
        } catch (...) {
            m_store->rollbackWrite();
            throw;
        }
        qCInfo(lcServer).noquote() << "documenti portati nella nuova tabella:"
                                   << std::max<qint64>(total - left, 0) << "di" << total;
    } while (left > 0);
}

namespace {

// A number for the declaration, never 0 (which stands for no mark).
qint64 declarationMark(const FieldIndexes &declaration)
{
    const QByteArray text = "field-indexes-1\n" + declaration.signature().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return qint64(value & 0x7fffffffffffffffULL) | 1;
}

QString declarationMarkName(const FieldIndexes &declaration)
{
    return u"field_indexes:" % declaration.collectionId;
}

// The stored rows never hold more than every field's; deleting a row that is not there costs
// only its lookup.
QList<IndexEntry> entriesNotDeclared(const QList<IndexEntry> &every, const FieldIndexes &declaration)
{
    QList<IndexEntry> dropped;
    if (declaration.everyField)
        return dropped;
    QSet<QString> declared;
    for (const FieldPath &field : declaration.fields)
        declared.insert(field.canonical());
    for (const IndexEntry &entry : every) {
        if (!declared.contains(entry.field))
            dropped << entry;
    }
    return dropped;
}
} // namespace

// The single-field rows of a declared collection are what its declaration names; the mark of
// the declaration they were built for says whether they are. Where it is another, each document
// of the collection loses the rows of fields no longer declared and gets those of the fields
// declared since, at most a few hundred documents per transaction, so that neither a
// transaction nor the memory grows with the database. What a transaction did stays done; a
// migration broken off goes through the collection again, finding most of it done.
void DocumentEngine::migrateFieldIndexes()
{
    QList<const FieldIndexes *> due;
    for (const FieldIndexes &declaration : m_indexedFields.declared()) {
        if (m_store->metaValue(declarationMarkName(declaration)) != declarationMark(declaration))
            due << &declaration;
    }
    if (due.isEmpty())
        return;
    qint64 inTransaction = 0;
    m_store->beginWrite(Timestamp::now());
    try {
        for (const FieldIndexes *declaration : std::as_const(due))
            migrateFieldIndexes(*declaration, inTransaction);
        m_store->commitWrite();
    } catch (...) {
        m_store->rollbackWrite();
        throw;
    }
}

// Inside a write transaction, which it commits and begins again as pages fill it.
void DocumentEngine::migrateFieldIndexes(const FieldIndexes &declaration, qint64 &inTransaction)
{
    const QString collectionId = declaration.collectionId;
    const auto logged = [&](qint64 done) {
        if (done > 0)
            qCInfo(lcServer).noquote() << "indici di" << collectionId << "secondo i campi dichiarati:"
                                       << done << "documenti";
    };
    QString after;
    qint64 done = 0;
    while (true) {
        if (inTransaction >= kMigratedPerTransaction) {
            m_store->commitWrite();
            logged(done);
            m_store->beginWrite(Timestamp::now());
            inTransaction = 0;
        }
        QString through = after;
        const QList<StoredDocument> page = m_store->loadCollectionGroupPage(
            collectionId, after, kMigratedPerTransaction - inTransaction, &through);
        for (const StoredDocument &document : page) {
            m_store->removeIndexEntries(document.path,
                                        entriesNotDeclared(indexEntriesFor(document.data), declaration));
            // The composite rows too: a composite that took over a field dropped from the
            // declaration needs rows the previous one did not keep (those already there are
            // skipped).
            m_store->addIndexEntries(document.path, indexEntries(document.path, document));
        }
        done += page.size();
        inTransaction += page.size();
        if (through == after)
            break;
        after = through;
    }
    m_store->setMetaValue(declarationMarkName(declaration), declarationMark(declaration));
    for (const CompositeIndex &index : std::as_const(m_compositeIndexes)) {
        if (index.collectionId == collectionId)
            m_store->setMetaValue(compositeMark(index), 1);
    }
    if (done > 0)
        logged(done);
}

} // namespace tarvio
