/*
 * Lets the user draw a polygon on a map, lists the streets inside it and assigns the area to an
 * employee. The drawing lives in MapSelectionState, which comes from the context and outlives the
 * page; the page passes taps, strokes, searches and clicks to it and repaints in showState() when
 * it reports a change. showBody() decides from flags and preferences whether the drawing area may
 * be seen and builds it the first time it may, so widgets such as m_map are null until then.
 * Stroke points become coordinates through a converter the page lends the state.
 */
#include "territory/map_selection_page.h"

#include "domain/company/feature_flags_provider.h"
#include "domain/company/map_preferences_provider.h"
#include "domain/company/user_message.h"
#include "domain/territory/map_selection_state.h"
#include "shell/app_context.h"
#include "shell/responsive_app_bar.h"
#include "territory/logging.h"
#include "territory/territory_widgets.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/dialog_frame.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/list_picker.h"
#include "ui/loading_widget.h"
#include "ui/map_type_chips.h"
#include "ui/map_view.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include "backend/backend.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

using namespace territory_page;

// Bounds the list itself in buildStreetList() and, with 48 added, the whole block in
// showStreets().
constexpr int kStreetListMaxHeight = 220;
constexpr double kFoundAddressZoom = 14.0;
constexpr int kFitMargin = 60;
// Outlined Material code points the kit does not name.
constexpr char32_t kAssignmentIcon = 0xE85D;
constexpr char32_t kZoomOutMapIcon = 0xE56B;

// Stack indexes in the order of the addWidget() calls. Drawing has no page behind it until
// showBody() has built the drawing area; StreetView follows the order in buildStreetList().
enum BodyPage { Spinner, Disabled, Drawing };
enum StreetView { StreetsLoading, StreetsMessage, StreetsEmpty, StreetsList };

QWidget *disabledSectionMessage(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"disabledSectionMessage"_s);
    auto *column = new QVBoxLayout(box);
    column->addStretch();
    auto *lock = new QLabel(box);
    lock->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::lock), 48, box->palette().color(QPalette::Text)));
    lock->setAlignment(Qt::AlignCenter);
    column->addWidget(lock);
    auto *title = headingLabel(u"Sezione disattivata"_s, 16, box);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *text = new QLabel(u"Un amministratore deve abilitare \"features.map_selection\" dal backend per "
                            "utilizzare questa pagina."_s, box);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch();
    return box;
}

QLabel *wrappedLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

MapSelectionPage::MapSelectionPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Selezione mappe"_s, parent),
      m_flags(context.holder<FeatureFlagsProvider>()),
      m_mapPreferences(context.holder<MapPreferencesProvider>()),
      m_state(&context.holder<MapSelectionState>())
{
    // The state is shared and may still hold an earlier drawing, so it is told of the new page
    // before any widget reads from it.
    m_state->pageOpened();
    setObjectName(u"mapSelectionPage"_s);
    setUpFrame(this);
    QToolButton *refresh = iconToolButton(u"refreshFlagsButton"_s, icons::refresh, appBar()->palette().color(QPalette::ButtonText),
                                          u"Aggiorna stato"_s, appBar());
    // The button sits in the app bar, outside m_body, so the flags can be asked for again even
    // while the disabled message is showing.
    connect(refresh, &QToolButton::clicked, this, [this] { m_flags.refresh(); });
    appBar()->addAction(refresh);

    m_body = new QStackedWidget;
    m_body->setObjectName(u"mapSelectionBody"_s);
    m_body->addWidget(new LoadingWidget);
    m_body->addWidget(disabledSectionMessage(m_body));
    setBody(m_body);

    connect(&m_flags, &FeatureFlagsProvider::changed, this, &MapSelectionPage::showBody);
    // Once the drawing area exists showBody() no longer sets the map type, so a changed preference
    // has to be applied here as well.
    connect(&m_mapPreferences, &MapPreferencesProvider::changed, this, [this] {
        showBody();
        applyMapType();
    });
    // Changes that arrive before the drawing area is built are dropped by showState(); showBody()
    // catches up with one call after building.
    connect(m_state, &MapSelectionState::changed, this, &MapSelectionPage::showState);
    connect(m_state, &MapSelectionState::streetsFailed, this,
            [this](const QString &message) { showSnackBar(this, message); });
    showBody();
}

