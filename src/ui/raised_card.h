#pragma once

#include <QFrame>

namespace tarvio {

// Paints `widget` as a raised card (elevation 2: a soft three-step shadow, the base colour and a
// faint border) with corners of `radius`. Drawn by hand because a graphics effect would clash
// with the opacity effects of the pages' fade-ins.
void paintRaisedCard(QWidget *widget, double radius);

// A frame drawn as a raised card with corners of 12 pixels; its layout holds the content.
class RaisedCardFrame : public QFrame {
    Q_OBJECT
public:
    static constexpr double kRadius = 12;

    explicit RaisedCardFrame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tarvio
