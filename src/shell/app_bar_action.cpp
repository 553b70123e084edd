/*
 * Sets up a fixed-size tool button whose icon is a glyph painted in palette colours. The
 * constructor paints it once and changeEvent() paints it again on a palette change, both through
 * paintGlyph().
 */
#include "shell/app_bar_action.h"

#include "ui/material_icon.h"

#include <QEvent>

namespace tarvio {

namespace {

constexpr int kGlyphSize = 24;
// Out of 255, so about 38 percent opacity.
constexpr int kFadedAlpha = 97;

} // namespace

AppBarAction::AppBarAction(char32_t glyph, const QString &toolTip, const QString &objectName, QWidget *parent)
    : QToolButton(parent), m_glyph(installedMaterialGlyph(glyph))
{
    setObjectName(objectName);
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setAutoRaise(true);
    setFixedSize(40, 40);
    setIconSize(QSize(kGlyphSize, kGlyphSize));
    setCursor(Qt::PointingHandCursor);
    paintGlyph();
}

void AppBarAction::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintGlyph();
}

// The disabled pixmap is added explicitly; otherwise QIcon would let the style derive one from the
// normal pixmap. The colour is HighlightedText, so that palette role must contrast with the bar.
void AppBarAction::paintGlyph()
{
    const QColor foreground = palette().color(QPalette::HighlightedText);
    QColor faded = foreground;
    faded.setAlpha(kFadedAlpha);
    QIcon icon = materialIcon(m_glyph, foreground, kGlyphSize);
    icon.addPixmap(materialIconPixmap(m_glyph, kGlyphSize, faded), QIcon::Disabled);
    setIcon(icon);
}

} // namespace tarvio
