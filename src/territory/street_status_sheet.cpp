/*
 * Paints a street's house numbers and their status chips as one widget and sets it in a scrolling
 * sheet with a save button. The sheet owns the draft and the rows refer to it: mouse and key
 * handlers write choices there, and painting reads them back. Painting and hit-testing share the
 * same rectangle helpers, so a chip is hit just where it is drawn. Saving copies the draft's
 * statuses into a write function and passes it to saveAndClose().
 */
#include "territory/street_status_sheet.h"

#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/dialog_save.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kRowHeight = 36;
// The rows a sheet shows at least before its own scrolling takes over.
constexpr int kVisibleRows = 6;
constexpr int kChipHeight = 26;
constexpr int kChipSpacing = 6;
constexpr int kChipPadding = 10;
constexpr int kLabelGap = 16;
constexpr qreal kChipRadius = 4;

QString houseLabel(const QString &houseNumber)
{
    return u"Civico: "_s % houseNumber;
}

} // namespace

// `draft` is kept by reference, so it has to stay alive as long as the rows paint and take input.
// Strong focus lets a click or Tab bring the keyboard here.
HouseStatusRows::HouseStatusRows(StreetStatusDraft &draft, QWidget *parent) : QWidget(parent), m_draft(draft)
{
    setObjectName(u"houseStatusRows"_s);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Chips share the width of the longest status, so their columns line up from row to row. It is
// measured with the current font on each call.
int HouseStatusRows::chipWidth() const
{
    int widest = 0;
    for (const QString &status : houseStatuses())
        widest = std::max(widest, fontMetrics().horizontalAdvance(status));
    return widest + 2 * kChipPadding;
}

int HouseStatusRows::labelWidth() const
{
    int widest = 0;
    for (const QString &number : m_draft.houseNumbers())
        widest = std::max(widest, fontMetrics().horizontalAdvance(houseLabel(number)));
    return widest;
}

QSize HouseStatusRows::sizeHint() const
{
    const int chips = int(houseStatuses().size());
    const int width = labelWidth() + kLabelGap + chips * chipWidth() + (chips - 1) * kChipSpacing;
    return QSize(width, int(m_draft.houseNumbers().size()) * kRowHeight);
}

// The full size is also the minimum, so a resizable scroll area scrolls the rows instead of
// squeezing them.
QSize HouseStatusRows::minimumSizeHint() const
{
    return sizeHint();
}

QRect HouseStatusRows::rowRect(int row) const
{
    return QRect(0, row * kRowHeight, width(), kRowHeight);
}

// Chips are laid out against the right edge: at width 600 with four chips of 80, the first starts
// at 600 - 320 - 18 = 262 and the second at 348. In row 2 their top is 72 + 5 = 77.
QRect HouseStatusRows::chipRectAt(int row, int chip) const
{
    const int chips = int(houseStatuses().size());
    const int left = width() - chips * chipWidth() - (chips - 1) * kChipSpacing;
    const QRect line = rowRect(row);
    return QRect(left + chip * (chipWidth() + kChipSpacing), line.top() + (kRowHeight - kChipHeight) / 2, chipWidth(),
                 kChipHeight);
}

QRect HouseStatusRows::chipRect(const QString &houseNumber, const QString &status) const
{
    const int row = int(m_draft.houseNumbers().indexOf(houseNumber));
    const int chip = int(houseStatuses().indexOf(status));
    return row < 0 || chip < 0 ? QRect() : chipRectAt(row, chip);
}

void HouseStatusRows::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const QStringList &numbers = m_draft.houseNumbers();
    const QStringList &statuses = houseStatuses();
    // Only the rows the scroll area shows are drawn.
    const int first = std::max(0, event->rect().top() / kRowHeight);
    // An exposed strip from y 100 to 180 gives rows 2 to 5. Without house numbers the upper bound
    // is -1 and the loop does not run.
    const int last = std::min(int(numbers.size()) - 1, event->rect().bottom() / kRowHeight);
    for (int row = first; row <= last; ++row) {
        const QRect line = rowRect(row);
        painter.setPen(colours.color(QPalette::WindowText));
        painter.drawText(line.adjusted(0, 0, -width() + labelWidth(), 0), Qt::AlignLeft | Qt::AlignVCenter,
                         houseLabel(numbers.at(row)));
        const QString chosen = m_draft.statusOf(numbers.at(row));
        for (int chip = 0; chip < int(statuses.size()); ++chip) {
            const QRectF box = QRectF(chipRectAt(row, chip)).adjusted(0.5, 0.5, -0.5, -0.5);
            const bool isChosen = statuses.at(chip) == chosen;
            QPainterPath shape;
            shape.addRoundedRect(box, kChipRadius, kChipRadius);
            painter.fillPath(shape, colours.color(isChosen ? QPalette::Highlight : QPalette::Base));
            // The frame marks the keyboard position, not the choice: it can stand on a chip that
            // is not chosen, and it shows only while the widget has the focus.
            const bool focused = hasFocus() && row == m_focusRow && chip == m_focusChip;
            painter.setPen(QPen(colours.color(focused ? QPalette::Highlight : QPalette::Mid), focused ? 2 : 1));
            painter.drawPath(shape);
            painter.setPen(colours.color(isChosen ? QPalette::HighlightedText : QPalette::ButtonText));
            painter.drawText(box, Qt::AlignCenter, statuses.at(chip));
        }
        if (row + 1 < int(numbers.size())) {
            painter.setPen(colours.color(QPalette::Mid));
            painter.drawLine(QPointF(0, line.bottom() + 0.5), QPointF(width(), line.bottom() + 0.5));
        }
    }
}

