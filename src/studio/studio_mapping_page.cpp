/*
 * Edits a list of code pairs held in m_rows, where each entry ties a line of widgets to a touched
 * flag. startWatch asks the state to follow a pair and arms m_replaceAll; deliveries then reach
 * applyMapping, which merges them with the rows on screen. save sends a snapshot of the rows and
 * remembers it in m_savedMapping, so that the delivery it causes is recognised as its own.
 * showWatch turns the watch state and m_changedElsewhere into the bar and the text, so code that
 * changes either calls it afterwards.
 */
#include "studio/studio_mapping_page.h"

#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

StudioMappingPage::StudioMappingPage(AppContext &context, QWidget *parent)
    : StudioWorkingPage(context, u"Mapping causali"_s, parent),
      m_state(std::make_unique<StudioMappingState>(context.backend()))
{
    setObjectName(u"studioMappingPage"_s);
    setContent(buildContent());
    showLoading();
    connect(m_state.get(), &StudioMappingState::watchChanged, this, &StudioMappingPage::showWatch);
    connect(m_state.get(), &StudioMappingState::mappingDelivered, this, &StudioMappingPage::applyMapping);
    QPointer<StudioMappingPage> self(this);
    // Passing the page as an argument keeps the guarded pointer in the coroutine frame for the
    // length of the wait.
    [](QPointer<StudioMappingPage> page) -> QCoro::Task<void> {
        const QString companyId = co_await page->m_state->loadCompanyId();
        if (!page)
            co_return;
        page->m_companyId->setText(companyId);
        // Called by hand to show the opening hint, which needs no signal from the state.
        page->showWatch();
        page->showContent();
    }(self);
}

QWidget *StudioMappingPage::buildContent()
{
    const ScrollingColumn body = buildScrollingColumn(kMaxContentWidth, QMargins(16, 16, 16, 16), 12);
    QWidget *content = body.content;
    QVBoxLayout *column = body.column;

    StudioCard ids = studioCard(u"idsCard"_s, content);
    ids.column->addWidget(headingLabel(u"Corrispondenza causali interne ↔ codici software paghe"_s, 12, ids.frame));
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    m_studioId = new QLineEdit(ids.frame);
    m_studioId->setObjectName(u"studioIdField"_s);
    m_companyId = new QLineEdit(ids.frame);
    m_companyId->setObjectName(u"companyIdField"_s);
    line->addWidget(labelledField(u"Studio ID"_s, m_studioId, ids.frame), 1);
    line->addWidget(labelledField(u"Company ID"_s, m_companyId, ids.frame), 1);
    auto *load = new QPushButton(u"Carica mapping"_s, ids.frame);
    load->setObjectName(u"loadMappingButton"_s);
    connect(load, &QPushButton::clicked, this, &StudioMappingPage::startWatch);
    line->addWidget(load, 0, Qt::AlignBottom);
    ids.column->addLayout(line);
    m_watchProgress = new QProgressBar(ids.frame);
    // An empty range makes Qt draw a moving bar with no percentage.
    m_watchProgress->setRange(0, 0);
    m_watchProgress->setTextVisible(false);
    m_watchProgress->setFixedHeight(4);
    ids.column->addWidget(m_watchProgress);
    m_watchText = new QLabel(ids.frame);
    m_watchText->setObjectName(u"watchText"_s);
    m_watchText->setWordWrap(true);
    m_watchText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ids.column->addWidget(m_watchText);
    column->addWidget(ids.frame);

    StudioCard rows = studioCard(u"rowsCard"_s, content);
    rows.column->addWidget(headingLabel(u"Righe mapping"_s, 12, rows.frame));
    m_rowsColumn = new QVBoxLayout;
    m_rowsColumn->setSpacing(8);
    rows.column->addLayout(m_rowsColumn);
    auto *add = new QPushButton(u"Aggiungi riga"_s, rows.frame);
    add->setObjectName(u"addRowButton"_s);
    add->setFlat(true);
    connect(add, &QPushButton::clicked, this, [this] { addRow(); });
    rows.column->addWidget(add, 0, Qt::AlignLeft);
    auto *save = new QPushButton(u"Salva mapping"_s, rows.frame);
    save->setObjectName(u"saveMappingButton"_s);
    // The explicit this is needed because the local button named save hides the method.
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    rows.column->addWidget(save, 0, Qt::AlignLeft);
    column->addWidget(rows.frame);
    column->addStretch(1);

    return body.scroll;
}

void StudioMappingPage::addRow(const QString &internalCode, const QString &softwareCode)
{
    addRowOf(internalCode, softwareCode, true);
}

