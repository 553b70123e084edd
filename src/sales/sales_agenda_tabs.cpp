/*
 * Builds the appointments and warehouse tabs over the holders of the app context, and puts the
 * monthly report button on a page. Each build function makes a tab and a binding that feeds it;
 * the caller receives the tab without a parent and takes it over. A press on the report button
 * first waits for the warehouse holder to load, then runs the report coroutine. As the page may
 * close during either wait, it is followed through a QPointer.
 */
#include "sales/sales_agenda_tabs.h"

#include "domain/sales/appointments_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sample_products_provider.h"
#include "domain/sales/warehouse_provider.h"
#include "sales/appointments_tab.h"
#include "sales/monthly_report_action.h"
#include "sales/sales_tab_bindings.h"
#include "sales/warehouse_tab.h"
#include "shell/app_context.h"
#include "ui/floating_action_button.h"
#include "ui/icons.h"
#include "ui/snack_bar.h"

#include <QEvent>
#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Keeps the button in the page's corner as the page is resized.
class CornerKeeper : public QObject {
public:
    CornerKeeper(QWidget *page, QToolButton *button) : QObject(page), m_page(page), m_button(button)
    {
        // The page is both parent and watched object, so the filter goes away with it and needs no
        // removal.
        page->installEventFilter(this);
        placeFloatingButtons(m_page, {m_button}, Qt::Horizontal);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show is handled besides Resize, so the button is also placed again whenever the page
        // comes back into view.
        if (watched == m_page && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            placeFloatingButtons(m_page, {m_button}, Qt::Horizontal);
        // Returning false lets the page handle the event as usual.
        return false;
    }

private:
    QWidget *m_page;
    QToolButton *m_button;
};

QCoro::Task<void> runMonthlyReport(QPointer<QWidget> page, AppContext *context)
{
    QPointer<WarehouseProvider> warehouse(&context->holder<WarehouseProvider>());
    const auto read = [warehouse](QDate month) { return monthTotalsOf(warehouse, month); };
    // The report may finish after the page has closed; its message is then dropped.
    const auto tell = [page](const QString &text) {
        if (page)
            showSnackBar(page, text);
    };
    co_await generateMonthlyReport(page, context->fileSaver(), QDate::currentDate(), read, tell);
}

} // namespace

QWidget *buildAppointmentsTab(AppContext &context)
{
    auto *tab = new AppointmentsTab;
    // The binding is not stored because it makes itself a child of the tab and is deleted with it.
    new AppointmentsTabBinding(*tab, context.holder<AppointmentsProvider>(), context.holder<ClientsProvider>(),
                               context.holder<SampleProductsProvider>());
    return tab;
}

QWidget *buildWarehouseTab(AppContext &context)
{
    auto *tab = new WarehouseTab;
    new WarehouseTabBinding(*tab, context.holder<WarehouseProvider>(), context.holder<SampleProductsProvider>(),
                            context.holder<AppointmentsProvider>());
    return tab;
}

void addMonthlyReportButton(QWidget *page, AppContext &context)
{
    auto *button = new FloatingActionButton(u"monthlyReportButton"_s, icons::pictureAsPdf, page);
    button->setToolTip(u"Genera report mensile"_s);
    new CornerKeeper(page, button);
    // The click handler keeps this pointer, so the context must outlive the page.
    AppContext *shared = &context;
    // A holder made by this very press knows neither its company nor its entries yet: the report
    // starts once it does, so an empty month is never decided on an empty holder.
    QObject::connect(button, &QToolButton::clicked, page, [page, shared] {
        WarehouseProvider *warehouse = &shared->holder<WarehouseProvider>();
        // whenLoaded ties its wait to the holder and not to the page, so the callback can come
        // after the page is gone.
        QPointer<QWidget> shown(page);
        whenLoaded(warehouse, [warehouse] { return warehouse->isLoading(); }, [shown, shared] {
            if (shown)
                runMonthlyReport(shown, shared);
        });
    });
}

} // namespace tarvio
