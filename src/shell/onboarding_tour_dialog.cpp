/*
 * Builds one tour step as dialog content with an icon, a title, a text and two buttons, and turns
 * the way it closes into a bool. showOnboardingStep creates the content, starts the dialog, then
 * blocks clicks on the barrier around it and waits. The buttons close the dialog with true or
 * false, and that value comes back as the result of the wait. The content has no parent while it
 * is built, so the icon's colour and direction are read from the view.
 */
#include "shell/onboarding_tour_dialog.h"

#include "ui/app_dialog.h"
#include "ui/material_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Serves as both the pixel size of the glyph and the fixed size of its label, so the two must stay
// equal for the icon to fit.
constexpr int iconSize = 28;
constexpr int iconTitleGap = 12;

// A tour step is answered with its buttons only: the barrier around the dialog swallows the
// clicks that would otherwise dismiss it.
class BarrierClickBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here, so the barrier does not get the click; other event types
    // pass through.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return false;
        }
    }
};

// Must run once the dialog is open, since the barrier is searched by object name among the
// ancestors of the content. If none has that name, nothing is installed.
void blockBarrierClicks(QWidget *content)
{
    for (QWidget *w = content ? content->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w->objectName() == u"tarvioAppDialogBarrier") {
            // The content owns the filter, so the filter disappears with the step.
            w->installEventFilter(new BarrierClickBlocker(content));
            return;
        }
    }
}

QPixmap stepIcon(const OnboardingStep &step, const QWidget *view)
{
    const QColor primary = view->palette().color(QPalette::Highlight);
    QPixmap pixmap = materialIconPixmap(installedMaterialGlyph(step.icon), iconSize, primary);
    // Scaling x by -1 flips the glyph left to right, only for steps that ask for it.
    if (step.mirroredInRightToLeft && view->layoutDirection() == Qt::RightToLeft)
        pixmap = pixmap.transformed(QTransform::fromScale(-1, 1));
    return pixmap;
}

QLayout *titleRow(const OnboardingStep &step, const QWidget *view, QWidget *content)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(iconTitleGap);
    auto *icon = new QLabel(content);
    icon->setPixmap(stepIcon(step, view));
    icon->setFixedSize(iconSize, iconSize);
    // Top alignment keeps the icon beside the first line when the title wraps.
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *title = new QLabel(step.title, content);
    title->setObjectName(onboarding::stepTitleName);
    // Plain text keeps Qt from reading anything in the title as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPixelSize(22);
    title->setFont(font);
    row->addWidget(title, 1);
    return row;
}

QLabel *descriptionLabel(const OnboardingStep &step, QWidget *content)
{
    auto *text = new QLabel(step.description, content);
    text->setObjectName(onboarding::stepDescriptionName);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPixelSize(14);
    text->setFont(font);
    return text;
}

QPushButton *skipButton(QWidget *content)
{
    auto *button = new QPushButton(u"Salta tour"_s, content);
    button->setObjectName(onboarding::skipButtonName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QPushButton { border: none; color: palette(highlight); padding: 8px 12px;"
                          " font-size: 14px; }"
                          "QPushButton:hover { background: palette(midlight); border-radius: 15px; }"_s);
    // The false travels through the dialog's result to showOnboardingStep, and showSteps then ends
    // the tour.
    QObject::connect(button, &QPushButton::clicked, button,
                     [button] { closeAppDialog(button, false); });
    return button;
}

QPushButton *nextButton(bool isLastStep, QWidget *content)
{
    auto *button = new QPushButton(isLastStep ? u"Ho capito"_s : u"Avanti"_s, content);
    button->setObjectName(onboarding::nextButtonName);
    button->setDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                          " border: none; border-radius: 15px; padding: 7px 24px; font-size: 14px; }"
                          "QPushButton:pressed { background: palette(dark); }"_s);
    // The last step answers true as well; only the button's label differs.
    QObject::connect(button, &QPushButton::clicked, button,
                     [button] { closeAppDialog(button, true); });
    return button;
}

QWidget *stepContent(const OnboardingStep &step, bool isLastStep, const QWidget *view)
{
    auto *content = new QWidget;
    content->setMinimumWidth(320);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addLayout(titleRow(step, view, content));
    layout->addWidget(descriptionLabel(step, content));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The stretch in front pushes both buttons to the end of the row.
    buttons->addStretch();
    buttons->addWidget(skipButton(content));
    buttons->addWidget(nextButton(isLastStep, content));
    layout->addLayout(buttons);
    return content;
}

} // namespace

QCoro::Task<bool> showOnboardingStep(QWidget *view, OnboardingStep step, bool isLastStep)
{
    if (!view)
        co_return false;
    QPointer<QWidget> content = stepContent(step, isLastStep, view);
    // showAppDialog opens the dialog before its first suspension, so the barrier exists here.
    QCoro::Task<QVariant> shown = showAppDialog(view, content);
    // Placed before the co_await, because afterwards the dialog is already closed.
    blockBarrierClicks(content);
    // A step outlives nothing it tells about: when its page goes (a page switched off while its
    // tour is open), the step would stay over what replaced the page and take its keys.
    QObject::connect(view, &QObject::destroyed, content, [content] {
        if (content)
            closeAppDialog(content);
    });
    const QVariant result = co_await std::move(shown);
    // The type is checked first because toBool would also turn a non-zero number or the text
    // "true" into true; a result that is not a bool counts as not moving on.
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}

} // namespace tarvio
