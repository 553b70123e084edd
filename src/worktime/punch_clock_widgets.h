#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace tarvio {

// A small turning arc for the places where the usual spinner is too big.
class PunchClockSpinner : public QWidget {
    Q_OBJECT
public:
    explicit PunchClockSpinner(int diameter, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    bool isAnimating() const { return m_frames.isActive(); }
    // Draws the arc at the current angle into `painter` inside `square`; the button uses it too.
    static void paintArc(QPainter &painter, const QRectF &square, const QColor &color, qreal stroke,
                         qint64 elapsedMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer m_frames;
    QElapsedTimer m_clock;
};

// The punch clock's main button: a 200 × 200 circle with a radial gradient on narrow cards, a
// full-width raised bar on wide ones. While busy it shows a white spinner (alone in the circle,
// in place of the icon in the bar) and ignores clicks.
class PunchClockButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Shape { Round, Wide };
    enum class Tone { Green, Red };

    static constexpr int kRoundDiameter = 200;
    static constexpr int kWideHeight = 52;

    explicit PunchClockButton(QWidget *parent = nullptr);

    void setShape(Shape shape);
    Shape shape() const { return m_shape; }
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }
    void setGlyph(char32_t glyph);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void paintRound(QPainter &painter);
    void paintWide(QPainter &painter);
    void paintContent(QPainter &painter, const QRectF &area, bool iconAbove);
    void updateAnimation();

    Shape m_shape = Shape::Wide;
    Tone m_tone = Tone::Green;
    char32_t m_glyph = 0;
    bool m_busy = false;
    QTimer m_frames;
    QElapsedTimer m_clock;
};

} // namespace tarvio
