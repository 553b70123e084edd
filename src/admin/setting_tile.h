#pragma once

#include <QFrame>

class QLabel;
class QStackedWidget;

namespace tarvio {

class LoadingWidget;

// A row of the settings page: title, subtitle and a trailing icon that a spinner replaces while
// busy. Clicks count only while the tile is enabled.
class SettingTile : public QFrame {
    Q_OBJECT
public:
    SettingTile(char32_t icon, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    void setBusy(bool busy);
    QString title() const;
    QString subtitle() const;
    bool isBusy() const;
    // Whether a click runs the tile's action.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void click();

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    char32_t m_icon;
    QLabel *m_iconLabel;
    QLabel *m_title;
    QLabel *m_subtitle;
    QStackedWidget *m_trailing;
    bool m_active = true;
};

} // namespace tarvio
