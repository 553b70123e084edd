/*
 * Supplies the frame set-up, area drawing and list painting for the territory pages.
 * RoundedMapFrame takes a map and up to two overlays as children and positions them by hand in
 * place(), which runs on each resize and whenever an overlay is set. TwoLineDelegate paints rows
 * from model roles; its sizeHint() and paint() have to agree on fonts and spacing, because one
 * reserves the height that the other fills.
 */
#include "territory/territory_widgets.h"

#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "shell/signed_in_page.h"
#include "ui/map_view.h"
#include "ui/raised_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextLayout>

#include <algorithm>

namespace tarvio {

namespace {

constexpr int kOverlayMargin = 8;
constexpr int kRowPadding = 8;
constexpr int kSubtitleLines = 2;

// Where each line of `text` broken at word boundaries into lines of `width` starts.
QList<int> lineStarts(const QString &text, const QFont &font, int width)
{
    // setLineWidth() decides how much text a line takes, so it has to run before the next
    // createLine(). An invalid line means the text is used up.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.append(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// At most `count` lines of `text`; when text is left over, the last one ends with an ellipsis.
QStringList cut(const QString &text, const QFont &font, int width, int count)
{
    const QFontMetrics metrics(font);
    const QList<int> starts = lineStarts(text, font, width);
    QStringList lines;
    for (int i = 0; i < starts.size() && i < count; ++i) {
        const int end = i + 1 < starts.size() ? starts.at(i + 1) : int(text.size());
        lines.append(text.mid(starts.at(i), end - starts.at(i)).trimmed());
    }
    // With starts 0, 12 and 25 and `count` 2, the second line is rebuilt from position 12 to the
    // end of the text instead of to 25, so that elidedText() finds it too wide and adds the
    // ellipsis.
    if (starts.size() > count && count > 0)
        lines.last() = metrics.elidedText(text.mid(starts.at(count - 1)).trimmed(), Qt::ElideRight, width);
    return lines;
}

} // namespace

namespace territory_page {

void setUpFrame(SignedInPage *page)
{
    page->setDrawerMinimumWidth(kDrawerWidth);
    // The navigator is looked up when the back action runs, not here, so the page need not be
    // inside one yet. Without one, the app bar's goHome() takes over.
    page->appBar()->setOnBack([page] {
        if (Navigator *navigator = Navigator::of(page))
            navigator->pushReplacementNamed(QStringLiteral("/dashboard"));
        else
            page->appBar()->goHome();
    });
}

void drawArea(MapView *map, const QList<MapCoordinate> &vertices, const AreaStyle &style)
{
    // The colour scheme's secondary colour.
    const QColor secondary = map->palette().color(QPalette::LinkVisited);
    QList<MapPolyline> lines;
    QList<MapPolygon> shapes;
    if (vertices.size() >= 2) {
        MapPolyline path;
        path.id = style.lineId;
        path.points = vertices;
        path.color = secondary;
        path.width = 3;
        path.cap = Qt::FlatCap;
        path.join = Qt::MiterJoin;
        lines.append(path);
    }
    if (vertices.size() >= style.polygonFrom) {
        MapPolygon polygon;
        polygon.id = style.polygonId;
        polygon.points = vertices;
        polygon.strokeColor = secondary;
        QColor fill = secondary;
        fill.setAlphaF(float(style.fillOpacity));
        polygon.fillColor = fill;
        polygon.strokeWidth = style.outlineWidth;
        shapes.append(polygon);
    }
    // Both lists are set on each call, even when empty, so what the map is given matches the
    // present vertices after some were removed too.
    map->setPolylines(lines);
    map->setPolygons(shapes);
}

} // namespace territory_page

RoundedMapFrame::RoundedMapFrame(MapView *map, int radius, QWidget *parent)
    : QWidget(parent), m_map(map), m_radius(radius)
{
    m_map->setParent(this);
}

// The frame becomes the overlay's parent and owner. Qt hides a visible widget when its parent
// changes, so one that was already on screen has to be shown again by the caller.
void RoundedMapFrame::setTopRight(QWidget *overlay)
{
    m_topRight = overlay;
    overlay->setParent(this);
    place();
}

void RoundedMapFrame::setTopLeft(QWidget *overlay)
{
    m_topLeft = overlay;
    overlay->setParent(this);
    place();
}

void RoundedMapFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void RoundedMapFrame::place()
{
    m_map->setGeometry(rect());
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    // The mask cuts off the map's corners. The overlays are siblings of the map, not its children,
    // so the mask leaves them whole, and raise() puts them above it.
    m_map->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    // The right overlay comes first: the room left for the other one depends on its width after
    // adjustSize().
    if (m_topRight) {
        m_topRight->adjustSize();
        m_topRight->move(width() - m_topRight->width() - kOverlayMargin, kOverlayMargin);
        m_topRight->raise();
    }
    if (m_topLeft) {
        // The three margins are the two edges and the gap between the overlays. In a frame 400
        // wide with a right overlay of 150, 226 remain. At 300 only 126 remain; the limit is then
        // 160, and a left overlay wider than 126 moves below the right one.
        const int room = width() - 3 * kOverlayMargin - (m_topRight ? m_topRight->width() : 0);
        m_topLeft->setMaximumWidth(std::max(160, room));
        m_topLeft->adjustSize();
        // Below the map-type card when the two would meet.
        const int top = m_topLeft->width() > room && m_topRight
            ? m_topRight->height() + 2 * kOverlayMargin : kOverlayMargin;
        m_topLeft->move(kOverlayMargin, top);
        m_topLeft->raise();
    }
}

MapCard::MapCard(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void MapCard::paintEvent(QPaintEvent *)
{
    paintRaisedCard(this, 10);
}

// A negative role switches its part off: no subtitle, or no selection tint.
TwoLineDelegate::TwoLineDelegate(int subtitleRole, int selectedRole, QObject *parent)
    : QStyledItemDelegate(parent), m_subtitleRole(subtitleRole), m_selectedRole(selectedRole)
{
}

void TwoLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QPalette &palette = option.palette;
    const bool selected = m_selectedRole >= 0 && index.data(m_selectedRole).toBool();
    if (selected) {
        QColor highlight = palette.color(QPalette::Highlight);
        highlight.setAlpha(50);
        painter->fillRect(option.rect, highlight);
    } else if (option.state & QStyle::State_MouseOver) {
        QColor hover = palette.color(QPalette::Text);
        hover.setAlpha(14);
        painter->fillRect(option.rect, hover);
    }
    const QRect inner = option.rect.adjusted(12, kRowPadding, -12, -kRowPadding);
    QFont title = option.font;
    title.setWeight(QFont::DemiBold);
    const QFontMetrics titleMetrics(title);
    painter->setFont(title);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(QRect(inner.left(), inner.top(), inner.width(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, inner.width()));
    const QString subtitle = m_subtitleRole >= 0 ? index.data(m_subtitleRole).toString() : QString();
    if (!subtitle.isEmpty()) {
        painter->setFont(option.font);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        const QFontMetrics metrics(option.font);
        int top = inner.top() + titleMetrics.height() + 2;
        for (const QString &line : subtitleLines(subtitle, option.font, inner.width(), kSubtitleLines)) {
            painter->drawText(QRect(inner.left(), top, inner.width(), metrics.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignTop, line);
            top += metrics.lineSpacing();
        }
    }
    QColor divider = palette.color(QPalette::Mid);
    divider.setAlpha(90);
    painter->setPen(divider);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

QStringList TwoLineDelegate::subtitleLines(const QString &text, const QFont &font, int width, int lines)
{
    const qsizetype separator = text.lastIndexOf(QLatin1String(" | "));
    if (separator < 0 || lines < 2 || lineStarts(text, font, width).size() <= lines)
        return cut(text, font, width, lines);
    // The 3 skips " | ", which is not drawn when the text is split. With `lines` 2, the part after
    // it gets one line and the part before it the other.
    const QStringList kept = cut(text.mid(separator + 3), font, width, lines - 1);
    return cut(text.left(separator), font, width, lines - int(kept.size())) + kept;
}

QSize TwoLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QFont title = option.font;
    title.setWeight(QFont::DemiBold);
    // A title 18 high gives 18 + 16 + 1 = 35, the 1 being for the divider; a subtitle with line
    // spacing 17 adds 2 + 34 and makes 71.
    int height = QFontMetrics(title).height() + 2 * kRowPadding + 1;
    const QString subtitle = m_subtitleRole >= 0 ? index.data(m_subtitleRole).toString() : QString();
    // Always room for two lines: the list keeps its rows' heights when the window narrows.
    if (!subtitle.isEmpty())
        height += 2 + QFontMetrics(option.font).lineSpacing() * kSubtitleLines;
    return {200, height};
}

} // namespace tarvio
