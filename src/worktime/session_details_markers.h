#pragma once

#include "platform/map_coordinate.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace tarvio {

struct MapMarker;

// One place of a session on the details map: where it started or where it ended.
struct SessionDetailsMarker {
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

struct SessionDetailsBounds {
    MapCoordinate southWest;
    MapCoordinate northEast;
};

// Markers on the same spot (to five decimals) are fanned out by a few metres so that each stays
// visible and clickable; the first of a spot keeps its place.
QList<SessionDetailsMarker> scatterSessionMarkers(const QList<SessionDetailsMarker> &markers);

// The box holding every marker; none with fewer than two.
std::optional<SessionDetailsBounds> sessionMarkerBounds(const QList<SessionDetailsMarker> &markers);

// Where the pin's tip lies down the marker drawing, as a fraction of its height.
double sessionMarkerTipFraction();
// A 120 x 150 pin in `color` with `label` written across its head.
QImage sessionMarkerIcon(const QColor &color, const QString &label, const QColor &labelColor);

} // namespace tarvio
