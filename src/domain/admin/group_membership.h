#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "domain/people/employee.h"

namespace tarvio {

class Documents;

// What a save of the members dialog changes: the users who join the group (in selection order)
// and those who leave it (in the order the current members were read).
struct MembershipChange {
    QStringList additions;
    QStringList removals;

    bool isEmpty() const { return additions.isEmpty() && removals.isEmpty(); }
    qsizetype size() const { return additions.size() + removals.size(); }

    static MembershipChange between(const QStringList &selection, const QStringList &currentMembers);
};

// A change split into parts that each fit one write batch: additions first, then removals, at
// most `limit` users a part. A change that fits is one part.
QList<MembershipChange> membershipBatches(const MembershipChange &change, qsizetype limit);

inline constexpr qsizetype kMaxUsersPerBatch = 500;

// Reads and writes the membership of one group among one company's users
// (users/{uid}.groups holds the ids of the groups a user belongs to).
class GroupMembership {
public:
    GroupMembership(Documents *documents, QString companyId, QString groupId);

    // The ids of the company's users whose groups contain the group.
    QCoro::Task<QStringList> currentMembers() const;
    // The company's users in the order of the query, read once.
    QCoro::Task<QList<Employee>> employees() const;

    struct SaveOutcome {
        // The parts written, in order; the rest is what failed and what came after it.
        qsizetype savedUsers = 0;
        MembershipChange remaining;
        QString error;
        bool isComplete() const { return remaining.isEmpty(); }
    };

    // Writes `change` one part at a time and stops at the first part that fails. Throws only
    // when nothing could be started (no documents).
    QCoro::Task<SaveOutcome> save(MembershipChange change, qsizetype limit = kMaxUsersPerBatch) const;

private:
    QPointer<Documents> m_documents;
    QString m_companyId;
    QString m_groupId;
};

// The text the members dialog shows after a save that stopped half-way.
QString partialSaveMessage(const GroupMembership::SaveOutcome &outcome);

} // namespace tarvio
