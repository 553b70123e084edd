/*
 * Lists the sessions of all users by day and offers them as a CSV report. AllSessionsState holds
 * the data and signals its changes, AllSessionsModel groups it into days, and applyState brings
 * the day sections and the visible parts of the page in line with both. Sections create their rows
 * through createRow, which registers them in m_rowWidgets so that data resolved later reaches the
 * right row. Long lists of days are built over several turns of the event loop, and the report is
 * written by a coroutine that swaps the download button for a spinner.
 */
#include "worktime/all_sessions_page.h"
#include "domain/company/collection_names.h"
#include "worktime/logging.h"
#include "domain/people/user_profile.h"
#include "domain/company/user_message.h"
#include "domain/worktime/all_sessions_model.h"
#include "worktime/all_sessions_card_frame.h"
#include "worktime/all_sessions_row.h"
#include "backend/backend.h"
#include "platform/file_saver.h"
#include "worktime/session_details_dialog.h"
#include "domain/worktime/session_location_resolver.h"
#include "shell/app_bar_action.h"
#include "shell/app_context.h"
#include "domain/company/auth_service.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "ui/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace tarvio {

namespace {

constexpr int kCardRadius = 12;
const QString kNoSessions = QStringLiteral("Nessuna sessione trovata.");

} // namespace

AllSessionsPage::AllSessionsPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, QStringLiteral("Tutte le Sessioni"), parent),
      m_state(new AllSessionsState(context.backend(), &context.holder<SessionLocationResolver>(), this)),
      // Built before the page listens to the state, so it has taken each change when the page
      // reads it.
      m_model(new AllSessionsModel(*m_state, this))
{
    setObjectName(QStringLiteral("allSessionsPage"));
    // Goes home when there is no navigator or it has nothing to pop.
    appBar()->setOnBack([this] {
        Navigator *navigator = Navigator::of(this);
        if (!navigator || !navigator->pop())
            appBar()->goHome();
    });
    appBar()->addAction(buildDownloadAction());
    setBody(buildBody());
    connect(m_state, &AllSessionsState::changed, this, &AllSessionsPage::applyState);
    connect(m_state, &AllSessionsState::rowDataChanged, this, &AllSessionsPage::showResolvedRow);
    showState();
    // Started last, when the widgets exist and both signals are connected, so that the first
    // change finds the page ready for it.
    m_state->start();
}

AllSessionsPage::~AllSessionsPage() = default;

// Button and spinner share one action widget, so setDownloading can show either of them in the
// same place.
QWidget *AllSessionsPage::buildDownloadAction()
{
    auto *action = new QWidget;
    action->setObjectName(QStringLiteral("downloadAction"));
    auto *layout = new QHBoxLayout(action);
    layout->setContentsMargins(0, 0, 0, 0);
    m_downloadButton = new AppBarAction(icons::download, QStringLiteral("Scarica report CSV"),
                                        QStringLiteral("downloadButton"), action);
    connect(m_downloadButton, &QToolButton::clicked, this, [this] { downloadReport(); });
    m_downloadSpinner = new LoadingWidget(action);
    m_downloadSpinner->setObjectName(QStringLiteral("downloadSpinner"));
    m_downloadSpinner->setFixedSize(40, 40);
    m_downloadSpinner->setColorRole(QPalette::HighlightedText);
    m_downloadSpinner->hide();
    layout->addWidget(m_downloadButton);
    layout->addWidget(m_downloadSpinner);
    return action;
}

