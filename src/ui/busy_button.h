#pragma once

#include <QPushButton>
#include <QString>

namespace tarvio {

class LoadingWidget;

// A push button that shows a spinner instead of its label while busy, and is disabled then.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &label, QWidget *parent = nullptr);
    void setBusy(bool busy);
    // The label shown whenever the button is not busy.
    void setLabel(const QString &label);
    bool isBusy() const { return m_busy; }

private:
    QString m_label;
    LoadingWidget *m_spinner;
    bool m_busy = false;
};

} // namespace tarvio