// Builds one line and appends it both to the layout and to m_rows. The flag is true for rows the
// user adds and false for delivered ones, which a later delivery may replace.
void StudioMappingPage::addRowOf(const QString &internalCode, const QString &softwareCode, bool touched)
{
    auto *line = new QWidget;
    line->setObjectName(u"mappingRow"_s);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *internal = new QLineEdit(internalCode, line);
    internal->setObjectName(u"internalCodeField"_s);
    internal->setPlaceholderText(u"Causale interna"_s);
    auto *software = new QLineEdit(softwareCode, line);
    software->setObjectName(u"softwareCodeField"_s);
    software->setPlaceholderText(u"Codice software"_s);
    layout->addWidget(labelledField(u"Causale interna"_s, internal, line), 1);
    layout->addWidget(labelledField(u"Codice software"_s, software, line), 1);
    auto *remove = iconToolButton(u"removeRow"_s, icons::deleteBin, statusColors::red700, u"Elimina riga"_s, line);
    layout->addWidget(remove, 0, Qt::AlignBottom);
    // The line pointer identifies the row, because indexes shift with removals and deliveries. The
    // entry leaves m_rows before the widgets die, so rows() cannot reach deleted fields.
    // deleteLater is needed since the clicked button is a child of the line and is still handling
    // its click.
    connect(remove, &QToolButton::clicked, this, [this, line] {
        m_rows.removeIf([line](const Row &row) { return row.line == line; });
        line->deleteLater();
    });
    const auto markTouched = [this, line] {
        for (Row &row : m_rows) {
            if (row.line == line)
                row.touched = true;
        }
    };
    // textEdited reports typing by the user and not setText, so only real edits mark a row.
    connect(internal, &QLineEdit::textEdited, this, markTouched);
    connect(software, &QLineEdit::textEdited, this, markTouched);
    m_rowsColumn->addWidget(line);
    m_rows.append({line, internal, software, touched});
}

QList<MappingEntry> StudioMappingPage::rows() const
{
    QList<MappingEntry> entries;
    for (const Row &row : m_rows)
        entries.append({row.internalCode->text(), row.softwareCode->text()});
    return entries;
}

// Merges a delivered mapping into the rows: it notes whether this is the echo of a save, lets
// rowsAfterDelivery decide which rows stay and in what order, deletes the others, and rebuilds
// list and layout in that order.
void StudioMappingPage::applyMapping(const QList<MappingEntry> &entries)
{
    // The stored map keeps its keys in an order of its own.
    const auto sorted = [](QList<MappingEntry> list) {
        std::sort(list.begin(), list.end(),
                  [](const MappingEntry &a, const MappingEntry &b) { return a.internalCode < b.internalCode; });
        return list;
    };
    // Both sides are sorted by internal code before comparing. A save of B=2, A=1 delivered back
    // as A=1, B=2 therefore counts as the same mapping.
    const bool echo = m_savedMapping && sorted(*m_savedMapping) == sorted(entries);
    // The remembered save serves for one delivery only; a later one is judged as a change from
    // elsewhere.
    m_savedMapping.reset();
    // Built in the order of m_rows, so a keptRow index in the result also fits the copy taken
    // below. While m_replaceAll is set, every row is passed as untouched, whatever the user typed
    // in it.
    QList<StudioMappingState::Row> current;
    for (const Row &row : std::as_const(m_rows))
        current.append({{row.internalCode->text(), row.softwareCode->text()}, !m_replaceAll && row.touched});
    m_replaceAll = false;
    const QList<StudioMappingState::Slot> order = StudioMappingState::rowsAfterDelivery(current, entries);
    const QList<Row> before = m_rows;
    m_rows.clear();
    QSet<QWidget *> kept;
    for (const StudioMappingState::Slot &slot : order) {
        // Zero or more is an index into the old rows; a negative value stands for a row still to
        // be built, held by an entry without widgets so that positions match those in order.
        if (slot.keptRow >= 0) {
            m_rows.append(before.at(slot.keptRow));
            kept.insert(before.at(slot.keptRow).line);
        } else {
            m_rows.append({nullptr, nullptr, nullptr, false});
        }
    }
    // Rows that were not kept are deleted with their fields, while before still knows them.
    for (const Row &row : before) {
        if (!kept.contains(row.line))
            delete row.line;
    }
    // The new rows are built in their places, the kept ones keep their widgets (and the focus).
    QList<Row> placed = m_rows;
    // Emptied again because addRowOf appends to m_rows itself; going through the slots in order
    // gives the right sequence for kept and new rows alike.
    m_rows.clear();
    for (qsizetype index = 0; index < placed.size(); ++index) {
        if (placed.at(index).line)
            m_rows.append(placed.at(index));
        else
            addRowOf(order.at(index).entry.internalCode, order.at(index).entry.softwareCode, false);
    }
    // addRowOf puts new lines at the end of the layout. If a new row N belongs before a kept row
    // K, the layout holds K, N while m_rows holds N, K, and this call brings the layout into line.
    placeRows();
    // The notice appears only if the delivery is no echo and some of the user's rows were kept. It
    // then stays until a new load or a successful save of the loaded pair.
    if (!echo && !kept.isEmpty())
        m_changedElsewhere = true;
    showWatch();
}

