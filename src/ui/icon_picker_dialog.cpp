/*
 * Lets the user pick one icon of the catalogue. show() opens an IconPickerView and waits for it to
 * close; each change of the search text makes the view filter the catalogue, build new cells and
 * hand them to the grid, which owns them and sets them out in rows. Clicking a cell closes the
 * dialog with its key, while the cancel button gives no key. The grid's height and the cells'
 * positions both rest on cellSideFor() and must stay in step.
 */
#include "ui/icon_picker_dialog.h"

#include "domain/company/app_colors.h"
#include "ui/app_dialog.h"
#include "ui/icons.h"
#include "ui/material_icon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

namespace {

constexpr int columns = 5;
constexpr int cellSpacing = 12;
constexpr int cellRadius = 12;
constexpr int bodyWidth = 520;
constexpr int bodyHeight = 480;
constexpr int searchGap = 16;

// Five columns have four gaps between them: a width of 520 gives (520 - 48) / 5 = 94 pixels,
// rounded down. The floor of 0 stops a very narrow grid from getting negative sizes.
int cellSideFor(int width)
{
    return std::max(0, (width - (columns - 1) * cellSpacing) / columns);
}

// The body keeps its 520 by 480 as a wish, not a minimum, so a narrow window still fits it.
class SizedBody : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {bodyWidth, bodyHeight}; }
    QSize minimumSizeHint() const override { return {240, bodyHeight}; }
};

QLabel *titleLabel(QWidget *parent)
{
    auto *title = new QLabel(QStringLiteral("Seleziona icona"), parent);
    QFont font = title->font();
    font.setPixelSize(24);
    title->setFont(font);
    return title;
}

} // namespace

IconPickerCell::IconPickerCell(const FontAwesomeIconOption &option, bool current, QWidget *parent)
    : QAbstractButton(parent)
    , m_option(option)
    , m_current(current)
{
    setObjectName(QStringLiteral("iconCell_") + option.key);
    setToolTip(option.label());
    setAccessibleName(option.label());
    setCursor(Qt::PointingHandCursor);
    // Cells are reached with Tab but take no focus from a click; paintEvent() marks the focused
    // one by its border.
    setFocusPolicy(Qt::TabFocus);
    // Repaints on entering and leaving, for the hover tint.
    setAttribute(Qt::WA_Hover);
}

// The current icon takes the highlight colour for border, fill and glyph, and shows no hover tint.
// Focus changes nothing but the border, so it can be seen on any cell that is not the current one.
void IconPickerCell::paintEvent(QPaintEvent *)
{
    const QPalette &colors = palette();
    const QColor primary = colors.color(QPalette::Highlight);
    const QColor border = m_current ? primary : colorWithOpacity(colors.color(QPalette::Mid), 0.5);
    const QColor fill = m_current ? colorWithOpacity(primary, 0.08)
                                  : colorWithOpacity(colors.color(QPalette::Base), 0.4);
    const QColor glyph = m_current ? primary : colors.color(QPalette::PlaceholderText);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(hasFocus() ? primary : border, 1));
    painter.setBrush(underMouse() && !m_current ? colorWithOpacity(primary, 0.04) : fill);
    // Moving in by half a pixel lines the 1-pixel border up with whole pixels and keeps it inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cellRadius, cellRadius);

    // Two fifths of the shorter side, so a cell of 94 pixels gets a glyph of 37; below 12 it
    // shrinks no further.
    const int glyphSize = std::max(12, std::min(width(), height()) * 2 / 5);
    painter.setFont(fontAwesomeFont(m_option.icon.style, glyphSize));
    painter.setPen(glyph);
    painter.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&m_option.icon.codePoint, 1));
}

IconPickerGrid::IconPickerGrid(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the scroll area would not ask heightForWidth(), and the grid's height
    // would not follow its real width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes ownership of the cells and deletes the former ones at once, so `cells` must not contain
// any of those.
void IconPickerGrid::setCells(const QList<IconPickerCell *> &cells)
{
    qDeleteAll(m_cells);
    m_cells = cells;
    for (IconPickerCell *cell : m_cells) {
        cell->setParent(this);
        // A child added to a parent already on screen stays hidden until it is shown.
        cell->show();
    }
    // A new set of cells may leave the grid's size unchanged, and then no resize event would place
    // them. updateGeometry() then announces the new height.
    placeCells();
    updateGeometry();
}

int IconPickerGrid::heightForWidth(int width) const
{
    // Rounds up to whole rows: 36 cells need (36 + 4) / 5 = 8. At a width of 520 that makes 8 * 94
    // + 7 * 12 = 836 pixels.
    const qsizetype rows = (m_cells.size() + columns - 1) / columns;
    // With no rows the formula below would count -1 gaps and return -12.
    if (rows == 0)
        return 0;
    return int(rows) * cellSideFor(width) + int(rows - 1) * cellSpacing;
}

QSize IconPickerGrid::sizeHint() const
{
    return {bodyWidth, heightForWidth(bodyWidth)};
}

void IconPickerGrid::resizeEvent(QResizeEvent *)
{
    placeCells();
}

// Fills the grid row by row. At a width of 520, the cell with index 7 goes to row 1, column 2,
// which is 212 pixels across and 106 down.
void IconPickerGrid::placeCells()
{
    const int side = cellSideFor(width());
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        const int row = int(i / columns);
        const int column = int(i % columns);
        m_cells.at(i)->setGeometry(column * (side + cellSpacing), row * (side + cellSpacing), side,
                                   side);
    }
}

