/*
 * A row of checkable buttons for choosing the map type, and the mapping from map types to map
 * layers. A click only announces the choice; the checked chip changes when the owner calls
 * setMapType. The buttons are built from one fixed list, and their colours and icons are redone
 * when the palette changes.
 */
#include "ui/map_type_chips.h"

#include "ui/material_icon.h"

#include <QEvent>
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

// The order here is the order on screen, and applyTheme finds each chip's icon by its index in
// this list.
const QList<Option> &options()
{
    static const QList<Option> all{{u"Std"_s, MapType::Normal, kMapIcon},
                                   {u"Sat"_s, MapType::Satellite, kSatelliteIcon},
                                   {u"Ibr"_s, MapType::Hybrid, kLayersIcon}};
    return all;
}

} // namespace

// Covers types that have no chip as well, such as Terrain. The return after the switch catches a
// value outside the enumerators.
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
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(2);
    for (const Option &option : options()) {
        auto *chip = new QToolButton(this);
        // The label is part of the object name, so changing a label also changes the name the
        // button is found by.
        chip->setObjectName(u"mapTypeChip"_s + option.label);
        chip->setText(option.label);
        chip->setIconSize(QSize(16, 16));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        const MapType type = option.type;
        // Qt has already toggled the button when clicked arrives, so a click on the checked chip
        // would leave it unchecked. The old state is restored before the signal, because an owner
        // may answer with setMapType straight away and that answer must stand.
        connect(chip, &QToolButton::clicked, this, [this, type] {
            // The chip shows the stored type, not the click, until the owner answers.
            setMapType(m_type);
            emit chosen(type);
        });
        row->addWidget(chip);
        // Appended in step with options(), on which the icon lookup by index relies.
        m_chips.append({option.type, chip});
    }
    // Needs the chips to exist, so it follows the loop; it sets the starting state without
    // emitting chosen.
    setMapType(MapType::Normal);
    applyTheme();
}

void MapTypeChips::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTheme();
}

// In the brightness of the theme, as the map under them is.
void MapTypeChips::applyTheme()
{
    // The theme counts as dark when the window colour's lightness is below one half.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    const QString sheet = dark
        ? u"#mapTypeChips { background: rgba(32,33,36,235); border: 1px solid #5f6368; border-radius: 8px; }"
          "#mapTypeChips QToolButton { color: #e8eaed; border: 1px solid transparent;"
          " border-radius: 12px; padding: 2px 8px; background: transparent; }"
          "#mapTypeChips QToolButton:checked { background: #394457; border-color: #8ab4f8; }"
          "#mapTypeChips QToolButton:hover { background: #3c4043; }"
          "#mapTypeChips QToolButton:checked:hover { background: #44506a; }"_s
        : u"#mapTypeChips { background: rgba(255,255,255,235); border: 1px solid #c6c9cc; border-radius: 8px; }"
          "#mapTypeChips QToolButton { color: #202124; border: 1px solid transparent;"
          " border-radius: 12px; padding: 2px 8px; background: transparent; }"
          "#mapTypeChips QToolButton:checked { background: #d2e3fc; border-color: #8ab4f8; }"
          "#mapTypeChips QToolButton:hover { background: #f1f3f4; }"
          "#mapTypeChips QToolButton:checked:hover { background: #c2d7fa; }"_s;
    // Setting a style sheet can itself raise change events that lead back here, so an unchanged
    // sheet is not set again.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    const QColor icon = dark ? QColor(0xe8, 0xea, 0xed) : QColor(0x3c, 0x40, 0x43);
    // Icons are pictures in a fixed colour that the style sheet cannot tint, so they are made anew
    // for each theme.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i).button->setIcon(materialIcon(options().at(i).icon, icon, 16));
}

// Checks the chip of this type and unchecks the others; a type without a chip leaves none checked.
// setChecked does not emit clicked, so an owner can call this from its handler for chosen without
// starting a loop.
void MapTypeChips::setMapType(MapType type)
{
    m_type = type;
    for (const Chip &chip : std::as_const(m_chips))
        chip.button->setChecked(chip.type == type);
}

// Null for a type without a chip, such as None or Terrain, so callers must check the result.
QToolButton *MapTypeChips::chipFor(MapType type) const
{
    for (const Chip &chip : m_chips) {
        if (chip.type == type)
            return chip.button;
    }
    return nullptr;
}

} // namespace tarvio
