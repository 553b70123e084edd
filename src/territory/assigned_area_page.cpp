/*
 * Lists the areas assigned to the employee and shows the selected one on a map with its streets.
 * Clicks go to AssignedAreaState, whose two signals come back by separate routes: changed refills
 * texts and overlays, selectionChanged moves the camera. Three nested QStackedWidgets pick what is
 * visible: message, spinner or content for the page, hint or details for the selection, note or
 * list for the streets. Clicking a street opens a bottom sheet that writes its house statuses
 * through the state.
 */
#include "territory/assigned_area_page.h"

#include "domain/territory/assigned_area_state.h"
#include "shell/app_context.h"
#include "shell/responsive_app_bar.h"
#include "territory/street_status_sheet.h"
#include "territory/territory_widgets.h"
#include "ui/app_dialog.h"
#include "ui/loading_widget.h"
#include "ui/map_view.h"
#include "ui/page_parts.h"

#include "backend/backend.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

using namespace territory_page;

constexpr int kAreaListHeight = 140;
constexpr int kMapHeight = 260;

// The three enums are page indexes, so their order must match the order of the addWidget() calls
// on m_body, m_selection and m_streetViews.
enum BodyPage { Message, Spinner, Content };
enum SelectionPage { NoSelection, SelectedArea };
enum StreetsPage { NoStreets, Streets };

QLabel *centredText(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QListView *plainList(const QString &name, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    // clicked still fires without a selection; the area list gets its mark from the model's
    // SelectedRole instead.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without mouse tracking a list gets move events only while a button is held.
    list->setMouseTracking(true);
    return list;
}

// Everything by value: the sheet that asks may go while the write runs.
QCoro::Task<Outcome> saveThrough(QPointer<AssignedAreaState> state, QString areaId, QString street,
                                                    HouseStatuses statuses)
{
    // The state is a child of the page, so this pointer is null once the page is deleted. The
    // caller then gets a failed Outcome with a text, and no write is started.
    if (!state)
        co_return Outcome{false, u"Errore: pagina chiusa"_s};
    co_return co_await state->saveStatuses(std::move(areaId), std::move(street), std::move(statuses));
}

} // namespace

AssignedAreaPage::AssignedAreaPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Area assegnata"_s, parent),
      m_state(new AssignedAreaState(context.backend(), {}, this))
{
    setObjectName(u"assignedAreaPage"_s);
    setUpFrame(this);

    m_body = new QStackedWidget;
    m_body->setObjectName(u"assignedAreaBody"_s);
    m_message = centredText(u"assignedAreaMessage"_s, m_body);
    m_body->addWidget(m_message);
    m_body->addWidget(new LoadingWidget);
    m_body->addWidget(buildContent());
    setBody(m_body);

    // Connected after buildContent(), because both slots use its widgets without a null check, and
    // before start(), so that signals it emits are caught.
    connect(m_state, &AssignedAreaState::changed, this, &AssignedAreaPage::showState);
    connect(m_state, &AssignedAreaState::selectionChanged, this, &AssignedAreaPage::lookAtSelection);
    m_state->start();
    // Draws the present phase even if start() emitted nothing.
    showState();
}

AssignedAreaPage::~AssignedAreaPage() = default;

