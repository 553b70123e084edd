/*
 * Shows one work session as a card that moves between loading, resolved and failed. The
 * constructor creates the child widgets once and ends in the loading state; later calls only
 * change texts and flip which lines are visible. Each state change goes through showLines for
 * visibility and setClickable for cursor and focus, while m_state decides whether a click or key
 * press emits activated. Times, user id and car use come from the session stored at construction,
 * the user name and addresses from the data handed to showResolved.
 */
#include "worktime/all_sessions_row.h"

#include "domain/worktime/session_location_resolver.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/status_colors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarvio {

namespace {

constexpr int kCarIconSize = 16;
constexpr int kCardRadius = 10;

// A missing time reads "N/A", so a line keeps its place in the subtitle.
QString clockText(const std::optional<QDateTime> &time)
{
    return time ? time->toString(QStringLiteral("HH:mm")) : QStringLiteral("N/A");
}

// An address of nothing but blanks counts as missing; otherwise the text is shown untrimmed.
QString placeText(const QString &address)
{
    return address.trimmed().isEmpty() ? SessionLocationResolver::kNoAddress : address;
}

QPixmap carPixmap(const QColor &color)
{
    // The pixmap cache is shared by the whole application, hence the prefix in the key. Glyph and
    // size are fixed here, so the colour alone tells two entries apart, however many rows use
    // them.
    const QString key = QStringLiteral("tarvio-session-car-%1").arg(color.rgba());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = materialIconPixmap(installedMaterialGlyph(icons::directionsCar), kCarIconSize, color);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

QFont pixelFont(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

AllSessionsRow::AllSessionsRow(const WorkSession &session, Timestamp version, QWidget *parent)
    : AllSessionsCardFrame(kCardRadius, parent), m_session(session), m_version(version)
{
    setObjectName(QStringLiteral("sessionRow"));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("sessionRowTitle"));
    m_title->setFont(pixelFont(font(), 15, QFont::DemiBold));
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("sessionRowSubtitle"));
    m_subtitle->setFont(pixelFont(font(), 13));
    m_subtitle->setWordWrap(true);
    QPalette muted = m_subtitle->palette();
    muted.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    m_subtitle->setPalette(muted);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("sessionRowProgress"));
    // An empty range turns the bar into a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(4);
    layout->addWidget(m_title);
    layout->addWidget(m_progress);
    layout->addWidget(m_subtitle);
    buildCarLine();
    layout->addWidget(m_carLine);
    // Must come last: showLines uses the installed layout and toggles the car line, so both have
    // to exist by now.
    showLoading();
}

// Built once, since text and colour depend only on m_session, which no method here replaces. A
// session with neither car flag gets an empty text, and showResolved then keeps the line hidden.
void AllSessionsRow::buildCarLine()
{
    m_carLine = new QWidget(this);
    m_carLine->setObjectName(QStringLiteral("sessionRowCar"));
    const QString text = carTextFor(m_session);
    const QColor color = m_session.carUsed ? statusColors::green500 : statusColors::orange500;
    auto *icon = new QLabel(m_carLine);
    icon->setPixmap(carPixmap(color));
    m_carText = new QLabel(text, m_carLine);
    m_carText->setObjectName(QStringLiteral("sessionRowCarText"));
    m_carText->setFont(pixelFont(font(), 12, QFont::Bold));
    QPalette tinted = m_carText->palette();
    tinted.setColor(QPalette::WindowText, color);
    m_carText->setPalette(tinted);
    auto *line = new QHBoxLayout(m_carLine);
    // The line sits 4 pixels under the places, the text 4 pixels after the icon.
    line->setContentsMargins(0, 4, 0, 0);
    line->setSpacing(4);
    line->addWidget(icon);
    line->addWidget(m_carText);
    line->addStretch(1);
}

QString AllSessionsRow::title() const
{
    return m_title->text();
}

QString AllSessionsRow::subtitle() const
{
    return m_subtitle->text();
}

QString AllSessionsRow::carText() const
{
    // isVisibleTo ignores whether the row itself is on screen, so the text is also reported while
    // the row's day is closed.
    return m_carLine->isVisibleTo(this) ? m_carText->text() : QString();
}

// Gives four lines even when data is missing: a session without an end time still has its third
// line, "Finita: N/A".
QString AllSessionsRow::subtitleFor(const WorkSession &session, const SessionRowData &data)
{
    return QStringList{QStringLiteral("Iniziata: ") + clockText(session.startTime),
                       QStringLiteral("Luogo inizio: ") + placeText(data.startAddress),
                       QStringLiteral("Finita: ") + clockText(session.endTime),
                       QStringLiteral("Luogo fine: ") + placeText(data.endAddress)}
        .join(u'\n');
}

// Use outranks availability: carUsed with two receipts gives "Auto usata (ricevute: 2)", whatever
// hasCarProvider says.
QString AllSessionsRow::carTextFor(const WorkSession &session)
{
    if (session.carUsed)
        return QStringLiteral("Auto usata (ricevute: ") + QString::number(session.carReceiptUrls.size()) + u')';
    if (session.hasCarProvider)
        return QStringLiteral("Auto disponibile");
    return QString();
}

void AllSessionsRow::showLoading()
{
    m_state = State::Loading;
    m_title->setText(QStringLiteral("Caricamento..."));
    showLines(true, false, false);
    setClickable(false);
}

void AllSessionsRow::showResolved(const SessionRowData &data)
{
    m_state = State::Resolved;
    // A blank user name falls back to the user id, so the card keeps a heading.
    m_title->setText(data.userName.trimmed().isEmpty() ? m_session.userId : data.userName);
    m_subtitle->setText(subtitleFor(m_session, data));
    showLines(false, true, m_session.carUsed || m_session.hasCarProvider);
    setClickable(true);
}

void AllSessionsRow::showLines(bool progress, bool subtitle, bool carLine)
{
    // Showing a child lays its parent out at once. A day's rows resolve one after the other, and
    // each would lay out the whole list; with the layout off meanwhile, the list is laid out once
    // per turn of the event loop, for all rows that changed in it.
    QLayout *lines = layout();
    lines->setEnabled(false);
    m_progress->setVisible(progress);
    m_subtitle->setVisible(subtitle);
    m_carLine->setVisible(carLine);
    lines->setEnabled(true);
    // Drops the sizes cached before the change and queues the layout request that was held back
    // while the layout was off.
    lines->invalidate();
}

// The title falls back to the user id, as no resolved name is at hand, and the car line stays
// hidden.
void AllSessionsRow::showFailed(const QString &error)
{
    m_state = State::Failed;
    m_title->setText(m_session.userId);
    m_subtitle->setText(QStringLiteral("Errore caricamento dettagli: ") + error);
    showLines(false, true, false);
    setClickable(false);
}

// Without a focus policy the Tab key passes the card by, so only a resolved row can be reached
// from the keyboard.
void AllSessionsRow::setClickable(bool clickable)
{
    setProperty("tarvioClickable", clickable);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
}

void AllSessionsRow::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed in between clears the flag, so the later left release no longer
    // counts as a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void AllSessionsRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the pressed widget even when the pointer has left it; the rect test
    // lets the user cancel by dragging away.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // A row may change state between press and release, so the state is checked here, not at the
    // press.
    if (click && m_state == State::Resolved)
        Q_EMIT activated(m_session);
}

void AllSessionsRow::keyPressEvent(QKeyEvent *event)
{
    const bool activation = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                            || event->key() == Qt::Key_Space;
    if (activation && m_state == State::Resolved) {
        Q_EMIT activated(m_session);
        return;
    }
    // Other keys, and these keys on an unresolved row, go on to the base class.
    AllSessionsCardFrame::keyPressEvent(event);
}

} // namespace tarvio
