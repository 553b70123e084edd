#pragma once

#include <QFrame>

namespace tarvio {

// A raised surface with rounded corners, the card the session views group their content in.
class SessionDetailsCard : public QFrame {
    Q_OBJECT
public:
    explicit SessionDetailsCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tarvio
