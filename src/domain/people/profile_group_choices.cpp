/*
 * Gathers the groups that a profile form can offer, and splits an account's display name for its
 * prefill. companyGroups() merges two collections by document id before sorting, while groupName()
 * looks up one group and falls back to its id.
 */
#include "domain/people/profile_group_choices.h"

#include "backend/documents.h"
#include "domain/company/collection_names.h"
#include "domain/places/group.h"
#include "protocol/backend_error.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

// insert() replaces an entry with the same id, so the snapshot added last wins.
void addGroups(QMap<QString, GroupOption> &into, const QuerySnapshot &snapshot)
{
    for (const DocumentSnapshot &group : snapshot.docs())
        into.insert(group.id(), groupOptionOf(group));
}

} // namespace

GroupOption groupOptionOf(const DocumentSnapshot &group)
{
    const Group shown = Group::shownFromSnapshot(group);
    return GroupOption{shown.id, shown.name.isEmpty() ? u"Gruppo senza nome"_s : shown.name};
}

QCoro::Task<QList<GroupOption>> ProfileGroupChoices::companyGroups(QString companyId) const
{
    QMap<QString, GroupOption> byId;
    // The namespace is spelled out because the member function of the same name hides the free
    // one.
    const QuerySnapshot company = co_await tarvio::companyGroups(m_documents, companyId).get();
    addGroups(byId, company);
    // The older place of a company's groups, which nothing writes any more: a caller the rules
    // keep out of it still gets the company's groups.
    try {
        const QuerySnapshot older =
            co_await m_documents.collection(collections::kCompanies % u'/' % companyId % u"/groups"_s).get();
        // Reached only when the read succeeded, so a refused one leaves the groups found above
        // untouched.
        addGroups(byId, older);
    } catch (const BackendError &) {
    }
    QList<GroupOption> groups = byId.values();
    // values() comes ordered by id and the sort is stable, so groups with equal names keep id
    // order and the list does not change between openings.
    std::stable_sort(groups.begin(), groups.end(), [](const GroupOption &a, const GroupOption &b) {
        return a.name.toLower() < b.name.toLower();
    });
    co_return groups;
}

QCoro::Task<QString> ProfileGroupChoices::groupName(QString groupId) const
{
    try {
        const DocumentSnapshot group = co_await m_documents.doc(collections::kGroups % u'/' % groupId).get();
        const QString name = Group::shownFromSnapshot(group).name;
        co_return name.isEmpty() ? groupId : name;
    } catch (const BackendError &) {
        co_return groupId;
    }
}

// "one  two three" gives "one" and "two three"; a single word leaves the rest absent, and a blank
// name leaves both absent.
DisplayNameParts splitDisplayName(const QString &displayName)
{
    static const QRegularExpression blanks(u"\\s+"_s);
    const QStringList words = displayName.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    if (words.size() == 1)
        return {words.first(), std::nullopt};
    return {words.first(), words.mid(1).join(u' ')};
}

} // namespace tarvio
