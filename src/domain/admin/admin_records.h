#pragma once

#include <QString>

#include <optional>

namespace tarvio {

class DocumentSnapshot;

// One groups/{id} document: a named work group of a company. Membership is kept in the users'
// documents (users/{uid}.groups), never here.
struct Group {
    QString id;
    QString name;

    // A missing or null name reads as "". Throws BackendError(InvalidArgument) when `name` or
    // `companyId` holds something other than text.
    static Group fromSnapshot(const DocumentSnapshot &snapshot);
};

// One locations/{id} document: a named address of the company with optional coordinates.
struct Location {
    QString id;
    QString name;
    QString address;
    // Unknown stays unknown: missing or null reads as none. A stored 0.0 of older documents is
    // read as it is.
    std::optional<double> lat;
    std::optional<double> lng;

    // Integers read as doubles. Throws BackendError(InvalidArgument) for a value of the wrong
    // kind (a text that is not text, a coordinate that is not a number).
    static Location fromSnapshot(const DocumentSnapshot &snapshot);
};

// The validators of the group and place forms: a value of blanks is as empty as an empty one.
// Each answers the message to show, or none when the value passes.
std::optional<QString> validateGroupName(const QString &value);
std::optional<QString> validateLocationName(const QString &value);
std::optional<QString> validateLocationAddress(const QString &value);

} // namespace tarvio
