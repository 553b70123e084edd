#pragma once

#include "backend/documents.h"
#include "ui/map_markers.h"
#include "ui/map_view.h"
#include "domain/worktime/work_session.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tarvio {

class AppContext;

// Opens the details of one session (times, places, map, car use and receipts) in the window's
// dialog layer; the dialog follows the session's document live.
void openSessionDetails(AppContext &context, QWidget *from, const WorkSession &session);

// The content of that dialog. The map's markers are worked out once, from the session it was
// opened with; everything else follows the latest version of the document.
class SessionDetailsDialog : public QWidget {
    Q_OBJECT
public:
    SessionDetailsDialog(AppContext &context, WorkSession session, QWidget *parent = nullptr);
    ~SessionDetailsDialog() override;

    const WorkSession &shownSession() const { return m_shown; }
    bool isLoadingMarkers() const { return m_loadingMarkers; }
    const QList<MapPin> &markers() const { return m_markers; }
    std::optional<QString> mapError() const { return m_mapError; }
    // The map once the markers are placed; nullptr before and when there are none.
    MapView *mapView() const { return m_mapView; }
    // Where the camera goes 500 ms after the map appears; none with fewer than two markers.
    std::optional<MapBounds> fitTarget() const { return mapPinBounds(m_markers); }
    bool isUploading() const { return m_uploading; }

    // The stored address, else the location text, when it is a real place rather than a pair of
    // coordinates.
    static std::optional<QString> initialDisplayAddress(const std::optional<QString> &address,
                                                        const std::optional<QString> &location);
    static QString displayAddress(const std::optional<QString> &displayText,
                                  const std::optional<QString> &address,
                                  const std::optional<QString> &location);
    // https addresses and this backend's own file addresses; nothing else is ever opened.
    static bool isOpenableReceiptLink(const QString &link, bool isOwnFileAddress);

    QSize sizeHint() const override;

Q_SIGNALS:
    void markersReady();
    // A snapshot of the session's document was shown.
    void sessionShown();
    void uploadFinished();
    // A receipt was handed to the browser (a local copy for this backend's own files).
    void receiptOpened(const QUrl &url);

private:
    QWidget *buildHeader();
    QWidget *buildInfoCard();
    void watchDocument();
    void showSession(const WorkSession &session);
    void refreshInfo();
    void refreshCarCard();
    QWidget *buildCarCard();
    QWidget *buildReceiptList(QWidget *parent);
    void refreshMapArea();
    QWidget *buildMapCard();
    void applyMapLayer();
    void fitMapLater();

    QCoro::Task<void> createMarkers();
    QCoro::Task<std::optional<MapPin>> placeMarker(MapPin marker, std::optional<double> latitude,
                                                   std::optional<double> longitude, std::optional<QString> locationText,
                                                   QString displayText, std::optional<QDateTime> time);
    QCoro::Task<void> uploadReceipt(WorkSession session);
    QCoro::Task<QString> storeReceipt(const WorkSession &session);
    QCoro::Task<void> openReceipt(QString link);

    bool mayUploadReceipts() const;

    AppContext &m_context;
    const WorkSession m_opened;
    WorkSession m_shown;
    Subscription m_subscription;

    QList<MapPin> m_markers;
    bool m_loadingMarkers = true;
    std::optional<QString> m_mapError;
    std::optional<QString> m_startDisplay;
    std::optional<QString> m_endDisplay;
    bool m_uploading = false;
    std::optional<QString> m_uploadError;

    QLabel *m_startedValue = nullptr;
    QLabel *m_startPlaceValue = nullptr;
    QLabel *m_endedValue = nullptr;
    QLabel *m_endPlaceValue = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_carCard;
    QPointer<QWidget> m_mapArea;
    QPointer<MapView> m_mapView;
};

} // namespace tarvio
