#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <QCoroTask>
#include <functional>

class QPushButton;

namespace tarvio {

// A hue and saturation wheel at the brightness of the colour it started from.
class ColorWheel : public QWidget {
    Q_OBJECT
public:
    explicit ColorWheel(const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // The colour under a point of the widget, or an invalid one outside the wheel.
    QColor colorAt(const QPoint &point) const;
    QSize sizeHint() const override { return {240, 240}; }

Q_SIGNALS:
    void colorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRectF wheelRect() const;
    void pick(const QPoint &point);

    QColor m_color;
    QImage m_wheel;
};

// A row of a settings list: the title and a swatch of the colour; the swatch opens the wheel.
class ColorPickerTile : public QWidget {
    Q_OBJECT
public:
    ColorPickerTile(const QString &title, const QColor &color, std::function<void(const QColor &)> onChanged,
                    QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Opens the dialog; `onChanged` then gets the confirmed colour. A cancelled or dismissed
    // dialog changes nothing and reports nothing.
    QCoro::Task<void> pick();

private:
    void paintSwatch();

    QString m_title;
    QColor m_color;
    std::function<void(const QColor &)> m_onChanged;
    QPushButton *m_swatch = nullptr;
};

} // namespace tarvio
