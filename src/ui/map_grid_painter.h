#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QPainter;

namespace tarvio {

class MapViewport;

// The map without tiles: a background in the theme's brightness with lines of latitude and
// longitude, spaced so that neighbouring lines stay about a hundred pixels apart at every zoom.
class MapGridPainter {
public:
    struct Colors {
        QColor background;
        QColor outsideWorld;
        QColor line;
        QColor label;
    };
    // Light colours on a light palette, dark ones on a dark palette.
    static Colors colorsFor(const QPalette &palette);

    MapGridPainter(QPainter &painter, const MapViewport &viewport, Colors colors = colorsFor(QPalette()));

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
    Colors m_colors;
};

} // namespace tarvio
