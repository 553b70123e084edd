/*
 * Shows work sessions, narrowed by group, user and dates, as car usage figures and nested month
 * and week sections, with a download of the same report. Data comes from the report state and is
 * read through an item model; start() decides on access, loads the filter options and then the
 * sessions, and each load replaces the whole result widget. Session rows are created when a
 * section builds its content, and their details arrive later through the model's dataChanged
 * signal, matched to the row by the entry's version. The coroutines hold a QPointer to the page,
 * because it can be deleted while they are suspended.
 */
#include "worktime/report_page.h"

#include "domain/company/user_message.h"
#include "domain/worktime/report_item_model.h"
#include "worktime/report_page_section.h"
#include "worktime/report_page_session_row.h"
#include "worktime/session_details_busy_button.h"
#include "worktime/session_details_card.h"
#include "worktime/session_details_dialog.h"
#include "ui/date_picker.h"
#include "ui/flow_layout.h"
#include "domain/worktime/session_location_resolver.h"
#include "shell/app_context.h"
#include "shell/onboarding_service.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

namespace {

constexpr int kMaxContentWidth = 900;
constexpr int kStatisticWidth = 260;

const QString kDatePattern = QStringLiteral("dd/MM/yyyy");

QFont pixelFont(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The fixed width with 16 px margins, a 24 px icon and 8 px spacing leaves the title at most 260 -
// 32 - 24 - 8 = 196 px, hence the word wrap.
QWidget *statisticCard(const QString &title, const QString &value, const QString &subtitle, char32_t icon,
                       const QColor &color, const QString &objectName, QWidget *parent)
{
    auto *card = new SessionDetailsCard(parent);
    card->setObjectName(objectName);
    card->setFixedWidth(kStatisticWidth);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *iconLabel = new QLabel(card);
    iconLabel->setPixmap(materialIconPixmap(installedMaterialGlyph(icon), 24, color));
    titleRow->addWidget(iconLabel);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("statisticTitle"));
    titleLabel->setWordWrap(true);
    titleLabel->setFont(pixelFont(card->font(), 14, QFont::DemiBold));
    titleRow->addWidget(titleLabel, 1);
    layout->addLayout(titleRow);
    layout->addSpacing(12);
    auto *valueLabel = new QLabel(value, card);
    valueLabel->setObjectName(QStringLiteral("statisticValue"));
    valueLabel->setFont(pixelFont(card->font(), 28, QFont::Bold));
    layout->addWidget(valueLabel);
    layout->addSpacing(6);
    auto *subtitleLabel = new QLabel(subtitle, card);
    subtitleLabel->setObjectName(QStringLiteral("statisticSubtitle"));
    subtitleLabel->setFont(pixelFont(card->font(), 12));
    layout->addWidget(subtitleLabel);
    return card;
}

// Gives "3/10 servizi" for 3 of 10.
QString servicesText(int count, int total)
{
    return QStringLiteral("%1/%2 servizi").arg(count).arg(total);
}

} // namespace

