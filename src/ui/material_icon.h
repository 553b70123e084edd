#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

namespace tarvio {

// Glyphs of the Material Icons font, drawn by code point.
QFont materialIconFont(int pixelSize);
QPixmap materialIconPixmap(char32_t codePoint, int pixelSize, const QColor &color);
QIcon materialIcon(char32_t codePoint, const QColor &color, int pixelSize = 24);

// The pages name their icons by the code points of the newer outlined glyph set; the Material
// Icons font installed here holds the same (or the closest) pictures at other code points.
// Code points without an entry are returned unchanged.
char32_t installedMaterialGlyph(char32_t outlinedCodePoint);

} // namespace tarvio
