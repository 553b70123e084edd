#include "worktime/all_sessions_page.h"
#include "domain/company/collection_names.h"
#include "worktime/logging.h"
#include "domain/people/user_profile.h"

#include "domain/company/user_message.h"

#include "worktime/all_sessions_card_frame.h"
#include "worktime/all_sessions_row.h"
#include "backend/backend.h"
#include "platform/file_saver.h"
#include "worktime/session_details_dialog.h"
#include "domain/worktime/session_location_resolver.h"
#include "shell/app_context.h"
#include "domain/company/auth_service.h"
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

constexpr char32_t kDownloadIcon = 0xF090;
constexpr int kCardRadius = 12;
const QString kNoSessions = QStringLiteral("Nessuna sessione trovata.");


QCoro::Task<QString> userNameOf(Documents *documents, std::shared_ptr<QHash<QString, QString>> names,
                                QString userId)
{
    if (const auto hit = names->constFind(userId); hit != names->cend())
        co_return QString(*hit);
    const DocumentSnapshot user = co_await documents->collection(collections::kUsers).doc(userId).get();
    if (!user.exists())
        co_return userId;
    const QString name = UserProfile::displayName(user.data(), UserNameStyle::AsStored);
    names->insert(userId, name);
    co_return name;
}

// Needs nothing of the page, so that a resolution the page started can finish without it.
QCoro::Task<SessionRowData> resolveTileData(Documents *documents, std::shared_ptr<QHash<QString, QString>> names,
                                            QPointer<SessionLocationResolver> resolver, WorkSession session)
{
    SessionRowData data;
    data.userName = co_await userNameOf(documents, std::move(names), session.userId);
    if (!resolver)
        throw BackendError(ErrorCode::Cancelled, QStringLiteral("Programma in chiusura"));
    data.startAddress = co_await resolver->resolveStartAddress(session);
    if (!resolver)
        throw BackendError(ErrorCode::Cancelled, QStringLiteral("Programma in chiusura"));
    data.endAddress = co_await resolver->resolveEndAddress(session);
    co_return data;
}

QCoro::Task<SessionRowData> knownOrResolved(QHash<QString, SessionRowData> known, Documents *documents,
                                            std::shared_ptr<QHash<QString, QString>> names,
                                            QPointer<SessionLocationResolver> resolver, WorkSession session)
{
    if (const auto hit = known.constFind(session.id); hit != known.cend())
        co_return SessionRowData(*hit);
    co_return co_await resolveTileData(documents, std::move(names), resolver, std::move(session));
}

// Before the rows are resolved one after another, the names they need are read all at once:
// one user after the other, each read would wait for the backend in turn.
QCoro::Task<void> prefetchUserNames(Documents *documents, std::shared_ptr<QHash<QString, QString>> names,
                                    QList<WorkSession> sessions)
{
    QSet<QString> wanted;
    for (const WorkSession &session : std::as_const(sessions)) {
        if (!names->contains(session.userId))
            wanted.insert(session.userId);
    }
    std::vector<QCoro::Task<QString>> reads;
    reads.reserve(wanted.size());
    for (const QString &userId : std::as_const(wanted))
        reads.push_back(userNameOf(documents, names, userId));
    for (QCoro::Task<QString> &read : reads) {
        try {
            co_await std::move(read);
        } catch (const std::exception &) {
            // That user's rows read the document again and report what went wrong.
        }
    }
}

std::optional<QDate> endDayOf(const WorkSession &session)
{
    if (!session.endTime)
        return std::nullopt;
    return session.endTime->date();
}

} // namespace

AllSessionsPage::AllSessionsPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, QStringLiteral("Tutte le Sessioni"), parent),
      m_userNames(std::make_shared<UserNames>())
{
    setObjectName(QStringLiteral("allSessionsPage"));
    appBar()->setOnBack([this] {
        Navigator *navigator = Navigator::of(this);
        if (!navigator || !navigator->pop())
            appBar()->goHome();
    });
    appBar()->addAction(buildDownloadAction());
    setBody(buildBody());
    showState();
    getAllSessions();
}

AllSessionsPage::~AllSessionsPage() = default;

QWidget *AllSessionsPage::buildDownloadAction()
{
    auto *action = new QWidget;
    action->setObjectName(QStringLiteral("downloadAction"));
    auto *layout = new QHBoxLayout(action);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor foreground = appBar()->palette().color(QPalette::HighlightedText);
    m_downloadButton = new QToolButton(action);
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_downloadButton->setToolTip(QStringLiteral("Scarica report CSV"));
    m_downloadButton->setAutoRaise(true);
    m_downloadButton->setIconSize(QSize(24, 24));
    m_downloadButton->setFixedSize(40, 40);
    m_downloadButton->setCursor(Qt::PointingHandCursor);
    QIcon icon = materialIcon(installedMaterialGlyph(kDownloadIcon), foreground);
    QColor faded = foreground;
    faded.setAlpha(97);
    icon.addPixmap(materialIconPixmap(installedMaterialGlyph(kDownloadIcon), 24, faded), QIcon::Disabled);
    m_downloadButton->setIcon(icon);
    connect(m_downloadButton, &QToolButton::clicked, this, [this] { downloadReport(); });
    m_downloadSpinner = new LoadingWidget(action);
    m_downloadSpinner->setObjectName(QStringLiteral("downloadSpinner"));
    m_downloadSpinner->setFixedSize(40, 40);
    QPalette white = m_downloadSpinner->palette();
    white.setColor(QPalette::Highlight, foreground);
    m_downloadSpinner->setPalette(white);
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
    scroll->setWidget(canvas);
    return scroll;
}

