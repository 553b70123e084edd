/*
 * Builds a page that shows just a centred title, placed either directly in the widget or in the
 * body of a SignedInPage.
 */
#include "shell/placeholder_page.h"

#include "shell/app_context.h"
#include "shell/signed_in_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarvio {

PlaceholderPage::PlaceholderPage(const QString &title, AppContext *context, QWidget *parent)
    : QWidget(parent), m_title(title)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = this;
    // With a null context, or one without a navigator, content stays this widget and the label
    // goes straight into its own layout.
    if (context && context->hasNavigator()) {
        auto *frame = new SignedInPage(*context, title, this);
        content = new QWidget(frame);
        frame->setBody(content);
        layout->addWidget(frame);
        // From here on layout means the body's layout, so the label lands inside the frame.
        layout = new QVBoxLayout(content);
    }
    auto *label = new QLabel(title, content);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(28);
    font.setBold(true);
    label->setFont(font);
    layout->addWidget(label, 1);
}

} // namespace tarvio
