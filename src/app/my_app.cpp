#include "app/my_app.h"

#include "backend/backend.h"
#include "app/route_table.h"
#include "domain/territory/map_selection_state.h"
#include "domain/sales/appointments_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sample_products_provider.h"
#include "domain/sales/warehouse_provider.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_roles_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/company_theme_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/language_provider.h"
#include "domain/company/map_preferences_provider.h"
#include "shell/connection_notice.h"
#include "shell/navigator.h"
#include "shell/onboarding_service.h"
#include "domain/company/roles_provider.h"
#include "shell/shell_resources.h"
#include "domain/company/theme_provider.h"
#include "domain/worktime/session_location_resolver.h"
#include "shell/route_pages.h"
#include "admin/admin_routes.h"
#include "calendar/calendar_routes.h"
#include "people/people_routes.h"
#include "people/invite_routes.h"
#include "studio/studio_routes.h"
#include "territory/territory_routes.h"
#include "worktime/worktime_routes.h"
#include "fuel/fuel_routes.h"
#include "sales/sales_routes.h"

#include <QApplication>
#include <QStyle>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace tarvio {

MyApp::MyApp(const AppContext::Services &services, QWidget *parent)
    : QMainWindow(parent), m_context(new AppContext(services, this)), m_navigator(new Navigator(this))
{
    initShellResources();
    setWindowTitle(QStringLiteral("Tarvio"));
    setMinimumSize(1024, 700);
    registerAppHolders(*m_context);
    m_context->setNavigator(m_navigator);
    m_navigator->setRouteFactory(RouteTable::factory(*m_context));
    auto *frame = new QWidget(this);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ConnectionNotice(m_context->backend(), frame));
    column->addWidget(m_navigator, 1);
    setCentralWidget(frame);

    // The window itself reads these three, so they exist from the first frame.
    connect(&m_context->holder<ThemeProvider>(), &ThemeProvider::changed, this, &MyApp::applyTheme);
    connect(&m_context->holder<LanguageProvider>(), &LanguageProvider::changed, this, &MyApp::applyTheme);
    connect(&m_context->holder<CompanyThemeProvider>(), &CompanyThemeProvider::changed, this, &MyApp::applyTheme);
    applyTheme();
    m_navigator->pushNamed(QStringLiteral("/"));
}

MyApp::~MyApp()
{
    // Pages go before the holders they use.
    delete m_navigator;
    m_navigator = nullptr;
}

void registerAppHolders(AppContext &context)
{
    Backend &backend = context.backend();
    Preferences &preferences = context.preferences();
    context.registerHolder<CompanyLogoProvider>(
        [&backend, &preferences](AppContext &) { return new CompanyLogoProvider(backend, preferences); });
    context.registerHolder<ThemeProvider>([&preferences](AppContext &) { return new ThemeProvider(preferences); });
    context.registerHolder<LanguageProvider>([&preferences](AppContext &) { return new LanguageProvider(preferences); });
    context.registerHolder<CompanySettingsProvider>(
        [&backend](AppContext &) { return new CompanySettingsProvider(backend); });
    context.registerHolder<CompanyRolesProvider>([&backend](AppContext &) { return new CompanyRolesProvider(backend); });
    context.registerHolder<CompanyThemeProvider>([&backend](AppContext &) { return new CompanyThemeProvider(backend); });
    context.registerHolder<FeatureFlagsProvider>([&backend](AppContext &) { return new FeatureFlagsProvider(backend); });
    context.registerHolder<MapPreferencesProvider>(
        [&preferences](AppContext &) { return new MapPreferencesProvider(preferences); });
    context.registerHolder<RolesProvider>([&backend](AppContext &) { return new RolesProvider(backend); });
    context.registerHolder<OnboardingService>([&backend](AppContext &) { return new OnboardingService(backend); });
    context.registerHolder<SessionLocationResolver>(
        [&backend](AppContext &) { return new SessionLocationResolver(&backend.functions()); });
    // The field-sales holders start watching their company's collections as soon as they exist.
    context.registerHolder<SampleProductsProvider>([&backend](AppContext &) { return new SampleProductsProvider(backend); });
    context.registerHolder<ClientsProvider>([&backend](AppContext &) { return new ClientsProvider(backend); });
    context.registerHolder<AppointmentsProvider>([&backend](AppContext &) { return new AppointmentsProvider(backend); });
    context.registerHolder<WarehouseProvider>([&backend](AppContext &) { return new WarehouseProvider(backend); });
    context.registerHolder<MapSelectionState>([&backend](AppContext &) { return new MapSelectionState(backend); });
    // Each feature library adds its own pages.
    registerWorktimeRoutes(context.routePages());
    registerAdminRoutes(context.routePages());
    registerPeopleRoutes(context.routePages());
    registerInviteRoutes(context.routePages());
    registerCalendarRoutes(context.routePages());
    registerFuelRoutes(context.routePages());
    registerSalesRoutes(context.routePages());
    registerStudioRoutes(context.routePages());
    registerTerritoryRoutes(context.routePages());
}

void MyApp::applyTheme()
{
    const ThemeProvider &themes = m_context->holder<ThemeProvider>();
    bool dark = false;
    switch (themes.themeMode()) {
    case ThemeMode::Dark:
        dark = true;
        break;
    case ThemeMode::Light:
        break;
    case ThemeMode::System:
        dark = QApplication::style()->standardPalette().color(QPalette::Window).lightness() < 128;
        break;
    }
    const AppTheme base = dark ? themes.darkTheme() : themes.lightTheme();
    const AppTheme theme = overlayCompanyTheme(base, m_context->holder<CompanyThemeProvider>().theme(), dark);
    QApplication::setPalette(theme.palette());
    qApp->setStyleSheet(theme.styleSheet());
}

std::optional<QString> MyApp::routeForLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const bool customScheme = url.scheme() == u"tarvio" && url.host() == u"invite"
                              && (url.path().isEmpty() || url.path() == u"/");
    if (!customScheme && url.path() != u"/invite")
        return std::nullopt;
    QString route = QStringLiteral("/invite");
    if (url.hasQuery())
        route += u'?' + url.query(QUrl::FullyEncoded);
    return route;
}

bool MyApp::openLink(const QString &link)
{
    const std::optional<QString> route = routeForLink(link);
    return route && m_navigator->pushNamed(*route);
}

} // namespace tarvio
