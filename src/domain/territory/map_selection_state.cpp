/*
 * Carries a work area from its first vertex to a stored assignment. Taps, strokes and found
 * addresses feed the polygon builder; closing the polygon starts the street lookup, and an
 * assignment needs both the closed polygon and a non-empty street list. Answers arrive through
 * coroutines, so what was true before a wait is checked again after it: a QPointer tells whether
 * this object still lives, and a generation or round number tells whether the answer is still
 * wanted. Failures of these requests end as texts or log lines, and changed() tells the page to
 * read the state again.
 */
#include "domain/territory/map_selection_state.h"

#include "backend/accounts.h"
#include "backend/backend.h"
#include "backend/documents.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"
#include "domain/company/user_message.h"
#include "domain/territory/logging.h"
#include "protocol/area_assignment.h"
#include "protocol/backend_error.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Shared by the page's note and by the refusal in assign(), so both say the same.
const QString kMayNotAssign =
    u"Solo gli amministratori e chi gestisce i dipendenti possono assegnare un'area."_s;

// The searched text as an error quotes it: a long one is cut, so the message stays a line or two.
QString quoted(const QString &query)
{
    // A text of exactly 60 characters stays whole; one of 75 becomes its first 60 and an ellipsis.
    constexpr qsizetype kQuotedLength = 60;
    return query.size() <= kQuotedLength ? query : query.left(kQuotedLength) + QChar(0x2026);
}

QString failureText(const std::exception &error)
{
    return userMessage(error);
}

} // namespace

MapSelectionState::MapSelectionState(Backend &backend, QObject *parent)
    : QObject(parent),
      m_backend(backend),
      m_streetService(&backend.functions()),
      m_streetsModel(new StreetListModel(this))
{
    if (const std::optional<User> &user = backend.accounts().currentUser())
        m_userId = user->uid;
    // The uid is read before this listener is registered, so a notification that names the same
    // user counts as no change in followUser(). That is why the first permission question is asked
    // separately below.
    backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) {
        followUser(user ? std::optional<QString>(user->uid) : std::nullopt);
    });
    if (m_userId)
        askMayAssign();
}

void MapSelectionState::followUser(const std::optional<QString> &uid)
{
    // A repeated report of the same user must not wipe the drawing; only another uid, or none
    // after a sign-out, goes on.
    if (uid == m_userId)
        return;
    m_userId = uid;
    // Nothing of one user's drawing is shown to the next; a running lookup is dropped by the
    // polygon's new generation.
    m_employees.clear();
    // Back to "not known": until a new answer comes, mayAssign() and mayNotAssign() are both
    // false.
    m_mayAssign.reset();
    // Emits changed(), which also covers the employees and the permission cleared above.
    reset();
    if (uid)
        askMayAssign();
}

QString MapSelectionState::mayNotAssignNote()
{
    return kMayNotAssign;
}

void MapSelectionState::pageOpened()
{
    // A running load started from an empty list and fills it when it ends, so there is nothing to
    // clear.
    if (!m_loadingEmployees)
        m_employees.clear();
    // The earlier answer stays in force until the new one replaces it.
    askMayAssign();
}

QCoro::Task<void> MapSelectionState::askMayAssign()
{
    QPointer<MapSelectionState> self(this);
    // Each question takes its own number. If round 2 starts while round 1 still waits, the answer
    // to round 1 finds the counter at 2 and is dropped, whichever comes back first.
    const quint64 round = ++m_mayAssignRound;
    // Stays false when the question fails, so a failure counts as a no until the permission is
    // asked again.
    bool may = false;
    try {
        may = co_await mayManageWith(m_backend, QString(area_assignment::kPermission));
    } catch (const std::exception &error) {
        qCInfo(lcTerritory) << "assignment permission could not be asked:" << error.what();
    }
    // The pointer is tested first because the round is a member, which may not be read once the
    // object is gone.
    if (!self || round != m_mayAssignRound)
        co_return;
    m_mayAssign = may;
    emit changed();
}

MapSelectionState::~MapSelectionState() = default;

