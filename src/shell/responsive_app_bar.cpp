/*
 * Draws the top bar of a page and loads the company logo shown in it. Width, drawer, page depth
 * and logo address decide what is visible: a resize, a show or a change signalled by
 * CompanyLogoProvider runs rebuild, which picks the leading button and then sets up logo and
 * title. The logo goes through NetworkImageLabel, which starts a coroutine on a shared loader and
 * takes the result only while its generation number still matches. Colours come from the widget's
 * palette and are renewed when that changes.
 */
#include "shell/responsive_app_bar.h"
#include "shell/logging.h"
#include "shell/app_context.h"
#include "backend/backend.h"
#include "domain/company/company_logo_provider.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "shell/navigator.h"
#include "platform/network_image_loader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

namespace {

constexpr int kNarrowLogoHeight = 36;

// One loader (and one disk cache) for every picture of the window.
NetworkImageLoader &imageLoaderOf(AppContext &context)
{
    static const QString name = QStringLiteral("tarvioSharedImageLoader");
    if (auto *loader = context.findChild<NetworkImageLoader *>(name, Qt::FindDirectChildrenOnly))
        return *loader;
    // The context becomes the parent, so the loader is destroyed with it, and the object name lets
    // the next label find this one instead of making another.
    auto *loader = new NetworkImageLoader(&context.backend().files(), &context);
    loader->setObjectName(name);
    return *loader;
}

// Label, address and callbacks are taken by value so that they stay alive in the coroutine's frame
// across the wait. The loader is a reference and must outlive the load.
QCoro::Task<void> loadInto(QPointer<NetworkImageLabel> label, NetworkImageLoader &loader, QString url,
                           std::function<void(const QImage &)> done, std::function<void()> failed)
{
    try {
        const QImage image = co_await loader.load(url);
        // The label may have been destroyed during the wait. The callbacks dereference their own
        // pointer to it unchecked, so this test has to come first.
        if (label)
            done(image);
    } catch (const std::exception &error) {
        qCDebug(lcShell).noquote() << "Logo not loaded:" << error.what();
        if (label)
            failed();
    }
}

QToolButton *barButton(const QString &objectName, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

NetworkImageLabel::NetworkImageLabel(AppContext &context, int height, QWidget *parent)
    : QLabel(parent), m_context(context), m_height(height)
{
    setFixedHeight(height);
    setAlignment(Qt::AlignCenter);
}

void NetworkImageLabel::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    // Makes earlier loads stale, also when the new address is empty. If address A starts at
    // generation 1 and B at 2, a late picture for A finds that 1 is not 2 and is dropped.
    ++m_generation;
    clear();
    if (url.isEmpty()) {
        setState(State::Empty);
        return;
    }
    startLoad();
}

void NetworkImageLabel::startLoad()
{
    // Set before the load starts: a load that finishes at once would otherwise have its picture
    // overwritten by this text.
    setText(QStringLiteral("…"));
    setState(State::Loading);
    const quint64 generation = m_generation;
    QPointer<NetworkImageLabel> self(this);
    loadInto(
        self, imageLoaderOf(m_context), m_url,
        [self, generation](const QImage &image) {
            if (self->m_generation == generation)
                self->showImage(image);
        },
        [self, generation] {
            if (self->m_generation == generation)
                self->showError();
        });
}

void NetworkImageLabel::showImage(const QImage &image)
{
    // Scaling is done in device pixels. A height of 36 at ratio 2 gives 72 pixels, and setting the
    // ratio on the pixmap brings it back to 36 on screen.
    const qreal ratio = devicePixelRatioF();
    // Of the given height, or narrower when a wide picture would not fit the label's width.
    QImage scaled = image.scaledToHeight(qRound(m_height * ratio), Qt::SmoothTransformation);
    // A maximum width of QWIDGETSIZE_MAX means no limit was set. With a limit of 100 at ratio 2, a
    // 400 x 100 picture first becomes 288 x 72, which exceeds 200, so it is scaled again from the
    // original to 200 x 50.
    if (maximumWidth() < QWIDGETSIZE_MAX && scaled.width() > qRound(maximumWidth() * ratio))
        scaled = image.scaledToWidth(qRound(maximumWidth() * ratio), Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(scaled);
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
    setState(State::Loaded);
}

void NetworkImageLabel::showError()
{
    setPixmap(materialIconPixmap(icons::brokenImage, qMin(m_height, 32), palette().color(foregroundRole())));
    setState(State::Failed);
}

// Emits even when the state stays the same, as when one loading address replaces another. Callers
// change the label's contents first, so listeners find both in step.
void NetworkImageLabel::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged();
}

ResponsiveAppBar::ResponsiveAppBar(AppContext &context, const QString &title, QWidget *parent)
    : QWidget(parent), m_context(context), m_title(title)
{
    setObjectName(QStringLiteral("responsiveAppBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Has to come first, because applyColors and rebuild dereference the widgets made here.
    buildBar();
    connect(&m_context.holder<CompanyLogoProvider>(), &CompanyLogoProvider::changed, this,
            &ResponsiveAppBar::rebuild);
    applyColors();
    rebuild();
}

void ResponsiveAppBar::buildBar()
{
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("appBarRow"));
    m_bar->setFixedHeight(kToolbarHeight);
    m_bar->setAutoFillBackground(true);

    m_backButton = barButton(QStringLiteral("appBarBackButton"), QStringLiteral("Indietro"), m_bar);
    connect(m_backButton, &QToolButton::clicked, this, &ResponsiveAppBar::runBack);
    m_menuButton = barButton(QStringLiteral("appBarMenuButton"), QStringLiteral("Apri menu di navigazione"), m_bar);
    connect(m_menuButton, &QToolButton::clicked, this, &ResponsiveAppBar::drawerRequested);
    m_autoBackButton = barButton(QStringLiteral("appBarAutoBackButton"), QStringLiteral("Indietro"), m_bar);
    // Unlike the narrow arrow, which goes home by default, this button pops one page. The custom
    // action is used here only if setBackWhenWide asked for it.
    connect(m_autoBackButton, &QToolButton::clicked, this, [this] {
        if (m_backWhenWide && m_onBack) {
            m_onBack();
            return;
        }
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });

    m_titleBlock = new QWidget(m_bar);
    m_logoLabel = new NetworkImageLabel(m_context, kNarrowLogoHeight, m_titleBlock);
    m_logoLabel->setObjectName(QStringLiteral("appBarLogo"));
    m_titleLabel = new QLabel(m_title, m_titleBlock);
    m_titleLabel->setObjectName(QStringLiteral("appBarTitle"));
    auto *titleLayout = new QVBoxLayout(m_titleBlock);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(4);
    titleLayout->addWidget(m_logoLabel);
    titleLayout->addWidget(m_titleLabel);

    m_actionsLayout = new QHBoxLayout;
    m_actionsLayout->setSpacing(4);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(m_backButton);
    row->addWidget(m_menuButton);
    row->addWidget(m_autoBackButton);
    row->addWidget(m_titleBlock, 1);
    row->addLayout(m_actionsLayout);

    m_outerLayout = new QVBoxLayout(this);
    m_outerLayout->setContentsMargins(0, 0, 0, 0);
    m_outerLayout->setSpacing(0);
    m_outerLayout->addWidget(m_bar);
}

void ResponsiveAppBar::setTitle(const QString &title)
{
    m_title = title;
    m_titleLabel->setText(title);
}

void ResponsiveAppBar::addAction(QWidget *action)
{
    action->setParent(m_bar);
    m_actionsLayout->addWidget(action);
    // Changing a widget's parent hides it, so it has to be shown again.
    action->show();
}

void ResponsiveAppBar::setOnBack(std::function<void()> onBack)
{
    m_onBack = std::move(onBack);
}

void ResponsiveAppBar::setBackWhenWide(bool offered)
{
    m_backWhenWide = offered;
    updateLeading();
}

void ResponsiveAppBar::setBottom(QWidget *bottom)
{
    // Without this check, passing the current widget again would delete it and then add a dangling
    // pointer to the layout.
    if (m_bottom == bottom)
        return;
    delete m_bottom.data();
    m_bottom = bottom;
    if (bottom) {
        bottom->setParent(this);
        m_outerLayout->addWidget(bottom);
        bottom->show();
    }
    updateGeometry();
}

void ResponsiveAppBar::setHasDrawer(bool hasDrawer)
{
    m_hasDrawer = hasDrawer;
    updateLeading();
}

int ResponsiveAppBar::preferredHeight() const
{
    const int bottomHeight = m_bottom ? qMax(m_bottom->sizeHint().height(), m_bottom->minimumHeight()) : 0;
    // A fixed height also sets the minimum, so this is the row's height even before the first
    // layout. A row of 56 over a bottom area of 48 gives 104.
    return m_bar->minimumHeight() + bottomHeight;
}

QSize ResponsiveAppBar::sizeHint() const
{
    return QSize(QWIDGETSIZE_MAX, preferredHeight());
}

QSize ResponsiveAppBar::minimumSizeHint() const
{
    // A minimum width of 0 keeps a long title from stopping the window from getting narrower.
    return QSize(0, preferredHeight());
}

void ResponsiveAppBar::goHome()
{
    const std::optional<RouteSettings> route = Navigator::routeOf(this);
    if (route && route->name == u"/dashboard")
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->pushReplacementNamed(QStringLiteral("/dashboard"));
}

void ResponsiveAppBar::runBack()
{
    if (m_onBack)
        m_onBack();
    else
        goHome();
}

bool ResponsiveAppBar::hasPageBelow() const
{
    const Navigator *navigator = Navigator::of(this);
    return navigator && navigator->depth() > 1;
}

void ResponsiveAppBar::rebuild()
{
    updateLeading();
    updateTitle();
}

void ResponsiveAppBar::updateLeading()
{
    const bool narrow = isNarrow();
    // The three conditions exclude one another, so at most one leading button shows. A wide bar
    // with neither drawer, page below nor m_backWhenWide shows none.
    m_backButton->setVisible(narrow);
    m_menuButton->setVisible(!narrow && m_hasDrawer);
    m_autoBackButton->setVisible(!narrow && !m_hasDrawer && (hasPageBelow() || m_backWhenWide));
}

void ResponsiveAppBar::updateTitle()
{
    const bool narrow = isNarrow();
    const std::optional<QString> logoUrl = m_context.holder<CompanyLogoProvider>().logoUrl();
    const bool showLogo = narrow && logoUrl && !logoUrl->isEmpty();
    // Passing an empty address while the logo is hidden drops the picture and any load under way;
    // a bar that turns narrow again asks the loader anew.
    m_logoLabel->setUrl(showLogo ? *logoUrl : QString());
    m_logoLabel->setVisible(showLogo);
    QFont font = m_titleLabel->font();
    font.setPixelSize(showLogo ? 16 : 20);
    font.setWeight(showLogo ? QFont::Medium : QFont::Normal);
    m_titleLabel->setFont(font);
    m_titleLabel->setAlignment(narrow ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    // Logo, gap, title and a margin of 4 must fit. A title 20 high gives 36 + 4 + 20 + 4 = 64,
    // while one of 10 gives 54 and the toolbar height of 56 wins. The font has to be set before
    // the title's size hint is read.
    m_bar->setFixedHeight(showLogo ? qMax(kToolbarHeight, kNarrowLogoHeight + 4 + m_titleLabel->sizeHint().height() + 4)
                                   : kToolbarHeight);
}

void ResponsiveAppBar::applyColors()
{
    const QPalette base = palette();
    const QColor background = base.color(QPalette::Highlight);
    const QColor foreground = base.color(QPalette::HighlightedText);
    QPalette barPalette = base;
    barPalette.setColor(QPalette::Window, background);
    barPalette.setColor(QPalette::Button, background);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        barPalette.setColor(role, foreground);
    // Set on the row and not on this widget, so applyColors causes no palette change here that
    // would call it again.
    m_bar->setPalette(barPalette);
    m_backButton->setIcon(materialIcon(icons::arrowBack, foreground));
    m_autoBackButton->setIcon(materialIcon(icons::arrowBack, foreground));
    m_menuButton->setIcon(materialIcon(icons::menu, foreground));
}

void ResponsiveAppBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new row height can bring another resize, but the choices depend on the width and not the
    // height, so the next round sets the same values and it settles.
    rebuild();
}

void ResponsiveAppBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The depth of the page stack may have changed while the bar was hidden.
    rebuild();
}

void ResponsiveAppBar::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // A soft edge under the bar in place of an elevation shadow.
    QPainter painter(this);
    painter.setPen(QColor(0, 0, 0, 40));
    painter.drawLine(0, m_bar->geometry().bottom(), width(), m_bar->geometry().bottom());
}

void ResponsiveAppBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_bar)
        applyColors();
}

} // namespace tarvio
