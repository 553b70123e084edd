#pragma once

#include "shell/signed_in_page.h"

class QStackedWidget;
class QTabBar;

namespace tarvio {

// "/sample-products", "Rappresentanza": the field-sales module in tabs of equal width, each a
// view of its own over the app-wide sales holders. The page keeps no data.
class SampleProductsPage : public SignedInPage {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 900;

    explicit SampleProductsPage(AppContext &context, QWidget *parent = nullptr);

    QTabBar *tabBar() const { return m_tabs; }
    QStackedWidget *tabViews() const { return m_views; }
    // The view of the tab at `index`.
    QWidget *tab(int index) const;

private:
    void addTab(const QString &label, char32_t icon, QWidget *view);

    QTabBar *m_tabs;
    QStackedWidget *m_views;
};

} // namespace tarvio
