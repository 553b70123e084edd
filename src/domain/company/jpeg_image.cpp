/*
 * Decodes the picked bytes, shrinks the picture if it exceeds the given bounds, paints it onto an
 * opaque white canvas and encodes that as JPEG in memory.
 */
#include "domain/company/jpeg_image.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QString>

namespace tarvio {

JpegImageError::JpegImageError(const QString &message) : std::runtime_error(message.toStdString()) {}

QByteArray storedJpeg(const QByteArray &picked, int quality, std::optional<QSize> fitInto)
{
    QImage image;
    if (!image.loadFromData(picked))
        throw JpegImageError(QStringLiteral("Il file scelto non è un'immagine."));
    // One side over the limit is enough: 2000x1000 into 800x800 becomes 800x400, while 300x200 is
    // left alone.
    if (fitInto && (image.width() > fitInto->width() || image.height() > fitInto->height()))
        image = image.scaled(*fitInto, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The scope ends the painter before flat is saved.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!flat.save(&buffer, "JPEG", quality))
        throw JpegImageError(QStringLiteral("Impossibile convertire l'immagine in JPEG."));
    return encoded;
}

} // namespace tarvio
