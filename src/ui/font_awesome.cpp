/*
 * Loads two Font Awesome fonts from the program's resources and turns single glyphs into pixmaps
 * and icons. A request passes from icon to pixmap to font to loaded family, where the first use
 * registers the resources and loads both files. The results stay in static locals, so later calls
 * go straight to building a QFont.
 */
#include "ui/font_awesome.h"
#include "ui/logging.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

// Q_INIT_RESOURCE declares the generated initialiser, which lives in the global namespace.
static void registerIconResources()
{
    Q_INIT_RESOURCE(icon_resources);
}

namespace tarvio {

namespace {

// Both files name their family "Font Awesome 6 Free"; the style name tells them apart.
struct LoadedFamily {
    QString family;
    QString styleName;
};

// A failed load is logged and not reported to the caller, who gets the usual family name instead
// of an empty one.
LoadedFamily loadFont(const QString &resource, const QString &styleName)
{
    // Must come before the font is added, as the ":/assets" path may not resolve until the
    // resources are registered.
    initIconResources();
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty())
        qCWarning(lcUi, "Font Awesome: cannot load %s", qPrintable(resource));
    return {families.value(0, QStringLiteral("Font Awesome 6 Free")), styleName};
}

const LoadedFamily &familyOf(FontAwesomeStyle style)
{
    static const LoadedFamily solid =
        loadFont(QStringLiteral(":/assets/fonts/fa-solid-900.ttf"), QStringLiteral("Solid"));
    static const LoadedFamily regular =
        loadFont(QStringLiteral(":/assets/fonts/fa-regular-400.ttf"), QStringLiteral("Regular"));
    return style == FontAwesomeStyle::Solid ? solid : regular;
}

} // namespace

void initIconResources()
{
    static const bool registered = [] {
        registerIconResources();
        return true;
    }();
    Q_UNUSED(registered);
}

QFont fontAwesomeFont(FontAwesomeStyle style, int pixelSize)
{
    const LoadedFamily &loaded = familyOf(style);
    QFont font(loaded.family);
    font.setStyleName(loaded.styleName);
    // Black is weight 900 and Normal is 400, the same numbers as in the two file names.
    font.setWeight(style == FontAwesomeStyle::Solid ? QFont::Black : QFont::Normal);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

bool fontAwesomeHasGlyph(const FontAwesomeGlyph &glyph)
{
    // The size has no bearing on the answer. Because merging is off, other fonts do not count as
    // holding the glyph.
    return QFontMetrics(fontAwesomeFont(glyph.style, 24)).inFontUcs4(uint(glyph.codePoint));
}

QPixmap fontAwesomePixmap(const FontAwesomeGlyph &glyph, int pixelSize, const QColor &color)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    // At a ratio of 2, a 24-pixel glyph gets a pixmap of 48 by 48. Setting the ratio before the
    // painter opens lets the drawing below go on in 24 by 24 units.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(fontAwesomeFont(glyph.style, pixelSize));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter,
                     QString::fromUcs4(&glyph.codePoint, 1));
    return pixmap;
}

QIcon fontAwesomeIcon(const FontAwesomeGlyph &glyph, const QColor &color, int pixelSize)
{
    return QIcon(fontAwesomePixmap(glyph, pixelSize, color));
}

} // namespace tarvio
