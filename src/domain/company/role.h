#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvio {

class DocumentSnapshot;

// One roles/{roleId} document: a named set of permission keys of one company.
struct Role {
    QString id;
    QString name;
    std::optional<QString> description;
    QStringList permissions;

    // Throws BackendError(InvalidArgument) for a missing document or a field of the wrong type
    // (companyId, name and description text; permissions a list of text; createdAt and
    // updatedAt timestamps).
    static Role fromSnapshot(const DocumentSnapshot &snapshot);
};

} // namespace tarvio