QWidget *AllSessionsPage::buildBody()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("allSessionsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *card = new AllSessionsCardFrame(kCardRadius, canvas);
    card->setObjectName(QStringLiteral("allSessionsCard"));
    card->setMaximumWidth(kMaxContentWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Only the card has a stretch factor, so it takes the width first, up to its maximum; what
    // remains goes to the two sides and centres it.
    centre->addStretch(0);
    centre->addWidget(card, 1, Qt::AlignTop);
    centre->addStretch(0);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    // The padding sits in a frame of its own: a wrapping label leaves its margins out of its height.
    auto *messageFrame = new QWidget(card);
    auto *messageLayout = new QVBoxLayout(messageFrame);
    messageLayout->setContentsMargins(16, 24, 16, 24);
    m_message = new QLabel(messageFrame);
    m_message->setObjectName(QStringLiteral("allSessionsMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    QFont messageFont = m_message->font();
    messageFont.setPixelSize(15);
    m_message->setFont(messageFont);
    messageLayout->addWidget(m_message);
    m_spinner = new LoadingWidget(card);
    m_spinner->setObjectName(QStringLiteral("allSessionsSpinner"));
    m_spinner->setFixedHeight(96);
    m_sectionsBox = new QWidget(card);
    m_sectionsBox->setObjectName(QStringLiteral("allSessionsSections"));
    m_sectionsLayout = new QVBoxLayout(m_sectionsBox);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(0);
    column->addWidget(messageFrame);
    column->addWidget(m_spinner);
    column->addWidget(m_sectionsBox);
    // QScrollArea needs the canvas to have its layout by the time it is handed over.
    scroll->setWidget(canvas);
    return scroll;
}

void AllSessionsPage::applyState()
{
    // Sections delete rows when they close or when a session changes, which leaves cleared
    // pointers here; dropping them keeps the map from growing.
    m_rowWidgets.removeIf([](const auto &row) { return row.value().isNull(); });
    // Runs before showState, which looks at whether m_sections is empty.
    syncSections();
    showState();
    Q_EMIT sessionsChanged();
}

// Matches the sections to the model's days: those of vanished days are deleted, existing ones are
// kept along with their expanded state, and missing ones are built in model order. It can be run
// again at any time, and a later turn continues a long list by starting over and passing the
// sections already built.
void AllSessionsPage::syncSections()
{
    QSet<QDate> days;
    for (int row = 0; row < m_model->rowCount(); ++row)
        days.insert(m_model->index(row, 0).data(AllSessionsModel::DayRole).toDate());
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        if (days.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_sections.erase(it);
    }
    int position = 0;
    int created = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex dayRow = m_model->index(row, 0);
        const QDate day = dayRow.data(AllSessionsModel::DayRole).toDate();
        // This is a reference into m_sections, and the lookup adds a null entry for a new day.
        // Nothing may insert another day while the reference is in use.
        AllSessionsDaySection *&section = m_sections[day];
        if (!section) {
            // The days below the first screens are built in later turns, so the first one paints soon.
            if (created == kSectionsPerTurn) {
                // Takes back the null entry the lookup just added, so the map holds only sections
                // that are built. If the limit were 10, then 25 new days would take three turns:
                // 10, 10 and 5.
                m_sections.remove(day);
                scheduleSectionSync();
                return;
            }
            ++created;
            section = new AllSessionsDaySection(
                day, [this](const AllSessionsItem &item, QWidget *parent) { return createRow(item, parent); },
                m_sectionsBox);
        }
        section->setItems(m_model->itemsOf(dayRow));
        // Positions before this one are already settled, so only a new or misplaced section has to
        // move. With A and C shown and B new between them, A stays at 0, B goes in at 1 and pushes
        // C to 2, where C is then found in place. A new section has index -1 and is therefore
        // inserted.
        if (m_sectionsLayout->indexOf(section) != position) {
            m_sectionsLayout->removeWidget(section);
            m_sectionsLayout->insertWidget(position, section);
        }
        ++position;
    }
}

void AllSessionsPage::scheduleSectionSync()
{
    // Several requests before the timer fires share one run.
    if (m_sectionSyncScheduled)
        return;
    m_sectionSyncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before syncSections, which may need to schedule the next batch; left set, it
        // would make that request return early and the remaining days would not be built.
        m_sectionSyncScheduled = false;
        syncSections();
        showState();
    });
}

void AllSessionsPage::showState()
{
    const ListState state = m_state->listState();
    // While the full list is read, the newest days it will hold are shown above the spinner.
    const bool hasSections = (state == ListState::Ready || state == ListState::Waiting) && !m_sections.isEmpty();
    if (state == ListState::Failed)
        m_message->setText(QStringLiteral("Errore: ") + m_state->errorText());
    else
        m_message->setText(kNoSessions);
    // The frame is toggled rather than the label, so its padding disappears too. The message shows
    // on failure, without a query, or when a finished list is empty.
    m_message->parentWidget()->setVisible(state == ListState::Failed || state == ListState::NoQuery
                                          || (state == ListState::Ready && m_state->isEmpty()));
    m_spinner->setVisible(state == ListState::Waiting);
    m_sectionsBox->setVisible(hasSections);
    m_downloadButton->setEnabled(canDownload());
}

