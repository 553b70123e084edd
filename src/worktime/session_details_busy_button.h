#pragma once

#include <QIcon>
#include <QPushButton>
#include <QTimer>

namespace tarvio {

// A push button that shows a small turning arc in place of its icon while its work runs.
class SessionDetailsBusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit SessionDetailsBusyButton(QWidget *parent = nullptr);

    void setIdleIcon(const QIcon &icon);
    void setBusy(bool busy);
    bool isBusy() const { return m_frameTimer.isActive(); }

private:
    void showNextFrame();

    QIcon m_idleIcon;
    QTimer m_frameTimer;
    int m_angle = 0;
};

} // namespace tarvio