IconPickerView::IconPickerView(std::optional<QString> currentKey, QWidget *parent)
    : QWidget(parent)
    , m_currentKey(std::move(currentKey))
    , m_visibleOptions(FontAwesomeIconCatalog::options())
{
    setObjectName(QStringLiteral("iconPickerView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(titleLabel(this));
    layout->addWidget(buildBody());
    layout->addWidget(buildActions());
    // Has to come last, since it uses the grid, the label and the stack that buildBody() creates.
    rebuildGrid();
}

bool IconPickerView::showsNoResults() const
{
    return m_pages->currentWidget() == m_noResults;
}

QWidget *IconPickerView::buildBody()
{
    auto *body = new SizedBody(this);
    // The height is fixed, so a search that leaves few icons does not make the dialog jump; a long
    // grid scrolls inside it.
    body->setFixedHeight(bodyHeight);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(searchGap);

    m_search = new QLineEdit(body);
    m_search->setObjectName(QStringLiteral("iconSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Cerca icona"));
    m_search->setAccessibleName(QStringLiteral("Cerca icona"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(materialIcon(icons::search, palette().color(QPalette::PlaceholderText), 20),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &IconPickerView::setSearchText);
    layout->addWidget(m_search);

    // Needs no parent here, as setWidget() below takes it over.
    m_grid = new IconPickerGrid;
    auto *scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("iconGridScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself out of the Tab order, so that Tab leads to the cells.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_grid);
    // Must follow setWidget(), which turns background filling on for the widget it is given.
    m_grid->setAutoFillBackground(false);

    m_noResults = new QLabel(QStringLiteral("Nessuna icona trovata"), body);
    m_noResults->setObjectName(QStringLiteral("iconNoResults"));
    m_noResults->setAlignment(Qt::AlignCenter);

    m_pages = new QStackedWidget(body);
    // The grid must remain page 0, because rebuildGrid() returns to it by that index.
    m_pages->addWidget(scroll);
    m_pages->addWidget(m_noResults);
    layout->addWidget(m_pages, 1);
    return body;
}

QWidget *IconPickerView::buildActions()
{
    auto *actions = new QWidget(this);
    auto *layout = new QHBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Annulla"), actions);
    cancel->setObjectName(QStringLiteral("iconPickerCancel"));
    cancel->setFlat(true);
    // Passes no key, and show() takes a result that is not a string as no choice.
    connect(cancel, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
    layout->addWidget(cancel);
    return actions;
}

void IconPickerView::setSearchText(const QString &text)
{
    m_visibleOptions = FontAwesomeIconCatalog::search(text);
    rebuildGrid();
}

void IconPickerView::rebuildGrid()
{
    QList<IconPickerCell *> cells;
    for (const FontAwesomeIconOption &option : std::as_const(m_visibleOptions)) {
        // An empty m_currentKey equals no key, so then no cell is marked as current.
        auto *cell = new IconPickerCell(option, m_currentKey == option.key, m_grid);
        // The click handler keeps its own copy of the key, as the next search replaces the list
        // that `option` refers to.
        const QString key = option.key;
        connect(cell, &IconPickerCell::clicked, this, [this, key] { closeAppDialog(this, key); });
        cells.append(cell);
    }
    m_grid->setCells(cells);
    m_pages->setCurrentWidget(m_visibleOptions.isEmpty() ? static_cast<QWidget *>(m_noResults)
                                                         : m_pages->widget(0));
}

QCoro::Task<std::optional<QString>> FontAwesomeIconPicker::show(QWidget *context,
                                                                std::optional<QString> currentKey)
{
    const QVariant chosen = co_await showAppDialog(context, new IconPickerView(std::move(currentKey)));
    // The type is tested, not the text: a clicked cell hands over a QString, and any other result
    // counts as closing without a choice.
    if (chosen.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return chosen.toString();
}

} // namespace tarvio