// The model takes a reference to *m_state, so m_state has to be initialised first, which depends
// on the order of the two members in the class and not on this list.
ReportPage::ReportPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, QStringLiteral("Report settimanale"), parent),
      m_state(new ReportState(context.backend(), &context.holder<SessionLocationResolver>(), this)),
      m_model(new ReportItemModel(*m_state, this))
{
    setPageTour(OnboardingPage::WeeklyReport);
    setObjectName(QStringLiteral("reportPage"));
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ReportPage::showResolvedRows);
    m_stack = new QStackedWidget(this);
    // The first widget added becomes the current one, so the loading view stays up until start()
    // or loadSessions() switches. The order of adding matters: loadSessions() selects the scroll
    // area by index 1.
    m_stack->addWidget(new LoadingWidget(m_stack));

    auto *scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("reportScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *canvas = new QWidget(scroll);
    auto *centred = new QHBoxLayout(canvas);
    centred->setContentsMargins(16, 16, 16, 16);
    auto *card = new SessionDetailsCard(canvas);
    card->setObjectName(QStringLiteral("reportCard"));
    // The card grows with the window up to 900 px; with no horizontal alignment given below, it
    // sits in the middle of any width beyond that.
    card->setMaximumWidth(kMaxContentWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_cardLayout = new QVBoxLayout(card);
    m_cardLayout->setContentsMargins(20, 20, 20, 20);
    m_cardLayout->setSpacing(16);
    m_cardLayout->addWidget(buildFilterSection());
    centred->addWidget(card, 0, Qt::AlignTop);
    scroll->setWidget(canvas);
    m_stack->addWidget(scroll);

    m_noAccess = new QLabel(QStringLiteral("Non hai i permessi per visualizzare il report."), m_stack);
    m_noAccess->setObjectName(QStringLiteral("reportNoAccess"));
    static_cast<QLabel *>(m_noAccess)->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_noAccess);
    setBody(m_stack);

    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    // The shortcut works on the whole page, including the view without access, so the permission
    // is checked before loading.
    connect(refresh, &QShortcut::activated, this, [this] {
        if (m_state->maySeeSessions())
            loadSessions();
    });
    // Puts a first result under the filters while the loading view still covers them, so later
    // loads find one to replace.
    rebuildResult();
    // Comes last because a QCoro task runs at once up to its first suspension, and start() may
    // then already use the stack and the widgets built above.
    start();
}

ReportPage::~ReportPage() = default;

QList<ReportPage::Option> ReportPage::sortedOptions(QList<Option> options)
{
    return ReportState::sortedOptions(std::move(options));
}

// Both date fields send their events here. A left click counts on release and is consumed; other
// events, and those of other objects, go on to the base class.
bool ReportPage::eventFilter(QObject *watched, QEvent *event)
{
    const bool isDateField = watched == m_startField || watched == m_endField;
    if (isDateField && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        pickDate(watched == m_startField);
        return true;
    }
    return SignedInPage::eventFilter(watched, event);
}

QWidget *ReportPage::buildFilterSection()
{
    auto *section = new QWidget(this);
    section->setObjectName(QStringLiteral("reportFilters"));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Filtri"), section);
    title->setFont(pixelFont(font(), 16, QFont::Bold));
    layout->addWidget(title);

    auto *controls = new QWidget(section);
    auto *flow = new FlowLayout(controls, 16, 12);
    m_groupCombo = buildCombo(QStringLiteral("groupFilter"), 220);
    flow->addWidget(labelled(QStringLiteral("Gruppo"), m_groupCombo));
    m_userCombo = buildCombo(QStringLiteral("userFilter"), 220);
    flow->addWidget(labelled(QStringLiteral("Utente"), m_userCombo));
    flow->addWidget(buildDateField(QStringLiteral("Data inizio"), true));
    flow->addWidget(buildDateField(QStringLiteral("Data fine"), false));
    m_formatCombo = buildCombo(QStringLiteral("formatFilter"), 180);
    m_formatCombo->addItem(QStringLiteral("CSV"), QStringLiteral("csv"));
    m_formatCombo->addItem(QStringLiteral("XLS"), QStringLiteral("xls"));
    flow->addWidget(labelled(QStringLiteral("Formato export"), m_formatCombo));
    layout->addWidget(controls);
    // Runs before the options are loaded so that both combos have their "all" entry from the
    // beginning; loadFilters() fills them again later.
    fillFilterCombos();

    // activated is sent for choices made by the user and not for clear() or setCurrentIndex(), so
    // refilling the combos leaves the stored ids alone. The "all" entry carries an empty id, which
    // is stored as no filter. A choice has no effect on the result until the next loadSessions().
    connect(m_groupCombo, &QComboBox::activated, this, [this](int index) {
        const QString id = m_groupCombo->itemData(index).toString();
        m_groupId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    });
    connect(m_userCombo, &QComboBox::activated, this, [this](int index) {
        const QString id = m_userCombo->itemData(index).toString();
        m_userId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    });
    // Nothing is reloaded here; the format only changes the text of the download button at this
    // point.
    connect(m_formatCombo, &QComboBox::activated, this, [this](int index) {
        m_exportFormat = m_formatCombo->itemData(index).toString();
        updateDownloadButton();
    });

    auto *apply = new QPushButton(
        materialIcon(installedMaterialGlyph(icons::filterList), palette().color(QPalette::ButtonText), 18),
        QStringLiteral("Applica filtri"), section);
    apply->setObjectName(QStringLiteral("applyFiltersButton"));
    connect(apply, &QPushButton::clicked, this, [this] { loadSessions(); });
    auto *applyRow = new QHBoxLayout;
    applyRow->addWidget(apply);
    applyRow->addStretch(1);
    layout->addLayout(applyRow);
    return section;
}

