/*
 * Builds the side menu and keeps it in step with the signed-in user, the company's settings and
 * the page on show. SuperAdminStatus asks the backend asynchronously and signals when its answer
 * changes; AppDrawer listens to it and to the flag, settings and logo providers, works out the
 * destinations again and replaces its DrawerEntry rows. A click on a destination's row runs
 * through choose(), which asks for the drawer to close and then navigates. Which row is selected
 * is worked out from the Navigator after a rebuild and on each show. The header must be built
 * before the first rebuild(), which fills it in.
 */
#include "shell/app_drawer.h"
#include "shell/logging.h"
#include "shell/app_context.h"
#include "domain/company/auth_service.h"
#include "backend/backend.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "shell/sign_out.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvio {

namespace {

constexpr int kHeaderLogoHeight = 56;

// The pixel size replaces whatever size the base font carried; the family and other traits of the
// base stay.
QFont pixelFont(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

SuperAdminStatus::SuperAdminStatus(AppContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    Accounts &accounts = m_context.backend().accounts();
    accounts.onAuthStateChanged(this, [this](const std::optional<User> &user) { followUser(user); });
    // A new token may carry the same claims as before, so these are compared before the role is
    // asked again. Without a user, or while check() is running, the signal is ignored.
    connect(&accounts, &Accounts::idTokenChanged, this, [this] {
        if (m_uid && !m_checking)
            checkIfClaimsChanged();
    });
    // A reconnect asks again without comparing claims, because the claims can be unchanged
    // although the earlier question failed.
    m_context.backend().onReconnected(this, [this] {
        if (m_uid && !m_checking)
            check();
    });
    // Picks up a user who is already signed in. Should the listener report the same user as well,
    // followUser() returns early on the equal uid.
    followUser(accounts.currentUser());
}

// The status is stored as a named direct child of the context, so later calls find the same object
// and it is destroyed along with the context. Search and creation must use the same name, or each
// call would add another instance.
SuperAdminStatus &SuperAdminStatus::of(AppContext &context)
{
    static const QString name = QStringLiteral("tarvioSuperAdminStatus");
    if (auto *status = context.findChild<SuperAdminStatus *>(name, Qt::FindDirectChildrenOnly))
        return *status;
    auto *status = new SuperAdminStatus(context, &context);
    status->setObjectName(name);
    return *status;
}

void SuperAdminStatus::followUser(const std::optional<User> &user)
{
    const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    if (uid == m_uid)
        return;
    // Makes a coroutine still waiting on behalf of the previous user give up when it resumes, so
    // its answer can't be credited to the new one.
    ++m_generation;
    m_uid = uid;
    m_checkedClaims.clear();
    const bool wasSuper = m_superAdmin;
    m_superAdmin = false;
    m_answered = false;
    // An abandoned check returns without clearing this flag, so it is cleared here.
    m_checking = false;
    // Listeners hear only of a lost yes; going from a known no to unanswered leaves isSuperAdmin()
    // as it was and sends no signal.
    if (wasSuper)
        Q_EMIT changed();
    if (m_uid)
        check();
}

// The QPointer notices that this object was deleted during a wait, the saved generation that the
// user changed. Both are tested after each wait, the pointer first, because reading m_generation
// needs a live object.
QCoro::Task<void> SuperAdminStatus::check()
{
    QPointer<SuperAdminStatus> self(this);
    const quint64 generation = m_generation;
    m_checking = true;
    const bool superAdmin = co_await AuthService(m_context.backend()).isSuperAdmin();
    if (!self || generation != m_generation)
        co_return;
    QVariantMap claims;
    // The claims serve only as the mark that later tokens are compared with. If they can't be
    // read, the map stays empty and the answer still counts; a later token with any claims then
    // differs and leads to a new check.
    try {
        const IdTokenResult token = co_await m_context.backend().accounts().idTokenResult(false);
        claims = token.claims;
    } catch (const std::exception &error) {
        qCDebug(lcShell).noquote() << "ID token not read:" << error.what();
    }
    if (!self || generation != m_generation)
        co_return;
    m_checking = false;
    m_checkedClaims = claims;
    // The first answer is signalled even if it is no: a false result with m_answered still false
    // emits, a second false result doesn't.
    const bool changedAnswer = superAdmin != m_superAdmin || !m_answered;
    m_superAdmin = superAdmin;
    m_answered = true;
    if (changedAnswer)
        Q_EMIT changed();
}

// Goes on to check() only if the token's claims differ from those kept with the last answer. It
// doesn't set m_checking itself, so the flag is tested again after the wait, as a check may have
// begun meanwhile. A token that can't be read leaves the last answer standing.
QCoro::Task<void> SuperAdminStatus::checkIfClaimsChanged()
{
    QPointer<SuperAdminStatus> self(this);
    const quint64 generation = m_generation;
    QVariantMap claims;
    try {
        const IdTokenResult token = co_await m_context.backend().accounts().idTokenResult(false);
        claims = token.claims;
    } catch (const std::exception &error) {
        qCDebug(lcShell).noquote() << "ID token not read:" << error.what();
        co_return;
    }
    if (!self || generation != m_generation || m_checking || claims == m_checkedClaims)
        co_return;
    co_await check();
}

DrawerEntry::DrawerEntry(char32_t icon, const QString &title, const QString &description, QWidget *parent)
    : QFrame(parent), m_icon(icon)
{
    setProperty("tarvioClickable", true);
    setCursor(Qt::PointingHandCursor);
    // Lets the Tab key reach the row, which must have the focus for keyPressEvent() to see Enter
    // and Space.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(24, 24);
    m_titleLabel = new QLabel(title, this);
    m_titleLabel->setObjectName(QStringLiteral("drawerEntryTitle"));
    m_titleLabel->setFont(pixelFont(font(), 15, QFont::Medium));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_titleLabel);
    // Without a description, as for Logout, the label stays null and applyColors() has to test for
    // it.
    if (!description.isEmpty()) {
        m_descriptionLabel = new QLabel(description, this);
        m_descriptionLabel->setObjectName(QStringLiteral("drawerEntryDescription"));
        m_descriptionLabel->setWordWrap(true);
        m_descriptionLabel->setFont(pixelFont(font(), 12));
        texts->addWidget(m_descriptionLabel);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    row->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    // Needs the labels, so it comes last. A row built without a parent takes the application's
    // palette here and is coloured again once a layout gives it a parent.
    applyColors();
}

QString DrawerEntry::title() const
{
    return m_titleLabel->text();
}

void DrawerEntry::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    applyColors();
}

// Starts from the parent's palette because the row's own already holds the result of the previous
// call. setPalette() sends this same widget a palette change, which leads through changeEvent()
// back in here; m_applyingColors stops that recursion.
void DrawerEntry::applyColors()
{
    if (m_applyingColors)
        return;
    m_applyingColors = true;
    const QPalette base = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor accent = base.color(QPalette::Highlight);
    // Only the roles the entry changes are its own; the others follow the drawer, so a theme
    // switch reaches the entry as a palette change of its own.
    QPalette own;
    QColor background = base.color(QPalette::Base);
    if (m_selected) {
        background = accent;
        // An alpha of 36 out of 255 is about 14 percent, so the accent only tints the drawer's
        // background.
        background.setAlpha(36);
        own.setColor(QPalette::WindowText, accent);
    }
    own.setColor(QPalette::Window, background);
    setPalette(own);
    const QColor iconColor = m_selected ? accent : base.color(QPalette::WindowText);
    // The colour is fixed in the pixmap, unlike the labels' palette colours, so the icon is drawn
    // anew on each call.
    m_iconLabel->setPixmap(materialIconPixmap(m_icon, 24, iconColor));
    if (m_descriptionLabel) {
        QPalette muted;
        muted.setColor(QPalette::WindowText, base.color(QPalette::PlaceholderText));
        m_descriptionLabel->setPalette(muted);
    }
    m_applyingColors = false;
}

void DrawerEntry::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

// A click takes a left press and a left release inside the row; dragging off before letting go
// cancels it. The signal comes last, so this method touches no member after the handlers have run.
void DrawerEntry::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        Q_EMIT clicked();
}