void StudioMappingPage::placeRows()
{
    // removeWidget takes a line out of the layout but neither deletes nor reparents it, so text
    // and focus survive the move.
    for (const Row &row : std::as_const(m_rows))
        m_rowsColumn->removeWidget(row.line);
    for (const Row &row : std::as_const(m_rows))
        m_rowsColumn->addWidget(row.line);
}

QString StudioMappingPage::watchText() const
{
    return m_watchText->isHidden() ? QString() : m_watchText->text();
}

// The cases exclude each other in this order: the hint when nothing is loaded, the error of a
// failed watch, then the notice of a change elsewhere. In the remaining cases the text is empty
// and the label is hidden.
void StudioMappingPage::showWatch()
{
    using Watch = StudioMappingState::Watch;
    const Watch watch = m_state->watch();
    m_watchProgress->setVisible(watch == Watch::Waiting);
    QString text;
    if (watch == Watch::None)
        text = u"Inserisci Studio e Company ID, poi carica per vedere/gestire il mapping."_s;
    else if (watch == Watch::Failed)
        text = m_state->watchError();
    else if (m_changedElsewhere)
        text = StudioMappingState::kChangedElsewhere;
    m_watchText->setText(text);
    m_watchText->setForegroundRole(watch == Watch::None ? QPalette::PlaceholderText : QPalette::WindowText);
    m_watchText->setHidden(text.isEmpty());
}

void StudioMappingPage::startWatch()
{
    // On a refusal the page returns before touching its flags, so the rows and any notice stay as
    // they were.
    if (const std::optional<QString> problem = m_state->startWatch(m_studioId->text(), m_companyId->text())) {
        showSnackBar(this, *problem);
        return;
    }
    // The old rows remain on screen until the first delivery, which this flag lets replace them
    // all. A save remembered for the previous pair must not be matched against the new one.
    m_replaceAll = true;
    m_savedMapping.reset();
    m_changedElsewhere = false;
    showWatch();
}

QCoro::Task<void> StudioMappingPage::save()
{
    QPointer<StudioMappingPage> self(this);
    // Read once, so the pair named in the question is the pair that is saved, even if the fields
    // change meanwhile.
    const QString studioId = m_studioId->text();
    const QString companyId = m_companyId->text();
    if (m_state->savesElsewhere(studioId, companyId)) {
        const auto [loadedStudio, loadedCompany] = m_state->loadedPair();
        const bool confirmed = co_await showConfirmDialog(
            this, u"Salvare su un'altra coppia?"_s,
            u"Hai caricato il mapping di "_s % loadedStudio % u" / "_s % loadedCompany % u": le righe verranno salvate su "_s
                % studioId.trimmed() % u" / "_s % companyId.trimmed() % u'.',
            u"Salva"_s);
        if (!self || !confirmed)
            co_return;
    }
    // Only a save to the pair being watched is expected to come back as a delivery, so only then
    // are the rows remembered and the flags settled.
    const bool savesLoaded = m_state->watch() != StudioMappingState::Watch::None && !m_state->savesElsewhere(studioId, companyId);
    // One snapshot serves both the remembered mapping and the request, so typing during the wait
    // cannot make them differ.
    const QList<MappingEntry> saving = rows();
    // Its echo may arrive before the save returns.
    if (savesLoaded)
        m_savedMapping = StudioMappingState::mappingOf(saving);
    const QString message = co_await m_state->save(studioId, companyId, saving);
    if (!self)
        co_return;
    // After a failed save there is no echo to wait for; a remembered mapping left behind could
    // hide a real change from elsewhere.
    if (message != StudioMappingState::kSaved)
        self->m_savedMapping.reset();
    else if (savesLoaded) {
        // What was saved is what is stored now: those rows are no longer the user's own, only
        // the half-filled ones are.
        self->m_changedElsewhere = false;
        for (Row &row : self->m_rows) {
            // A row with A on one side and blanks on the other stays touched, so the next delivery
            // does not treat it as replaceable.
            if (!row.internalCode->text().trimmed().isEmpty() && !row.softwareCode->text().trimmed().isEmpty())
                row.touched = false;
        }
        self->showWatch();
    }
    showSnackBar(self, message);
}

} // namespace tarvio
