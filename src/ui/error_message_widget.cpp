/*
 * Builds a block of icon, title and message, kept in the middle by one stretch above and one
 * below. The constructor puts it together once; afterwards just the message label is remembered,
 * and message() reads the text back from it instead of keeping a copy. The icon is drawn as a
 * character of the icon font when that loads, and with plain lines when it does not.
 */
#include "ui/error_message_widget.h"

#include "ui/icons.h"
#include "ui/status_colors.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvio {

namespace {

const QColor &errorRed = statusColors::red500;
constexpr int iconSize = 48;
constexpr char16_t errorOutlineGlyph = char16_t(icons::errorOutline);

// Loaded from the system's icon font package rather than bundled; empty when it is missing.
QString materialIconsFamily()
{
    // The lambda runs on the first call alone, so the font file is registered once and a missing
    // font is not tried again while the program runs.
    static const QString family = [] () -> QString {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

class ErrorIcon : public QWidget {
public:
    explicit ErrorIcon(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(iconSize, iconSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(errorRed);
        const QString family = materialIconsFamily();
        if (family.isEmpty()) {
            paintFallback(painter);
            return;
        }
        QFont font(family);
        font.setPixelSize(iconSize);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, QString(QChar(errorOutlineGlyph)));
    }

private:
    // The same outline and exclamation mark, drawn by hand when the icon font is not installed.
    void paintFallback(QPainter &painter)
    {
        // These coordinates fit a 48-pixel square and do not follow iconSize. The inset of 6 puts
        // the ring at 6 to 42, so its 4-pixel stroke reaches 4 to 44 and is not cut off at the
        // edge; 24 is the middle.
        painter.setPen(QPen(errorRed, 4));
        painter.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
        painter.drawLine(QPointF(24, 15), QPointF(24, 28));
        // A point is as large as the pen is wide, which gives the dot of the exclamation mark.
        painter.drawPoint(QPointF(24, 34));
    }
};

QLabel *centredLabel(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // With plain text, a message holding angle brackets is shown as it stands and not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

} // namespace

ErrorMessageWidget::ErrorMessageWidget(const QString &message, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(new ErrorIcon(this), 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    QLabel *title = centredLabel(QStringLiteral("Errore"), 24, this);
    QPalette red = title->palette();
    red.setColor(QPalette::WindowText, errorRed);
    title->setPalette(red);
    layout->addWidget(title);
    layout->addSpacing(8);

    m_message = centredLabel(message, 14, this);
    layout->addWidget(m_message);
    layout->addStretch();
}

QString ErrorMessageWidget::message() const
{
    return m_message->text();
}

} // namespace tarvio