QString MapSelectionState::drawingHint() const
{
    return m_polygon.isClosed() ? u"Poligono chiuso: per cambiarlo resetta o disegna di nuovo."_s
                                : u"Tocca o disegna per aggiungere vertici, poi chiudi."_s;
}

void MapSelectionState::setPointConverter(PointConverter converter)
{
    m_convert = std::move(converter);
}

bool MapSelectionState::tap(const MapCoordinate &position)
{
    // An open polygon has no streets, since each step that reopens a closed one clears them; a new
    // vertex therefore leaves no outdated list behind.
    if (!m_polygon.addTap(position))
        return false;
    emit changed();
    return true;
}

void MapSelectionState::beginStroke(const QPointF &point)
{
    if (!m_convert)
        return;
    // This raises the generation, so a lookup still running will be dropped and will not clear its
    // loading flag; clearStreets() does that in its place.
    m_polygon.beginStroke(point);
    clearStreets();
    m_streetsError.reset();
    // A point without a position still begins the stroke, only without a first vertex.
    if (const std::optional<MapCoordinate> position = m_convert(point))
        m_polygon.addStrokeVertex(*position);
    emit changed();
}

void MapSelectionState::moveStroke(const QPointF &point)
{
    // isStroking() has to come before sampleStroke(), which accepts and records a point when no
    // earlier one exists and would so begin a stroke by itself.
    if (!m_convert || !m_polygon.isStroking() || !m_polygon.sampleStroke(point))
        return;
    // The point already counts as sampled, even if it has no position; the next distance is
    // measured from it.
    if (const std::optional<MapCoordinate> position = m_convert(point)) {
        m_polygon.addStrokeVertex(*position);
        emit changed();
    }
}

void MapSelectionState::endStroke()
{
    // Without this check, a release that ends no stroke would close a polygon of three or more
    // tapped vertices.
    if (!m_polygon.isStroking())
        return;
    // The task is not awaited and runs on by itself. With fewer than three vertices the drawing
    // stays open and keeps them, so taps can add more.
    if (m_polygon.endStroke())
        closeAndFetch();
}

void MapSelectionState::reset()
{
    // Raises the generation, which drops a running lookup or search. m_searching is left alone
    // here, because the running search clears it when it returns.
    m_polygon.reset();
    clearStreets();
    m_streetsError.reset();
    m_searchError.reset();
    emit changed();
}

QCoro::Task<void> MapSelectionState::closeAndFetch()
{
    // close() also succeeds on a polygon that is already closed, so a second call repeats the
    // lookup, for instance after a failure.
    if (!m_polygon.close())
        co_return;
    emit changed();
    co_await fetchStreets();
}

