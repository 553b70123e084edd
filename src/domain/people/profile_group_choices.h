#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tarvio {

class Documents;
class DocumentSnapshot;

// One group the profile form offers: the group document's id and the name shown.
struct GroupOption {
    QString id;
    QString name;

    bool operator==(const GroupOption &other) const = default;
};

// A group document as a choice: its trimmed name, "Gruppo senza nome" when blank or missing.
GroupOption groupOptionOf(const DocumentSnapshot &group);

// The groups a profile can be assigned to, read once.
class ProfileGroupChoices {
public:
    explicit ProfileGroupChoices(Documents &documents) : m_documents(documents) {}

    // The company's groups (`groups` of the company, then the older companies/{id}/groups, whose
    // entry wins for the same id), sorted by their lower-case name. A group without a name reads
    // "Gruppo senza nome". Passes read failures on.
    QCoro::Task<QList<GroupOption>> companyGroups(QString companyId) const;

    // The name of groups/{groupId}, else the id itself, also when the group cannot be read
    // (a newcomer may not yet read the groups of the company that invited them).
    QCoro::Task<QString> groupName(QString groupId) const;

private:
    Documents &m_documents;
};

// Two-part split of an account's display name: the first word and the rest, blanks collapsed.
struct DisplayNameParts {
    std::optional<QString> first;
    std::optional<QString> rest;
};
DisplayNameParts splitDisplayName(const QString &displayName);

} // namespace tarvio
