/*
 * Paints a circular button in layers: a ground, then the image, the initials or a glyph, and a
 * dark veil while the spinner shows. The setters only store state and ask for a repaint;
 * paintEvent chooses what to draw, and an image wins over initials.
 */
#include "ui/round_avatar.h"

#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/status_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace tarvio {

RoundAvatar::RoundAvatar(int radius, QWidget *parent)
    : QAbstractButton(parent), m_radius(radius), m_spinner(new LoadingWidget(this))
{
    setCursor(Qt::PointingHandCursor);
    // Must come before the spinner is placed, since rect() has its final size only from here on.
    // With radius 20 the button is 40 pixels wide, and insets of 10 leave the spinner 20.
    setFixedSize(sizeHint());
    m_spinner->setGeometry(rect().adjusted(radius / 2, radius / 2, -radius / 2, -radius / 2));
    m_spinner->hide();
}

void RoundAvatar::setImage(const QImage &image)
{
    // Scaled once here rather than at each paint. The shorter side fits the diameter and the
    // longer one overhangs: with radius 20, a 400 x 200 image becomes 80 x 40.
    m_image = image.isNull()
                  ? QImage()
                  : image.scaled(2 * m_radius, 2 * m_radius, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    update();
}

void RoundAvatar::setInitials(const std::optional<QString> &initials)
{
    m_initials = initials;
    update();
}

void RoundAvatar::setBusy(bool busy)
{
    // The enabled state follows `busy` alone, so setBusy(false) also enables a button that was
    // disabled for another reason.
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    update();
}

QSize RoundAvatar::sizeHint() const
{
    return {2 * m_radius, 2 * m_radius};
}

void RoundAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    if (!m_image.isNull()) {
        // Cuts the middle out of the overhang: an 80 x 40 image on a 40 pixel button is read from
        // x = 20.
        const QRect source((m_image.width() - width()) / 2, (m_image.height() - height()) / 2, width(), height());
        painter.drawImage(rect(), m_image, source);
    } else if (m_initials) {
        // White letters need a ground dark enough in both themes.
        painter.fillRect(rect(), statusColors::blueGrey500);
        QFont font = painter.font();
        font.setPixelSize(m_radius * 2 / 3);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, *m_initials);
    } else {
        const int side = m_radius;
        const QPixmap glyph =
            materialIconPixmap(installedMaterialGlyph(icons::person), side, palette().color(QPalette::Base));
        painter.drawPixmap((width() - side) / 2, (height() - side) / 2, glyph);
    }
    // The spinner is a child widget and is painted after this one, so it stays bright above the
    // veil.
    if (m_spinner->isVisible())
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

} // namespace tarvio
