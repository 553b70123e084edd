#pragma once

#include "platform/map_coordinate.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace tarvio {

struct MapMarker;

// A labelled place on a map (where a session started, where it ended): a pin drawn in its colour
// with its label across the head.
struct MapPin {
    QString id;
    MapCoordinate position;
    QString title;
    std::optional<QString> infoText;
    QString label;
    QColor color;
    QColor labelColor;
    QImage icon; // null: the map's default pin

    MapMarker toMapMarker() const;
};

struct MapBounds {
    MapCoordinate southWest;
    MapCoordinate northEast;
};

// Pins on the same spot (to five decimals) are fanned out by a few metres so that each stays
// visible and clickable; the first of a spot keeps its place.
QList<MapPin> scatterMapPins(const QList<MapPin> &markers);

// The box holding every pin; none with fewer than two.
std::optional<MapBounds> mapPinBounds(const QList<MapPin> &markers);

// Where the pin's tip lies down the marker drawing, as a fraction of its height.
double mapPinTipFraction();
// A 120 x 150 pin in `color` with `label` written across its head.
QImage mapPinIcon(const QColor &color, const QString &label, const QColor &labelColor);

} // namespace tarvio
