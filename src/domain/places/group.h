#pragma once

#include <QString>

namespace tarvio {

class DocumentSnapshot;
class Documents;
class Query;

// One groups/{id} document: a named work group of a company. Membership is kept in the users'
// documents (users/{uid}.groups), never here.
struct Group {
    QString id;
    QString name;

    // A missing or null name reads as "". Throws FieldTypeError when `name` or `companyId` holds
    // something other than text.
    static Group fromSnapshot(const DocumentSnapshot &snapshot);
    // The group as choices and labels show it, never refused: the name trimmed, "" when it is
    // missing, blank or not text.
    static Group shownFromSnapshot(const DocumentSnapshot &snapshot);
};

// The groups of a company: groups whose "companyId" is `companyId`.
Query companyGroups(Documents &documents, const QString &companyId);

} // namespace tarvio
