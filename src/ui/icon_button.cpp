#include "ui/icon_button.h"

#include "ui/material_icon.h"

#include <QToolButton>

namespace tarvio {

QToolButton *iconToolButton(const QString &name, char32_t icon, const QColor &colour, const QString &tip,
                            QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(materialIcon(installedMaterialGlyph(icon), colour));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace tarvio
