/*
 * Draws single glyphs of an icon font into pixmaps and icons of a given size and colour.
 * materialIcon wraps the pixmap of materialIconPixmap, which gets its font from materialIconFont,
 * which in turn uses a family name looked up once and kept. Translating a code point with
 * installedMaterialGlyph is a separate step for the caller, since the drawing functions paint the
 * code point just as they get it.
 */
#include "ui/material_icon.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

namespace tarvio {

namespace {

// Debian's fonts-material-design-icons-iconfont; fontconfig usually knows it already, but a
// desktop without that cache still finds the file.
QString materialFamily()
{
    // The first call fills this static and later calls reuse it, so the file is registered at most
    // once.
    static const QString family = [] {
        const QString known = QStringLiteral("Material Icons");
        if (QFontDatabase::families().contains(known))
            return known;
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        // A negative id means the file could not be loaded; the known name is then returned all
        // the same, and Qt picks a substitute font for it.
        const QStringList added = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return added.isEmpty() ? known : added.first();
    }();
    return family;
}

struct GlyphMapping {
    char32_t outlined;
    char32_t installed;
};

// No value on the right is also a key on the left, so translating a code point twice gives the
// same result as once.
constexpr GlyphMapping kInstalledGlyphs[] = {
    {0xE050, 0xE148}, {0xE497, 0xE7FF}, {0xEE53, 0xEF3D}, {0xEE7A, 0xE0AF}, {0xEEB8, 0xEA67},
    {0xEF02, 0xE40A}, {0xEF11, 0xE935}, {0xEFA0, 0xE99B}, {0xF02C, 0xE614}, {0xF0D8, 0xE7F0},
    {0xF0D9, 0xE7EF}, {0xF0DB, 0xF233}, {0xF107, 0xE88A}, {0xF12A, 0xE24B}, {0xF134, 0xE1A1},
    {0xF16C, 0xE8FE}, {0xF17C, 0xE546}, {0xF190, 0xE7F1}, {0xF1AE, 0xE55B}, {0xF1C6, 0xE0C9},
    {0xF275, 0xEF65}, {0xF2A9, 0xE55E}, {0xF355, 0xE163}, {0xF36E, 0xE8B8}, {0xF379, 0xE9E0},
    {0xF403, 0xF0E2}, {0xF443, 0xE425}, {0xF444, 0xE922}, {0xF44F, 0xE9F6}, {0xF466, 0xE429},
    {0xF567, 0xEA40}, {0xF04C0, 0xE770},
};

} // namespace

char32_t installedMaterialGlyph(char32_t outlinedCodePoint)
{
    for (const GlyphMapping &entry : kInstalledGlyphs) {
        if (entry.outlined == outlinedCodePoint)
            return entry.installed;
    }
    return outlinedCodePoint;
}

QFont materialIconFont(int pixelSize)
{
    QFont font(materialFamily());
    font.setPixelSize(pixelSize);
    // A glyph this font lacks must not be borrowed from another font, where the same code point
    // may be a different picture.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap materialIconPixmap(char32_t codePoint, int pixelSize, const QColor &color)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels, but with its ratio set the painter works in logical
    // ones: size 24 at ratio 1.5 gives 36 x 36 pixels, still drawn on as 24 x 24.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(materialIconFont(pixelSize));
    painter.setPen(color);
    // fromUcs4 makes a surrogate pair of a code point above 0xFFFF, which a single QChar could not
    // hold.
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter,
                     QString::fromUcs4(&codePoint, 1));
    return pixmap;
}

QIcon materialIcon(char32_t codePoint, const QColor &color, int pixelSize)
{
    return QIcon(materialIconPixmap(codePoint, pixelSize, color));
}

} // namespace tarvio
