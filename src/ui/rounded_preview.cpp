/*
 * Shows an image cropped to a rounded square, or an icon on a plain ground when there is none.
 * setImage scales the picture once so that it covers the square, and paintEvent cuts out its
 * middle.
 */
#include "ui/rounded_preview.h"

#include "ui/icons.h"
#include "ui/material_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace tarvio {

RoundedPreview::RoundedPreview(int side, QWidget *parent) : QWidget(parent), m_side(side)
{
    setFixedSize(sizeHint());
}

void RoundedPreview::setImage(const QImage &image)
{
    m_image = image.isNull() ? QImage()
                             : image.scaled(m_side, m_side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    update();
}

QSize RoundedPreview::sizeHint() const
{
    return {m_side, m_side};
}

void RoundedPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(box);
    if (!m_image.isNull()) {
        // With side 50, a 300 x 150 image was scaled to 100 x 50 and is read from x = 25.
        const QRect source((m_image.width() - m_side) / 2, (m_image.height() - m_side) / 2, m_side, m_side);
        painter.drawImage(rect(), m_image, source);
        // The ground below belongs to the placeholder only, so transparent parts of an image show
        // what lies behind the widget.
        return;
    }
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    // With side 50 the glyph is 25 pixels wide and starts at 12, as the integer division rounds
    // down.
    const int glyphSide = m_side / 2;
    painter.drawPixmap((m_side - glyphSide) / 2, (m_side - glyphSide) / 2,
                       materialIconPixmap(installedMaterialGlyph(icons::image), glyphSide,
                                          palette().color(QPalette::PlaceholderText)));
}

} // namespace tarvio
