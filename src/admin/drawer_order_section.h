#pragma once

#include "domain/admin/drawer_order.h"

#include <QCoroTask>
#include <QFrame>

class QListWidget;
class QPushButton;

namespace tarvio {

class AppContext;
class BusyButton;
class CompanySettingsProvider;

// "Menu laterale": the company's order of the navigation drawer, reordered by dragging and saved
// for all its users. Unsaved moves survive a new saved order from the company settings.
class DrawerOrderSection : public QFrame {
    Q_OBJECT
public:
    explicit DrawerOrderSection(AppContext &context, QWidget *parent = nullptr);

    // A super administrator is offered the feature-flag destination too.
    void setSuperAdmin(bool superAdmin);
    const DrawerOrderState &state() const { return m_state; }
    QListWidget *list() const { return m_list; }
    BusyButton *saveButton() const { return m_save; }
    QPushButton *resetButton() const { return m_reset; }
    // The routes of the rows, top to bottom.
    QStringList shownRoutes() const;

    void moveRow(int from, int to);
    void resetToDefault();
    QCoro::Task<void> saveOrder();

Q_SIGNALS:
    void saveFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    QStringList availableRoutes() const;
    void follow();
    void showRows(bool repaint = false);
    void updateButtons();

    AppContext &m_context;
    CompanySettingsProvider &m_settings;
    DrawerOrderState m_state;
    bool m_superAdmin = false;
    QListWidget *m_list;
    BusyButton *m_save;
    QPushButton *m_reset;
};

} // namespace tarvio
