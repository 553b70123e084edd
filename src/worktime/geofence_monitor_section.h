#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace tarvio {

class GeofenceMonitor;
class PunchClockSpinner;

// The punch clock's box about the day's target: the check under way, the status with the
// estimated distance and the time of the last check, or the note that nothing can be watched
// today. Its buttons start the monitoring again and ask for the streets around the target.
class GeofenceStatusSection : public QWidget {
    Q_OBJECT
public:
    explicit GeofenceStatusSection(GeofenceMonitor *monitor, QWidget *parent = nullptr);

    // Centred content, for the narrow punch clock.
    void setCompact(bool compact);
    void setStreetsBusy(bool busy);
    bool isStreetsBusy() const { return m_streetsBusy; }

    static QString radiusKilometresText();

Q_SIGNALS:
    void streetsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildCheckingRow();
    QWidget *buildTargetBlock();
    QWidget *buildEmptyBlock();
    void refresh();
    void showTarget();
    void restartMonitoring();
    void applyAlignment();

    QPointer<GeofenceMonitor> m_monitor;
    bool m_compact = false;
    bool m_streetsBusy = false;
    QColor m_background;
    QWidget *m_checkingRow = nullptr;
    QWidget *m_targetBlock = nullptr;
    QWidget *m_emptyBlock = nullptr;
    QBoxLayout *m_headerRow = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_titlePrefix = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_statusText = nullptr;
    QLabel *m_distance = nullptr;
    QLabel *m_lastCheck = nullptr;
    QPushButton *m_streetsButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QBoxLayout *m_streetsRow = nullptr;
    PunchClockSpinner *m_streetsSpinner = nullptr;
    QList<QLabel *> m_alignedLabels;
};

} // namespace tarvio
