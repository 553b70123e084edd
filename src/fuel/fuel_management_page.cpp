/*
 * Builds the fuel page and keeps it in step with its provider. Each changed signal runs
 * showState(), which picks the loading, error or tab view and, once there is data, redraws the
 * dashboard and the cards from scratch; the entries list instead reads from a model over the same
 * provider. The right to manage is asked for once, at the end of construction, and until the
 * answer arrives the add buttons stay hidden and the card switches disabled. The coroutines catch
 * std::exception themselves, because the constructor and the click handlers that start them drop
 * the returned task.
 */
#include "fuel/fuel_management_page.h"

#include "ui/switch_button.h"

#include "domain/company/company_requirements.h"
#include "domain/fuel/fuel_entries_model.h"
#include "domain/fuel/fuel_figures.h"
#include "domain/fuel/fuel_provider.h"
#include "domain/company/user_message.h"
#include "fuel/fuel_card_dialog.h"
#include "fuel/fuel_entry_sheet.h"
#include "fuel/fuel_dashboard_cards.h"
#include "fuel/fuel_entry_delegate.h"
#include "fuel/logging.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "ui/app_dialog.h"
#include "ui/error_message_widget.h"
#include "ui/floating_action_button.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"

#include "backend/backend.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxContentWidth = 1100;
// Pixels kept free at the bottom of the entries and cards tabs, the two with a floating button;
// the dashboard has none and passes 24.
constexpr int kFloatingRoom = 88;

char32_t iconOf(FuelDashboardFigures::Icon icon)
{
    switch (icon) {
    case FuelDashboardFigures::Icon::FuelPump: return icons::localGasStation;
    case FuelDashboardFigures::Icon::Receipt: return icons::receipt;
    case FuelDashboardFigures::Icon::Route: return icons::directions;
    case FuelDashboardFigures::Icon::Car: return icons::directionsCar;
    case FuelDashboardFigures::Icon::PriceChange: return icons::trendingUp;
    }
    // Reached only by a value without a case above. The switch has no default label, so the
    // compiler can warn when a new icon is not handled.
    return icons::localGasStation;
}

// A vertically scrolling column, centred and at most kMaxContentWidth wide.
QScrollArea *scrollingColumn(const QString &name, QVBoxLayout *&column, int bottomRoom)
{
    // Besides returning the scroll area, this hands the inner layout back through the column
    // reference, which the rebuild methods later fill.
    const ScrollingColumn body = buildScrollingColumn(kMaxContentWidth, QMargins(16, 16, 16, bottomRoom), 8);
    body.scroll->setObjectName(name);
    body.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column = body.column;
    return body.scroll;
}

// The entries list keeps room under its last row for the floating button.
class EntriesList : public QListView {
public:
    // setViewportMargins() is protected in QAbstractScrollArea, so it takes a subclass to call it.
    explicit EntriesList(QWidget *parent) : QListView(parent) { setViewportMargins(0, 0, 0, kFloatingRoom); }
};

