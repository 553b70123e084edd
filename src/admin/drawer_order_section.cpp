/*
 * Lets the drawer entries be reordered by dragging and saves their order for the company. m_state
 * holds the order and the saving flag, and the list shows it. A drag goes from the list's model to
 * the state; moveRow, a reset and a settings change go from the state to the rows. Rows are
 * rebuilt when they differ from the state or the palette changes, and a rebuild does not emit
 * rowsMoved, so it cannot feed back into the state.
 */
#include "admin/drawer_order_section.h"

#include "ui/busy_button.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "domain/company/company_requirements.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/user_message.h"
#include "shell/app_context.h"
#include "shell/app_destination.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"
#include "ui/palette_glyph.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kRowHeight = 64;

QList<AppDestination> offeredDestinations(bool superAdmin)
{
    QList<AppDestination> offered = destinationCatalogue();
    offered.append(kMapSelectionDestination);
    if (superAdmin)
        offered.append(kFeatureFlagsDestination);
    return offered;
}

std::optional<AppDestination> destinationFor(const QString &route, bool superAdmin)
{
    for (const AppDestination &destination : offeredDestinations(superAdmin)) {
        if (destination.route == route)
            return destination;
    }
    return std::nullopt;
}

// The order a reset goes back to. It is taken from the catalogue alone, without the map selection
// and feature flags entries that offeredDestinations adds.
QStringList catalogueRoutes()
{
    QStringList routes;
    for (const AppDestination &destination : destinationCatalogue())
        routes.append(destination.routeName());
    return drawer_order::firstOfEach(routes);
}

} // namespace

DrawerOrderSection::DrawerOrderSection(AppContext &context, QWidget *parent)
    : QFrame(parent),
      m_context(context),
      m_settings(context.holder<CompanySettingsProvider>()),
      m_list(new QListWidget(this)),
      m_save(new BusyButton(u"Salva ordine"_s, this)),
      m_reset(new QPushButton(u"Ripristina predefinito"_s, this))
{
    setObjectName(u"drawerOrderSection"_s);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(u"Menu laterale"_s, font().pointSize(), this));
    auto *hint = new QLabel(
        u"Trascina per riorganizzare le voci visibili nel drawer per tutti gli utenti dell'azienda."_s, this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    m_list->setObjectName(u"drawerOrderList"_s);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setIconSize(QSize(24, 24));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setSpacing(2);
    layout->addWidget(m_list);
    m_save->setObjectName(u"saveOrderButton"_s);
    PaletteGlyph::onButton(m_save, icons::save);
    m_reset->setObjectName(u"resetOrderButton"_s);
    m_reset->setFlat(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_save);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // A drag has already moved the row on screen: the state follows it.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int row) {
                // The model gives the target as the row to insert before, counted with the dragged
                // row still in place: taking the first of three rows to the end reports start 0
                // and row 3. The end of the range is ignored since the list's single selection
                // drags one row.
                m_state.move(start, row);
                updateButtons();
            });
    connect(m_save, &QPushButton::clicked, this, [this] { saveOrder(); });
    connect(m_reset, &QPushButton::clicked, this, &DrawerOrderSection::resetToDefault);
    connect(&m_settings, &CompanySettingsProvider::changed, this, &DrawerOrderSection::follow);
    follow();
}

void DrawerOrderSection::setSuperAdmin(bool superAdmin)
{
    if (superAdmin == m_superAdmin)
        return;
    // Set before follow(), because the available routes and the row filter both read it.
    m_superAdmin = superAdmin;
    follow();
    showRows();
}

QStringList DrawerOrderSection::availableRoutes() const
{
    QStringList routes;
    for (const AppDestination &destination : offeredDestinations(m_superAdmin))
        routes.append(destination.routeName());
    return drawer_order::firstOfEach(routes);
}

// Reads the routes back from the items, so showRows can compare what is on screen with the state.
QStringList DrawerOrderSection::shownRoutes() const
{
    QStringList routes;
    for (int row = 0; row < m_list->count(); ++row)
        routes.append(m_list->item(row)->data(Qt::UserRole).toString());
    return routes;
}

void DrawerOrderSection::follow()
{
    m_state.follow(m_settings.drawerOrder(), availableRoutes());
    showRows();
}

void DrawerOrderSection::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The row icons are drawn in the text colour of the theme shown.
    if (event->type() == QEvent::PaletteChange)
        showRows(true);
}

void DrawerOrderSection::showRows(bool repaint)
{
    QStringList routes;
    for (const QString &route : m_state.order()) {
        if (destinationFor(route, m_superAdmin))
            routes.append(route);
    }
    // After a drag the rows already match, and rebuilding them would lose the selection. A palette
    // change leaves the routes equal, hence the separate flag.
    if (repaint || routes != shownRoutes()) {
        m_list->clear();
        const QColor iconColour = palette().color(QPalette::WindowText);
        for (const QString &route : routes) {
            // The dereference holds because the loop above kept just the routes that have a
            // destination.
            const AppDestination destination = *destinationFor(route, m_superAdmin);
            auto *item = new QListWidgetItem(destination.titleText() % u'\n' % destination.descriptionText(), m_list);
            item->setIcon(materialIcon(destinationGlyph(destination.icon), iconColour));
            item->setData(Qt::UserRole, route);
            // 60 pixels per item, with the list's spacing of 2 added around it.
            item->setSizeHint(QSize(0, kRowHeight - 4));
        }
        // Two rows would need 128 pixels and get 200, five get 320, and eight would need 512 but
        // get 420 and scroll.
        m_list->setFixedHeight(std::clamp(kRowHeight * int(routes.size()), 200, 420));
    }
    updateButtons();
}

void DrawerOrderSection::updateButtons()
{
    m_save->setBusy(m_state.isSaving());
    m_save->setEnabled(m_state.mayAct());
    m_reset->setEnabled(m_state.mayAct());
}

// `to` counts as it does for a drag, since both end in the same move of the state.
void DrawerOrderSection::moveRow(int from, int to)
{
    m_state.move(from, to);
    showRows();
}

void DrawerOrderSection::resetToDefault()
{
    m_state.resetTo(catalogueRoutes());
    showRows();
}

QCoro::Task<void> DrawerOrderSection::saveOrder()
{
    // An empty order is not written, and saveFinished is not emitted for it.
    if (m_state.order().isEmpty())
        co_return;
    QPointer<DrawerOrderSection> self(this);
    m_state.setSaving(true);
    updateButtons();
    // A copy, so a change of the state during the wait does not alter the order being written.
    const QStringList order = m_state.order();
    std::optional<QString> failure;
    try {
        // The settings holder saves nothing without a company, and says nothing either.
        co_await requireCompanyId(m_context.backend());
        co_await m_settings.updateDrawerOrder(order);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (failure) {
        showSnackBar(this, u"Errore salvataggio ordine: "_s % *failure, SnackBarStyle::Selectable);
    } else {
        m_state.saved();
        showSnackBar(this, u"Ordine del menu aggiornato."_s, SnackBarStyle::Selectable);
    }
    // Cleared before follow(), which refreshes the buttons through showRows; in the other order
    // they would still be shown as busy. This runs after a failure too, so the save can be tried
    // again.
    m_state.setSaving(false);
    follow();
    Q_EMIT saveFinished();
}

} // namespace tarvio
