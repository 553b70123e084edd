#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvio {

class DocumentEngine;
struct StoredDocument;

// A role as the people functions give it: the name and id stored in the users document, and the
// permissions copied beside them.
struct CompanyRole {
    QString name;
    QString id;
    QStringList permissions;

    bool makesAdministrator() const;
};

CompanyRole roleOfDocument(const StoredDocument &role);

// The company's role document of that name, blanks and case aside ("dipendente" is the company's
// "Dipendente"), or none. A company holds at most `kMaxRoleDocuments` roles that are looked at.
std::optional<CompanyRole> companyRoleNamed(DocumentEngine &documents, const QString &companyId, const QString &name);

inline constexpr qint64 kMaxRoleDocuments = 200;

} // namespace tarvio
