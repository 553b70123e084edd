#include "ui/map_type_chips.h"

#include "ui/material_icon.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Outlined Material code points of the three map types.
constexpr char32_t kMapIcon = 0xE55B;
constexpr char32_t kSatelliteIcon = 0xE562;
constexpr char32_t kLayersIcon = 0xE53B;

struct Option {
    QString label;
    MapType type;
    char32_t icon;
};

const QList<Option> &options()
{
    static const QList<Option> all{{u"Std"_s, MapType::Normal, kMapIcon},
                                   {u"Sat"_s, MapType::Satellite, kSatelliteIcon},
                                   {u"Ibr"_s, MapType::Hybrid, kLayersIcon}};
    return all;
}

} // namespace

MapLayer mapLayerFor(MapType type)
{
    switch (type) {
    case MapType::None: return MapLayer::Plain;
    case MapType::Normal: return MapLayer::Normal;
    case MapType::Satellite: return MapLayer::Satellite;
    case MapType::Terrain: return MapLayer::Terrain;
    case MapType::Hybrid: return MapLayer::Hybrid;
    }
    return MapLayer::Normal;
}

MapTypeChips::MapTypeChips(QWidget *parent) : QFrame(parent)
{
    setObjectName(u"mapTypeChips"_s);
    // Light on the map whatever the theme, like the map's own buttons.
    setStyleSheet(u"#mapTypeChips { background: rgba(255,255,255,235); border: 1px solid #c6c9cc;"
                  " border-radius: 8px; }"
                  "#mapTypeChips QToolButton { color: #202124; border: 1px solid transparent;"
                  " border-radius: 12px; padding: 2px 8px; background: transparent; }"
                  "#mapTypeChips QToolButton:checked { background: #d2e3fc; border-color: #8ab4f8; }"
                  "#mapTypeChips QToolButton:hover { background: #f1f3f4; }"
                  "#mapTypeChips QToolButton:checked:hover { background: #c2d7fa; }"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(2);
    for (const Option &option : options()) {
        auto *chip = new QToolButton(this);
        chip->setObjectName(u"mapTypeChip"_s + option.label);
        chip->setText(option.label);
        chip->setIcon(materialIcon(option.icon, QColor(0x3c, 0x40, 0x43), 16));
        chip->setIconSize(QSize(16, 16));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        const MapType type = option.type;
        connect(chip, &QToolButton::clicked, this, [this, type] {
            // The chip shows the stored type, not the click, until the owner answers.
            setMapType(m_type);
            emit chosen(type);
        });
        row->addWidget(chip);
        m_chips.append({option.type, chip});
    }
    setMapType(MapType::Normal);
}

void MapTypeChips::setMapType(MapType type)
{
    m_type = type;
    for (const Chip &chip : std::as_const(m_chips))
        chip.button->setChecked(chip.type == type);
}

QToolButton *MapTypeChips::chipFor(MapType type) const
{
    for (const Chip &chip : m_chips) {
        if (chip.type == type)
            return chip.button;
    }
    return nullptr;
}

} // namespace tarvio
