#include "ui/snack_bar.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

namespace {

const QString barName = QStringLiteral("tarvioSnackBar");
constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 14;
constexpr int textPixelSize = 14;
constexpr int maxBarWidth = 672;

QColor backgroundOf(SnackBarStyle style)
{
    return style == SnackBarStyle::Selectable ? QColor(0xFF424242u) : QColor(0xFF323232u);
}

class SnackBar : public QWidget {
public:
    SnackBar(QWidget *window, const QString &message, SnackBarStyle style)
        : QWidget(window)
        , m_background(backgroundOf(style))
        , m_label(new QLabel(message, this))
    {
        setObjectName(barName);
        setAttribute(Qt::WA_NoMousePropagation);
        setupLabel(style);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding,
                                   verticalPadding);
        layout->addWidget(m_label);
        window->installEventFilter(this);
        // A precise timer: a coarse one may fire up to 5% (200 ms) before the bar's time.
        QTimer::singleShot(snackBarDuration, Qt::PreciseTimer, this, [this] { dismiss(); });
    }

    void open(const QWidget *context)
    {
        place();
        show();
        raise();
        stayUnderDialogsAbove(context);
    }

    void dismiss()
    {
        setObjectName(QString());
        hide();
        deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return false;
    }

    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_background); }

private:
    void setupLabel(SnackBarStyle style)
    {
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        QFont font = m_label->font();
        font.setPixelSize(textPixelSize);
        m_label->setFont(font);
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        m_label->setPalette(palette);
        if (style == SnackBarStyle::Selectable)
            m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    // At the bottom, across a narrow window and centred at a bounded width in a wide one, where
    // a line across the whole screen is hard to read; a very long text is cut at half the
    // window's height.
    void place()
    {
        const QWidget *window = parentWidget();
        const int width = std::min(window->width(), maxBarWidth);
        const int textWidth = std::max(0, width - 2 * horizontalPadding);
        const int wanted = m_label->heightForWidth(textWidth) + 2 * verticalPadding;
        const int height = std::min(wanted, std::max(window->height() / 2, 48));
        setGeometry((window->width() - width) / 2, window->height() - height, width, height);
    }

    // The bar belongs to the layer of `context`: over the dialog that holds it (a dialog's own
    // message must not sit under its dimming), under every dialog opened above that layer.
    // Direct children are listed in stacking order, since raising one moves it to the end.
    void stayUnderDialogsAbove(const QWidget *context)
    {
        const QList<QWidget *> dialogs = parentWidget()->findChildren<QWidget *>(
            QStringLiteral("tarvioAppDialogBarrier"), Qt::FindDirectChildrenOnly);
        qsizetype above = 0;
        for (qsizetype index = dialogs.size() - 1; index >= 0; --index) {
            if (dialogs.at(index)->isAncestorOf(context)) {
                above = index + 1;
                break;
            }
        }
        if (above < dialogs.size())
            stackUnder(dialogs.at(above));
    }

    QColor m_background;
    QLabel *m_label;
};

} // namespace

void showSnackBar(QWidget *context, const QString &message, SnackBarStyle style)
{
    if (!context)
        return;
    QWidget *window = context->window();
    if (auto *old = static_cast<SnackBar *>(currentSnackBar(window)))
        old->dismiss();
    auto *bar = new SnackBar(window, message, style);
    bar->open(context);
}

QWidget *currentSnackBar(QWidget *widget)
{
    if (!widget)
        return nullptr;
    return widget->window()->findChild<QWidget *>(barName, Qt::FindDirectChildrenOnly);
}

} // namespace tarvio