void DrawerEntry::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        return;
    }
    // The base class ignores keys it doesn't use, which lets them travel on to the parent widget.
    QFrame::keyPressEvent(event);
}

void DrawerEntry::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The parent change matters because rebuildEntries() creates rows without a parent and the
    // layout adopts them afterwards.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange)
        applyColors();
}

AppDrawer::AppDrawer(AppContext &context, QWidget *parent) : QFrame(parent), m_context(context)
{
    setObjectName(QStringLiteral("appDrawer"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("drawerContent"));
    content->setBackgroundRole(QPalette::Base);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    list->addWidget(buildHeader());
    // The rows have a layout of their own, so they can be replaced while the header, divider and
    // Logout keep their places.
    m_entriesLayout = new QVBoxLayout;
    m_entriesLayout->setSpacing(0);
    list->addLayout(m_entriesLayout);
    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    list->addWidget(divider);
    m_logout = new DrawerEntry(icons::logout, QStringLiteral("Logout"), QString(), content);
    m_logout->setObjectName(QStringLiteral("drawerLogout"));
    connect(m_logout, &DrawerEntry::clicked, this, &AppDrawer::signOut);
    list->addWidget(m_logout);
    list->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("drawerScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the content, which was created without a parent.
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&m_context.holder<FeatureFlagsProvider>(), &FeatureFlagsProvider::changed, this, &AppDrawer::rebuild);
    // Settings feed both parts, the name above and the order below, so they need the full rebuild.
    // The logo needs just the header, and the super-administrator answer just the rows.
    connect(&m_context.holder<CompanySettingsProvider>(), &CompanySettingsProvider::changed, this,
            &AppDrawer::rebuild);
    connect(&m_context.holder<CompanyLogoProvider>(), &CompanyLogoProvider::changed, this, &AppDrawer::updateHeader);
    connect(&SuperAdminStatus::of(m_context), &SuperAdminStatus::changed, this, &AppDrawer::rebuildEntries);
    rebuild();
}

// The logo and the fallback icon both get a place in the layout, and updateHeader() shows one or
// the other. The header has no parent until the constructor's layout adopts it.
QWidget *AppDrawer::buildHeader()
{
    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("drawerHeader"));
    m_header->setAutoFillBackground(true);
    m_header->setBackgroundRole(QPalette::Highlight);
    m_header->setForegroundRole(QPalette::HighlightedText);
    m_logo = new NetworkImageLabel(m_context, kHeaderLogoHeight, m_header);
    m_logo->setObjectName(QStringLiteral("drawerLogo"));
    m_logo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_logo->setForegroundRole(QPalette::HighlightedText);
    m_fallbackIcon = new QLabel(m_header);
    m_fallbackIcon->setObjectName(QStringLiteral("drawerFallbackIcon"));
    m_companyName = new QLabel(m_header);
    m_companyName->setObjectName(QStringLiteral("drawerCompanyName"));
    m_companyName->setFont(pixelFont(font(), 22, QFont::Bold));
    m_companyName->setForegroundRole(QPalette::HighlightedText);
    m_companyName->setWordWrap(true);
    m_tagline = new QLabel(QStringLiteral("Naviga tra le funzioni principali"), m_header);
    m_tagline->setObjectName(QStringLiteral("drawerTagline"));
    m_tagline->setFont(pixelFont(font(), 12));
    m_tagline->setForegroundRole(QPalette::HighlightedText);
    auto *fade = new QGraphicsOpacityEffect(m_tagline);
    fade->setOpacity(0.8);
    m_tagline->setGraphicsEffect(fade);
    auto *layout = new QVBoxLayout(m_header);
    layout->setContentsMargins(16, 20, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(m_logo, 0, Qt::AlignLeft);
    layout->addWidget(m_fallbackIcon, 0, Qt::AlignLeft);
    layout->addWidget(m_companyName);
    layout->addWidget(m_tagline);
    return m_header;
}

QList<AppDestination> AppDrawer::enabledDestinations(const FeatureTest &isFeatureEnabled, bool mapSelectionEnabled,
                                                     bool superAdmin)
{
    // The extras go after the catalogue: one at least, three with map selection on and a super
    // administrator. They pass through the same flag test as the rest.
    QList<AppDestination> all = destinationCatalogue();
    if (mapSelectionEnabled)
        all << kMapSelectionDestination;
    all << kAssignedAreaDestination;
    if (superAdmin)
        all << kFeatureFlagsDestination;
    QList<AppDestination> enabled;
    for (const AppDestination &destination : std::as_const(all)) {
        if (isDestinationEnabledForFeatures(destination, isFeatureEnabled))
            enabled << destination;
    }
    return enabled;
}

QList<AppDestination> AppDrawer::drawerDestinations(const FeatureTest &isFeatureEnabled, bool mapSelectionEnabled,
                                                    bool superAdmin, const QStringList &drawerOrder)
{
    // Filtering comes first, so a saved route that is switched off is ignored. With "/calendar"
    // and then "/dashboard" saved, those two lead and the others follow in catalogue order.
    return applyDrawerOrdering(enabledDestinations(isFeatureEnabled, mapSelectionEnabled, superAdmin), drawerOrder);
}

QList<DrawerEntry *> AppDrawer::entries() const
{
    QList<DrawerEntry *> result;
    for (const QPointer<DrawerEntry> &entry : m_entries) {
        // A pointer turns null if its row was deleted elsewhere, for instance with its parent
        // widget.
        if (entry)
            result << entry.data();
    }
    return result;
}

DrawerEntry *AppDrawer::entryFor(const QString &route) const
{
    for (DrawerEntry *entry : entries()) {
        if (entry->property("route").toString() == route)
            return entry;
    }
    return nullptr;
}

QString AppDrawer::headerTitle() const
{
    return m_companyName->text();
}

void AppDrawer::rebuild()
{
    updateHeader();
    rebuildEntries();
}

void AppDrawer::rebuildEntries()
{
    const FeatureFlagsProvider &flags = m_context.holder<FeatureFlagsProvider>();
    // The lambda borrows the provider by reference, which is enough because the test is used only
    // while the list is being worked out.
    m_destinations = drawerDestinations([&flags](const QString &key) { return flags.isFeatureEnabled(key); },
                                        flags.mapSelectionEnabled(), SuperAdminStatus::of(m_context).isSuperAdmin(),
                                        m_context.holder<CompanySettingsProvider>().drawerOrder());
    // Deleting a widget also takes it out of its layout, so no gap stays behind.
    for (const QPointer<DrawerEntry> &entry : std::as_const(m_entries))
        delete entry.data();
    m_entries.clear();
    for (const AppDestination &destination : std::as_const(m_destinations)) {
        auto *entry = new DrawerEntry(destinationGlyph(destination.icon), destination.titleText(), destination.descriptionText());
        const QString route = destination.routeName();
        entry->setObjectName(QStringLiteral("drawerEntry") + route);
        // entryFor() and updateSelection() identify a row by this property.
        entry->setProperty("route", route);
        connect(entry, &DrawerEntry::clicked, this, [this, route] { choose(route); });
        m_entriesLayout->addWidget(entry);
        m_entries << entry;
    }
    // New rows start unselected, so the mark has to be set again after each rebuild.
    updateSelection();
}

void AppDrawer::updateHeader()
{
    const std::optional<QString> logoUrl = m_context.holder<CompanyLogoProvider>().logoUrl();
    const bool hasLogo = logoUrl && !logoUrl->isEmpty();
    m_logo->setUrl(hasLogo ? *logoUrl : QString());
    m_logo->setVisible(hasLogo);
    m_fallbackIcon->setVisible(!hasLogo);
    // Drawn again on every update because the pixmap keeps the colour it was made with;
    // changeEvent() relies on this after a theme switch.
    m_fallbackIcon->setPixmap(materialIconPixmap(icons::dashboard, 40, palette().color(QPalette::HighlightedText)));
    const std::optional<QString> name = m_context.holder<CompanySettingsProvider>().companyName();
    // A missing, empty or blank name, such as two spaces, ends up as the fallback title.
    const QString trimmed = name ? name->trimmed() : QString();
    m_companyName->setText(trimmed.isEmpty() ? QStringLiteral("Tarvio") : trimmed);
}

void AppDrawer::updateSelection()
{
    const std::optional<QString> current = currentRoute();
    for (DrawerEntry *entry : entries())
        entry->setSelected(isSameRoute(current, entry->property("route").toString()));
}

std::optional<QString> AppDrawer::currentRoute() const
{
    const std::optional<RouteSettings> route = Navigator::routeOf(this);
    // An unnamed page is reported as none, which isSameRoute() counts as the dashboard.
    if (!route || route->name.isEmpty())
        return std::nullopt;
    return route->name;
}

void AppDrawer::choose(const QString &route)
{
    Q_EMIT closeRequested();
    // Choosing the current page only closes the drawer. Otherwise the new page replaces the
    // current one instead of being stacked on it; without a navigator nothing opens.
    if (isSameRoute(currentRoute(), route))
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->pushReplacementNamed(route);
}

void AppDrawer::signOut()
{
    Q_EMIT closeRequested();
    startSignOut(m_context, this);
}

void AppDrawer::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The route is looked up from the drawer's place among the widgets, so the result of an
    // earlier rebuild may no longer hold when it is shown.
    updateSelection();
}

void AppDrawer::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The icon is null until buildHeader() has run, and updateHeader() can't work before that.
    if (event->type() == QEvent::PaletteChange && m_fallbackIcon)
        updateHeader();
}

} // namespace tarvio