// The converter set in buildMapBlock() belongs to this page's map, so the longer-lived state must
// give it up here.
MapSelectionPage::~MapSelectionPage()
{
    // The drawing stays in the state; only this page's map goes.
    m_state->setPointConverter({});
}

// The checks run in a fixed order: flags loading, flag off, preferences loading, then drawing.
// With the flag off the disabled message therefore appears without waiting for the preferences. A
// drawing area once built stays in the stack, so reloading the flags only covers it with the
// spinner and later returns to the same widgets.
void MapSelectionPage::showBody()
{
    if (m_flags.isLoading()) {
        m_body->setCurrentIndex(Spinner);
        return;
    }
    if (!m_flags.mapSelectionEnabled()) {
        m_body->setCurrentIndex(Disabled);
        return;
    }
    if (!m_mapPreferences.isLoaded()) {
        m_body->setCurrentIndex(Spinner);
        return;
    }
    if (!m_drawingArea) {
        // m_drawingArea must be set before showState(), which returns early while it is null, and
        // must be the third widget added to match the Drawing index.
        m_drawingArea = buildDrawingArea();
        m_body->addWidget(m_drawingArea);
        applyMapType();
        showState();
    }
    m_body->setCurrentIndex(Drawing);
}

QWidget *MapSelectionPage::buildDrawingArea()
{
    auto *area = new QWidget;
    area->setObjectName(u"drawingArea"_s);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->addWidget(wrappedLabel(u"Disegna un poligono sulla mappa per elencare tutte le vie incluse"_s,
                                   u"drawingIntro"_s, area));

    auto *switchRow = new QHBoxLayout;
    switchRow->addWidget(new QLabel(u"Disegno libero"_s, area));
    m_freeDraw = new QCheckBox(area);
    m_freeDraw->setObjectName(u"freeDrawSwitch"_s);
    // applyFreeDraw() uses m_map unchecked and the map is made further down, so the box must not
    // be toggled in code before buildMapBlock() has run.
    connect(m_freeDraw, &QCheckBox::toggled, this, &MapSelectionPage::applyFreeDraw);
    switchRow->addWidget(m_freeDraw);
    switchRow->addStretch();
    m_fitButton = iconToolButton(u"fitAreaButton"_s, kZoomOutMapIcon, palette().color(QPalette::Text), u"Fit area"_s, area);
    connect(m_fitButton, &QToolButton::clicked, this, &MapSelectionPage::fitPolygonBounds);
    switchRow->addWidget(m_fitButton);
    column->addLayout(switchRow);

    auto *searchRow = new QHBoxLayout;
    auto *searchColumn = new QVBoxLayout;
    searchColumn->setSpacing(2);
    m_search = new QLineEdit(area);
    m_search->setObjectName(u"addressSearchField"_s);
    m_search->setPlaceholderText(u"Cerca città o via e aggiungi come vertice"_s);
    m_search->addAction(materialIcon(icons::search, palette().color(QPalette::PlaceholderText), 18),
                        QLineEdit::LeadingPosition);
    m_search->setMaxLength(MapSelectionState::kMaxSearchLength);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { searchAndAddVertex(); });
    // textEdited fires for typing but not for setText(), so the state hears only of the user's own
    // edits.
    connect(m_search, &QLineEdit::textEdited, m_state, &MapSelectionState::searchTextEdited);
    searchColumn->addWidget(m_search);
    m_searchError = wrappedLabel({}, u"searchError"_s, area);
    setTextColor(m_searchError, statusColors::red700);
    m_searchError->hide();
    searchColumn->addWidget(m_searchError);
    searchRow->addLayout(searchColumn, 1);
    m_searchButton = new BusyButton(u"Cerca"_s, area);
    m_searchButton->setObjectName(u"searchButton"_s);
    m_searchButton->setIcon(materialIcon(icons::addLocation, palette().color(QPalette::ButtonText), 18));
    connect(m_searchButton, &QPushButton::clicked, this, [this] { searchAndAddVertex(); });
    searchRow->addWidget(m_searchButton, 0, Qt::AlignTop);
    column->addLayout(searchRow);

    column->addWidget(buildMapBlock(), 1);
    column->addWidget(buildStreetList());

    auto *assignRow = new QHBoxLayout;
    // Note and button share the row; showState() shows exactly one of them, depending on
    // mayNotAssign().
    m_assignNote = wrappedLabel(MapSelectionState::mayNotAssignNote(), u"assignNote"_s, area);
    setTextColor(m_assignNote, palette().color(QPalette::PlaceholderText));
    assignRow->addWidget(m_assignNote, 1);
    assignRow->addStretch();
    m_assignButton = new BusyButton(u"Assegna a dipendente"_s, area);
    m_assignButton->setObjectName(u"assignButton"_s);
    m_assignButton->setIcon(materialIcon(kAssignmentIcon, palette().color(QPalette::ButtonText), 18));
    connect(m_assignButton, &QPushButton::clicked, this, [this] { assignArea(); });
    assignRow->addWidget(m_assignButton);
    column->addLayout(assignRow);
    return area;
}

