/*
 * Works out who joins and who leaves a group and writes that to the user documents in parts.
 * MembershipChange::between() compares the selection with the members read before,
 * membershipBatches() cuts the difference to the size of a write batch, and save() commits the
 * parts one after another. Parts already committed stay written when a later one fails, so the
 * outcome carries what remains, in a form that save() accepts again.
 */
#include "domain/admin/group_membership.h"

#include "domain/company/collection_names.h"
#include "backend/documents.h"
#include "domain/company/user_message.h"
#include "protocol/backend_error.h"
#include "protocol/field_value.h"

#include <QSet>

namespace tarvio {

using namespace Qt::StringLiterals;

MembershipChange MembershipChange::between(const QStringList &selection, const QStringList &currentMembers)
{
    // The sets make the lookups cheap, while the loops run over the lists to keep their order.
    const QSet<QString> members(currentMembers.begin(), currentMembers.end());
    const QSet<QString> selected(selection.begin(), selection.end());
    MembershipChange change;
    QSet<QString> seen;
    for (const QString &uid : selection) {
        // A user selected twice is added once: selection a, b, b, c against members a, d gives
        // additions b, c and removal d.
        if (!members.contains(uid) && !seen.contains(uid))
            change.additions.append(uid);
        seen.insert(uid);
    }
    for (const QString &uid : currentMembers) {
        if (!selected.contains(uid))
            change.removals.append(uid);
    }
    return change;
}

QList<MembershipChange> membershipBatches(const MembershipChange &change, qsizetype limit)
{
    QList<MembershipChange> batches;
    if (change.isEmpty())
        return batches;
    // With a limit of 0 the size test below would not match after an append, and everything would
    // land in one unbounded part.
    const qsizetype size = qMax<qsizetype>(limit, 1);
    MembershipChange current;
    // Additions and removals count together, so one part can hold both: limit 2 with additions a,
    // b, c and removal d gives {a, b} and {c, d}.
    const auto flushIfFull = [&] {
        if (current.size() == size) {
            batches.append(current);
            current = {};
        }
    };
    for (const QString &uid : change.additions) {
        current.additions.append(uid);
        flushIfFull();
    }
    for (const QString &uid : change.removals) {
        current.removals.append(uid);
        flushIfFull();
    }
    // The last part may be short; when it was just flushed, current is empty and no empty part is
    // added.
    if (!current.isEmpty())
        batches.append(current);
    return batches;
}

GroupMembership::GroupMembership(Documents *documents, QString companyId, QString groupId)
    : m_documents(documents), m_companyId(std::move(companyId)), m_groupId(std::move(groupId))
{
}

QCoro::Task<QStringList> GroupMembership::currentMembers() const
{
    // The QPointer turns null once the Documents object is destroyed, so this also covers a
    // backend that has gone away since construction.
    if (!m_documents)
        throw BackendError(ErrorCode::Unavailable, u"Servizio non disponibile."_s);
    const Query query = m_documents->collection(collections::kUsers)
                            .where(u"companyId"_s, FilterOp::Equal, m_companyId)
                            .where(u"groups"_s, FilterOp::ArrayContains, m_groupId);
    const QuerySnapshot snapshot = co_await query.get();
    QStringList ids;
    for (const DocumentSnapshot &document : snapshot.docs())
        ids.append(document.id());
    co_return ids;
}

QCoro::Task<QList<Employee>> GroupMembership::employees() const
{
    if (!m_documents)
        throw BackendError(ErrorCode::Unavailable, u"Servizio non disponibile."_s);
    const Query query = m_documents->collection(collections::kUsers).where(u"companyId"_s, FilterOp::Equal, m_companyId);
    const QuerySnapshot snapshot = co_await query.get();
    QList<Employee> employees;
    for (const DocumentSnapshot &document : snapshot.docs())
        employees.append(Employee::fromSnapshot(document));
    co_return employees;
}

QCoro::Task<GroupMembership::SaveOutcome> GroupMembership::save(MembershipChange change, qsizetype limit) const
{
    const QList<MembershipChange> batches = membershipBatches(change, limit);
    SaveOutcome outcome;
    const QVariantList group{m_groupId};
    for (qsizetype index = 0; index < batches.size(); ++index) {
        if (!m_documents)
            throw BackendError(ErrorCode::Unavailable, u"Servizio non disponibile."_s);
        const MembershipChange &part = batches.at(index);
        WriteBatch batch = m_documents->batch();
        // Union and removal touch just this group's id in the user's array, so the other groups
        // stay without being read first.
        for (const QString &uid : part.additions)
            batch.update(m_documents->doc(collections::kUsers % u'/' % uid), {{u"groups"_s, FieldValue::arrayUnion(group)}});
        for (const QString &uid : part.removals)
            batch.update(m_documents->doc(collections::kUsers % u'/' % uid), {{u"groups"_s, FieldValue::arrayRemove(group)}});
        try {
            co_await batch.commit();
        } catch (const std::exception &error) {
            outcome.error = userMessage(error);
            // The failed part counts as remaining too: with three parts and a failure at index 1,
            // parts 1 and 2 are collected.
            for (qsizetype rest = index; rest < batches.size(); ++rest) {
                outcome.remaining.additions += batches.at(rest).additions;
                outcome.remaining.removals += batches.at(rest).removals;
            }
            co_return outcome;
        }
        outcome.savedUsers += part.size();
    }
    co_return outcome;
}

QString partialSaveMessage(const GroupMembership::SaveOutcome &outcome)
{
    // With no user written there is nothing partial to report, even though remaining then holds
    // the whole change.
    if (outcome.savedUsers == 0)
        return u"Errore durante il salvataggio: "_s % outcome.error;
    return u"Salvataggio parziale: aggiornati "_s % QString::number(outcome.savedUsers)
         % u" utenti, "_s % QString::number(outcome.remaining.size())
         % u" restano da salvare (premi Salva per riprovare). Errore: "_s % outcome.error;
}

} // namespace tarvio