QCoro::Task<void> AllSessionsPage::getAllSessions()
{
    QPointer<AllSessionsPage> self(this);
    Backend &backend = context().backend();
    const AuthService auth(backend);
    const std::optional<QString> companyId = co_await auth.companyId();
    const std::optional<QString> role = co_await auth.currentUserRole();
    if (!self)
        co_return;
    m_starting = false;
    if (!companyId || companyId->isEmpty()) {
        showState();
        Q_EMIT sessionsChanged();
        co_return;
    }
    // Exactly "admin": no other role, permission or claim widens the list.
    const bool administrator = role && *role == u"admin";
    Query query = backend.documents()
                      .collection(collections::kWorkSessions)
                      .where(QStringLiteral("companyId"), Op::Equal, *companyId)
                      .where(QStringLiteral("status"), Op::Equal, QStringLiteral("completed"));
    const std::optional<User> user = auth.currentUser();
    if (!administrator && user)
        query = query.where(QStringLiteral("userId"), Op::Equal, user->uid);
    listen(query);
}

void AllSessionsPage::listen(const Query &query)
{
    m_state = ListState::Waiting;
    showState();
    m_subscription = query.listen(
        this, [this](const QuerySnapshot &snapshot) { applySnapshot(snapshot); },
        [this](const BackendError &error) { applyError(error); });
}

void AllSessionsPage::applySnapshot(const QuerySnapshot &snapshot)
{
    QHash<QString, Entry> entries;
    entries.reserve(snapshot.size());
    QStringList order;
    order.reserve(snapshot.size());
    for (const DocumentSnapshot &document : snapshot.docs()) {
        QString id = document.id();
        const auto known = m_entries.constFind(id);
        // A document read before and not changed since is not read again.
        if (known != m_entries.cend() && known->version == document.updateTime()) {
            entries.emplace(id, *known);
        } else {
            WorkSession session = WorkSession::fromSnapshot(document);
            const QDate day = endDayOf(session).value_or(QDate());
            entries.emplace(id, Entry{std::move(session), document.updateTime(), day});
        }
        order.append(std::move(id));
    }
    m_entries.swap(entries);
    m_order.swap(order);
    for (auto it = m_rowData.begin(); it != m_rowData.end();) {
        const auto entry = m_entries.constFind(it.key());
        if (entry == m_entries.cend() || entry->version != it->version)
            it = m_rowData.erase(it);
        else
            ++it;
    }
    m_rowWidgets.removeIf([](const auto &row) { return row.value().isNull(); });
    m_state = ListState::Ready;
    m_error.clear();
    groupByEndDay();
    syncSections();
    showState();
    Q_EMIT sessionsChanged();
}

void AllSessionsPage::applyError(const BackendError &error)
{
    qCDebug(lcWorktimePages).noquote() << "Completed sessions not read:" << error.toString();
    m_state = ListState::Failed;
    m_error = error.toString();
    showState();
    Q_EMIT sessionsChanged();
}

void AllSessionsPage::groupByEndDay()
{
    m_days.clear();
    for (const QString &id : std::as_const(m_order)) {
        const auto entry = m_entries.constFind(id);
        if (entry->endDay.isValid())
            m_days[entry->endDay].append(AllSessionsItem{entry->session, entry->version});
    }
}

void AllSessionsPage::syncSections()
{
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        if (m_days.count(it.key()) > 0) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_sections.erase(it);
    }
    int position = 0;
    int created = 0;
    for (const auto &[day, items] : m_days) {
        AllSessionsDaySection *&section = m_sections[day];
        if (!section) {
            // The days below the first screens are built in later turns, so the first one paints soon.
            if (created == kSectionsPerTurn) {
                m_sections.remove(day);
                scheduleSectionSync();
                return;
            }
            ++created;
            section = new AllSessionsDaySection(
                day, [this](const AllSessionsItem &item, QWidget *parent) { return createRow(item, parent); },
                m_sectionsBox);
        }
        section->setItems(items);
        if (m_sectionsLayout->indexOf(section) != position) {
            m_sectionsLayout->removeWidget(section);
            m_sectionsLayout->insertWidget(position, section);
        }
        ++position;
    }
}

void AllSessionsPage::scheduleSectionSync()
{
    if (m_sectionSyncScheduled)
        return;
    m_sectionSyncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_sectionSyncScheduled = false;
        syncSections();
        showState();
    });
}

