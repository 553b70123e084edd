#pragma once

#include <QColor>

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

} // namespace tarvio::test
