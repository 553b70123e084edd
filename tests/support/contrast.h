#pragma once

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace tarvio::test {

// The contrast ratio of two colours as accessibility guidance measures it (1 to 21): text needs
// 4.5:1 with what it sits on, the other parts of a control 3:1.
inline double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &color) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// The colour of a drawn glyph's strokes: its most opaque pixel (the edges are blended with
// nothing, so they are paler than the glyph is meant to be).
inline QColor strokeColour(const QImage &glyph)
{
    QColor strokes;
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < glyph.width(); ++x) {
            if (!strokes.isValid() || glyph.pixelColor(x, y).alpha() > strokes.alpha())
                strokes = glyph.pixelColor(x, y);
        }
    }
    return strokes;
}

} // namespace tarvio::test
