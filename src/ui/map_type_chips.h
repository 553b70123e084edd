#pragma once

#include "domain/company/map_preferences_provider.h"
#include "ui/map_view.h"

#include <QFrame>
#include <QList>

class QToolButton;

namespace tarvio {

// The tile layer a stored map type draws with.
MapLayer mapLayerFor(MapType type);

// A small raised card over a map with one chip per map type ("Std", "Sat", "Ibr"); the chip of
// the current type is checked, none when the type has no chip (terrain). Choosing a chip
// reports its type; the owner stores it and calls setMapType back.
class MapTypeChips : public QFrame {
    Q_OBJECT
public:
    explicit MapTypeChips(QWidget *parent = nullptr);

    void setMapType(MapType type);
    MapType mapType() const { return m_type; }
    QToolButton *chipFor(MapType type) const;

Q_SIGNALS:
    void chosen(tarvio::MapType type);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTheme();

    struct Chip {
        MapType type;
        QToolButton *button;
    };
    QList<Chip> m_chips;
    MapType m_type = MapType::Normal;
};

} // namespace tarvio