QCoro::Task<void> MapSelectionState::fetchStreets()
{
    if (m_polygon.vertices().size() < 3)
        co_return;
    QPointer<MapSelectionState> self(this);
    const quint64 generation = m_polygon.generation();
    m_loadingStreets = true;
    m_streetsError.reset();
    emit changed();
    const QList<MapCoordinate> asked = thinnedPolygon(m_polygon.vertices(), kMaxLookupVertices);
    std::optional<QList<StreetResult>> found;
    // Kept instead of being handled in the catch block, so that the check after the wait drops a
    // late error just like a late result.
    std::optional<QString> failure;
    try {
        found = co_await m_streetService.lookUpStreetsInPolygon(asked);
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    // A dropped lookup does not touch the loading flag: the step that started the new polygon has
    // cleared it, and a newer lookup may have set it again.
    if (!self || m_polygon.generation() != generation)
        co_return;
    m_loadingStreets = false;
    if (failure) {
        qCInfo(lcTerritory) << "street lookup failed:" << *failure;
        // With an empty list assign() refuses to go on.
        setStreets({});
        m_streetsError = u"Impossibile recuperare le strade: "_s % *failure;
        emit changed();
        emit streetsFailed(u"Errore caricamento vie: "_s % *failure);
        co_return;
    }
    // Without a failure the lookup has returned, so the value is present; it may still be an empty
    // list, which is reported as an error text but without streetsFailed().
    setStreets(*found);
    if (m_streets.isEmpty())
        m_streetsError = u"Nessuna via trovata per l'area selezionata. Prova ad allargarla o controlla la connessione."_s;
    emit changed();
}

QCoro::Task<std::optional<MapCoordinate>> MapSelectionState::search(QString text)
{
    if (m_searching)
        co_return std::nullopt;
    // The cut comes before the trim, so leading spaces count: a 205-character text that starts
    // with three spaces leaves at most 197 characters to search.
    const QString query = text.left(kMaxSearchLength).trimmed();
    if (query.isEmpty()) {
        m_searchError = u"Inserisci una città o via da cercare"_s;
        emit changed();
        co_return std::nullopt;
    }
    QPointer<MapSelectionState> self(this);
    // Taps and closing do not change the generation. A position found after more taps is appended
    // behind them.
    const quint64 generation = m_polygon.generation();
    m_searching = true;
    m_searchError.reset();
    emit changed();
    std::optional<MapCoordinate> found;
    try {
        found = co_await m_streetService.geocodeAddress(query);
    } catch (const std::exception &error) {
        // Only the log tells a failed request from an address without a match; the user gets the
        // same text for both.
        qCInfo(lcTerritory) << "address search failed:" << error.what();
    }
    if (!self)
        co_return std::nullopt;
    // Cleared before the generation is compared, unlike the lookup's flag: only one search runs at
    // a time, and no other step clears it.
    m_searching = false;
    // A search overtaken by a reset or a new stroke adds nothing to the new drawing.
    if (m_polygon.generation() != generation) {
        emit changed();
        co_return std::nullopt;
    }
    if (!found) {
        m_searchError = u"Nessun risultato trovato per \""_s % quoted(query) % u'"';
        emit changed();
        co_return std::nullopt;
    }
    // Tested before the address is added, because adding it to a closed polygon starts a new, open
    // one. The old streets then have to go, and a lookup of the old polygon will be dropped
    // without clearing its flag.
    if (m_polygon.isClosed()) {
        m_polygon.addFoundAddress(*found);
        setStreets({});
        m_loadingStreets = false;
    } else {
        m_polygon.addFoundAddress(*found);
    }
    emit changed();
    co_return found;
}

void MapSelectionState::searchTextEdited()
{
    // Typing without an error on show sends no signal.
    if (!m_searchError)
        return;
    m_searchError.reset();
    emit changed();
}

QCoro::Task<void> MapSelectionState::loadEmployees()
{
    if (!m_employees.isEmpty() || m_loadingEmployees)
        co_return;
    QPointer<MapSelectionState> self(this);
    m_loadingEmployees = true;
    emit changed();
    QList<EmployeeOption> options;
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        // Without a company nothing is queried and the list stays empty.
        if (companyId) {
            const QuerySnapshot users = co_await m_backend.documents()
                                            .collection(collections::kUsers)
                                            .where(u"companyId"_s, FilterOp::Equal, *companyId)
                                            .get();
            for (const DocumentSnapshot &user : users.docs())
                options.append(employeeOptionOf(user.id(), user.data()));
            sortByLabel(options);
        }
    } catch (const std::exception &error) {
        qCInfo(lcTerritory) << "employees could not be read:" << error.what();
        // An error partway through the loop would leave a partial list; an empty one lets the next
        // call read again.
        options.clear();
    }
    if (!self)
        co_return;
    m_employees = options;
    m_loadingEmployees = false;
    emit changed();
}

