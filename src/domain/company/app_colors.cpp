/*
 * Converts stored hex texts to QColor and back, and applies an opacity. Reading checks the digits
 * first and gives a fixed colour rather than an error; writing and opacity share toByte, so both
 * round alike.
 */
#include "domain/company/app_colors.h"

#include <algorithm>
#include <cmath>

namespace tarvio {

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// std::lround rounds halves away from zero, as the stored values expect.
int toByte(double unit)
{
    // Clamping first keeps the result within 0 to 255; 0.5 gives 127.5 and so 128.
    return int(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

} // namespace

QColor parseColorHex(const QString &text)
{
    QString digits = text.trimmed();
    digits.remove(u'#');
    // Six digits carry no alpha, so they are made opaque: "2196F3" becomes "FF2196F3".
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    // toUInt would also accept "+1234567" or "0x123456", so every character must be a hex digit.
    if (digits.size() != 8 || !std::all_of(digits.cbegin(), digits.cend(), isHexDigit))
        return QColor::fromRgba(fallbackColorArgb);
    bool ok = false;
    const uint argb = digits.toUpper().toUInt(&ok, 16);
    return QColor::fromRgba(ok ? QRgb(argb) : fallbackColorArgb);
}

QString colorToHex(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const auto twoDigits = [](double unit) -> QString {
        // Padding to two digits keeps the width fixed: 5 is written "05".
        return QStringLiteral("%1").arg(toByte(unit), 2, 16, QLatin1Char('0'));
    };
    const QString hex = twoDigits(rgb.redF()) + twoDigits(rgb.greenF()) + twoDigits(rgb.blueF());
    return QLatin1Char('#') + hex.toUpper();
}

QColor colorWithOpacity(const QColor &color, double opacity)
{
    QColor result = color.toRgb();
    // NaN compares false with both bounds and would slip through the clamp.
    result.setAlpha(toByte(std::isnan(opacity) ? 0.0 : opacity));
    return result;
}

} // namespace tarvio
