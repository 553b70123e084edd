#pragma once

#include <QElapsedTimer>
#include <QPalette>
#include <QTimer>
#include <QWidget>

namespace tarvio {

// A progress spinner centred in the space it gets. It animates only while it is shown.
class LoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoadingWidget(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // The palette role the arc is drawn in (the highlight colour by default); a spinner on a
    // coloured bar takes that bar's foreground, and follows it through a theme switch.
    void setColorRole(QPalette::ColorRole role);
    // A smaller spinner, such as the 20-pixel one of an app bar, with its own stroke.
    void setDiameter(int diameter, qreal stroke);
    bool isAnimating() const { return m_frameTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_frameTimer;
    QElapsedTimer m_clock;
    QPalette::ColorRole m_colorRole = QPalette::Highlight;
    int m_diameter;
    qreal m_stroke;
};

} // namespace tarvio
