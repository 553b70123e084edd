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

} // namespace tarvio
