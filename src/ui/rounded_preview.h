#pragma once

#include <QImage>
#include <QWidget>

namespace tarvio {

// A picture inside a rounded square of `side` pixels, or a placeholder glyph without one.
class RoundedPreview : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPreview(int side, QWidget *parent = nullptr);
    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side;
    QImage m_image;
};

} // namespace tarvio