void AllSessionsPage::showState()
{
    const bool hasSections = m_state == ListState::Ready && !m_sections.isEmpty();
    if (m_state == ListState::Failed)
        m_message->setText(QStringLiteral("Errore: ") + m_error);
    else
        m_message->setText(kNoSessions);
    m_message->parentWidget()->setVisible(m_state == ListState::Failed || m_state == ListState::NoQuery
                          || (m_state == ListState::Ready && m_order.isEmpty()));
    m_spinner->setVisible(m_state == ListState::Waiting);
    m_sectionsBox->setVisible(hasSections);
    m_downloadButton->setEnabled(canDownload());
}

QString AllSessionsPage::messageText() const
{
    return m_message->parentWidget()->isVisibleTo(this) ? m_message->text() : QString();
}

QList<AllSessionsDaySection *> AllSessionsPage::sections() const
{
    QList<AllSessionsDaySection *> ordered;
    for (int i = 0; i < m_sectionsLayout->count(); ++i) {
        if (auto *section = qobject_cast<AllSessionsDaySection *>(m_sectionsLayout->itemAt(i)->widget()))
            ordered.append(section);
    }
    return ordered;
}

AllSessionsDaySection *AllSessionsPage::section(const QDate &day) const
{
    return m_sections.value(day);
}

bool AllSessionsPage::canDownload() const
{
    return m_state == ListState::Ready && !m_order.isEmpty() && !m_downloading;
}

QList<WorkSession> AllSessionsPage::sessions() const
{
    QList<WorkSession> all;
    all.reserve(m_order.size());
    for (const QString &id : m_order)
        all.append(m_entries.value(id).session);
    return all;
}

AllSessionsRow *AllSessionsPage::createRow(const AllSessionsItem &item, QWidget *parent)
{
    auto *row = new AllSessionsRow(item.session, item.version, parent);
    connect(row, &AllSessionsRow::activated, this,
            [this](const WorkSession &session) { openSessionDetails(context(), this, session); });
    m_rowWidgets.insert(item.session.id, row);
    const auto known = m_rowData.constFind(item.session.id);
    if (known != m_rowData.cend() && known->version == item.version)
        showRowData(row, *known);
    else
        resolveRow(item);
    return row;
}

void AllSessionsPage::showRowData(AllSessionsRow *row, const RowData &rowData) const
{
    if (rowData.data)
        row->showResolved(*rowData.data);
    else if (rowData.error)
        row->showFailed(*rowData.error);
    else
        row->showLoading();
}

QCoro::Task<void> AllSessionsPage::resolveRow(AllSessionsItem item)
{
    const QString id = item.session.id;
    // Marks the version as under way, so that rows built meanwhile wait for this one.
    m_rowData.insert(id, RowData{item.version, std::nullopt, std::nullopt});
    QPointer<AllSessionsPage> self(this);
    RowData resolved{item.version, std::nullopt, std::nullopt};
    try {
        resolved.data = co_await resolveTileData(&context().backend().documents(), m_userNames,
                                                 &context().holder<SessionLocationResolver>(), item.session);
    } catch (const std::exception &error) {
        resolved.error = userMessage(error);
    }
    if (!self)
        co_return;
    const auto current = m_rowData.find(id);
    // A newer version of the document took over meanwhile, or it left the list.
    if (current == m_rowData.end() || current->version != item.version)
        co_return;
    *current = resolved;
    const QPointer<AllSessionsRow> row = m_rowWidgets.value(id);
    if (row && row->version() == item.version)
        showRowData(row, resolved);
}

sessions_csv::RowResolver AllSessionsPage::rowResolver() const
{
    QHash<QString, SessionRowData> known;
    for (auto it = m_rowData.cbegin(); it != m_rowData.cend(); ++it) {
        if (it->data)
            known.insert(it.key(), *it->data);
    }
    Documents *documents = &context().backend().documents();
    const std::shared_ptr<UserNames> names = m_userNames;
    const QPointer<SessionLocationResolver> resolver = &context().holder<SessionLocationResolver>();
    return [known, documents, names, resolver](WorkSession session) {
        return knownOrResolved(known, documents, names, resolver, std::move(session));
    };
}

QCoro::Task<void> AllSessionsPage::downloadReport()
{
    if (!canDownload())
        co_return;
    QPointer<AllSessionsPage> self(this);
    setDownloading(true);
    const QList<WorkSession> all = sessions();
    const sessions_csv::RowResolver resolve = rowResolver();
    FileSaver *saver = &context().fileSaver();
    std::optional<QString> failure;
    try {
        co_await prefetchUserNames(&context().backend().documents(), m_userNames, all);
        QCoro::Task<std::optional<QString>> saving =
            sessions_csv::download(all, resolve, kReportPrefix, saver, self.data());
        co_await std::move(saving);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    setDownloading(false);
    if (failure)
        showSnackBar(this, QStringLiteral("Errore durante il download del report: ") + *failure);
    Q_EMIT downloadFinished();
}

void AllSessionsPage::setDownloading(bool downloading)
{
    m_downloading = downloading;
    m_downloadButton->setVisible(!downloading);
    m_downloadSpinner->setVisible(downloading);
    m_downloadButton->setEnabled(canDownload());
}

} // namespace tarvio