QWidget *MapSelectionPage::buildMapBlock()
{
    m_map = new MapView;
    m_map->setObjectName(u"selectionMap"_s);
    m_map->setMinimumHeight(220);
    const QList<MapCoordinate> &vertices = m_state->vertices();
    // The drawing may be older than this page: with vertices kept in the state the map opens on
    // the first of them, otherwise on kRome.
    m_map->moveCamera({vertices.isEmpty() ? kRome : vertices.first(), kAreaZoom});
    QPointer<MapView> map(m_map);
    // The state keeps this function, so it holds the map by QPointer and answers nullopt once the
    // map is gone. Points are rounded to whole pixels first, for example (10.4, 20.6) becomes (10,
    // 21), and a coordinate that comes back as NaN or infinite is refused with nullopt too.
    m_state->setPointConverter([map](QPointF point) -> std::optional<MapCoordinate> {
        if (!map)
            return std::nullopt;
        const MapCoordinate position = map->coordinateForPoint(QPointF(std::round(point.x()), std::round(point.y())));
        if (!std::isfinite(position.latitude) || !std::isfinite(position.longitude))
            return std::nullopt;
        return position;
    });
    // tap() answers whether to follow: only on true does the camera move to the position, at the
    // zoom it already has.
    connect(m_map, &MapView::tapped, this, [this](MapCoordinate position) {
        if (m_state->tap(position))
            m_map->animateCamera({position, m_map->camera().zoom});
    });
    // Strokes are passed on as points, not coordinates; the converter set above is what the state
    // has for them.
    connect(m_map, &MapView::strokeStarted, this, [this](QPointF point) { m_state->beginStroke(point); });
    connect(m_map, &MapView::strokeMoved, this, [this](QPointF point) { m_state->moveStroke(point); });
    connect(m_map, &MapView::strokeFinished, this, [this](QPointF) { m_state->endStroke(); });

    auto *frame = new RoundedMapFrame(m_map, kMapRadius);
    frame->setObjectName(u"mapBlock"_s);
    m_mapTypes = new MapTypeChips;
    // Qt does not support exceptions leaving a slot, so a failure to store the type is caught here
    // and ends as a snack bar.
    connect(m_mapTypes, &MapTypeChips::chosen, this, [this](MapType type) {
        try {
            m_mapPreferences.setMapType(type);
        } catch (const std::exception &error) {
            showSnackBar(this, u"Errore: "_s % userMessage(error));
        }
    });
    frame->setTopRight(m_mapTypes);

    auto *card = new MapCard;
    card->setObjectName(u"drawPolygonCard"_s);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(12, 10, 12, 10);
    cardColumn->setSpacing(6);
    cardColumn->addWidget(headingLabel(u"Disegna poligono"_s, 11, card));
    auto *buttons = new QHBoxLayout;
    m_closeButton = new QPushButton(u"Chiudi e calcola"_s, card);
    m_closeButton->setObjectName(u"closePolygonButton"_s);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { m_state->closeAndFetch(); });
    m_resetButton = new QPushButton(u"Reset"_s, card);
    m_resetButton->setObjectName(u"resetPolygonButton"_s);
    connect(m_resetButton, &QPushButton::clicked, this, [this] { m_state->reset(); });
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_resetButton);
    cardColumn->addLayout(buttons);
    m_hint = wrappedLabel({}, u"drawingHint"_s, card);
    m_hint->setMaximumWidth(260);
    cardColumn->addWidget(m_hint);
    frame->setTopLeft(card);
    return frame;
}