QLabel *plainText(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

FuelManagementPage::FuelManagementPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Carburante, distanze e pedaggi"_s, parent),
      m_provider(new FuelProvider(context.backend(), nullptr, {}, this)),
      m_entriesModel(new FuelEntriesModel(*m_provider, this))
{
    setObjectName(u"fuelManagementPage"_s);
    setDrawerMinimumWidth(kDrawerWidth);
    // The dashboard replaces this page instead of being pushed on top of it; without a Navigator
    // around the page, the app bar finds the way home.
    appBar()->setOnBack([this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pushReplacementNamed(u"/dashboard"_s);
        else
            appBar()->goHome();
    });
    appBar()->setBackWhenWide(true);

    m_tabs = new QTabBar;
    m_tabs->setObjectName(u"fuelTabs"_s);
    styleAsPageTabs(m_tabs);
    for (const QString &label : {u"Dashboard"_s, u"Rifornimenti"_s, u"Carte"_s})
        m_tabs->addTab(label);
    appBar()->setBottom(m_tabs);

    m_body = new QStackedWidget;
    m_body->setObjectName(u"fuelBody"_s);
    // The order of the addWidget() calls fixes the indexes showState() uses: 0 loading, 1 error, 2
    // the tabs.
    m_body->addWidget(new LoadingWidget);
    m_errorView = new QWidget;
    // Constructing the layout with a parent installs it. It must stay a QVBoxLayout, since
    // showState() casts it back to that type.
    new QVBoxLayout(m_errorView);
    m_body->addWidget(m_errorView);
    m_tabViews = new QStackedWidget;
    // Same order as the tab labels above, because the tab bar's index goes straight to this stack:
    // "Rifornimenti" is tab 1 and shows the second view added.
    m_tabViews->addWidget(buildDashboardTab());
    m_tabViews->addWidget(buildEntriesTab());
    m_tabViews->addWidget(buildCardsTab());
    m_body->addWidget(m_tabViews);
    connect(m_tabs, &QTabBar::currentChanged, m_tabViews, &QStackedWidget::setCurrentIndex);
    setBody(m_body);

    // These steps come last because they need the finished widgets: showState() may fill both
    // columns at once, and askMayManage() starts running immediately and ends by showing the two
    // add buttons.
    connect(m_provider, &FuelProvider::changed, this, &FuelManagementPage::showState);
    showState();
    askMayManage();
}

FuelManagementPage::~FuelManagementPage() = default;

QWidget *FuelManagementPage::buildDashboardTab()
{
    return scrollingColumn(u"fuelDashboard"_s, m_dashboardColumn, 24);
}

QWidget *FuelManagementPage::buildEntriesTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(u"fuelEntries"_s);
    auto *layout = new QHBoxLayout(tab);
    layout->setContentsMargins(0, 8, 0, 0);
    m_entriesList = new EntriesList(tab);
    m_entriesList->setObjectName(u"fuelEntriesList"_s);
    m_entriesList->setFrameShape(QFrame::NoFrame);
    m_entriesList->setModel(m_entriesModel);
    // setItemDelegate() does not take ownership, so the list is also made the delegate's parent
    // and deletes it.
    m_entriesList->setItemDelegate(new FuelEntryDelegate(kMaxContentWidth, m_entriesList));
    // The view may then measure one row and use its size for the rest, so the delegate must give
    // every row the same height.
    m_entriesList->setUniformItemSizes(true);
    m_entriesList->setSelectionMode(QAbstractItemView::NoSelection);
    m_entriesList->setFocusPolicy(Qt::NoFocus);
    m_entriesList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_entriesList->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_entriesList);
    // A child of the tab but not part of its layout, so it lies over the list without taking space
    // from it. It stays hidden until showManageButtons() decides.
    m_addEntryButton = new ExtendedFloatingButton(u"addEntryButton"_s, icons::add, u"Aggiungi"_s, tab);
    m_addEntryButton->hide();
    connect(m_addEntryButton, &QPushButton::clicked, this, [this] { openEntryForm(); });
    return tab;
}

QWidget *FuelManagementPage::buildCardsTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(u"fuelCards"_s);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollingColumn(u"fuelCardsScroll"_s, m_cardsColumn, kFloatingRoom));
    m_addCardButton = new ExtendedFloatingButton(u"addCardButton"_s, icons::creditCard, u"Nuova carta"_s, tab);
    m_addCardButton->hide();
    connect(m_addCardButton, &QPushButton::clicked, this, [this] { openCardForm(); });
    return tab;
}

// Loading wins over an error, and an error over the data. In the first two cases the tabs are
// hidden but not rebuilt, so their contents are renewed only by a later call that finds the list
// loaded.
void FuelManagementPage::showState()
{
    if (m_provider->isLoading()) {
        m_body->setCurrentIndex(0);
        return;
    }
    if (const std::optional<QString> &error = m_provider->listError()) {
        // The previous message is removed first, or repeated failures would stack up in the view.
        clearLayout(static_cast<QVBoxLayout *>(m_errorView->layout()));
        m_errorView->layout()->addWidget(new ErrorMessageWidget(u"Errore: "_s + *error, m_errorView));
        m_body->setCurrentIndex(1);
        return;
    }
    m_body->setCurrentIndex(2);
    rebuildDashboard();
    rebuildCards();
}

void FuelManagementPage::rebuildDashboard()
{
    clearLayout(m_dashboardColumn);
    // The widget the column lays out; it becomes the parent of the new rows.
    QWidget *content = m_dashboardColumn->parentWidget();
    const FuelDashboardFigures figures = FuelDashboardFigures::from(*m_provider);
    auto *kpis = new QWidget(content);
    kpis->setObjectName(u"fuelKpis"_s);
    auto *flow = new FlowLayout(kpis, 12, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const FuelDashboardFigures::Kpi &kpi : figures.kpis)
        flow->addWidget(new FuelKpiCard(iconOf(kpi.icon), kpi.label, kpi.value, kpi.note, kpis));
    m_dashboardColumn->addWidget(kpis);
    m_dashboardColumn->addSpacing(12);
    m_dashboardColumn->addWidget(headingLabel(u"Analisi giornaliera per carburante"_s, 15, content));
    if (figures.days.isEmpty())
        m_dashboardColumn->addWidget(plainText(u"Nessun rifornimento registrato."_s, u"noEntriesText"_s, content));
    for (const FuelDashboardFigures::Day &day : figures.days)
        m_dashboardColumn->addWidget(fuelRowCard(icons::calendarToday, day.title, day.subtitle, day.total, content));
    m_dashboardColumn->addStretch(1);
}