QComboBox *ReportPage::buildCombo(const QString &objectName, int width)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(objectName);
    combo->setFixedWidth(width);
    return combo;
}

// The control was created as a child of the page and moves into the new field, which then owns it
// together with its caption.
QWidget *ReportPage::labelled(const QString &label, QWidget *control)
{
    auto *field = new QWidget(this);
    auto *layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *caption = new QLabel(label, field);
    caption->setFont(pixelFont(font(), 12));
    layout->addWidget(caption);
    control->setParent(field);
    layout->addWidget(control);
    return field;
}

QWidget *ReportPage::buildDateField(const QString &label, bool isStart)
{
    auto *field = new QLineEdit(this);
    field->setObjectName(isStart ? QStringLiteral("startDateField") : QStringLiteral("endDateField"));
    // Typing is off, so a date enters the field through pickDate() and showDate() and its text
    // needs no parsing.
    field->setReadOnly(true);
    field->setFixedWidth(200);
    field->setPlaceholderText(QStringLiteral("gg/mm/aaaa"));
    QAction *open = field->addAction(
        materialIcon(installedMaterialGlyph(icons::calendarToday), palette().color(QPalette::Text), 18),
        QLineEdit::TrailingPosition);
    open->setObjectName(isStart ? QStringLiteral("startDateAction") : QStringLiteral("endDateAction"));
    open->setToolTip(QStringLiteral("Scegli la data"));
    connect(open, &QAction::triggered, this, [this, isStart] { pickDate(isStart); });
    // The whole field opens the picker, not only its icon.
    field->installEventFilter(this);
    (isStart ? m_startField : m_endField) = field;
    // Keeps the read-only field from showing a text highlight. deselect() sends selectionChanged
    // again, but the second call finds nothing selected and sends no more, so this does not loop.
    connect(field, &QLineEdit::selectionChanged, field, [field] { field->deselect(); });
    return labelled(label, field);
}

// Rebuilds both lists from the state and selects the stored id again, since clear() drops the
// selection.
void ReportPage::fillFilterCombos()
{
    const auto fill = [](QComboBox *combo, const QString &all, const QList<Option> &options,
                         const std::optional<QString> &chosen) {
        combo->clear();
        combo->addItem(all, QString());
        for (const Option &option : options)
            combo->addItem(option.label, option.id);
        // Row 0 is the "all" entry, used when nothing is chosen. findData() gives -1 for an id
        // that is not listed, and setCurrentIndex(-1) would leave the combo blank, so the index is
        // raised to 0.
        const int index = chosen ? combo->findData(*chosen) : 0;
        combo->setCurrentIndex(std::max(index, 0));
    };
    fill(m_groupCombo, QStringLiteral("Tutti i gruppi"), m_state->groupOptions(), m_groupId);
    fill(m_userCombo, QStringLiteral("Tutti gli utenti"), m_state->userOptions(), m_userId);
}

// A date that is not set gives an empty text, which brings the placeholder back.
void ReportPage::showDate(bool isStart)
{
    const std::optional<QDate> &date = isStart ? m_startDate : m_endDate;
    (isStart ? m_startField : m_endField)->setText(date ? date->toString(kDatePattern) : QString());
}

