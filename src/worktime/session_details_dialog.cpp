/*
 * Shows one session's times and places, its car use with receipts, and a map. Two flows feed the
 * view after construction: a document listener replaces m_shown and refreshes the info and car
 * cards, while createMarkers works once from m_opened to find addresses and pins. The car card and
 * the map area are not edited but rebuilt and swapped at their place in the column. The coroutines
 * can outlast the dialog, so they fetch what they need before waiting and check a QPointer before
 * they touch its members again.
 */
#include "worktime/session_details_dialog.h"
#include "domain/company/collection_names.h"
#include "worktime/logging.h"
#include "domain/company/user_message.h"
#include "platform/location_service.h"
#include "worktime/session_details_busy_button.h"
#include "worktime/session_details_card.h"
#include "ui/flow_layout.h"
#include "domain/worktime/session_location_resolver.h"
#include "domain/worktime/session_receipts.h"

#include "backend/backend.h"
#include "platform/file_picker.h"
#include "ui/icons.h"
#include "ui/map_type_chips.h"
#include "ui/map_view.h"
#include "platform/system_browser.h"
#include "protocol/backend_error.h"
#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/loading_widget.h"
#include "domain/company/map_preferences_provider.h"
#include "ui/material_icon.h"
#include "ui/link_opener.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace tarvio {

