#pragma once

#include <QColor>
#include <QString>

class QToolButton;
class QWidget;

namespace tarvio {

// A flat button showing the Material glyph `icon` (outlined code point) at 22 pixels in
// `colour`, with `tip` as its tooltip and a pointing hand.
QToolButton *iconToolButton(const QString &name, char32_t icon, const QColor &colour, const QString &tip,
                            QWidget *parent);

} // namespace tarvio
