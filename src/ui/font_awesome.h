#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

namespace tarvio {

// The two styles of the free Font Awesome font that ship with the program.
enum class FontAwesomeStyle {
    Solid,
    Regular,
};

// One Font Awesome icon: its code point and the style whose font draws it.
struct FontAwesomeGlyph {
    char32_t codePoint = 0;
    FontAwesomeStyle style = FontAwesomeStyle::Solid;

    bool operator==(const FontAwesomeGlyph &other) const = default;
};

// Registers the fonts compiled into tarvio_shell (":/assets/fonts/..."); the font functions below
// call it themselves, and calling it again does nothing.
void initIconResources();

// The font of `style`, with merging off so that a missing glyph shows as missing rather than as
// a letter of another font.
QFont fontAwesomeFont(FontAwesomeStyle style, int pixelSize);
// True when the font of the glyph's style holds the code point.
bool fontAwesomeHasGlyph(const FontAwesomeGlyph &glyph);
QPixmap fontAwesomePixmap(const FontAwesomeGlyph &glyph, int pixelSize, const QColor &color);
QIcon fontAwesomeIcon(const FontAwesomeGlyph &glyph, const QColor &color, int pixelSize = 24);

} // namespace tarvio