QString AllSessionsPage::messageText() const
{
    // isVisibleTo ignores whether the page itself is on screen, so the text can be read before the
    // page is shown.
    return m_message->parentWidget()->isVisibleTo(this) ? m_message->text() : QString();
}

QList<AllSessionsDaySection *> AllSessionsPage::sections() const
{
    // Read from the layout, which holds the sections in the order they are displayed.
    QList<AllSessionsDaySection *> ordered;
    for (int i = 0; i < m_sectionsLayout->count(); ++i) {
        if (auto *section = qobject_cast<AllSessionsDaySection *>(m_sectionsLayout->itemAt(i)->widget()))
            ordered.append(section);
    }
    return ordered;
}

AllSessionsDaySection *AllSessionsPage::section(const QDate &day) const
{
    // Null for a day without sessions and for one whose section is still waiting for a later turn.
    return m_sections.value(day);
}

bool AllSessionsPage::canDownload() const
{
    return m_state->listState() == ListState::Ready && !m_state->isEmpty() && !m_downloading;
}

AllSessionsRow *AllSessionsPage::createRow(const AllSessionsItem &item, QWidget *parent)
{
    auto *row = new AllSessionsRow(item.session, item.version, parent);
    connect(row, &AllSessionsRow::activated, this,
            [this](const WorkSession &session) { openSessionDetails(context(), this, session); });
    // When a session changes, the section builds the new row before it deletes the old one. The
    // new row takes over the entry for that id here, so the old row's deletion does not affect it.
    m_rowWidgets.insert(item.session.id, row);
    // Shows at once whatever the state can give for this item; results that arrive later come
    // through showResolvedRow.
    showRowData(row, m_state->rowData(item));
    return row;
}

// Resolved data takes precedence over an error; with neither, the row shows that it is loading.
void AllSessionsPage::showRowData(AllSessionsRow *row, const AllSessionsState::RowData &rowData) const
{
    if (rowData.data)
        row->showResolved(*rowData.data);
    else if (rowData.error)
        row->showFailed(*rowData.error);
    else
        row->showLoading();
}

void AllSessionsPage::showResolvedRow(const QString &sessionId)
{
    const QPointer<AllSessionsRow> row = m_rowWidgets.value(sessionId);
    // A session in a closed section has no row; createRow asks the state for its data when the
    // section is opened.
    if (!row)
        return;
    const AllSessionsState::RowData *known = m_state->knownRowData(sessionId);
    // The result may belong to another version of the session than the one this row shows, and
    // then it must not be displayed in it.
    if (known && known->version == row->version())
        showRowData(row, *known);
}

QCoro::Task<void> AllSessionsPage::downloadReport()
{
    if (!canDownload())
        co_return;
    QPointer<AllSessionsPage> self(this);
    // Set before the first wait, so canDownload refuses a second report while this one runs.
    setDownloading(true);
    const QList<WorkSession> all = sessions();
    const sessions_csv::RowResolver resolve = m_state->rowResolver();
    FileSaver *saver = &context().fileSaver();
    std::optional<QString> failure;
    try {
        co_await m_state->prefetchUserNames(all);
        QCoro::Task<std::optional<QString>> saving =
            sessions_csv::download(all, resolve, kReportPrefix, saver, self.data(), m_state->knownRows());
        co_await std::move(saving);
    } catch (const std::exception &error) {
        // Kept as text so that the button is back before the error is shown below.
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    setDownloading(false);
    if (failure)
        showSnackBar(this, QStringLiteral("Errore durante il download del report: ") + *failure);
    // Emitted after a failure as well as after a success.
    Q_EMIT downloadFinished();
}

void AllSessionsPage::setDownloading(bool downloading)
{
    // Assigned first, because canDownload below reads it: the button is enabled again only if the
    // list is still ready and not empty.
    m_downloading = downloading;
    m_downloadButton->setVisible(!downloading);
    m_downloadSpinner->setVisible(downloading);
    m_downloadButton->setEnabled(canDownload());
}

} // namespace tarvio
