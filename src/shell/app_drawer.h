#pragma once

#include "shell/app_destination.h"
#include "backend/accounts.h"

#include <QCoroTask>

#include <QFrame>
#include <QPointer>
#include <QVariantMap>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tarvio {

class AppContext;
class NetworkImageLabel;

// Whether the signed-in user is a super administrator, asked once per user and again only when
// the ID token's claims change. Until the first answer, and after a failed one, it answers no;
// while a later check runs, the last answer stays. One instance per window (see of()).
class SuperAdminStatus : public QObject {
    Q_OBJECT
public:
    explicit SuperAdminStatus(AppContext &context, QObject *parent = nullptr);
    static SuperAdminStatus &of(AppContext &context);

    bool isSuperAdmin() const { return m_superAdmin; }
    bool hasAnswer() const { return m_answered; }

Q_SIGNALS:
    void changed();

private:
    void followUser(const std::optional<User> &user);
    QCoro::Task<void> check();
    QCoro::Task<void> checkIfClaimsChanged();

    AppContext &m_context;
    std::optional<QString> m_uid;
    QVariantMap m_checkedClaims;
    bool m_superAdmin = false;
    bool m_answered = false;
    bool m_checking = false;
    quint64 m_generation = 0;
};

// One clickable row of the drawer: icon, title and a second line.
class DrawerEntry : public QFrame {
    Q_OBJECT
public:
    DrawerEntry(char32_t icon, const QString &title, const QString &description, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString title() const;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    char32_t m_icon;
    bool m_applyingColors = false;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    bool m_selected = false;
    bool m_pressed = false;
};

// The side menu of the signed-in pages: the company header, one entry per destination the
// company switched on, in its saved order, and "Logout". Rebuilt whenever the flags, the drawer
// order, the company name, the logo or the super-administrator answer change.
class AppDrawer : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 304;

    explicit AppDrawer(AppContext &context, QWidget *parent = nullptr);

    // The destinations of the drawer, before the saved order is applied and after the flags.
    static QList<AppDestination> enabledDestinations(const FeatureTest &isFeatureEnabled, bool mapSelectionEnabled,
                                                     bool superAdmin);
    static QList<AppDestination> drawerDestinations(const FeatureTest &isFeatureEnabled, bool mapSelectionEnabled,
                                                    bool superAdmin, const QStringList &drawerOrder);

    QList<AppDestination> destinations() const { return m_destinations; }
    QList<DrawerEntry *> entries() const;
    DrawerEntry *entryFor(const QString &route) const;
    QString headerTitle() const;

    // As if the entry of `route` was clicked: asks to close, then opens the route unless it is
    // the page already shown.
    void choose(const QString &route);
    void signOut();

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildHeader();
    void rebuild();
    void rebuildEntries();
    void updateHeader();
    void updateSelection();
    std::optional<QString> currentRoute() const;

    AppContext &m_context;
    QList<AppDestination> m_destinations;
    QWidget *m_header = nullptr;
    NetworkImageLabel *m_logo = nullptr;
    QLabel *m_fallbackIcon = nullptr;
    QLabel *m_companyName = nullptr;
    QLabel *m_tagline = nullptr;
    QVBoxLayout *m_entriesLayout = nullptr;
    QList<QPointer<DrawerEntry>> m_entries;
    DrawerEntry *m_logout = nullptr;
};

} // namespace tarvio