namespace {


constexpr int kMapHeight = 300;
constexpr double kMarkerZoom = 15.0;
constexpr int kFitDelayMs = 500;
constexpr int kFitPaddingPixels = 50;
constexpr int kFitAnimationMs = 400;
constexpr int kLabelColumnWidth = 120;
constexpr int kDialogFramePadding = 48;

const QString kDateTimePattern = QStringLiteral("dd/MM/yyyy HH:mm");
const QColor kStartColor(0x00, 0xE6, 0x76);
const QColor kEndColor(0xFF, 0x17, 0x44);

// Gives the trimmed text only if it names a place. Blank text, the resolver's placeholder and a
// bare pair of coordinates count as nothing, so callers move on to their next source.
std::optional<QString> realPlace(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    // The start's placeholder names no place: a session whose address was never found would
    // otherwise promise one for ever.
    if (trimmed.isEmpty() || trimmed == SessionLocationResolver::kAddressPlaceholder
        || SessionLocationResolver::tryParseCoordinates(trimmed))
        return std::nullopt;
    return trimmed;
}

// The caller picks the text for a missing time: the info card uses "N/A", the receipt deadline
// "N/D".
QString formatTime(const std::optional<QDateTime> &time, const QString &missing)
{
    return time ? time->toString(kDateTimePattern) : missing;
}

QFont pixelFont(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Plain text, because addresses and error messages from elsewhere pass through here and must not
// be read as markup.
QLabel *textLabel(const QString &text, QWidget *parent, const QString &objectName = {})
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel *cardTitle(const QString &text, QWidget *parent)
{
    QLabel *title = textLabel(text, parent);
    title->setFont(pixelFont(parent->font(), 16, QFont::Bold));
    return title;
}

// The part may hold the button whose click is being handled: it goes once that is over.
void discard(QWidget *part)
{
    // Hidden before it loses its parent, since a widget without one counts as a window of its own.
    // The dialog no longer owns it after that, so deleteLater has to end it.
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

// Fills in what is known beforehand. Position and info text follow in placed, the icon in
// createMarkers.
MapPin markerTemplate(const QString &id, const QString &title, const QString &label, const QColor &color)
{
    MapPin marker;
    marker.id = id;
    marker.title = title;
    marker.label = label;
    marker.color = color;
    marker.labelColor = Qt::white;
    return marker;
}

// Time on the first line, place on the second; a missing part leaves no empty line, and with
// neither there is no info text at all.
std::optional<QString> infoTextOf(const std::optional<QDateTime> &time, const QString &displayText)
{
    QStringList parts;
    if (time)
        parts.append(time->toString(kDateTimePattern));
    if (!displayText.trimmed().isEmpty())
        parts.append(displayText.trimmed());
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u'\n');
}

// Where a marker goes: its coordinates, else a pair written in its place text, else what the
// platform's address lookup finds for that text (nothing on the desktop).
QCoro::Task<std::optional<MapCoordinate>> positionOf(std::optional<double> latitude,
                                                     std::optional<double> longitude,
                                                     QString placeText)
{
    // Only presence counts, so 0.0 is a valid coordinate. With just one of the two given, the
    // search goes on with the text.
    if (latitude && longitude)
        co_return MapCoordinate::normalized(*latitude, *longitude);
    // Tried before the lookup, so a text that already holds coordinates is never sent to be
    // geocoded.
    if (const std::optional<Coordinates> pair = SessionLocationResolver::tryParseCoordinates(placeText))
        co_return MapCoordinate::normalized(pair->first, pair->second);
    if (placeText.trimmed().isEmpty())
        co_return std::nullopt;
    // Lives in the coroutine's frame and so stays alive until the lookup has answered.
    LocationService locator;
    const std::optional<ResolvedLocation> found = co_await locator.geocodeAddress(placeText);
    if (!found)
        co_return std::nullopt;
    co_return MapCoordinate::normalized(found->latitude, found->longitude);
}

// What is known about one end of the session. locationText serves to find the point; displayText
// is what the pin's info shows, and is searched only when there is no locationText.
struct PlaceOfMarker {
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> locationText;
    QString displayText;
    std::optional<QDateTime> time;
};

// Both arguments are taken by value: the coroutine's frame keeps the copies across the wait, where
// a reference could outlive the caller's object. No position means no pin, not an error.
QCoro::Task<std::optional<MapPin>> placed(MapPin marker, PlaceOfMarker place)
{
    const QString placeText = place.locationText ? *place.locationText : place.displayText;
    const std::optional<MapCoordinate> position = co_await positionOf(place.latitude, place.longitude, placeText);
    if (!position)
        co_return std::nullopt;
    marker.position = *position;
    marker.infoText = infoTextOf(place.time, place.displayText);
    co_return MapPin(marker);
}

std::optional<QString> locationOrAddress(const std::optional<QString> &location,
                                         const std::optional<QString> &address)
{
    return location ? location : address;
}

// A receipt of this backend lands in a temporary file of its own; the file lives as long as the
// program's context, so the viewer that was handed it can still read it after the dialog closed.
QCoro::Task<QUrl> localCopyOf(QPointer<QObject> owner, Files *files, QString link)
{
    // The stored name is needed only for its suffix, which the local copy keeps so that a viewer
    // can tell the kind of file.
    const QString objectName = files->refFromUrl(link).name;
    const QByteArray bytes = co_await files->bytes(link);
    const QString suffix = QFileInfo(sanitizedReceiptFileName(objectName)).suffix();
    // The X's are replaced to give a unique name: a receipt ending in .jpg becomes
    // tarvio-ricevuta-, six characters, then .jpg. Without a suffix no dot is added.
    auto *file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/tarvio-ricevuta-XXXXXX")
                                        + (suffix.isEmpty() ? QString() : u'.' + suffix),
                                    owner.data());
    // Writes are buffered, so a full disk may show only at the flush; a short write counts as
    // failure too. Deleting the object also removes the incomplete file.
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush()) {
        delete file;
        throw ReceiptError(QStringLiteral("Impossibile salvare la ricevuta in un file temporaneo."));
    }
    // Closing keeps the file on disk; a QTemporaryFile removes it only when the object is
    // destroyed.
    file->close();
    co_return QUrl::fromLocalFile(file->fileName());
}

} // namespace

void openSessionDetails(AppContext &context, QWidget *from, const WorkSession &session)
{
    auto *dialog = new SessionDetailsDialog(context, session);
    // The dialog lives in the window's dialog layer and deletes itself when it closes.
    [](QPointer<QWidget> parent, QWidget *content) -> QCoro::Task<void> {
        // The lambda captures nothing: its parameters are copied into the coroutine's frame, while
        // captures would vanish with the temporary lambda at the end of the statement.
        co_await showAppDialog(parent, content);
    }(from, dialog);
}

