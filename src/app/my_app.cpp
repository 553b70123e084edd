/*
 * Builds the program's window and keeps its look current. The constructor fills the context with
 * holders and pages, gives the navigator its route factory and only then opens "/", so the order
 * of those steps matters. A change of theme, language or company colours ends in one restyling of
 * the whole application, which leaves the open pages in place. Invitation links are turned into
 * route names and go through the same navigator.
 */
#include "app/my_app.h"

#include "admin/admin_routes.h"
#include "app/app_holders.h"
#include "app/route_table.h"
#include "backend/backend.h"
#include "calendar/calendar_routes.h"
#include "domain/company/company_theme_provider.h"
#include "domain/company/language_provider.h"
#include "domain/company/theme_provider.h"
#include "fuel/fuel_routes.h"
#include "people/invite_routes.h"
#include "people/people_routes.h"
#include "sales/sales_routes.h"
#include "shell/connection_notice.h"
#include "shell/navigator.h"
#include "shell/route_pages.h"
#include "shell/shell_resources.h"
#include "studio/studio_routes.h"
#include "territory/territory_routes.h"
#include "worktime/worktime_routes.h"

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
    registerProgram(*m_context);
    m_context->setNavigator(m_navigator);
    m_navigator->setRouteFactory(RouteTable::factory(*m_context));
    auto *frame = new QWidget(this);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ConnectionNotice(m_context->backend(), frame));
    // The stretch of 1 gives the navigator all the spare height, while the notice takes only what
    // it needs.
    column->addWidget(m_navigator, 1);
    setCentralWidget(frame);

    // The window itself reads these three, so they exist from the first frame.
    connect(&m_context->holder<ThemeProvider>(), &ThemeProvider::changed, this, &MyApp::applyTheme);
    connect(&m_context->holder<LanguageProvider>(), &LanguageProvider::changed, this, &MyApp::applyTheme);
    connect(&m_context->holder<CompanyThemeProvider>(), &CompanyThemeProvider::changed, this, &MyApp::applyTheme);
    applyTheme();
    // Comes last because resolving "/" searches the registered pages through the route factory set
    // above.
    m_navigator->pushNamed(QStringLiteral("/"));
}

// Left to Qt's own cleanup of children, the context would be destroyed first, because it became a
// child of the window before the frame that now holds the navigator.
MyApp::~MyApp()
{
    // Pages go before the holders they use.
    delete m_navigator;
    m_navigator = nullptr;
}

// The feature calls fill the same set of pages that RouteTable::build searches by name before it
// turns to its own built-in ones.
void registerProgram(AppContext &context)
{
    registerAppHolders(context);
    registerSalesHolders(context);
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
        // Asks the style's own palette, not the application's, which setPalette below replaces:
        // reading that one would return our last choice. A window grey of #353535 has lightness 53
        // and counts as dark.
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
    // In the custom scheme "invite" stands after "//" and so is the host, not the path.
    const bool customScheme = url.scheme() == u"tarvio" && url.host() == u"invite"
                              && (url.path().isEmpty() || url.path() == u"/");
    if (!customScheme && url.path() != u"/invite")
        return std::nullopt;
    QString route = QStringLiteral("/invite");
    // Stays encoded because the route is parsed again when it is matched: in "token=a%26b" a
    // decoded "&" would cut the token short at "a".
    if (url.hasQuery())
        route += u'?' + url.query(QUrl::FullyEncoded);
    return route;
}

// Returns false without touching the navigator when the link is not an invitation.
bool MyApp::openLink(const QString &link)
{
    const std::optional<QString> route = routeForLink(link);
    return route && m_navigator->pushNamed(*route);
}

} // namespace tarvio