// Opens the picker below the field, starting from the stored date or from today. The outcome is
// stored as it comes, so a picker that returns no date clears that end of the range. The result is
// not reloaded until the filters are applied or the page is refreshed.
QCoro::Task<void> ReportPage::pickDate(bool isStart)
{
    const QPointer<ReportPage> self(this);
    const std::optional<QDate> current = isStart ? m_startDate : m_endDate;
    // From 1 January two years ago to 1 January in two years.
    const int year = QDate::currentDate().year();
    const std::optional<QDate> date =
        co_await DatePicker::dropDown(isStart ? m_startField : m_endField, current.value_or(QDate::currentDate()),
                                      QDate(year - 2, 1, 1), QDate(year + 2, 1, 1));
    // The page can be deleted while the picker is open; from here on its members may be touched
    // only if it still exists.
    if (!self)
        co_return;
    (isStart ? m_startDate : m_endDate) = date;
    showDate(isStart);
}

// Runs once, from the constructor. The steps are awaited one after the other, so the filter
// options have been dealt with before the first sessions are requested.
QCoro::Task<void> ReportPage::start()
{
    const QPointer<ReportPage> self(this);
    co_await m_state->decideAccess();
    if (!self)
        co_return;
    if (m_state->access() == ReportState::Access::None) {
        m_loading = false;
        m_stack->setCurrentWidget(m_noAccess);
        // Sent on this path too, although no sessions were requested, so that a listener waiting
        // for the page to finish loading is not left waiting.
        Q_EMIT sessionsLoaded();
        co_return;
    }
    co_await loadFilters();
    // loadFilters() returns normally even when the page was deleted during its wait, so the
    // pointer is checked again before the next member call.
    if (self)
        co_await loadSessions();
}

// When the state reports that nothing was loaded, the combos keep their entries and filtersLoaded
// is not sent; start() goes on to the sessions either way.
QCoro::Task<void> ReportPage::loadFilters()
{
    const QPointer<ReportPage> self(this);
    const bool loaded = co_await m_state->loadFilters();
    if (!self || !loaded)
        co_return;
    fillFilterCombos();
    Q_EMIT filtersLoaded();
}

QCoro::Task<void> ReportPage::loadSessions()
{
    const QPointer<ReportPage> self(this);
    // Read when the call is made, so a refresh also picks up choices changed since the filters
    // were last applied. No group or user is passed on as an empty string, while a missing date
    // stays an empty optional.
    const ReportFilters filters{m_groupId.value_or(QString()), m_userId.value_or(QString()), m_startDate, m_endDate};
    co_await m_state->loadSessions(filters);
    if (!self)
        co_return;
    m_loading = false;
    m_stack->setCurrentIndex(1);
    // Comes before the signal, so that listeners already find the widgets of the new result.
    rebuildResult();
    Q_EMIT sessionsLoaded();
}

// Builds a complete new result and puts it in the place of the old one in the card's layout; the
// first call has nothing to replace and appends it below the filters.
void ReportPage::rebuildResult()
{
    QWidget *result = buildResult();
    if (m_result) {
        // The layout hands back the item that held the old result; it is ours to delete.
        delete m_cardLayout->replaceWidget(m_result, result);
        m_result->hide();
        m_result->setParent(nullptr);
        // Deletion waits for the event loop because the old result holds the refresh button, whose
        // click may have led here. Without a parent, the old widgets are no longer found among the
        // page's children in the meantime.
        m_result->deleteLater();
    } else {
        m_cardLayout->addWidget(result);
    }
    m_result = result;
    // A child added to a parent that is already visible is not shown along with it, so it is shown
    // here.
    result->show();
}

