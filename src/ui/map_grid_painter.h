#pragma once

#include <QColor>
#include <QString>

class QPainter;

namespace tarvio {

class MapViewport;

// The map without tiles: a light background with lines of latitude and longitude, spaced so that
// neighbouring lines stay about a hundred pixels apart at every zoom.
class MapGridPainter {
public:
    static QColor backgroundColor();

    MapGridPainter(QPainter &painter, const MapViewport &viewport);

    void paint();

    // Degrees between neighbouring lines at `zoom`.
    static double gridStepFor(double zoom);
    static QString latitudeLabel(double latitude, double step);
    static QString longitudeLabel(double longitude, double step);

private:
    void paintMeridians(double step);
    void paintParallels(double step);

    QPainter &m_painter;
    const MapViewport &m_viewport;
};

} // namespace tarvio
