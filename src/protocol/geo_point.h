#pragma once

#include <QMetaType>

namespace tarvio {

// A geographic position in degrees.
struct GeoPoint {
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const GeoPoint &, const GeoPoint &) = default;
};

} // namespace tarvio

Q_DECLARE_METATYPE(tarvio::GeoPoint)