QWidget *ReportPage::buildResult()
{
    // The map points to rows of the result about to be dropped. It is emptied before new rows are
    // built, so that a late dataChanged cannot reach the old ones.
    m_rowWidgets.clear();
    auto *result = new QWidget(this);
    result->setObjectName(QStringLiteral("reportResult"));
    auto *layout = new QVBoxLayout(result);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // With no months there are no statistics, no download button and no refresh button; the filter
    // section and the shortcut can still start a new load.
    if (m_model->rowCount() == 0) {
        auto *empty = new QLabel(QStringLiteral("Nessuna sessione trovata"), result);
        empty->setObjectName(QStringLiteral("reportEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setFont(pixelFont(font(), 15));
        layout->addWidget(empty);
        return result;
    }
    layout->addWidget(buildStatistics());
    layout->addWidget(buildActions());
    // The top level of the model holds the months, their children are the weeks and those hold the
    // sessions.
    for (int month = 0; month < m_model->rowCount(); ++month)
        layout->addWidget(buildMonth(m_model->index(month, 0)));
    return result;
}

// The figures come from the loaded report as a whole, not from the sections that happen to be
// open.
QWidget *ReportPage::buildStatistics()
{
    const CarUsageStats stats = m_state->report().carUsage();
    auto *statistics = new QWidget(this);
    auto *flow = new FlowLayout(statistics, 16, 16);
    flow->addWidget(statisticCard(QStringLiteral("Auto messe a disposizione"),
                                  ReportPageModel::formatPercent(stats.providerPercent),
                                  servicesText(stats.withCarProvider, stats.total), icons::directionsCar,
                                  statusColors::blue700, QStringLiteral("carProvidedCard"), statistics));
    flow->addWidget(statisticCard(QStringLiteral("Auto effettivamente usate"),
                                  ReportPageModel::formatPercent(stats.usedPercent),
                                  servicesText(stats.withCarUsed, stats.total), icons::checkCircle,
                                  statusColors::green800, QStringLiteral("carUsedCard"), statistics));
    return statistics;
}

QWidget *ReportPage::buildActions()
{
    auto *actions = new QWidget(this);
    auto *layout = new QHBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 0);
    m_downloadButton = new SessionDetailsBusyButton(actions);
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_downloadButton->setIdleIcon(
        materialIcon(installedMaterialGlyph(icons::fileDownload), palette().color(QPalette::ButtonText), 18));
    connect(m_downloadButton, &QPushButton::clicked, this, [this] { downloadReport(); });
    // A result can be rebuilt while a download is running; the new button takes over the text and
    // the busy state from m_downloading here.
    updateDownloadButton();
    layout->addWidget(m_downloadButton);
    layout->addStretch(1);
    auto *refresh =
        new QPushButton(materialIcon(installedMaterialGlyph(icons::refresh), palette().color(QPalette::Highlight), 18),
                        QStringLiteral("Aggiorna"), actions);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setFlat(true);
    connect(refresh, &QPushButton::clicked, this, [this] { loadSessions(); });
    layout->addWidget(refresh);
    return actions;
}

// Brings the button in line with m_downloading and m_exportFormat, so it has to be called after
// either changes. For "csv" the idle text is "Scarica CSV".
void ReportPage::updateDownloadButton()
{
    // The format can be changed before a result with sessions has been built, when there is no
    // button yet.
    if (!m_downloadButton)
        return;
    m_downloadButton->setText(m_downloading ? QStringLiteral("Download...")
                                            : QStringLiteral("Scarica ") + m_exportFormat.toUpper());
    m_downloadButton->setBusy(m_downloading);
    m_downloadButton->setEnabled(!m_downloading);
}

// Sections open later: a persistent index turns invalid when the model is reloaded meanwhile, and
// the section then opens empty until the new result replaces it.
QWidget *ReportPage::buildMonth(const QModelIndex &month)
{
    auto *card = new SessionDetailsCard(this);
    card->setObjectName(QStringLiteral("reportMonth"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 6, 8, 6);
    const QString title = month.data(Qt::DisplayRole).toString();
    layout->addWidget(new ReportPageSection(title, true, [this, month = QPersistentModelIndex(month)]() -> QWidget * {
        auto *weeks = new QWidget;
        auto *weeksLayout = new QVBoxLayout(weeks);
        weeksLayout->setContentsMargins(12, 0, 0, 4);
        weeksLayout->setSpacing(0);
        // An invalid index stands for the root of the model, so without the check rowCount() would
        // return the number of months and they would be listed as weeks.
        for (int week = 0; month.isValid() && week < m_model->rowCount(month); ++week)
            weeksLayout->addWidget(buildWeek(m_model->index(week, 0, month)));
        return weeks;
    }, card));
    return card;
}

// Works like buildMonth() one level down: the rows are created when the section asks for its
// content, so a week that stays closed creates no rows and resolves none.
QWidget *ReportPage::buildWeek(const QModelIndex &week)
{
    const QString title = week.data(Qt::DisplayRole).toString();
    return new ReportPageSection(title, false, [this, week = QPersistentModelIndex(week)]() -> QWidget * {
        auto *rows = new QWidget;
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 4);
        rowsLayout->setSpacing(0);
        // The validity is checked on each pass for the same reason as in buildMonth(): rowCount()
        // of an invalid index counts the months.
        for (int session = 0; week.isValid() && session < m_model->rowCount(week); ++session) {
            if (const ReportEntry *entry = m_model->entryAt(m_model->index(session, 0, week)))
                rowsLayout->addWidget(buildRow(*entry));
        }
        return rows;
    });
}

// Creates the row from the session alone and fills in the rest from the state if that is already
// known, as after a rebuild; otherwise it asks the state to resolve it.
ReportPageSessionRow *ReportPage::buildRow(const ReportEntry &entry)
{
    auto *row = new ReportPageSessionRow(entry.session);
    connect(row, &ReportPageSessionRow::activated, this,
            [this](const WorkSession &session) { openSessionDetails(context(), this, session); });
    // Has to come before resolveRow(), so that showResolvedRow() can find the row however soon the
    // answer arrives. The version is the key, so of two rows sharing one, only the later would be
    // updated.
    m_rowWidgets.insert(entry.version, row);
    if (const ReportState::RowState *known = m_state->rowState(entry.version))
        showRowState(row, *known);
    else
        m_state->resolveRow(entry);
    return row;
}

// A state that is neither resolved nor failed leaves the row as it is.
void ReportPage::showRowState(ReportPageSessionRow *row, const ReportState::RowState &state)
{
    if (state.kind == ReportState::RowState::Kind::Resolved)
        row->showResolved(state.data);
    else if (state.kind == ReportState::RowState::Kind::Failed)
        row->showFailed(state.error);
}

// Connected to the model's dataChanged. The range is inclusive, and siblingAtRow() keeps parent
// and column, so rows 2 to 4 update three entries under the same parent.
void ReportPage::showResolvedRows(const QModelIndex &first, const QModelIndex &last)
{
    for (int row = first.row(); row <= last.row(); ++row)
        showResolvedRow(first.siblingAtRow(row).data(ReportItemModel::VersionRole).toString());
}

void ReportPage::showResolvedRow(const QString &version)
{
    // There is no row for a version whose week has not been opened. Nothing is lost then, because
    // the state keeps the outcome and buildRow() shows it later.
    ReportPageSessionRow *row = m_rowWidgets.value(version);
    const ReportState::RowState *state = m_state->rowState(version);
    if (row && state)
        showRowState(row, *state);
}

// Downloads the sessions of the loaded report in order of start. The flag is set before the first
// wait, so a second call returns at once while the first is still running.
QCoro::Task<void> ReportPage::downloadReport()
{
    if (m_downloading)
        co_return;
    const QPointer<ReportPage> self(this);
    m_downloading = true;
    updateDownloadButton();
    const sessions_csv::RowResolver resolve = m_state->csvRowResolver();
    std::optional<QString> error;
    try {
        co_await sessions_csv::download(m_state->report().sessionsByStart(), resolve, QStringLiteral("report_"),
                                        &context().fileSaver(), this);
    } catch (const std::exception &failure) {
        // Only the text is kept here; the message is shown after the check that the page still
        // exists, because the snack bar needs the page.
        error = userMessage(failure);
    }
    if (!self)
        co_return;
    if (error)
        showSnackBar(this, QStringLiteral("Errore durante il download del report: ") + *error);
    // Reached after success and after a caught failure alike, so the button becomes usable again
    // and downloadFinished is sent in both cases.
    m_downloading = false;
    updateDownloadButton();
    Q_EMIT downloadFinished();
}

} // namespace tarvio
