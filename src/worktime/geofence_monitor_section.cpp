/*
 * Draws a rounded, tinted box that mirrors a GeofenceMonitor. The constructor builds three blocks,
 * for the running check, the target and the empty case, and refresh shows exactly one of them. It
 * runs at construction, on each change signal of the monitor and when the streets flag changes,
 * and picks the background that paintEvent fills. The buttons go the other way: two restart the
 * monitor, while the streets button only emits a signal, and its busy state comes back through
 * setStreetsBusy. Compact mode changes alignments and stretches without rebuilding anything.
 */
#include "worktime/geofence_monitor_section.h"

#include "domain/worktime/geofence_monitor.h"
#include "worktime/punch_clock_widgets.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/status_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

namespace {

constexpr int kRadius = 16;

struct StatusLook {
    QColor color;
    char32_t icon;
    QString text;
};

// Maps a status to the colour, icon and sentence that showTarget puts on the box. Unknown leaves
// the switch and shares the waiting look after it, so the function returns a look for whatever
// value arrives.
StatusLook lookOf(GeofenceStatus status)
{
    const QString radius = GeofenceStatusSection::radiusKilometresText();
    switch (status) {
    case GeofenceStatus::Inside:
        return {statusColors::green600, icons::verifiedUser,
                QStringLiteral("Sei all'interno del raggio di ") + radius + QStringLiteral(" km dalla commessa")};
    case GeofenceStatus::Outside:
        return {statusColors::orange600, icons::error,
                QStringLiteral("Sei fuori dal raggio di ") + radius + QStringLiteral(" km dalla commessa")};
    case GeofenceStatus::Unknown:
        break;
    }
    return {statusColors::blueGrey500, icons::locationSearching,
            QStringLiteral("In attesa della posizione corrente...")};
}

// Takes the colour by value, so the shared status colour stays opaque. An opacity of 0.08 gives a
// tint of 8 percent.
QColor withAlpha(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

QLabel *wrappedLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

// Labels draw their text with WindowText and buttons with ButtonText; setting both lets one helper
// serve either kind.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace

GeofenceStatusSection::GeofenceStatusSection(GeofenceMonitor *monitor, QWidget *parent)
    : QWidget(parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("geofenceSection"));
    // Maximum makes the height hint an upper limit, so spare space in the parent does not stretch
    // the box.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(0);
    // The blocks must exist before applyAlignment and refresh run, because both use their widgets
    // without null checks.
    layout->addWidget(buildCheckingRow());
    layout->addWidget(buildTargetBlock());
    layout->addWidget(buildEmptyBlock());
    if (monitor)
        connect(monitor, &GeofenceMonitor::changed, this, &GeofenceStatusSection::refresh);
    // Run directly because setCompact returns early while the flag keeps its initial value.
    applyAlignment();
    refresh();
}

// Dividing by 1000.0 keeps the fraction: a radius of 1500 metres would read "1.5". QString::number
// writes a point as the decimal sign whatever the locale.
QString GeofenceStatusSection::radiusKilometresText()
{
    return QString::number(GeofenceService::kRadiusMeters / 1000.0, 'f', 1);
}

QWidget *GeofenceStatusSection::buildCheckingRow()
{
    m_checkingRow = new QWidget(this);
    auto *spinner = new PunchClockSpinner(18, m_checkingRow);
    spinner->setColor(statusColors::blueGrey500);
    auto *text = new QLabel(QStringLiteral("Verifica area commessa in corso..."), m_checkingRow);
    text->setObjectName(QStringLiteral("geofenceCheckingText"));
    text->setWordWrap(true);
    auto *row = new QHBoxLayout(m_checkingRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(0);
    row->addWidget(spinner);
    row->addWidget(text, 1);
    return m_checkingRow;
}

// Creates the widgets without their changing texts, which showTarget fills in. Those it updates
// are kept as members; the recalculate button is local because nothing touches it after this.
QWidget *GeofenceStatusSection::buildTargetBlock()
{
    m_targetBlock = new QWidget(this);
    m_statusIcon = new QLabel(m_targetBlock);
    m_statusIcon->setObjectName(QStringLiteral("geofenceStatusIcon"));
    m_titlePrefix = new QLabel(QStringLiteral("Geofence commessa: "), m_targetBlock);
    QFont bold = m_titlePrefix->font();
    bold.setBold(true);
    m_titlePrefix->setFont(bold);
    m_title = wrappedLabel(QStringLiteral("geofenceTitle"), m_targetBlock);
    m_title->setFont(bold);
    auto *recalculate = new QToolButton(m_targetBlock);
    recalculate->setObjectName(QStringLiteral("geofenceRecalculate"));
    recalculate->setToolTip(QStringLiteral("Ricalcola geofence"));
    recalculate->setAutoRaise(true);
    recalculate->setIcon(materialIcon(icons::refresh, palette().color(QPalette::WindowText), 20));
    recalculate->setCursor(Qt::PointingHandCursor);
    connect(recalculate, &QToolButton::clicked, this, &GeofenceStatusSection::restartMonitoring);

    // The order of items matters to applyAlignment: stretch at 0, icon at 1, prefix at 2, title at
    // 3, stretch at 4, button at 5. It looks the title up by widget but takes the stretches to be
    // the first item and the one right after the title.
    m_headerRow = new QHBoxLayout;
    m_headerRow->setSpacing(6);
    m_headerRow->addStretch(0);
    m_headerRow->addWidget(m_statusIcon);
    m_headerRow->addWidget(m_titlePrefix);
    m_headerRow->addWidget(m_title, 1);
    m_headerRow->addStretch(0);
    m_headerRow->addWidget(recalculate);

    m_statusText = wrappedLabel(QStringLiteral("geofenceStatusText"), m_targetBlock);
    m_distance = wrappedLabel(QStringLiteral("geofenceDistance"), m_targetBlock);
    m_lastCheck = wrappedLabel(QStringLiteral("geofenceLastCheck"), m_targetBlock);

    m_streetsButton = new QPushButton(QStringLiteral("Vie nell'area"), m_targetBlock);
    m_streetsButton->setObjectName(QStringLiteral("geofenceStreetsButton"));
    m_streetsButton->setFlat(true);
    m_streetsButton->setCursor(Qt::PointingHandCursor);
    m_streetsButton->setIcon(materialIcon(icons::map, palette().color(QPalette::Highlight), 20));
    setTextColor(m_streetsButton, palette().color(QPalette::Highlight));
    // Signal to signal: the section does not look up streets itself, it only passes the request
    // on.
    connect(m_streetsButton, &QPushButton::clicked, this, &GeofenceStatusSection::streetsRequested);
    m_streetsSpinner = new PunchClockSpinner(16, m_targetBlock);
    m_streetsSpinner->setObjectName(QStringLiteral("geofenceStreetsSpinner"));
    // The trailing stretch is always 1. With a leading stretch of 0 the button sits at the left;
    // when compact mode raises that to 1, the two sides balance and centre it.
    m_streetsRow = new QHBoxLayout;
    m_streetsRow->setSpacing(6);
    m_streetsRow->addStretch(0);
    m_streetsRow->addWidget(m_streetsSpinner);
    m_streetsRow->addWidget(m_streetsButton);
    m_streetsRow->addStretch(1);

    auto *column = new QVBoxLayout(m_targetBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addLayout(m_headerRow);
    column->addWidget(m_statusText);
    column->addWidget(m_distance);
    column->addWidget(m_lastCheck);
    column->addLayout(m_streetsRow);
    // Labels listed here change alignment with compact mode. The title is left out because
    // applyAlignment treats it separately.
    m_alignedLabels << m_statusText << m_distance << m_lastCheck;
    return m_targetBlock;
}

// Shown when there is no monitor or no target. Its texts are fixed, so refresh only has to toggle
// the block as a whole.
QWidget *GeofenceStatusSection::buildEmptyBlock()
{
    m_emptyBlock = new QWidget(this);
    auto *title = wrappedLabel(QStringLiteral("geofenceEmptyTitle"), m_emptyBlock);
    title->setText(QStringLiteral("Nessuna commessa con indirizzo monitorabile per oggi"));
    QFont semiBold = title->font();
    semiBold.setWeight(QFont::DemiBold);
    title->setFont(semiBold);
    auto *hint = wrappedLabel(QStringLiteral("geofenceEmptyHint"), m_emptyBlock);
    hint->setText(QStringLiteral("Quando una commessa include un luogo, il sistema controllerà automaticamente "
                                 "l'ingresso entro ")
                  + radiusKilometresText() + QStringLiteral(" km."));
    m_refreshButton = new QPushButton(QStringLiteral("Aggiorna"), m_emptyBlock);
    m_refreshButton->setObjectName(QStringLiteral("geofenceRefresh"));
    m_refreshButton->setFlat(true);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    m_refreshButton->setIcon(materialIcon(icons::refresh, palette().color(QPalette::Highlight), 20));
    setTextColor(m_refreshButton, palette().color(QPalette::Highlight));
    connect(m_refreshButton, &QPushButton::clicked, this, &GeofenceStatusSection::restartMonitoring);
    auto *column = new QVBoxLayout(m_emptyBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(title);
    column->addWidget(hint);
    column->addWidget(m_refreshButton, 0, Qt::AlignLeft);
    // Appends to the same list as buildTargetBlock, so labels of hidden blocks are realigned too
    // and are right when they next appear.
    m_alignedLabels << title << hint;
    return m_emptyBlock;
}

void GeofenceStatusSection::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    applyAlignment();
}

void GeofenceStatusSection::applyAlignment()
{
    const Qt::Alignment alignment = m_compact ? Qt::AlignHCenter : Qt::AlignLeft;
    for (QLabel *label : std::as_const(m_alignedLabels))
        label->setAlignment(alignment | Qt::AlignVCenter);
    // The title stays left-aligned in both modes; in compact mode the header is centred by its
    // stretches instead.
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // In the compact layout stretches on both sides centre the header, the title keeping only
    // its own width.
    m_headerRow->setStretch(0, m_compact ? 1 : 0);
    const int titleIndex = m_headerRow->indexOf(m_title);
    // With the title at index 3, compact mode gives stretches of 1, 0 and 1 to items 0, 3 and 4,
    // and the wide layout 0, 1 and 0, so there the title takes the free width and pushes the
    // button to the right edge.
    m_headerRow->setStretch(titleIndex, m_compact ? 0 : 1);
    m_headerRow->setStretch(titleIndex + 1, m_compact ? 1 : 0);
    m_streetsRow->setStretch(0, m_compact ? 1 : 0);
    m_emptyBlock->layout()->setAlignment(m_refreshButton, alignment);
}

// The flag is kept even while the target block is hidden; showTarget applies it when the block is
// next shown.
void GeofenceStatusSection::setStreetsBusy(bool busy)
{
    m_streetsBusy = busy;
    refresh();
}

void GeofenceStatusSection::restartMonitoring()
{
    // The pointer is a QPointer, which turns null once the monitor is destroyed, so a late click
    // does nothing.
    if (m_monitor)
        m_monitor->restart();
}

void GeofenceStatusSection::refresh()
{
    // A running check wins over a known target: with both true only the checking row shows. A null
    // monitor makes both false and leads to the empty block.
    const bool checking = m_monitor && m_monitor->isChecking();
    const bool hasTarget = m_monitor && m_monitor->target().has_value();
    m_checkingRow->setVisible(checking);
    m_targetBlock->setVisible(!checking && hasTarget);
    m_emptyBlock->setVisible(!checking && !hasTarget);
    if (checking)
        m_background = withAlpha(statusColors::blueGrey500, 0.08);
    else if (hasTarget)
        showTarget();
    else
        m_background = withAlpha(statusColors::blueGrey500, 0.06);
    // The new background colour is only a member until paintEvent runs, so a repaint has to be
    // requested.
    update();
}

// Call only with a live monitor that has a target, as refresh makes sure; both are dereferenced
// unchecked.
void GeofenceStatusSection::showTarget()
{
    const StatusLook look = lookOf(m_monitor->status());
    m_background = withAlpha(look.color, 0.08);
    m_statusIcon->setPixmap(materialIconPixmap(look.icon, 20, look.color));
    setTextColor(m_title, look.color);
    m_title->setText(m_monitor->target()->title);
    setTextColor(m_statusText, look.color);
    m_statusText->setText(look.text);
    const std::optional<double> distance = m_monitor->lastDistance();
    // Hiding the label when there is no distance also keeps the text of an earlier measurement
    // from showing.
    m_distance->setVisible(distance.has_value());
    // Rounded to whole metres: 1234.6 reads "1235 m".
    if (distance)
        m_distance->setText(QStringLiteral("Distanza stimata: ") + QString::number(qRound64(*distance))
                            + QStringLiteral(" m"));
    const std::optional<QDateTime> lastCheck = m_monitor->lastCheck();
    m_lastCheck->setVisible(lastCheck.has_value());
    if (lastCheck)
        m_lastCheck->setText(QStringLiteral("Ultima verifica: ") + lastCheck->toString(QStringLiteral("dd/MM HH:mm")));
    // Disabling the button while a request runs prevents a second one from being started by a
    // click.
    m_streetsButton->setEnabled(!m_streetsBusy);
    m_streetsSpinner->setVisible(m_streetsBusy);
}

void GeofenceStatusSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this the painter would outline the box with its default pen.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

} // namespace tarvio