QWidget *MapSelectionPage::buildStreetList()
{
    m_streetViews = new QStackedWidget;
    m_streetViews->setObjectName(u"streetListBlock"_s);
    auto *progress = new QProgressBar;
    progress->setObjectName(u"streetsProgress"_s);
    // A range of 0 to 0 makes QProgressBar show a busy animation instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    auto *progressBox = new QWidget;
    auto *progressColumn = new QVBoxLayout(progressBox);
    progressColumn->setContentsMargins(0, 8, 0, 8);
    progressColumn->addWidget(progress);
    m_streetViews->addWidget(progressBox);

    m_streetsError = wrappedLabel({}, u"streetsError"_s, m_streetViews);
    setTextColor(m_streetsError, statusColors::red700);
    m_streetViews->addWidget(m_streetsError);
    m_streetViews->addWidget(wrappedLabel(u"Tocca la mappa per selezionare un'area e mostrare le vie incluse."_s,
                                          u"streetsEmpty"_s, m_streetViews));

    auto *box = new QFrame;
    box->setObjectName(u"streetsBox"_s);
    // The #streetsBox selector keeps the border on this frame; a bare rule would also apply to the
    // title and list inside.
    box->setStyleSheet(u"#streetsBox { background: palette(base); border: 1px solid palette(mid); border-radius: 12px; }"_s);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(12, 8, 12, 8);
    m_streetsTitle = headingLabel({}, 11, box);
    m_streetsTitle->setObjectName(u"streetsTitle"_s);
    boxColumn->addWidget(m_streetsTitle);
    m_streetList = new QListView(box);
    m_streetList->setObjectName(u"streetList"_s);
    m_streetList->setFrameShape(QFrame::NoFrame);
    m_streetList->setModel(m_state->streetsModel());
    m_streetList->setItemDelegate(new TwoLineDelegate(StreetListModel::CivicsRole, -1, m_streetList));
    m_streetList->setSelectionMode(QAbstractItemView::NoSelection);
    m_streetList->setMaximumHeight(kStreetListMaxHeight);
    m_streetList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    boxColumn->addWidget(m_streetList);
    m_streetViews->addWidget(box);
    return m_streetViews;
}

// Copies the whole state into the widgets on each change, with no record of what differed, so a
// new control that depends on the state should be set here.
void MapSelectionPage::showState()
{
    if (!m_drawingArea)
        return;
    const PolygonBuilder &polygon = m_state->polygon();
    m_fitButton->setEnabled(polygon.canFit());
    m_closeButton->setEnabled(polygon.canClose());
    m_resetButton->setEnabled(polygon.canReset());
    m_hint->setText(m_state->drawingHint());
    m_searchButton->setBusy(m_state->isSearching());
    const std::optional<QString> searchError = m_state->searchError();
    m_searchError->setText(searchError.value_or(QString()));
    m_searchError->setVisible(searchError.has_value());
    m_assignButton->setBusy(m_state->isWritingAssignment());
    m_assignButton->setEnabled(m_state->canAssign());
    m_assignButton->setVisible(!m_state->mayNotAssign());
    m_assignNote->setVisible(m_state->mayNotAssign());
    showStreets();
    drawOverlays();
}

// The first case that holds wins: while loading, an earlier error or list stays out of sight, and
// an error hides streets the state still holds. The page switches even during a stroke; only the
// height has to wait for a later call.
void MapSelectionPage::showStreets()
{
    if (m_state->isLoadingStreets()) {
        m_streetViews->setCurrentIndex(StreetsLoading);
    } else if (const std::optional<QString> error = m_state->streetsError()) {
        m_streetsError->setText(*error);
        m_streetViews->setCurrentIndex(StreetsMessage);
    } else if (m_state->streets().isEmpty()) {
        m_streetViews->setCurrentIndex(StreetsEmpty);
    } else {
        m_streetsTitle->setText(u"Vie incluse ("_s % QString::number(m_state->streets().size()) % u')');
        m_streetViews->setCurrentIndex(StreetsList);
    }
    // While a stroke is drawn the block keeps its height: a map that grew under the pointer would
    // turn the rest of the stroke into another place than the one traced.
    if (m_state->polygon().isStroking())
        return;
    // The block is as tall as what it shows, the list at most its bound.
    QWidget *current = m_streetViews->currentWidget();
    // All rows are taken to be as tall as the first. With rows of 40 and 3 streets the block gets
    // 48 + 120 = 168; with 10 streets 448 is cut to 220 + 48 = 268 and the list scrolls. The other
    // pages use their own size hint.
    m_streetViews->setFixedHeight(current == m_streetViews->widget(StreetsList)
                                      ? std::min(kStreetListMaxHeight + 48, 48 + m_streetList->sizeHintForRow(0)
                                                                                     * int(m_state->streets().size()))
                                      : current->sizeHint().height());
}

