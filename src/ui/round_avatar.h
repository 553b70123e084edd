#pragma once

#include <QAbstractButton>
#include <QImage>

#include <optional>

namespace tarvio {

class LoadingWidget;

// A round picture of a person: the image when there is one, else a person glyph; while busy it
// is darkened under a spinner and cannot be pressed.
class RoundAvatar : public QAbstractButton {
    Q_OBJECT
public:
    explicit RoundAvatar(int radius, QWidget *parent = nullptr);
    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }
    // Without an image: these letters in white instead of the person glyph (none: the glyph).
    void setInitials(const std::optional<QString> &initials);
    std::optional<QString> initials() const { return m_initials; }
    void setBusy(bool busy);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    QImage m_image;
    std::optional<QString> m_initials;
    LoadingWidget *m_spinner;
};

} // namespace tarvio
