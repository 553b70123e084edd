#include "onboarding_tour_dialog.h"

#include "app_dialog.h"
#include "material_icon.h"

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

constexpr int iconSize = 28;
constexpr int iconTitleGap = 12;

// A tour step is answered with its buttons only: the barrier around the dialog swallows the
// clicks that would otherwise dismiss it.
class BarrierClickBlocker : public QObject {
public:
    using QObject::QObject;

protected:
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

void blockBarrierClicks(QWidget *content)
{
    for (QWidget *w = content ? content->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w->objectName() == u"tarvioAppDialogBarrier") {
            w->installEventFilter(new BarrierClickBlocker(content));
            return;
        }
    }
}

struct Glyph {
    char32_t icon;
    char32_t glyph;
};

// The steps name their icons by the code points of the outlined glyph set; the Material Icons
// font installed here holds the same pictures at other code points.
constexpr Glyph kGlyphs[] = {
    {0xEFA0, 0xE99B}, {0xEEB8, 0xEA67}, {0xF403, 0xF0E2}, {0xEE7A, 0xEA40}, {0xEE53, 0xEF3D},
    {0xF0D8, 0xE7F0}, {0xF466, 0xE429}, {0xF444, 0xE922}, {0xF02C, 0xE614}, {0xF275, 0xEF65},
    {0xF379, 0xE9E0}, {0xF0DB, 0xF233}, {0xF2A9, 0xE55E}, {0xEF11, 0xE935}, {0xE050, 0xE148},
    {0xF1AE, 0xE55B}, {0xF1C6, 0xE0C9}, {0xF12A, 0xE24B}, {0xF355, 0xE163}, {0xF443, 0xE425},
    {0xEF02, 0xE40A}, {0xF16C, 0xE8FE},
};

char32_t installedGlyph(char32_t icon)
{
    for (const Glyph &entry : kGlyphs) {
        if (entry.icon == icon)
            return entry.glyph;
    }
    return icon;
}

QPixmap stepIcon(const OnboardingStep &step, const QWidget *view)
{
    const QColor primary = view->palette().color(QPalette::Highlight);
    QPixmap pixmap = materialIconPixmap(installedGlyph(step.icon), iconSize, primary);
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
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *title = new QLabel(step.title, content);
    title->setObjectName(onboarding::stepTitleName);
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
    blockBarrierClicks(content);
    const QVariant result = co_await std::move(shown);
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}

} // namespace tarvio