// Runs on provider changes and also from showManageButtons(), since each switch reads m_mayManage
// only when it is made.
void FuelManagementPage::rebuildCards()
{
    clearLayout(m_cardsColumn);
    QWidget *content = m_cardsColumn->parentWidget();
    for (const FuelCard &card : m_provider->cards()) {
        QWidget *row = fuelRowCard(icons::creditCard, card.name, card.issuer + u" - "_s + card.last4, {}, content);
        auto *toggle = new SwitchButton(row);
        toggle->setObjectName(u"cardSwitch"_s);
        toggle->setProperty("cardId", card.id);
        toggle->setToolTip(card.active ? u"Carta attiva"_s : u"Carta disattivata"_s);
        toggle->setChecked(card.active);
        toggle->setEnabled(m_mayManage);
        // The switch moves when the backend's list says so, not on the click.
        connect(toggle, &SwitchButton::clicked, this, [this, toggle, id = card.id, active = card.active](bool checked) {
            // For an active card the click arrives with checked false: the switch goes back to
            // true and the provider is asked for false. It is put back before the call because
            // toggleCard() starts at once, and a change signalled from it would rebuild the rows,
            // this switch included.
            toggle->setChecked(active);
            toggleCard(id, checked);
        });
        // Relies on fuelRowCard() giving its row a QHBoxLayout; another layout type there would
        // make this cast invalid.
        static_cast<QHBoxLayout *>(row->layout())->addWidget(toggle, 0, Qt::AlignVCenter);
        m_cardsColumn->addWidget(row);
    }
    m_cardsColumn->addStretch(1);
}

void FuelManagementPage::showManageButtons()
{
    m_addEntryButton->setVisible(m_mayManage);
    m_addCardButton->setVisible(m_mayManage);
    rebuildCards();
}

QCoro::Task<void> FuelManagementPage::askMayManage()
{
    // The page may be destroyed while the answer is awaited; the guard is checked before any
    // member is touched again.
    QPointer<FuelManagementPage> self(this);
    Backend &backend = context().backend();
    // Stays false when the request throws, so a failed check leaves the page read-only.
    bool mayManage = false;
    try {
        mayManage = co_await mayManageWith(backend, u"fuel.manage"_s);
    } catch (const std::exception &error) {
        qCDebug(lcFuelPages) << "Permessi carburante non letti:" << error.what();
    }
    if (!self)
        co_return;
    m_mayManage = mayManage;
    showManageButtons();
}

// The id is taken by value because the coroutine outlives the click: the switch whose handler
// holds the original may be gone before the backend answers.
QCoro::Task<void> FuelManagementPage::toggleCard(QString cardId, bool active)
{
    QPointer<FuelManagementPage> self(this);
    try {
        co_await m_provider->toggleCard(cardId, active);
    } catch (const std::exception &error) {
        // Without the page there is nowhere to show the message, so the error is dropped.
        if (self)
            showSnackBar(this, u"Errore: "_s + userMessage(error));
    }
}

// Nothing of the page is used after the await, so no QPointer guard is needed here. A failure is
// only logged, not shown to the user.
QCoro::Task<void> FuelManagementPage::openEntryForm()
{
    try {
        auto *sheet = new FuelEntrySheet(context(), *m_provider);
        co_await showAppBottomSheet(this, sheet);
    } catch (const std::exception &error) {
        qCDebug(lcFuelPages) << "Modulo del rifornimento:" << error.what();
    }
}

// Follows the same pattern as openEntryForm(), with a dialog in place of the bottom sheet.
QCoro::Task<void> FuelManagementPage::openCardForm()
{
    try {
        auto *dialog = new FuelCardDialog(*m_provider);
        co_await showAppDialog(this, dialog);
    } catch (const std::exception &error) {
        qCDebug(lcFuelPages) << "Modulo della carta:" << error.what();
    }
}

} // namespace tarvio
