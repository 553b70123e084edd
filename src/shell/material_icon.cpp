/*
 * Draws single glyphs of an icon font into transparent pixmaps and wraps them as icons.
 * materialIcon calls materialIconPixmap, which takes its font from materialIconFont; the family
 * name behind them is looked up once and shared.
 */
#include "material_icon.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

namespace tarvio {

namespace {

// Debian's fonts-material-design-icons-iconfont; fontconfig usually knows it already, but a
// desktop without that cache still finds the file.
QString materialFamily()
{
    // The lookup runs on the first call only, and its outcome, the fallback name included, holds
    // for the rest of the run.
    static const QString family = [] {
        const QString known = QStringLiteral("Material Icons");
        if (QFontDatabase::families().contains(known))
            return known;
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        const QStringList added = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return added.isEmpty() ? known : added.first();
    }();
    return family;
}

} // namespace

QFont materialIconFont(int pixelSize)
{
    QFont font(materialFamily());
    font.setPixelSize(pixelSize);
    // Without this flag Qt could draw a missing glyph from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap materialIconPixmap(char32_t codePoint, int pixelSize, const QColor &color)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // At ratio 1.5 a 24 pixel icon gets a 36 by 36 buffer; with the ratio set on the pixmap, the
    // painter still works in 24 by 24 coordinates.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(materialIconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter,
                     QString::fromUcs4(&codePoint, 1));
    return pixmap;
}

QIcon materialIcon(char32_t codePoint, const QColor &color, int pixelSize)
{
    return QIcon(materialIconPixmap(codePoint, pixelSize, color));
}

} // namespace tarvio
