/*
 * Declares the fuel page, whose tabs share one provider and one permission flag. The constructor
 * builds the widgets; after that showState() redraws on provider changes, while askMayManage()
 * settles the flag once.
 */
#pragma once

#include "shell/signed_in_page.h"

#include <QCoroTask>
#include <QPointer>

class QListView;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace tarvio {

class ExtendedFloatingButton;
class FuelEntriesModel;
class FuelProvider;

// "/fuel-management": the company's refuelling and toll costs in three tabs, "Dashboard",
// "Rifornimenti" and "Carte", all drawn from the page's own FuelProvider, which ends with the page.
class FuelManagementPage : public SignedInPage {
    Q_OBJECT
public:
    static constexpr int kDrawerWidth = 900;

    explicit FuelManagementPage(AppContext &context, QWidget *parent = nullptr);
    ~FuelManagementPage() override;

    // The reference is valid only as long as the page, which owns the provider.
    FuelProvider &provider() const { return *m_provider; }
    bool mayManage() const { return m_mayManage; }
    QTabBar *tabBar() const { return m_tabs; }

    QCoro::Task<void> openEntryForm();
    QCoro::Task<void> openCardForm();

private:
    QWidget *buildDashboardTab();
    QWidget *buildEntriesTab();
    QWidget *buildCardsTab();
    void showState();
    void rebuildDashboard();
    void rebuildCards();
    void showManageButtons();
    QCoro::Task<void> askMayManage();
    QCoro::Task<void> toggleCard(QString cardId, bool active);

    // Must stay declared before the model, which is constructed from it.
    FuelProvider *m_provider;
    FuelEntriesModel *m_entriesModel;
    // False until askMayManage() has its answer, and still false if that fails.
    bool m_mayManage = false;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_body = nullptr;
    QStackedWidget *m_tabViews = nullptr;
    QWidget *m_errorView = nullptr;
    // Both columns are set by scrollingColumn() while the tabs are built, before the first
    // showState().
    QVBoxLayout *m_dashboardColumn = nullptr;
    QVBoxLayout *m_cardsColumn = nullptr;
    QListView *m_entriesList = nullptr;
    ExtendedFloatingButton *m_addEntryButton = nullptr;
    ExtendedFloatingButton *m_addCardButton = nullptr;
};

} // namespace tarvio