QWidget *AssignedAreaPage::buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(u"assignedAreaContent"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    m_areasHeading = headingLabel({}, 13, content);
    m_areasHeading->setObjectName(u"areasHeading"_s);
    column->addWidget(m_areasHeading);
    m_areaList = plainList(u"areaList"_s, content);
    m_areaList->setFixedHeight(kAreaListHeight);
    m_areaList->setModel(m_state->areasModel());
    // -1 takes the place of a role the list does not use: no subtitle here, no selected mark in
    // the street list below.
    m_areaList->setItemDelegate(new TwoLineDelegate(-1, AssignedAreasModel::SelectedRole, m_areaList));
    connect(m_areaList, &QListView::clicked, this, [this](const QModelIndex &index) {
        m_state->select(index.data(AssignedAreasModel::IdRole).toString());
    });
    column->addWidget(m_areaList);
    column->addWidget(headingLabel(u"Mappa area selezionata"_s, 13, content));

    m_selection = new QStackedWidget(content);
    m_selection->setObjectName(u"selectedAreaView"_s);
    auto *hint = new QLabel(u"Seleziona un'area per vedere i dettagli."_s, m_selection);
    hint->setObjectName(u"selectAreaHint"_s);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_selection->addWidget(hint);

    auto *selected = new QWidget(m_selection);
    auto *selectedColumn = new QVBoxLayout(selected);
    selectedColumn->setContentsMargins(0, 0, 0, 0);
    selectedColumn->setSpacing(8);
    m_map = new MapView;
    m_map->setObjectName(u"assignedAreaMap"_s);
    auto *frame = new RoundedMapFrame(m_map, kMapRadius, selected);
    frame->setFixedHeight(kMapHeight);
    selectedColumn->addWidget(frame);
    m_streetsHeading = headingLabel({}, 12, selected);
    m_streetsHeading->setObjectName(u"streetsHeading"_s);
    m_streetsHeading->setWordWrap(true);
    selectedColumn->addWidget(m_streetsHeading);
    m_streetViews = new QStackedWidget(selected);
    m_streetViews->addWidget(new QLabel(u"Nessuna via disponibile."_s, m_streetViews));
    m_streetList = plainList(u"areaStreetList"_s, m_streetViews);
    m_streetList->setModel(m_state->streetsModel());
    m_streetList->setItemDelegate(new TwoLineDelegate(AreaStreetsModel::SubtitleRole, -1, m_streetList));
    connect(m_streetList, &QListView::clicked, this,
            [this](const QModelIndex &index) { openStreetStatusDialog(index.row()); });
    m_streetViews->addWidget(m_streetList);
    selectedColumn->addWidget(m_streetViews, 1);
    m_selection->addWidget(selected);
    column->addWidget(m_selection, 1);
    return content;
}

// Maps the phase to one page of m_body. Ready is split further: with no areas it ends on the
// message page too, and only with at least one does it fill the content, before switching to it.
void AssignedAreaPage::showState()
{
    switch (m_state->phase()) {
    case AssignedAreaState::Phase::SignedOut:
        appBar()->hide();
        m_message->setText(u"Utente non autenticato."_s);
        m_body->setCurrentIndex(Message);
        return;
    case AssignedAreaState::Phase::Waiting:
        m_body->setCurrentIndex(Spinner);
        return;
    case AssignedAreaState::Phase::Failed:
        m_message->setText(m_state->error());
        m_body->setCurrentIndex(Message);
        return;
    case AssignedAreaState::Phase::Ready:
        break;
    }
    if (m_state->areas().isEmpty()) {
        m_message->setText(u"Nessuna area assegnata al momento."_s);
        m_body->setCurrentIndex(Message);
        return;
    }
    m_areasHeading->setText(m_state->areasHeading());
    showSelection();
    m_body->setCurrentIndex(Content);
}

// Redraws the overlay on every change but leaves the camera where it is; otherwise any update
// would undo the user's panning.
void AssignedAreaPage::showSelection()
{
    const AssignedArea *area = m_state->selectedArea();
    if (!area) {
        m_selection->setCurrentIndex(NoSelection);
        return;
    }
    m_streetsHeading->setText(area->streetsHeading());
    m_streetViews->setCurrentIndex(area->streets.isEmpty() ? NoStreets : Streets);
    drawArea(m_map, area->polygon, {u"assigned_path"_s, u"assigned_polygon"_s, 0.2, 2, 3});
    m_selection->setCurrentIndex(SelectedArea);
}

// A newly selected area is looked at from its first vertex, as when the map was first made.
void AssignedAreaPage::lookAtSelection()
{
    const AssignedArea *area = m_state->selectedArea();
    if (!area)
        return;
    // An area without vertices has no first() to take, so the map goes to kRome.
    m_map->moveCamera({area->polygon.isEmpty() ? kRome : area->polygon.first(), kAreaZoom});
}

QCoro::Task<void> AssignedAreaPage::openStreetStatusDialog(int row)
{
    // Both pointers reach into data held by the state, so they are used only before the await; id
    // and name are copied for the save that comes later.
    const AssignedArea *area = m_state->selectedArea();
    const StreetRecord *record = m_state->streetsModel()->recordAt(row);
    if (!area || !record)
        co_return;
    const QString areaId = area->id;
    const QString street = record->name;
    QPointer<AssignedAreaState> state(m_state);
    // A plain lambda rather than a coroutine: captures live in the closure object, which may be
    // destroyed during a suspension, whereas the parameters of saveThrough() live in its own
    // frame.
    auto save = [state, areaId, street](HouseStatuses statuses) {
        return saveThrough(state, areaId, street, std::move(statuses));
    };
    auto *sheet = new StreetStatusSheet(StreetStatusDraft(*record, area->statusesOf(street)), save);
    co_await showAppBottomSheet(this, sheet);
}

} // namespace tarvio
