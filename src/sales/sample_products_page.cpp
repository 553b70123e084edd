/*
 * Builds the sales page as a strip of tabs over a stack of views and puts off making each view
 * until its tab is first shown. addTab gives the strip a tab, the stack an empty placeholder and
 * m_unbuilt a builder, all at the same index, so one number addresses all three. A tab change goes
 * through showTab to tab(), which swaps the placeholder for the real view before the stack turns
 * to it.
 */
#include "sales/sample_products_page.h"

#include "sales/clients_tab.h"
#include "sales/products_tab.h"
#include "sales/sales_agenda_tabs.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// A block centred in its row and at most `maxWidth` wide.
QWidget *centred(QWidget *content, int maxWidth, int top)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, top, 0, 0);
    content->setMaximumWidth(maxWidth);
    // The layout splits the room beyond the maximum width evenly: in a row 1000 wide, content
    // limited to 900 starts at x = 50.
    layout->addWidget(content, 1);
    return row;
}

} // namespace

SampleProductsPage::SampleProductsPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Rappresentanza"_s, parent)
{
    setObjectName(u"sampleProductsPage"_s);
    appBar()->setOnBack([this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pushReplacementNamed(u"/dashboard"_s);
        else
            appBar()->goHome();
    });

    m_tabs = new QTabBar;
    m_tabs->setObjectName(u"salesTabs"_s);
    styleAsPageTabs(m_tabs);
    auto *strip = centred(m_tabs, kMaxWidth, 25);
    strip->setFixedHeight(65);
    appBar()->setBottom(strip);

    m_views = new QStackedWidget;
    m_views->setObjectName(u"salesTabViews"_s);
    setBody(centred(m_views, kMaxWidth, 25));
    AppContext *shared = &context;
    addTab(u"Prodotti"_s, icons::inventory, [shared] { return new ProductsTab(*shared); });
    addTab(u"Clienti"_s, icons::group, [shared] { return new ClientsTab(*shared); });
    addTab(u"Appuntamenti"_s, icons::calendarToday, [shared] { return buildAppointmentsTab(*shared); });
    addTab(u"Magazzino"_s, icons::warehouse, [shared] { return buildWarehouseTab(*shared); });
    addMonthlyReportButton(this, context);
    m_tabs->setCurrentIndex(0);
    // Adding the first tab already made it current, and the signal is connected only below, so
    // this call is what builds the first view.
    showTab(0);
    connect(m_tabs, &QTabBar::currentChanged, this, &SampleProductsPage::showTab);
}

QWidget *SampleProductsPage::tab(int index)
{
    // An empty builder marks a view that is already built.
    if (index >= 0 && index < m_unbuilt.size() && m_unbuilt.at(index)) {
        QWidget *placeholder = m_views->widget(index);
        // Read before the insertion, which shifts the stack's current index.
        const bool current = m_views->currentIndex() == index;
        // The new view takes the index and pushes the placeholder one further; removing the
        // placeholder moves the later views back, so they still match their tabs.
        m_views->insertWidget(index, m_unbuilt.at(index)());
        m_unbuilt[index] = nullptr;
        m_views->removeWidget(placeholder);
        delete placeholder;
        if (current)
            m_views->setCurrentIndex(index);
    }
    return m_views->widget(index);
}

void SampleProductsPage::addTab(const QString &label, char32_t icon, TabBuilder build)
{
    m_tabs->addTab(materialIcon(installedMaterialGlyph(icon), palette().color(QPalette::WindowText), 20), label);
    m_views->addWidget(new QWidget);
    m_unbuilt.append(std::move(build));
}

void SampleProductsPage::showTab(int index)
{
    m_views->setCurrentWidget(tab(index));
}

} // namespace tarvio
