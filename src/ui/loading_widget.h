#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace tarvio {

// A progress spinner centred in the space it gets. It animates only while it is shown.
class LoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoadingWidget(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    bool isAnimating() const { return m_frameTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_frameTimer;
    QElapsedTimer m_clock;
};

} // namespace tarvio
