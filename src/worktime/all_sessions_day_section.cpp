/*
 * Shows one day's sessions under a header that opens and closes them. The items are stored and
 * counted in the header at all times, but rows come from the row factory only while the section is
 * open, and closing deletes them. While it is open, syncRows matches the existing rows with the
 * stored items by session id and version, so unchanged rows survive an update. Clicks and keys on
 * the header arrive through the event filter and end in setExpanded.
 */
#include "worktime/all_sessions_day_section.h"
#include "domain/worktime/all_sessions_model.h"
#include "worktime/all_sessions_row.h"
#include "ui/icons.h"
#include "ui/material_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QVBoxLayout>

namespace tarvio {

namespace {

constexpr int kArrowSize = 24;

// Every day shows the same two arrows; drawing the glyph once per colour keeps a long list cheap.
QPixmap arrowPixmap(char32_t glyph, const QColor &color)
{
    // The colour is part of the key, so a palette change draws a new arrow instead of finding the
    // old one. QPixmapCache may drop entries, in which case the arrow is simply drawn again.
    const QString key = QStringLiteral("tarvio-day-arrow-%1-%2").arg(quint32(glyph)).arg(color.rgba());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = materialIconPixmap(glyph, kArrowSize, color);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// Compares position by position, so a mere change of order counts as a difference. Other session
// fields are not looked at: new content has to come with a new version to be shown.
bool sameVersions(const QList<AllSessionsItem> &a, const QList<AllSessionsItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).session.id != b.at(i).session.id || a.at(i).version != b.at(i).version)
            return false;
    }
    return true;
}

// Session "s1" at 1500 microseconds gives "s1@1500"; a later version gives another key, so its old
// row is not reused.
QString versionKey(const QString &id, Timestamp version)
{
    return id + u'@' + QString::number(version.micros());
}

} // namespace

AllSessionsDaySection::AllSessionsDaySection(const QDate &day, RowFactory rowFactory, QWidget *parent)
    : QWidget(parent), m_day(day), m_rowFactory(std::move(rowFactory))
{
    setObjectName(QStringLiteral("daySection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    layout->addWidget(m_header);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("daySectionBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(16, 0, 16, 12);
    m_bodyLayout->setSpacing(8);
    m_body->hide();
    layout->addWidget(m_body);
}

void AllSessionsDaySection::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("daySectionHeader"));
    // With text selection installed, this property makes a plain click on the title label travel
    // on to the header instead of ending in the label.
    m_header->setProperty("tarvioClickable", true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setFocusPolicy(Qt::StrongFocus);
    m_header->setMinimumHeight(48);
    m_header->installEventFilter(this);
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("daySectionTitle"));
    QFont bold = m_title->font();
    bold.setPixelSize(15);
    bold.setBold(true);
    m_title->setFont(bold);
    m_arrow = new QLabel(m_header);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(16, 4, 12, 4);
    row->addWidget(m_title, 1);
    row->addWidget(m_arrow);
    // updateHeader writes to both labels, so it can run only once they exist.
    updateHeader();
}

QString AllSessionsDaySection::titleFor(const QDate &day, qsizetype sessions)
{
    return AllSessionsModel::dayTitle(day, sessions);
}

QString AllSessionsDaySection::title() const
{
    return m_title->text();
}

void AllSessionsDaySection::updateHeader()
{
    m_title->setText(titleFor(m_day, m_items.size()));
    const QColor color = palette().color(m_expanded ? QPalette::Highlight : QPalette::PlaceholderText);
    m_arrow->setPixmap(arrowPixmap(m_expanded ? icons::expandLess : icons::expandMore, color));
    m_header->setAccessibleName(m_title->text());
}

void AllSessionsDaySection::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    // Set before updateHeader, which picks the arrow and its colour from it. The rows are built
    // before the body is shown, so it appears already filled.
    m_expanded = expanded;
    if (expanded)
        syncRows();
    else
        clearRows();
    m_body->setVisible(expanded);
    updateHeader();
}

void AllSessionsDaySection::setItems(const QList<AllSessionsItem> &items)
{
    if (sameVersions(m_items, items))
        return;
    // Stored before the two calls below, which read it. A closed section changes only its header;
    // its rows are built from m_items at the next opening.
    m_items = items;
    updateHeader();
    if (m_expanded)
        syncRows();
}

QList<AllSessionsRow *> AllSessionsDaySection::rows() const
{
    QList<AllSessionsRow *> shown;
    for (const QPointer<AllSessionsRow> &row : m_rows) {
        if (row)
            shown.append(row);
    }
    return shown;
}

void AllSessionsDaySection::syncRows()
{
    QHash<QString, AllSessionsRow *> kept;
    for (const QPointer<AllSessionsRow> &row : std::as_const(m_rows)) {
        if (row)
            kept.insert(versionKey(row->session().id, row->version()), row);
    }
    QList<QPointer<AllSessionsRow>> next;
    next.reserve(m_items.size());
    for (const AllSessionsItem &item : std::as_const(m_items)) {
        // take removes each row that is still wanted, so what is left in kept after the loop is
        // stale. With rows a@1 and b@1 and items a@2 and b@1, b's row is reused, a new one is
        // built for a@2, and a@1 is deleted.
        AllSessionsRow *row = kept.take(versionKey(item.session.id, item.version));
        if (!row)
            row = m_rowFactory(item, m_body);
        // Taking each row out and adding it at the end leaves the layout in the order of m_items,
        // wherever a kept row stood before.
        m_bodyLayout->removeWidget(row);
        m_bodyLayout->addWidget(row);
        next.append(row);
    }
    qDeleteAll(kept);
    m_rows = next;
}

void AllSessionsDaySection::clearRows()
{
    // The pointers turn null when a row is destroyed elsewhere, and deleting null does nothing.
    for (const QPointer<AllSessionsRow> &row : std::as_const(m_rows))
        delete row.data();
    m_rows.clear();
}

bool AllSessionsDaySection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_header)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A press dragged off the header and released outside it does not toggle.
        if (mouse->button() == Qt::LeftButton && m_header->rect().contains(mouse->position().toPoint()))
            toggle();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarvio
