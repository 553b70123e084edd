#include "domain/company/map_preferences_provider.h"
#include "domain/company/logging.h"

#include "platform/preferences.h"

#include <QTimer>

#include <optional>

namespace tarvio {

namespace {

const QString kMapTypeKey = QStringLiteral("map_preference.type");

// No map view draws "no map", so none is stored as the plain map.
QString storedName(MapType type)
{
    switch (type) {
    case MapType::Satellite:
        return QStringLiteral("satellite");
    case MapType::Terrain:
        return QStringLiteral("terrain");
    case MapType::Hybrid:
        return QStringLiteral("hybrid");
    case MapType::None:
    case MapType::Normal:
        break;
    }
    return QStringLiteral("normal");
}

MapType typeNamed(const QString &name)
{
    for (MapType type : {MapType::Satellite, MapType::Terrain, MapType::Hybrid}) {
        if (storedName(type) == name)
            return type;
    }
    return MapType::Normal;
}

} // namespace

MapPreferencesProvider::MapPreferencesProvider(Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{
    QTimer::singleShot(0, this, &MapPreferencesProvider::load);
}

MapType MapPreferencesProvider::mapType() const
{
    return m_mapType;
}

bool MapPreferencesProvider::isLoaded() const
{
    return m_loaded;
}

void MapPreferencesProvider::setMapType(MapType type)
{
    m_mapType = type;
    m_prefs.setText(kMapTypeKey, storedName(type));
    Q_EMIT changed();
}

// Runs from the event loop, where an escaping exception would end the program: a store that
// cannot be read leaves the holder not loaded.
void MapPreferencesProvider::load()
{
    std::optional<QString> stored;
    try {
        stored = m_prefs.text(kMapTypeKey);
    } catch (const PreferencesError &error) {
        qCDebug(lcCompany) << "Mappa: preferenze non leggibili:" << error.message();
        return;
    }
    if (stored)
        m_mapType = typeNamed(*stored);
    m_loaded = true;
    Q_EMIT changed();
}

} // namespace tarvio
