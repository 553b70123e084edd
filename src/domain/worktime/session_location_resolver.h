#pragma once

#include "domain/worktime/work_session.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>
#include <utility>

namespace tarvio {

class Functions;
class LocationService;

using Coordinates = std::pair<double, double>; // latitude, longitude

// Turns what a session says of its places into a text for people: the stored address, else one
// looked up from the stored coordinates (platform geocoder, then the server function
// "reverseGeocodeCoordinates"), else "Indirizzo non disponibile". Lookups are cached for the
// program's life under "<session id>_start" / "<session id>_end". One instance per program
// (an AppContext holder); the placeholder "Recupero indirizzo..." counts as no address.
class SessionLocationResolver : public QObject {
    Q_OBJECT
public:
    explicit SessionLocationResolver(Functions *functions, QObject *parent = nullptr);

    QCoro::Task<QString> resolveStartAddress(WorkSession session);
    QCoro::Task<QString> resolveEndAddress(WorkSession session);
    // The address of a position: the platform geocoder, else "reverseGeocodeCoordinates";
    // none when neither gives a trimmed, non-empty text. Never throws.
    QCoro::Task<std::optional<QString>> lookupAddress(double latitude, double longitude);
    // The cached text of a key when there is one (rows repaint without asking again).
    std::optional<QString> cached(const QString &key) const;
    // What resolveStartAddress / resolveEndAddress give without a lookup: the stored address or
    // the cached one; none when a lookup would be needed.
    std::optional<QString> knownStartAddress(const WorkSession &session) const;
    std::optional<QString> knownEndAddress(const WorkSession &session) const;

    static std::optional<Coordinates> tryParseCoordinates(const std::optional<QString> &text);
    static QString formatCoordinates(double latitude, double longitude);

    static inline const QString kAddressPlaceholder = QStringLiteral("Recupero indirizzo...");
    static inline const QString kNoAddress = QStringLiteral("Indirizzo non disponibile");

private:
    std::optional<QString> knownAddress(const std::optional<QString> &address, const QString &key) const;
    QCoro::Task<QString> resolveAddress(std::optional<QString> address, QString key,
                                        std::optional<double> latitude,
                                        std::optional<QString> location,
                                        std::optional<double> longitude);

    QPointer<Functions> m_functions;
    LocationService *m_location;
    QHash<QString, QString> m_cache;
};

} // namespace tarvio
