#pragma once

#include <QObject>
#include <QString>

namespace tarvio {

class Preferences;

enum class MapType { None, Normal, Satellite, Terrain, Hybrid };

// Keeps the map type that every map view of this machine draws with.
class MapPreferencesProvider : public QObject {
    Q_OBJECT
public:
    // Starts with `Normal`, not loaded; reads the stored type from the event loop, then emits changed().
    explicit MapPreferencesProvider(Preferences &prefs, QObject *parent = nullptr);

    MapType mapType() const;
    // Map views wait for this before drawing, so that they never flash the wrong type.
    bool isLoaded() const;
    // Stores the type under "map_preference.type", then emits changed(); throws PreferencesError.
    void setMapType(MapType type);

Q_SIGNALS:
    void changed();

private:
    void load();

    Preferences &m_prefs;
    MapType m_mapType = MapType::Normal;
    bool m_loaded = false;
};

} // namespace tarvio