// Both indexes must be in range, as at() requires. Only the new row is repainted here, so a caller
// that takes the frame away from another row has to repaint that one, before m_focusRow is
// overwritten.
void HouseStatusRows::choose(int row, int chip)
{
    m_focusRow = row;
    m_focusChip = chip;
    m_draft.choose(m_draft.houseNumbers().at(row), houseStatuses().at(chip));
    update(rowRect(row));
}

void HouseStatusRows::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    // Division rounds towards zero, so a release up to 35 pixels above the widget still gives row
    // 0; the chip test below then turns it down.
    const int row = point.y() / kRowHeight;
    if (row < 0 || row >= int(m_draft.houseNumbers().size()))
        return;
    for (int chip = 0; chip < int(houseStatuses().size()); ++chip) {
        if (chipRectAt(row, chip).contains(point)) {
            update(rowRect(m_focusRow));
            choose(row, chip);
            return;
        }
    }
}

// Arrow keys only move the frame, and stop at the ends instead of wrapping round; Space alone
// writes to the draft. Other keys go on to the base class.
void HouseStatusRows::keyPressEvent(QKeyEvent *event)
{
    const int rows = int(m_draft.houseNumbers().size());
    const int chips = int(houseStatuses().size());
    const int previousRow = m_focusRow;
    switch (event->key()) {
    case Qt::Key_Up: m_focusRow = std::max(0, m_focusRow - 1); break;
    case Qt::Key_Down: m_focusRow = std::min(rows - 1, m_focusRow + 1); break;
    case Qt::Key_Left: m_focusChip = std::max(0, m_focusChip - 1); break;
    case Qt::Key_Right: m_focusChip = std::min(chips - 1, m_focusChip + 1); break;
    case Qt::Key_Space:
        choose(m_focusRow, m_focusChip);
        return;
    default:
        return QWidget::keyPressEvent(event);
    }
    update(rowRect(previousRow));
    update(rowRect(m_focusRow));
    // The dialog's scroll area follows the focus frame.
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor); area && area->widget()) {
            const QPoint centre = mapTo(area->widget(), rowRect(m_focusRow).center());
            // A margin of one row height around the row's centre brings in the whole row, 18
            // pixels each way, and 18 more of its neighbour.
            area->ensureVisible(centre.x(), centre.y(), 0, kRowHeight);
            break;
        }
    }
}

StreetStatusSheet::StreetStatusSheet(StreetStatusDraft draft, Save saveStatuses, QWidget *parent)
    : QWidget(parent), m_draft(std::move(draft)), m_save(std::move(saveStatuses))
{
    setObjectName(u"streetStatusSheet"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel *title = headingLabel(m_draft.street().name, 14, this);
    title->setObjectName(u"sheetStreetName"_s);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(8);
    // The house numbers scroll on their own: "Salva" stays in view however many there are.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"houseStatusScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The member is passed, not the parameter: that one has been moved from, and the rows keep the
    // reference.
    m_rows = new HouseStatusRows(m_draft);
    scroll->setWidget(m_rows);
    // With the horizontal scroll bar off, the width has to hold the widest label, the chips and
    // the vertical bar together.
    scroll->setMinimumWidth(m_rows->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    scroll->setMinimumHeight(std::min(m_rows->sizeHint().height(), kVisibleRows * kRowHeight));
    column->addWidget(scroll, 1);
    column->addSpacing(12);
    m_saveButton = new BusyButton(u"Salva"_s, this);
    m_saveButton->setObjectName(u"saveStatusesButton"_s);
    m_saveButton->setIcon(materialIcon(icons::save, palette().color(QPalette::ButtonText), 18));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(m_saveButton, 0, Qt::AlignRight);
    // A stray click beside the sheet must not throw away the statuses chosen on a long street.
    guardDismissal(this, [this] { return m_draft.hasChoices(); });
}

QCoro::Task<void> StreetStatusSheet::save()
{
    // The statuses are copied when saving starts, so chips changed during the write do not enter
    // it. The captured copy is const inside the lambda; each call copies it again and moves that
    // copy on, so the function can be called more than once.
    std::function<QCoro::Task<Outcome>()> write = [save = m_save, statuses = m_draft.statuses()]() {
        HouseStatuses saved = statuses;
        return save(std::move(saved));
    };
    co_await saveAndClose(this, m_saveButton, std::move(write));
}

} // namespace tarvio