void MapSelectionPage::drawOverlays()
{
    drawArea(m_map, m_state->vertices(), {u"path"_s, u"selection"_s, 0.3, 3, 2});
}

void MapSelectionPage::applyMapType()
{
    // Preferences can change before the map exists; showBody() applies the type once it is built.
    if (!m_map)
        return;
    const MapType type = m_mapPreferences.mapType();
    m_map->setLayer(mapLayerFor(type));
    m_mapTypes->setMapType(type);
}

// One flag drives both settings in opposite directions, so that a drag is taken either as a map
// gesture or as a stroke.
void MapSelectionPage::applyFreeDraw(bool on)
{
    m_map->setGesturesEnabled(!on);
    m_map->setStrokeCapture(on);
}

void MapSelectionPage::fitPolygonBounds()
{
    if (!m_map)
        return;
    // Without bounds there is nothing to fit, and the camera stays put.
    if (const std::optional<PolygonBuilder::Bounds> bounds = m_state->polygon().bounds())
        m_map->fitBounds(bounds->southWest, bounds->northEast, kFitMargin, 400);
}

QCoro::Task<void> MapSelectionPage::searchAndAddVertex()
{
    if (!m_search)
        co_return;
    QPointer<MapSelectionPage> self(this);
    const std::optional<MapCoordinate> found = co_await m_state->search(m_search->text());
    // The page may have closed during the search, so self is tested before m_map, which is read
    // through this. With nothing found the camera stays; any error text arrives through
    // showState().
    if (!self || !found || !m_map)
        co_return;
    m_map->animateCamera({*found, kFoundAddressZoom});
}

QCoro::Task<void> MapSelectionPage::assignArea()
{
    QPointer<MapSelectionPage> self(this);
    // Named first: GCC 12 destroys a temporary inside a co_await expression twice.
    MapSelectionState::EmployeePicker pick = [this]() { return pickEmployee(); };
    const Outcome outcome = co_await m_state->assign(std::move(pick));
    // An outcome without a message ends silently; any other text is shown, for success and failure
    // alike.
    if (!self || outcome.message.isEmpty())
        co_return;
    showSnackBar(this, outcome.message);
}

// Gives nullopt whenever there is no usable choice: page closed, no employees, no row picked, or
// an id that matches nobody.
QCoro::Task<std::optional<EmployeeOption>> MapSelectionPage::pickEmployee()
{
    QPointer<MapSelectionPage> self(this);
    co_await m_state->loadEmployees();
    if (!self)
        co_return std::nullopt;
    // A copy, because the state's list may change while the picker is open and the choice is
    // looked up in this one afterwards.
    const QList<EmployeeOption> employees = m_state->employees();
    if (employees.isEmpty()) {
        auto *content = new QWidget;
        content->setObjectName(u"noEmployeesDialog"_s);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(dialogTitle(u"Nessun dipendente"_s, content));
        column->addWidget(new QLabel(u"Non sono stati trovati dipendenti da assegnare."_s, content));
        co_await showAppDialog(this, content);
        co_return std::nullopt;
    }
    QList<PickerRow> rows;
    // The id travels as the row's value because names may repeat. Picking the row with id "b2"
    // gives back "b2", and the loop below turns it into its EmployeeOption again.
    for (const EmployeeOption &employee : employees)
        rows.append({employee.employeeName, {}, employee.employeeId});
    const QVariant chosen = co_await pickFromList(this, u"Assegna a dipendente"_s, rows, 320);
    if (!self || !chosen.isValid())
        co_return std::nullopt;
    for (const EmployeeOption &employee : employees) {
        if (employee.employeeId == chosen.toString())
            co_return EmployeeOption(employee);
    }
    co_return std::nullopt;
}

} // namespace tarvio