// m_shown is copied from m_opened, so m_opened must be declared before it in the class. m_opened
// stays as passed in; m_shown follows the document.
SessionDetailsDialog::SessionDetailsDialog(AppContext &context, WorkSession session, QWidget *parent)
    : QWidget(parent), m_context(context), m_opened(std::move(session)), m_shown(m_opened)
{
    setObjectName(QStringLiteral("sessionDetailsDialog"));
    m_startDisplay = initialDisplayAddress(m_opened.startAddress, m_opened.startLocation);
    m_endDisplay = initialDisplayAddress(m_opened.endAddress, m_opened.endLocation);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sessionDetailsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget(scroll);
    column->setAutoFillBackground(false);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(4, 12, 4, 12);
    m_column->setSpacing(16);
    m_column->addWidget(buildInfoCard());
    scroll->setWidget(column);
    layout->addWidget(scroll, 1);

    // The order matters: the labels filled here come from buildInfoCard, and the car card and the
    // map area go in at positions 1 and 2 of the column.
    refreshInfo();
    refreshCarCard();
    refreshMapArea();
    // Added after the three parts, so that spare height gathers below them.
    m_column->addStretch(1);
    watchDocument();
    // Started last, because a coroutine runs at once up to its first real wait, and its end
    // refreshes labels and map area that must exist by then.
    createMarkers();
}

SessionDetailsDialog::~SessionDetailsDialog() = default;

QSize SessionDetailsDialog::sizeHint() const
{
    const QWidget *outer = window();
    // With no window around it the dialog is its own window, and a share of its own size would
    // mean nothing. Otherwise a window of 1200 by 800 gives 1032 by 592.
    if (outer == this)
        return QSize(720, 560);
    // 90 % of the window's width and 80 % of its height, the frame's padding included.
    return QSize(qRound(outer->width() * 0.9) - kDialogFramePadding,
                 qRound(outer->height() * 0.8) - kDialogFramePadding);
}

// The address goes before the location. With neither naming a place the result is empty, and
// displayAddress then supplies the no-address text.
std::optional<QString> SessionDetailsDialog::initialDisplayAddress(const std::optional<QString> &address,
                                                                   const std::optional<QString> &location)
{
    if (const std::optional<QString> place = realPlace(address))
        return place;
    return realPlace(location);
}

// Takes the first that names a place: the text found so far, then the document's address, then its
// location. A found text that only says "no address" is passed over, so an address that arrives
// later with the document can still show.
QString SessionDetailsDialog::displayAddress(const std::optional<QString> &displayText,
                                             const std::optional<QString> &address,
                                             const std::optional<QString> &location)
{
    if (displayText) {
        const QString trimmed = displayText->trimmed();
        if (!trimmed.isEmpty() && trimmed != SessionLocationResolver::kNoAddress)
            return trimmed;
    }
    return initialDisplayAddress(address, location).value_or(SessionLocationResolver::kNoAddress);
}

// Addresses of the backend's own files pass at once. Others must be well-formed https links with a
// host: http, file and a link without a host are refused, and strict parsing rejects a malformed
// link instead of repairing it.
bool SessionDetailsDialog::isOpenableReceiptLink(const QString &link, bool isOwnFileAddress)
{
    if (isOwnFileAddress)
        return true;
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

QWidget *SessionDetailsDialog::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("sessionDetailsHeader"));
    header->setAutoFillBackground(true);
    // The theme's own text colour on its accent: white on the light theme's blue, dark on the
    // dark theme's pale blue, as in the app bar.
    const QColor onHeader = this->palette().color(QPalette::HighlightedText);
    // From here on the local palette hides the method of that name, hence the this-> on the next
    // line.
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, this->palette().color(QPalette::Highlight));
    palette.setColor(QPalette::WindowText, onHeader);
    header->setPalette(palette);

    auto *title = textLabel(QStringLiteral("Dettagli Sessione"), header, QStringLiteral("sessionDetailsTitle"));
    title->setWordWrap(false);
    title->setFont(pixelFont(font(), 18, QFont::Bold));
    setTextColor(title, onHeader);

    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("sessionDetailsClose"));
    close->setAutoRaise(true);
    close->setIcon(materialIcon(installedMaterialGlyph(icons::close), onHeader, 22));
    close->setIconSize(QSize(22, 22));
    close->setToolTip(QStringLiteral("Chiudi"));
    // The dialog is content inside the window's dialog layer, so that layer is asked to close it.
    connect(close, &QToolButton::clicked, this, [this] { closeAppDialog(this); });

    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->addWidget(title, 1);
    layout->addWidget(close);
    return header;
}

