/*
 * A title line that opens and closes a body widget below it. A click on the header leads to
 * setExpanded, which changes the open flag, the arrow and the body's visibility together, so the
 * three agree. The body comes from the caller's function at the first opening; later closings only
 * hide it, and its widgets keep their state.
 */
#include "worktime/report_page_section.h"

#include "ui/icons.h"
#include "ui/material_icon.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvio {

namespace {

constexpr int kHeaderHeight = 44;
constexpr int kIconSize = 22;
constexpr int kPadding = 12;

// The title line: the text on the left, an arrow on the right that tells whether it is open.
class SectionHeader : public QAbstractButton {
public:
    SectionHeader(const QString &title, bool bold, QWidget *parent) : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont titleFont = font();
        titleFont.setPixelSize(14);
        titleFont.setBold(bold);
        setFont(titleFont);
    }

    QSize sizeHint() const override
    {
        // Three paddings: before the text, between text and arrow, and after the arrow. A text 100
        // pixels wide asks for 100 + 36 + 22 = 158.
        return QSize(fontMetrics().horizontalAdvance(text()) + 3 * kPadding + kIconSize, kHeaderHeight);
    }
    // Leaves the text out, so a long title doesn't force the page wide; paintEvent shortens it
    // with an ellipsis instead.
    QSize minimumSizeHint() const override { return QSize(kIconSize + 2 * kPadding, kHeaderHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            QColor hover = palette().color(QPalette::Highlight);
            hover.setAlpha(20);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(rect(), 8, 8);
        }
        // Keeps the text clear of the arrow: a header 200 wide leaves 200 - 12 - 46 = 142 pixels
        // for the title.
        const QRect textRect = rect().adjusted(kPadding, 0, -(2 * kPadding + kIconSize), 0);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
        const char32_t glyph = installedMaterialGlyph(isChecked() ? icons::expandLess : icons::expandMore);
        const QPixmap arrow = materialIconPixmap(glyph, kIconSize, palette().color(QPalette::WindowText));
        painter.drawPixmap(width() - kPadding - kIconSize, (height() - kIconSize) / 2, arrow);
    }
};

} // namespace

ReportPageSection::ReportPageSection(const QString &title, bool boldTitle, std::function<QWidget *()> buildBody,
                                     QWidget *parent)
    : QWidget(parent), m_buildBody(std::move(buildBody))
{
    setObjectName(QStringLiteral("reportSection"));
    m_header = new SectionHeader(title, boldTitle, this);
    m_header->setObjectName(QStringLiteral("reportSectionHeader"));
    m_header->setToolTip(title);
    // The button has already flipped its own check mark when clicked arrives; negating m_expanded
    // gives the same value, so setChecked then changes nothing.
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_header);
}

QString ReportPageSection::title() const
{
    return m_header->text();
}

void ReportPageSection::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_header->setChecked(expanded);
    // m_buildBody must return a widget, since the result is used unchecked.
    if (expanded && !m_body && m_buildBody) {
        m_body = m_buildBody();
        // Taking a new parent hides a widget; the setVisible below brings it back.
        m_body->setParent(this);
        m_layout->addWidget(m_body);
    }
    if (m_body)
        m_body->setVisible(expanded);
}

} // namespace tarvio
