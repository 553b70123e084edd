#pragma once

#include <QColor>
#include <QString>
#include <QtGlobal>

namespace tarvio {

// What a stored colour falls back to when it cannot be read: the opaque blue that is also the
// default colour of a certificate type.
inline constexpr QRgb fallbackColorArgb = 0xFF2196F3;

// Reads "#RRGGBB" or "#AARRGGBB" (any number of '#', blanks around, either case). Anything
// else, including a text with signs or blanks between the digits, gives the fallback colour.
QColor parseColorHex(const QString &text);

// "#RRGGBB" in upper case; the alpha is not written.
QString colorToHex(const QColor &color);

// The same red, green and blue with alpha round(clamp(opacity, 0, 1) * 255).
QColor colorWithOpacity(const QColor &color, double opacity);

} // namespace tarvio
