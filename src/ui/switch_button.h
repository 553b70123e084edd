#pragma once

#include <QAbstractButton>

namespace tarvio {

// A switch drawn as a track with a thumb: green when on, red when off.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {48, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tarvio
