#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QToolButton;
class QWidget;

namespace tarvio {

// A flat button showing the Material glyph `icon` (outlined code point) at 22 pixels in
// `colour`, with `tip` as its tooltip and a pointing hand.
QToolButton *iconToolButton(const QString &name, char32_t icon, const QColor &colour, const QString &tip,
                            QWidget *parent);
// The same in the colour `role` of the button's own palette, following a theme switch.
QToolButton *iconToolButton(const QString &name, char32_t icon, QPalette::ColorRole role, const QString &tip,
                            QWidget *parent);

} // namespace tarvio
