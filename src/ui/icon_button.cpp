/*
 * Both overloads start from the same bare button and differ in how it gets its icon: a fixed
 * colour is rendered once, while a palette role is handed to PaletteGlyph together with the
 * button.
 */
#include "ui/icon_button.h"

#include "ui/material_icon.h"
#include "ui/palette_glyph.h"

#include <QToolButton>

namespace tarvio {

namespace {

// Sets all but the icon, so size, cursor and tooltip stay alike in both overloads. `parent` owns
// the button; if it is null, the caller does.
QToolButton *bareIconButton(const QString &name, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QToolButton *iconToolButton(const QString &name, char32_t icon, const QColor &colour, const QString &tip,
                            QWidget *parent)
{
    QToolButton *button = bareIconButton(name, tip, parent);
    button->setIcon(materialIcon(installedMaterialGlyph(icon), colour));
    return button;
}

QToolButton *iconToolButton(const QString &name, char32_t icon, QPalette::ColorRole role, const QString &tip,
                            QWidget *parent)
{
    QToolButton *button = bareIconButton(name, tip, parent);
    PaletteGlyph::onButton(button, icon, role);
    return button;
}

} // namespace tarvio
