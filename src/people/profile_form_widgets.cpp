/*
 * Provides the small widgets of a profile form: a captioned edit with note and error, a coloured
 * notice box, and two picture widgets that clip to a circle or a rounded square. The text widgets
 * keep their state in child labels, which are hidden while they have nothing to say. The picture
 * widgets scale an image once when it is set, and their paint code then crops the centre or draws
 * a fallback.
 */
#include "people/profile_form_widgets.h"

#include "ui/loading_widget.h"
#include "ui/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

constexpr char32_t kPersonIcon = 0xE7FD;
constexpr char32_t kImageIcon = 0xE3F4;

// Changes just the role a QLabel draws its text with, on a copy of its palette, so the other
// colours stay as they were.
void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Makes the shorter edge equal to `side` and lets the longer one overflow; the paint code cuts the
// excess. For a side of 112, a 400x200 image becomes 224x112.
QImage scaledToFill(const QImage &image, int side)
{
    return image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

} // namespace

QLabel *dialogTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    // Relative to the inherited size, so a 10 pt font gives a 13 pt title.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    label->setFont(font);
    return label;
}

ProfileField::ProfileField(const QString &caption, QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_note(new QLabel(this)), m_error(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(caption, this);
    label->setObjectName(u"fieldCaption"_s);
    // The caption is a separate label, so the edit needs the name itself for screen readers.
    m_edit->setAccessibleName(caption);
    m_edit->setMinimumHeight(36);
    m_note->setWordWrap(true);
    setTextColor(m_note, palette().color(QPalette::PlaceholderText));
    m_note->hide();
    m_error->setObjectName(u"fieldError"_s);
    m_error->setWordWrap(true);
    setTextColor(m_error, QColor(0xD3, 0x2F, 0x2F));
    m_error->hide();
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(m_note);
    layout->addWidget(m_error);
}

QString ProfileField::text() const
{
    return m_edit->text();
}

void ProfileField::setText(const QString &text)
{
    m_edit->setText(text);
}

void ProfileField::setNote(const QString &note)
{
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

// Visibility follows whether there is a message, not whether it has text: an empty string still
// shows an empty line, and nullopt hides it.
void ProfileField::setError(const std::optional<QString> &message)
{
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

QString ProfileField::errorText() const
{
    // isHidden() tests the label's own flag. isVisible() would also be false while a parent is not
    // on screen, and a set error would then be reported as none.
    return m_error->isHidden() ? QString() : m_error->text();
}

NoticeBox::NoticeBox(Kind kind, QWidget *parent)
    : QFrame(parent), m_title(new QLabel(this)), m_message(new QLabel(this))
{
    const bool error = kind == Kind::Error;
    const QColor strong = error ? QColor(0xD3, 0x2F, 0x2F) : QColor(0xEF, 0x6C, 0x00);
    const QColor fill = error ? QColor(0xFF, 0xEB, 0xEE) : QColor(0xFF, 0xF3, 0xE0);
    // The name must be set before the style sheet, which uses it as its selector. QLabel is itself
    // a QFrame, so without the name the border would be drawn around both labels too.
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

RoundAvatar::RoundAvatar(int radius, QWidget *parent)
    : QAbstractButton(parent), m_radius(radius), m_spinner(new LoadingWidget(this))
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // Relies on the fixed size set just above, since rect() is read here. A radius of 56 gives a
    // 112x112 widget and insets of 28, leaving a centred 56x56 spinner.
    m_spinner->setGeometry(rect().adjusted(radius / 2, radius / 2, -radius / 2, -radius / 2));
    m_spinner->hide();
}

void RoundAvatar::setImage(const QImage &image)
{
    // Scaled here rather than on each paint. A null image clears the picture, so painting falls
    // back to the initials or the glyph.
    m_image = image.isNull() ? QImage() : scaledToFill(image, 2 * m_radius);
    update();
}

void RoundAvatar::setInitials(const std::optional<QString> &initials)
{
    m_initials = initials;
    update();
}

void RoundAvatar::setBusy(bool busy)
{
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    update();
}

QSize RoundAvatar::sizeHint() const
{
    return {2 * m_radius, 2 * m_radius};
}

// Paints in layers inside a circular clip: a ground colour, then the image, the initials or the
// glyph in that order of preference, and last the busy shade. The clip has to be set first, as the
// later calls fill the whole square.
void RoundAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    if (!m_image.isNull()) {
        // Takes the centre of the scaled image: for 224x112 in a 112 pixel widget the source
        // starts at x = 56, y = 0.
        const QRect source((m_image.width() - width()) / 2, (m_image.height() - height()) / 2, width(), height());
        painter.drawImage(rect(), m_image, source);
    } else if (m_initials) {
        // White letters need a ground dark enough in both themes.
        painter.fillRect(rect(), QColor(0x60, 0x7D, 0x8B));
        QFont font = painter.font();
        // Multiplied before the integer division, so a radius of 56 gives 112 / 3 = 37 pixels.
        font.setPixelSize(m_radius * 2 / 3);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, *m_initials);
    } else {
        // The glyph is half as wide as the circle: for a radius of 56 it is 56 pixels wide and
        // starts at (112 - 56) / 2 = 28.
        const int side = m_radius;
        const QPixmap glyph = materialIconPixmap(installedMaterialGlyph(kPersonIcon), side,
                                                 palette().color(QPalette::Base));
        painter.drawPixmap((width() - side) / 2, (height() - side) / 2, glyph);
    }
    // The spinner is a child widget and is painted after its parent, so this shade darkens the
    // picture but not the spinner.
    if (m_spinner->isVisible())
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

RoundedPreview::RoundedPreview(int side, QWidget *parent) : QWidget(parent), m_side(side)
{
    setFixedSize(sizeHint());
}

void RoundedPreview::setImage(const QImage &image)
{
    m_image = image.isNull() ? QImage() : scaledToFill(image, m_side);
    update();
}

QSize RoundedPreview::sizeHint() const
{
    return {m_side, m_side};
}

// An image is cropped to its centre and ends the painting; without one, a ground and a glyph of
// half the side are drawn. With a side of 100, a 300x200 image was scaled to 150x100 and is read
// from x = 25.
void RoundedPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(box);
    if (!m_image.isNull()) {
        const QRect source((m_image.width() - m_side) / 2, (m_image.height() - m_side) / 2, m_side, m_side);
        painter.drawImage(rect(), m_image, source);
        return;
    }
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    const int glyphSide = m_side / 2;
    painter.drawPixmap((m_side - glyphSide) / 2, (m_side - glyphSide) / 2,
                       materialIconPixmap(installedMaterialGlyph(kImageIcon), glyphSide,
                                          palette().color(QPalette::PlaceholderText)));
}

} // namespace tarvio