QWidget *SessionDetailsDialog::buildInfoCard()
{
    auto *card = new SessionDetailsCard(this);
    card->setObjectName(QStringLiteral("sessionInfoCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(cardTitle(QStringLiteral("Informazioni Sessione"), card));

    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(8);
    rows->setColumnMinimumWidth(0, kLabelColumnWidth);
    rows->setColumnStretch(1, 1);
    // Adds a row with an empty value and returns the value label. The four labels are kept as
    // members, so refreshInfo can change their text without rebuilding this card.
    const auto addRow = [card, rows](int row, const QString &label, const QString &valueName) {
        QLabel *name = textLabel(label, card);
        name->setFont(pixelFont(card->font(), 14, QFont::Bold));
        name->setFixedWidth(kLabelColumnWidth);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QLabel *value = textLabel(QString(), card, valueName);
        value->setFont(pixelFont(card->font(), 14));
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        rows->addWidget(name, row, 0, Qt::AlignTop);
        rows->addWidget(value, row, 1);
        return value;
    };
    m_startedValue = addRow(0, QStringLiteral("Iniziata:"), QStringLiteral("startedValue"));
    m_startPlaceValue = addRow(1, QStringLiteral("Luogo inizio:"), QStringLiteral("startPlaceValue"));
    m_endedValue = addRow(2, QStringLiteral("Terminata:"), QStringLiteral("endedValue"));
    m_endPlaceValue = addRow(3, QStringLiteral("Luogo fine:"), QStringLiteral("endPlaceValue"));
    layout->addLayout(rows);
    return card;
}

void SessionDetailsDialog::watchDocument()
{
    const DocumentRef ref = m_context.backend().documents().collection(collections::kWorkSessions).doc(m_opened.id);
    m_subscription = ref.listen(
        this,
        [this](const DocumentSnapshot &snapshot) {
            // A missing or empty document falls back to the session the dialog was opened with, so
            // a deleted session stays readable rather than turning into blank fields.
            const bool hasData = snapshot.exists() && !snapshot.data().isEmpty();
            showSession(hasData ? WorkSession::fromSnapshot(snapshot) : m_opened);
        },
        [](const BackendError &error) {
            // A failed watch is only logged; the view keeps the last session it showed.
            qCDebug(lcWorktimePages).noquote() << "Error watching work session:" << error.toString();
        });
}

// Leaves the map alone: its pins come from m_opened, and a changed document doesn't move them.
void SessionDetailsDialog::showSession(const WorkSession &session)
{
    m_shown = session;
    refreshInfo();
    refreshCarCard();
    Q_EMIT sessionShown();
}

void SessionDetailsDialog::refreshInfo()
{
    m_startedValue->setText(formatTime(m_shown.startTime, QStringLiteral("N/A")));
    m_startPlaceValue->setText(displayAddress(m_startDisplay, m_shown.startAddress, m_shown.startLocation));
    m_endedValue->setText(formatTime(m_shown.endTime, QStringLiteral("N/A")));
    m_endPlaceValue->setText(displayAddress(m_endDisplay, m_shown.endAddress, m_shown.endLocation));
}

// Asked of m_shown, so a document change can open or close the upload while the dialog is up. With
// nobody signed in the answer is no.
bool SessionDetailsDialog::mayUploadReceipts() const
{
    const std::optional<User> &user = m_context.backend().accounts().currentUser();
    return m_shown.canUploadReceipts() && user && user->uid == m_shown.userId;
}

// Replaces the whole card, because which parts it has depends on the session and the upload state.
// A click on its own upload button can lead here, which is why the old card is discarded and not
// deleted on the spot.
void SessionDetailsDialog::refreshCarCard()
{
    QWidget *card = buildCarCard();
    if (m_carCard) {
        // The layout hands back the item that held the old card; it is ours to delete.
        delete m_column->replaceWidget(m_carCard, card);
        discard(m_carCard);
    } else {
        m_column->insertWidget(1, card);
    }
    m_carCard = card;
    card->show();
}

QWidget *SessionDetailsDialog::buildCarCard()
{
    auto *card = new SessionDetailsCard(this);
    card->setObjectName(QStringLiteral("carUseCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("carIcon"));
    icon->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::directionsCar), 24,
                                       m_shown.carUsed ? statusColors::green800 : statusColors::grey500));
    titleRow->addWidget(icon);
    titleRow->addWidget(cardTitle(QStringLiteral("Uso auto e ricevute"), card), 1);
    layout->addLayout(titleRow);

    QLabel *used = textLabel(m_shown.carUsed ? QStringLiteral("Auto utilizzata: sì") : QStringLiteral("Auto utilizzata: no"),
                             card, QStringLiteral("carUsedLabel"));
    used->setFont(pixelFont(font(), 14, QFont::DemiBold));
    setTextColor(used, m_shown.carUsed ? statusColors::green800 : statusColors::grey700);
    layout->addWidget(used);
    // Deadline, receipts and upload belong to car use; without it the card ends here.
    if (!m_shown.carUsed)
        return card;

    const std::optional<QDateTime> deadline = m_shown.carUploadDeadline();
    layout->addWidget(textLabel(QStringLiteral("Scadenza caricamento ricevute: ") + formatTime(deadline, QStringLiteral("N/D")),
                                card, QStringLiteral("deadlineLabel")));
    // The error is kept in a member since the card is rebuilt often; a label alone would lose it
    // at the next document change.
    if (m_uploadError) {
        QLabel *error = textLabel(*m_uploadError, card, QStringLiteral("uploadErrorLabel"));
        setTextColor(error, statusColors::red700);
        layout->addWidget(error);
    }
    layout->addWidget(buildReceiptList(card));

    auto *upload = new SessionDetailsBusyButton(card);
    upload->setObjectName(QStringLiteral("uploadReceiptButton"));
    upload->setIdleIcon(
        materialIcon(installedMaterialGlyph(icons::cloudUpload), palette().color(QPalette::ButtonText), 18));
    const bool mayUpload = mayUploadReceipts();
    // Only the session's own user adds receipts; for anybody else the time left does not matter.
    const bool deadlinePassed = !m_shown.canUploadReceipts();
    // Three cases: the user may upload; uploads are closed and receipts exist; anything else. So
    // another user sees "Caricamento non disponibile" while uploads are still open, and so does
    // everyone once they are closed with no receipt.
    if (mayUpload)
        upload->setText(QStringLiteral("Carica ricevuta"));
    else if (deadlinePassed && !m_shown.carReceiptUrls.isEmpty())
        upload->setText(QStringLiteral("Scadenza caricamento superata"));
    else
        upload->setText(QStringLiteral("Caricamento non disponibile"));
    // This is a fresh button, so a running upload must be marked on it again, for instance when
    // the document changes halfway.
    upload->setBusy(m_uploading);
    upload->setEnabled(mayUpload && !m_uploading);
    // Reads m_shown at the moment of the click and passes a copy, so a later document change
    // doesn't alter the upload under way.
    connect(upload, &QPushButton::clicked, this, [this] { uploadReceipt(m_shown); });
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(upload);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    return card;
}

QWidget *SessionDetailsDialog::buildReceiptList(QWidget *parent)
{
    if (m_shown.carReceiptUrls.isEmpty())
        return textLabel(QStringLiteral("Nessuna ricevuta caricata."), parent, QStringLiteral("noReceiptsLabel"));
    auto *chips = new QWidget(parent);
    chips->setObjectName(QStringLiteral("receiptChips"));
    auto *flow = new FlowLayout(chips, 8, 8);
    for (const QString &link : m_shown.carReceiptUrls) {
        auto *chip = new QPushButton(
            materialIcon(installedMaterialGlyph(icons::receipt), palette().color(QPalette::ButtonText), 18),
            QStringLiteral("Vedi ricevuta"), chips);
        chip->setObjectName(QStringLiteral("receiptChip"));
        chip->setProperty("receiptLink", link);
        chip->setCursor(Qt::PointingHandCursor);
        // The link is captured by value: the loop variable refers into m_shown, which showSession
        // replaces.
        connect(chip, &QPushButton::clicked, this, [this, link] { openReceipt(link); });
        flow->addWidget(chip);
    }
    return chips;
}

// Shows one of three things: a loading sign, the map, or a message. Pins go before an error, so if
// the start was placed and the end then failed, the map appears with the start alone.
void SessionDetailsDialog::refreshMapArea()
{
    QWidget *area = nullptr;
    if (m_loadingMarkers) {
        area = new LoadingWidget(this);
    } else if (!m_markers.isEmpty()) {
        area = buildMapCard();
    } else {
        QLabel *message = textLabel(m_mapError.value_or(QStringLiteral("Coordinate non disponibili per questa sessione.")),
                                    this, QStringLiteral("mapMessage"));
        message->setAlignment(Qt::AlignCenter);
        if (m_mapError)
            setTextColor(message, statusColors::red700);
        area = message;
    }
    if (m_mapArea) {
        delete m_column->replaceWidget(m_mapArea, area);
        discard(m_mapArea);
    } else {
        // Position 2, below the info card and the car card, so the car card must already be in the
        // column.
        m_column->insertWidget(2, area);
    }
    m_mapArea = area;
    area->show();
}

// Needs at least one pin, since the camera starts on the first; refreshMapArea calls it only then.
QWidget *SessionDetailsDialog::buildMapCard()
{
    auto *card = new SessionDetailsCard(this);
    card->setObjectName(QStringLiteral("sessionMapCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(cardTitle(QStringLiteral("Mappa Sessione"), card));

    m_mapView = new MapView(card);
    m_mapView->setObjectName(QStringLiteral("sessionMap"));
    m_mapView->setFixedHeight(kMapHeight);
    QList<MapMarker> markers;
    for (const MapPin &marker : std::as_const(m_markers))
        markers.append(marker.toMapMarker());
    m_mapView->setMarkers(markers);
    // The view until fitMapLater moves it, and the final one if fitTarget gives no bounds.
    m_mapView->moveCamera(MapCamera{m_markers.first().position, kMarkerZoom});
    auto &preferences = m_context.holder<MapPreferencesProvider>();
    // The map is the connection's context, so the connection ends with the map and a rebuilt one
    // makes its own.
    connect(&preferences, &MapPreferencesProvider::changed, m_mapView, [this] { applyMapLayer(); });
    applyMapLayer();
    layout->addWidget(m_mapView);
    fitMapLater();
    return card;
}

void SessionDetailsDialog::applyMapLayer()
{
    // The preference can change when there is no map, or no longer one.
    if (m_mapView)
        m_mapView->setLayer(mapLayerFor(m_context.holder<MapPreferencesProvider>().mapType()));
}

void SessionDetailsDialog::fitMapLater()
{
    const std::optional<MapBounds> bounds = fitTarget();
    if (!bounds)
        return;
    // The map is the timer's context: a map that went away meanwhile is not moved.
    QTimer::singleShot(kFitDelayMs, m_mapView, [map = m_mapView.data(), target = *bounds] {
        map->fitBounds(target.southWest, target.northEast, kFitPaddingPixels, kFitAnimationMs);
    });
}

// Resolves both addresses, then places the two pins, one step after another, and only at the end
// writes the results into the dialog. Whatever was found before a failure is kept and still shown.
QCoro::Task<void> SessionDetailsDialog::createMarkers()
{
    const QPointer<SessionDetailsDialog> self(this);
    const WorkSession session = m_opened;
    // Fetched before the first wait: afterwards the dialog, and m_context with it, may be gone.
    SessionLocationResolver *resolver = &m_context.holder<SessionLocationResolver>();
    std::optional<QString> resolvedStart;
    std::optional<QString> resolvedEnd;
    QList<MapPin> markers;
    std::optional<QString> error;
    try {
        resolvedStart = co_await resolver->resolveStartAddress(session);
        resolvedEnd = co_await resolver->resolveEndAddress(session);
        const MapPin start = markerTemplate(QStringLiteral("start"), QStringLiteral("Inizio Sessione"),
                                            QStringLiteral("INIZIO"), kStartColor);
        // Coordinates come first, then the stored location or address; the resolved address is
        // what the pin shows.
        const PlaceOfMarker startPlace{session.startLatitude, session.startLongitude,
                                       locationOrAddress(session.startLocation, session.startAddress),
                                       *resolvedStart, session.startTime};
        if (const std::optional<MapPin> marker = co_await placed(start, startPlace))
            markers.append(*marker);
        const MapPin end =
            markerTemplate(QStringLiteral("end"), QStringLiteral("Fine Sessione"), QStringLiteral("FINE"), kEndColor);
        const PlaceOfMarker endPlace{session.endLatitude, session.endLongitude,
                                     locationOrAddress(session.endLocation, session.endAddress),
                                     *resolvedEnd, session.endTime};
        if (const std::optional<MapPin> marker = co_await placed(end, endPlace))
            markers.append(*marker);
    } catch (const std::exception &failure) {
        error = QStringLiteral("Impossibile determinare la posizione della sessione: ") + userMessage(failure);
    }
    // Nothing above touches a member after a wait; from here on members are written, so a closed
    // dialog has to stop here.
    if (!self)
        co_return;
    for (MapPin &marker : markers)
        marker.icon = mapPinIcon(marker.color, marker.label, marker.labelColor);
    m_markers = scatterMapPins(markers);
    m_mapError = error;
    // Cleared before refreshMapArea, which would otherwise put up the loading sign again.
    m_loadingMarkers = false;
    // Replaced only if the lookup got through; after a failure the text chosen in the constructor
    // stays.
    if (resolvedStart)
        m_startDisplay = resolvedStart;
    if (resolvedEnd)
        m_endDisplay = resolvedEnd;
    refreshInfo();
    refreshMapArea();
    Q_EMIT markersReady();
}

// One upload at a time: m_uploading turns a second call away until this one ends. The receipt list
// isn't touched here; a new receipt shows once the listener delivers the changed document.
QCoro::Task<void> SessionDetailsDialog::uploadReceipt(WorkSession session)
{
    if (m_uploading)
        co_return;
    const QPointer<SessionDetailsDialog> self(this);
    m_uploading = true;
    m_uploadError.reset();
    // Shows the turning arc and clears the previous error before the wait begins.
    refreshCarCard();
    std::optional<QString> error;
    try {
        const QString link = co_await storeReceipt(session);
        // An empty link means the user picked nothing: neither a success message nor an error.
        if (!link.isEmpty() && self)
            showSnackBar(this, QStringLiteral("Ricevuta caricata con successo."));
    } catch (const std::exception &failure) {
        error = QStringLiteral("Errore caricamento ricevuta: ") + userMessage(failure);
    }
    if (!self)
        co_return;
    // Both are set before the rebuild, because the new card reads them for its error line and its
    // button.
    m_uploadError = error;
    m_uploading = false;
    refreshCarCard();
    Q_EMIT uploadFinished();
}

// Returns the new receipt's address, or an empty text when the user picked nothing. Keeps no
// reference to the dialog across its waits: an upload goes on after the dialog closed.
QCoro::Task<QString> SessionDetailsDialog::storeReceipt(const WorkSession &sessionArg)
{
    // The parameter is a reference, and the frame would keep only that reference across the waits;
    // the copy belongs to the frame.
    const WorkSession session = sessionArg;
    const QPointer<SessionDetailsDialog> self(this);
    const SessionReceipts receipts(m_context.backend());
    FilePicker &picker = m_context.filePicker();
    // Asked before the file picker opens, so if this fails the user hasn't chosen a file for
    // nothing.
    const QString companyId = co_await receipts.uploadCompany(session);
    const QStringList filters{QStringLiteral("Immagini (*.jpg *.jpeg *.png *.heic *.webp)")};
    // self turns null if the dialog has gone by now, so the picker is never handed a deleted
    // parent.
    const std::optional<PickedFile> picked = co_await picker.pickFile(self, QStringLiteral("Seleziona ricevuta"), filters);
    if (!picked)
        co_return QString();
    const QString link = co_await receipts.store(companyId, session, *picked);
    co_return QString(link);
}

// Foreign links go straight to the browser. The backend's own files are first downloaded to a
// local copy, and that copy is opened.
QCoro::Task<void> SessionDetailsDialog::openReceipt(QString link)
{
    const QPointer<SessionDetailsDialog> self(this);
    // Files and browser are fetched up front, since m_context can't be reached through a dialog
    // that closed during the download.
    Files *files = &m_context.backend().files();
    SystemBrowser &browser = m_context.browser();
    const bool own = files->isOwnUrl(link);
    if (!isOpenableReceiptLink(link, own))
        co_return;
    // There is no wait on this path, so the dialog is still there and needs no check.
    if (!own) {
        const QUrl url(link, QUrl::StrictMode);
        openLinkOrShowAddress(browser, this, url);
        Q_EMIT receiptOpened(url);
        co_return;
    }
    std::optional<QString> error;
    QUrl local;
    try {
        // The context owns the temporary file, not the dialog, so closing the dialog doesn't
        // remove it.
        local = co_await localCopyOf(&m_context, files, link);
    } catch (const std::exception &failure) {
        error = userMessage(failure);
    }
    // After a download for a closed dialog nothing is opened, and no error is shown.
    if (!self)
        co_return;
    if (error) {
        showSnackBar(this, QStringLiteral("Impossibile aprire la ricevuta: ") + *error);
        co_return;
    }
    openLinkOrShowAddress(browser, this, local);
    Q_EMIT receiptOpened(local);
}

} // namespace tarvio