// Runs in order: check the drawing, check the permission, let the user pick, write. The picker is
// taken by value, so it lives in this coroutine's frame and a lambda's captures stay valid while
// its task runs.
QCoro::Task<Outcome> MapSelectionState::assign(EmployeePicker pick)
{
    if (!m_polygon.isClosed() || m_streets.isEmpty())
        co_return Outcome{false, u"Chiudi il poligono e calcola le vie prima di assegnare."_s};
    if (m_assigning)
        co_return Outcome{};
    QPointer<MapSelectionState> self(this);
    // Set before the first wait, so a second press during the permission question or the choice is
    // turned away above.
    m_assigning = true;
    emit changed();
    // Asked only when no answer is known; a known no stands until the page opens again or the user
    // changes.
    if (!m_mayAssign) {
        co_await askMayAssign();
        if (!self)
            co_return Outcome{};
    }
    if (!mayAssign()) {
        m_assigning = false;
        emit changed();
        co_return Outcome{false, kMayNotAssign};
    }
    std::optional<EmployeeOption> chosen;
    try {
        chosen = co_await pick();
    } catch (const std::exception &error) {
        // A picker that fails leaves nothing chosen and ends like a cancelled choice.
        qCWarning(lcTerritory) << "employee choice failed:" << error.what();
    }
    if (!self)
        co_return Outcome{};
    if (!chosen) {
        m_assigning = false;
        emit changed();
        co_return Outcome{};
    }
    EmployeeOption employee = *chosen;
    Outcome outcome = co_await writeAssignment(std::move(employee));
    // The write has ended by now, so its outcome is returned even if this object is gone; only the
    // flags need it alive.
    if (!self)
        co_return outcome;
    m_assigning = false;
    // Set in writeAssignment() but cleared here, together with m_assigning, so that one changed()
    // covers both.
    m_writing = false;
    emit changed();
    co_return outcome;
}

QCoro::Task<Outcome> MapSelectionState::writeAssignment(EmployeeOption employee)
{
    QPointer<MapSelectionState> self(this);
    m_writing = true;
    emit changed();
    // The drawing as it is now: what the dialog was shown for.
    const QList<StreetResult> streets = m_streets;
    // Both copies are taken before the first wait, so a reset or a new stroke during the write
    // cannot alter what is stored.
    const QList<MapCoordinate> polygon = m_polygon.vertices();
    try {
        const AuthService auth(m_backend);
        // Also read before the wait: the author is whoever was signed in when the write began.
        const std::optional<User> user = auth.currentUser();
        const QString companyId = co_await requireCompanyId(m_backend, u"Company ID non disponibile"_s);
        AssignmentAuthor author;
        if (user) {
            author.uid = user->uid;
            author.email = user->email;
        }
        const QVariantMap fields = assignmentFields(companyId, employee, streets, polygon, author);
        co_await m_backend.documents().collection(kAssignedAreasCollection).add(fields);
    } catch (const std::exception &error) {
        // Turned into an outcome rather than thrown on, so assign() still reaches the lines that
        // clear its flags.
        co_return Outcome{false, u"Errore assegnazione: "_s % failureText(error)};
    }
    co_return Outcome{true, u"Area assegnata a "_s % employee.employeeName};
}

void MapSelectionState::clearStreets()
{
    m_loadingStreets = false;
    setStreets({});
}

// The only place that assigns m_streets: the list that assign() tests and the one the view shows
// have to change together.
void MapSelectionState::setStreets(QList<StreetResult> streets)
{
    m_streets = std::move(streets);
    m_streetsModel->setStreets(m_streets);
}

void StreetListModel::setStreets(QList<StreetResult> streets)
{
    // A full reset, so views drop their selection and indexes into the old list.
    beginResetModel();
    m_streets = std::move(streets);
    endResetModel();
}

int StreetListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a street has no rows below it.
    return parent.isValid() ? 0 : int(m_streets.size());
}

QVariant StreetListModel::data(const QModelIndex &index, int role) const
{
    // Also refuses indexes of another model and rows past the end, which keeps the at() below in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StreetResult &street = m_streets.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return street.name;
    case CivicsRole:
    case Qt::ToolTipRole:
        // House numbers 3 and 5 give "Civici: 3, 5"; without numbers the text is empty.
        return street.civics.isEmpty() ? QString() : u"Civici: "_s % street.civics.join(u", "_s);
    default:
        return {};
    }
}

QHash<int, QByteArray> StreetListModel::roleNames() const
{
    // Replaces the default names instead of adding to them, so only these two roles can be used by
    // name.
    return {{Qt::DisplayRole, "name"}, {CivicsRole, "civics"}};
}

} // namespace tarvio
