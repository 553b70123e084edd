#pragma once

#include <QFrame>

namespace tarvio {

// A rounded card with a thin border and a soft shadow: the list's card and each session's card.
class AllSessionsCardFrame : public QFrame {
    Q_OBJECT
public:
    explicit AllSessionsCardFrame(int radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
};

} // namespace tarvio
