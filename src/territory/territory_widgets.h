#pragma once

#include "platform/map_coordinate.h"

#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

class QPainterPath;

namespace tarvio {

class MapView;
class SignedInPage;

// What the two territory pages share of their frame and their map.
namespace territory_page {

constexpr int kDrawerWidth = 600;
constexpr int kMapRadius = 12;
constexpr double kAreaZoom = 13.0;
// Where a map without any vertex looks.
inline constexpr MapCoordinate kRome{41.9028, 12.4964};

// The drawer from kDrawerWidth, and a back action that replaces the page with the dashboard.
void setUpFrame(SignedInPage *page);

// How an area's outline is drawn: the line through its vertices and the filled polygon.
struct AreaStyle {
    QString lineId;
    QString polygonId;
    qreal fillOpacity;
    qreal outlineWidth;
    // The polygon is drawn from this many vertices on, the line from two.
    int polygonFrom;
};
void drawArea(MapView *map, const QList<MapCoordinate> &vertices, const AreaStyle &style);

} // namespace territory_page

// The map in a frame with rounded corners; widgets placed over it keep their corners.
class RoundedMapFrame : public QWidget {
    Q_OBJECT
public:
    RoundedMapFrame(MapView *map, int radius, QWidget *parent = nullptr);

    MapView *map() const { return m_map; }
    // Kept in the top right or top left corner, 8 pixels in.
    void setTopRight(QWidget *overlay);
    void setTopLeft(QWidget *overlay);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    MapView *m_map;
    int m_radius;
    QWidget *m_topRight = nullptr;
    QWidget *m_topLeft = nullptr;
};

// A card raised over the map, in the theme's base colour.
class MapCard : public QWidget {
    Q_OBJECT
public:
    explicit MapCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A list row of a name and, under it, a line of `subtitleRole` (up to two lines, cut with an
// ellipsis, the whole in the tooltip), with a divider below; a row whose `selectedRole` is true is
// highlighted.
class TwoLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TwoLineDelegate(int subtitleRole, int selectedRole, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The subtitle's lines as drawn in `width`. When the text needs more than `lines` lines, the
    // part after its last " | " (a street's status) keeps the last line and what comes before
    // is cut with an ellipsis: the status stays in view however many house numbers come first.
    static QStringList subtitleLines(const QString &text, const QFont &font, int width, int lines);

private:
    int m_subtitleRole;
    int m_selectedRole;
};

} // namespace tarvio
