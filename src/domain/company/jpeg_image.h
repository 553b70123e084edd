#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>
#include <stdexcept>

class QString;

namespace tarvio {

// The picked file is no picture this program can read; what() is an Italian message.
class JpegImageError : public std::runtime_error {
public:
    explicit JpegImageError(const QString &message);
};

// A picked picture as the program stores it: JPEG of `quality` (0 to 100), scaled down to fit
// inside `fitInto` with its proportions kept (never enlarged), transparent parts on white since
// JPEG has none. Throws JpegImageError when the bytes are no readable image.
QByteArray storedJpeg(const QByteArray &picked, int quality, std::optional<QSize> fitInto = std::nullopt);

} // namespace tarvio
