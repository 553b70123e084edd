/*
 * Keeps the icon of a button or label in the colours of that widget's palette. The constructor
 * paints once and watches the widget's events; a palette change or a new glyph leads back to
 * paint(), which renders the pixmaps afresh and hands them to the widget.
 */
#include "ui/palette_glyph.h"

#include "ui/material_icon.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>

namespace tarvio {

PaletteGlyph::PaletteGlyph(QWidget *widget, char32_t glyph, QPalette::ColorRole role, int pixelSize)
    : QObject(widget), m_widget(widget), m_glyph(glyph), m_role(role), m_pixelSize(pixelSize)
{
    widget->installEventFilter(this);
    paint();
}

PaletteGlyph *PaletteGlyph::onButton(QAbstractButton *button, char32_t glyph, QPalette::ColorRole role, int pixelSize)
{
    return new PaletteGlyph(button, glyph, role, pixelSize);
}

PaletteGlyph *PaletteGlyph::onLabel(QLabel *label, char32_t glyph, QPalette::ColorRole role, int pixelSize)
{
    return new PaletteGlyph(label, glyph, role, pixelSize);
}

void PaletteGlyph::setGlyph(char32_t glyph)
{
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    paint();
}

// The widget's own palette is already the new one when its PaletteChange arrives.
bool PaletteGlyph::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && event->type() == QEvent::PaletteChange)
        paint();
    // False lets the event go on to the widget, which still has to handle its own palette change.
    return false;
}

void PaletteGlyph::paint()
{
    // m_glyph keeps the untranslated code point, so setGlyph compares like with like.
    const char32_t glyph = installedMaterialGlyph(m_glyph);
    const QPalette &palette = m_widget->palette();
    if (auto *button = qobject_cast<QAbstractButton *>(m_widget)) {
        // Disabled, it fades as the label beside it does, rather than by the style's own recipe.
        QIcon icon = materialIcon(glyph, palette.color(QPalette::Active, m_role), m_pixelSize);
        // The button gets a copy of the icon, so this pixmap has to be added before setIcon.
        icon.addPixmap(materialIconPixmap(glyph, m_pixelSize, palette.color(QPalette::Disabled, m_role)), QIcon::Disabled);
        button->setIcon(icon);
    } else if (auto *label = qobject_cast<QLabel *>(m_widget)) {
        // A label holds one pixmap, not one for each state, so only the Active colour is used.
        label->setPixmap(materialIconPixmap(glyph, m_pixelSize, palette.color(QPalette::Active, m_role)));
    }
}

} // namespace tarvio
