#pragma once

#include "shell/signed_in_page.h"

#include <functional>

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
    // The view of the tab at `index`, built now if it was not shown before.
    QWidget *tab(int index);

private:
    using TabBuilder = std::function<QWidget *()>;
    // A tab is built the first time it is shown, so opening the page reads only what its first
    // tab shows.
    void addTab(const QString &label, char32_t icon, TabBuilder build);
    void showTab(int index);

    QList<TabBuilder> m_unbuilt;

    QTabBar *m_tabs;
    QStackedWidget *m_views;
};

} // namespace tarvio
