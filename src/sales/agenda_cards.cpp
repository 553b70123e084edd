#include "sales/agenda_cards.h"

#include "domain/sales/agenda_calendar.h"
#include "ui/icon_button.h"
#include "ui/page_parts.h"
#include "ui/raised_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr char32_t kChevronLeft = 0xE5CB;
constexpr char32_t kChevronRight = 0xE5CC;
constexpr int kTimeColumn = 60;

QHBoxLayout *headerRow(QWidget *card, QLabel *title, const QString &previousTip, const QString &nextTip,
                       QToolButton **previous, QToolButton **next)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title, 1);
    const QColor colour = card->palette().color(QPalette::WindowText);
    *previous = iconToolButton(u"previousButton"_s, kChevronLeft, colour, previousTip, card);
    *next = iconToolButton(u"nextButton"_s, kChevronRight, colour, nextTip, card);
    row->addWidget(*previous);
    row->addWidget(*next);
    return row;
}

QLabel *richLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\n', u"<br>"_s);
}

// One visit of the week: the time in its column, the client at weight 600 and the notes smaller.
QString weekVisitRow(const AgendaVisit &visit)
{
    QString row = u"<tr><td width=\"%1\">"_s.arg(kTimeColumn) + agenda_calendar::formatTime(visit.date) +
                  u"</td><td><span style=\"font-weight:600\">"_s + escaped(visit.clientName) + u"</span>"_s;
    if (!visit.notes.isEmpty())
        row += u"<br><small>"_s + escaped(visit.notes) + u"</small>"_s;
    return row + u"</td></tr>"_s;
}

QString dayVisitRow(const AgendaVisit &visit)
{
    return u"<tr><td width=\"%1\">"_s.arg(kTimeColumn) + agenda_calendar::formatTime(visit.date) + u"</td><td>"_s +
           escaped(visit.clientName) + u"<br><small>"_s + escaped(visit.notes) +
           u"</small></td><td align=\"right\">"_s + agenda_days::deliveredLinesText(visit.deliveredLines) +
           u"</td></tr>"_s;
}

QString plainText(const QLabel *label)
{
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

} // namespace

AgendaCardFrame::AgendaCardFrame(QWidget *parent) : QFrame(parent)
{
    setContentsMargins(12, 12, 12, 12);
}

void AgendaCardFrame::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    paintRaisedCard(this, 0);
}

WeeklyAgendaCard::WeeklyAgendaCard(QWidget *parent) : AgendaCardFrame(parent)
{
    setObjectName(u"weeklyAgenda"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = headingLabel(QString(), 11, this);
    m_title->setObjectName(u"weeklyTitle"_s);
    QToolButton *previous = nullptr;
    QToolButton *next = nullptr;
    column->addLayout(headerRow(this, m_title, u"Settimana precedente"_s, u"Settimana successiva"_s, &previous, &next));
    connect(previous, &QToolButton::clicked, this, &WeeklyAgendaCard::previousRequested);
    connect(next, &QToolButton::clicked, this, &WeeklyAgendaCard::nextRequested);
    column->addSpacing(8);
    for (int day = 0; day < 7; ++day) {
        auto *title = headingLabel(QString(), 10, this);
        auto *content = richLabel(this);
        content->setContentsMargins(12, 0, 0, 0);
        column->addWidget(title);
        column->addSpacing(4);
        column->addWidget(content);
        if (day < 6)
            column->addSpacing(8);
        m_dayTitles.append(title);
        m_dayContents.append(content);
    }
}

void WeeklyAgendaCard::showVisits(const QList<AgendaVisit> &sorted, const QDate &selected)
{
    m_title->setText(agenda_calendar::weeklyTitle(selected));
    const QList<AgendaDay> days = agenda_days::week(sorted, selected);
    for (qsizetype index = 0; index < days.size(); ++index) {
        const AgendaDay &day = days.at(index);
        m_dayTitles.at(index)->setText(agenda_calendar::formatDayHeader(day.date));
        if (day.visits.isEmpty()) {
            m_dayContents.at(index)->setText(u"Nessun appuntamento"_s);
            continue;
        }
        QString html = u"<table cellspacing=\"0\" cellpadding=\"2\">"_s;
        for (const AgendaVisit &visit : day.visits)
            html += weekVisitRow(visit);
        m_dayContents.at(index)->setText(html + u"</table>"_s);
    }
}

QString WeeklyAgendaCard::title() const
{
    return m_title->text();
}

QString WeeklyAgendaCard::dayTitle(int index) const
{
    return m_dayTitles.at(index)->text();
}

QString WeeklyAgendaCard::dayText(int index) const
{
    return plainText(m_dayContents.at(index));
}

DailyAgendaCard::DailyAgendaCard(QWidget *parent) : AgendaCardFrame(parent)
{
    setObjectName(u"dailyAgenda"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QToolButton *previous = nullptr;
    QToolButton *next = nullptr;
    column->addLayout(headerRow(this, headingLabel(u"Agenda giornaliera"_s, 11, this), u"Giorno precedente"_s,
                                u"Giorno successivo"_s, &previous, &next));
    connect(previous, &QToolButton::clicked, this, &DailyAgendaCard::previousRequested);
    connect(next, &QToolButton::clicked, this, &DailyAgendaCard::nextRequested);
    m_date = new QLabel(this);
    m_date->setObjectName(u"dailyDate"_s);
    column->addWidget(m_date);
    m_content = richLabel(this);
    column->addWidget(m_content);
}

void DailyAgendaCard::showVisits(const QList<AgendaVisit> &sorted, const QDate &selected)
{
    m_date->setText(agenda_calendar::formatFullDate(selected));
    const AgendaDay day = agenda_days::day(sorted, selected);
    if (day.visits.isEmpty()) {
        m_content->setText(u"Nessun appuntamento per questo giorno."_s);
        return;
    }
    QString html = u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\">"_s;
    for (const AgendaVisit &visit : day.visits)
        html += dayVisitRow(visit);
    m_content->setText(html + u"</table>"_s);
}

QString DailyAgendaCard::dateText() const
{
    return m_date->text();
}

QString DailyAgendaCard::contentText() const
{
    return plainText(m_content);
}

} // namespace tarvio
