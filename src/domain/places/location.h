#pragma once

#include <QString>

#include <optional>

namespace tarvio {

class DocumentSnapshot;

// One locations/{id} document: a named address of the company with optional coordinates.
struct Location {
    QString id;
    QString name;
    QString address;
    // Unknown stays unknown: missing or null reads as none. A stored 0.0 of older documents is
    // read as it is.
    std::optional<double> lat;
    std::optional<double> lng;

    // Integers read as doubles. Throws FieldTypeError for a value of the wrong kind (a text that
    // is not text, a coordinate that is not a number).
    static Location fromSnapshot(const DocumentSnapshot &snapshot);
};

} // namespace tarvio
