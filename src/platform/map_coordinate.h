#pragma once

#include <cmath>

namespace tarvio {

// A point on the map in degrees. Built through normalized(): latitude held within -90..90,
// longitude brought into -180 (included) .. 180 (excluded), as every map layer expects.
struct MapCoordinate {
    double latitude = 0.0;
    double longitude = 0.0;

    static MapCoordinate normalized(double latitude, double longitude)
    {
        // Comparisons rather than fmin/fmax, so an unknown (NaN) latitude stays unknown.
        const double clampedLatitude = latitude > 90.0 ? 90.0 : (latitude < -90.0 ? -90.0 : latitude);
        double wrapped = longitude;
        if (wrapped < -180.0 || wrapped >= 180.0) {
            wrapped = std::fmod(wrapped + 180.0, 360.0);
            if (wrapped < 0)
                wrapped += 360.0;
            wrapped -= 180.0;
        }
        return MapCoordinate{clampedLatitude, wrapped};
    }

    friend bool operator==(const MapCoordinate &, const MapCoordinate &) = default;
};

} // namespace tarvio
