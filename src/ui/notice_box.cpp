/*
 * Builds a tinted box with a bold title above a wrapped message. The kind fixes colours and object
 * name once, in the constructor; after that the setters change only the texts.
 */
#include "ui/notice_box.h"

#include "ui/page_parts.h"
#include "ui/status_colors.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

NoticeBox::NoticeBox(Kind kind, QWidget *parent)
    : QFrame(parent), m_title(new QLabel(this)), m_message(new QLabel(this))
{
    const bool error = kind == Kind::Error;
    const QColor strong = error ? statusColors::red700 : statusColors::orange800;
    const QColor fill = error ? QColor(0xFF, 0xEB, 0xEE) : QColor(0xFF, 0xF3, 0xE0);
    // The style sheet below reads this name back, so it must be set first. Selecting by name keeps
    // the border off the two labels, which are QFrames as well.
    setObjectName(error ? u"profileErrorBox"_s : u"missingFieldsBanner"_s);
    setStyleSheet(u"QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }"_s.arg(
        objectName(), fill.name(), strong.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    setTextColor(m_title, strong);
    m_title->hide();
    m_message->setWordWrap(true);
    // The light box keeps dark text in a dark theme too.
    setTextColor(m_message, error ? strong : QColor(0x42, 0x42, 0x42));
    layout->addWidget(m_title);
    layout->addWidget(m_message);
}

void NoticeBox::setTitle(const QString &title)
{
    m_title->setText(title);
    // A hidden label takes no room in the layout, so without a title the message moves to the top.
    m_title->setVisible(!title.isEmpty());
}

void NoticeBox::setMessage(const QString &message)
{
    m_message->setText(message);
}

QString NoticeBox::message() const
{
    return m_message->text();
}

} // namespace tarvio
