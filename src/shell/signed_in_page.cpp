/*
 * Stacks the app bar over a replaceable body and lays a barrier and a drawer over both. The bar's
 * menu button opens the drawer; the barrier, Escape and the drawer's own request lead to
 * closeDrawer. Barrier and drawer are outside the layout, so they are placed by hand on opening
 * and on each resize. The page's width decides whether there is a drawer, and the app bar is told
 * each time that is worked out.
 */
#include "shell/signed_in_page.h"

#include "shell/app_drawer.h"
#include "shell/app_context.h"
#include "shell/onboarding_service.h"
#include "shell/responsive_app_bar.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace tarvio {

SignedInPage::SignedInPage(AppContext &context, const QString &title, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    m_appBar = new ResponsiveAppBar(context, title, this);
    connect(m_appBar, &ResponsiveAppBar::drawerRequested, this, &SignedInPage::openDrawer);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_appBar);

    m_barrier = new QWidget(this);
    m_barrier->setObjectName(QStringLiteral("drawerBarrier"));
    m_barrier->setAttribute(Qt::WA_StyledBackground);
    m_barrier->setStyleSheet(QStringLiteral("#drawerBarrier { background: rgba(0, 0, 0, 0.54); }"));
    m_barrier->installEventFilter(this);
    m_barrier->hide();
    m_drawer = new AppDrawer(context, this);
    m_drawer->hide();
    connect(m_drawer, &AppDrawer::closeRequested, this, &SignedInPage::closeDrawer);
    updateDrawerAvailability();
}

void SignedInPage::setBody(QWidget *body)
{
    if (m_body == body)
        return;
    delete m_body.data();
    m_body = body;
    if (body) {
        body->setParent(this);
        m_layout->addWidget(body, 1);
        body->show();
    }
    // A newly added body lies on top of its siblings, so the overlay has to be raised above it
    // again.
    m_barrier->raise();
    m_drawer->raise();
}

void SignedInPage::setDrawerMinimumWidth(int width)
{
    m_drawerMinimumWidth = width;
    updateDrawerAvailability();
}

bool SignedInPage::hasDrawer() const
{
    return width() >= m_drawerMinimumWidth;
}

bool SignedInPage::isDrawerOpen() const
{
    // Asks for the drawer's own hidden flag, so the answer doesn't depend on whether the page
    // itself is visible.
    return !m_drawer->isHidden();
}

void SignedInPage::openDrawer()
{
    if (!hasDrawer())
        return;
    placeOverlay();
    m_barrier->show();
    m_barrier->raise();
    m_drawer->show();
    m_drawer->raise();
    m_drawer->setFocus();
}

void SignedInPage::closeDrawer()
{
    m_drawer->hide();
    m_barrier->hide();
}

void SignedInPage::placeOverlay()
{
    m_barrier->setGeometry(rect());
    m_drawer->setGeometry(0, 0, qMin(AppDrawer::kWidth, width()), height());
}

void SignedInPage::updateDrawerAvailability()
{
    m_appBar->setHasDrawer(hasDrawer());
    // A page that shrinks below the limit must not keep an open drawer. With a minimum of 600, a
    // width of 599 closes it.
    if (!hasDrawer())
        closeDrawer();
}

void SignedInPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is set only once a tour exists, so a show before setPageTour doesn't use up the one
    // offer.
    if (!m_tour || std::exchange(m_tourAsked, true))
        return;
    // Waits for the event loop; with this page as context object, the call is dropped if the page
    // is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            m_context.holder<OnboardingService>().maybeShowPageTour(this, *m_tour);
    });
}

void SignedInPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
    updateDrawerAvailability();
}

void SignedInPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && isDrawerOpen()) {
        closeDrawer();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SignedInPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_barrier && event->type() == QEvent::MouseButtonRelease) {
        closeDrawer();
        // Consumes the release so that it goes no further than closing the drawer.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarvio
