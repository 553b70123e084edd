/*
 * Shows one work session as a row that is pending, resolved or failed. The method for each state
 * sets title, subtitle, progress line and clickability together, so the states may follow each
 * other in any order and the last call wins. Only a resolved row reacts to a click or a key, by
 * emitting the session it was built with.
 */
#include "worktime/report_page_session_row.h"

#include "domain/worktime/session_location_resolver.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarvio {

namespace {

const QString kDateTimePattern = QStringLiteral("dd/MM/yyyy HH:mm");

QString timeText(const std::optional<QDateTime> &time)
{
    return time ? time->toString(kDateTimePattern) : QStringLiteral("N/A");
}

} // namespace

ReportPageSessionRow::ReportPageSessionRow(WorkSession session, QWidget *parent)
    : QFrame(parent), m_session(std::move(session))
{
    setObjectName(QStringLiteral("reportSessionRow"));
    setProperty("sessionId", m_session.id);
    setAttribute(Qt::WA_Hover);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("reportRowTitle"));
    // Names and addresses are shown literally; by default a label would read text that looks like
    // markup as rich text.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("reportRowSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    QFont subtitleFont = m_subtitle->font();
    subtitleFont.setPixelSize(13);
    m_subtitle->setFont(subtitleFont);
    m_progress = new QProgressBar(this);
    // An empty range makes the bar run as a busy indicator, with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(4);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    layout->addWidget(m_progress);
    showPending();
}

// Four lines: start, end, duration, place. Hours get one decimal and a point whatever the locale:
// 7.5 becomes "7.5 ore". A missing time or duration reads "N/A", a blank address the resolver's
// no-address text.
QString ReportPageSessionRow::subtitleFor(const WorkSession &session, const QString &startAddress)
{
    const std::optional<double> hours = session.duration();
    const QString place = startAddress.trimmed().isEmpty() ? SessionLocationResolver::kNoAddress : startAddress;
    return QStringList{
        QStringLiteral("Inizio: ") + timeText(session.startTime),
        QStringLiteral("Fine: ") + timeText(session.endTime),
        QStringLiteral("Durata: ") + (hours ? QString::number(*hours, 'f', 1) + QStringLiteral(" ore") : QStringLiteral("N/A")),
        QStringLiteral("Luogo: ") + place,
    }.join(u'\n');
}

void ReportPageSessionRow::showPending()
{
    m_title->setText(QStringLiteral("Caricamento..."));
    m_subtitle->hide();
    m_progress->show();
    setClickable(false);
}

void ReportPageSessionRow::showResolved(const SessionRowData &data)
{
    // A blank user name falls back to the user id, so the row still tells whose session it is.
    m_title->setText(data.userName.trimmed().isEmpty() ? m_session.userId : data.userName);
    m_subtitle->setText(subtitleFor(m_session, data.startAddress));
    m_subtitle->show();
    m_progress->hide();
    setClickable(true);
}

// The session itself is known even when the lookup failed, so its user id serves as the title
// above the error.
void ReportPageSessionRow::showFailed(const QString &error)
{
    m_title->setText(m_session.userId);
    m_subtitle->setText(QStringLiteral("Errore caricamento dettagli: ") + error);
    m_subtitle->show();
    m_progress->hide();
    setClickable(false);
}

QString ReportPageSessionRow::titleText() const
{
    return m_title->text();
}

QString ReportPageSessionRow::subtitleText() const
{
    // isHidden is true only for a label hidden explicitly; isVisible would also be false while the
    // row's week is closed.
    return m_subtitle->isHidden() ? QString() : m_subtitle->text();
}

void ReportPageSessionRow::setClickable(bool clickable)
{
    m_clickable = clickable;
    setProperty("tarvioClickable", clickable);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Without focus the row also drops out of the Tab order, so the keyboard can't reach what a
    // click would ignore.
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

void ReportPageSessionRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A press keeps the mouse with this row, so letting go outside it must be ruled out here; it
    // cancels the click.
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT activated(m_session);
    QFrame::mouseReleaseEvent(event);
}

void ReportPageSessionRow::keyPressEvent(QKeyEvent *event)
{
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                           || event->key() == Qt::Key_Space;
    if (m_clickable && activates) {
        Q_EMIT activated(m_session);
        // A key that opened the details stops here; the base class would pass it on to the parent.
        return;
    }
    QFrame::keyPressEvent(event);
}

void ReportPageSessionRow::paintEvent(QPaintEvent *event)
{
    if (m_clickable && (underMouse() || hasFocus())) {
        QPainter painter(this);
        QColor hover = palette().color(QPalette::Highlight);
        // Keyboard focus gives the stronger tint, and wins when the mouse is over the row too.
        hover.setAlpha(hasFocus() ? 30 : 18);
        painter.fillRect(rect(), hover);
    }
    QFrame::paintEvent(event);
}

} // namespace tarvio
