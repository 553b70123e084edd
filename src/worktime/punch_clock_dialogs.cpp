/*
 * Builds two dialogs for the punch clock and offers each as a coroutine: one asks for a radius,
 * the other lists the streets found. A content widget is assembled first and handed to
 * showAppDialog, and the caller resumes when that is done. Buttons inside finish the dialog
 * through closeAppDialog, and the radius travels back as the value given there. In the radius
 * dialog the slider is the single source of the number; the labels and the tooltip follow its
 * valueChanged signal.
 */
#include "worktime/punch_clock_dialogs.h"

#include "ui/app_dialog.h"
#include "ui/dialog_frame.h"
#include "ui/icons.h"
#include "ui/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace tarvio::punch_clock_dialogs {

namespace {

QPushButton *dialogButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Once moved, the slider rests only on multiples of the step; the start value lies between two.
int snappedRadius(int meters)
{
    // Rounds to the nearest step counted from the minimum, not from zero. With a step of 100, for
    // example, 240 metres above the minimum is 2.4 steps, which becomes 2 and so 200 above it.
    const int steps = qRound(double(meters - kMinRadiusMeters) / kRadiusStepMeters);
    // The bound matters if the range is no whole number of steps, since rounding up could then
    // pass the maximum.
    return qBound(kMinRadiusMeters, kMinRadiusMeters + steps * kRadiusStepMeters, kMaxRadiusMeters);
}

QString metresText(int meters)
{
    return QString::number(meters) + QStringLiteral(" m");
}

QSlider *radiusSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QStringLiteral("radiusSlider"));
    slider->setRange(kMinRadiusMeters, kMaxRadiusMeters);
    slider->setSingleStep(kRadiusStepMeters);
    slider->setPageStep(kRadiusStepMeters);
    slider->setTickInterval(kRadiusStepMeters);
    slider->setTickPosition(QSlider::TicksBelow);
    // Setting the value from code triggers no slider action, so the default is kept as it is and
    // not snapped.
    slider->setValue(kDefaultRadiusMeters);
    slider->setToolTip(metresText(kDefaultRadiusMeters));
    // Qt emits actionTriggered after moving the slider position but before the value follows.
    // Correcting the position here means that valueChanged reports only the snapped radius for
    // mouse and keyboard moves alike.
    QObject::connect(slider, &QSlider::actionTriggered, slider,
                     [slider](int) { slider->setSliderPosition(snappedRadius(slider->sliderPosition())); });
    return slider;
}

// The content is created without a parent and passed on to showAppDialog. The labels get the
// default radius by hand, because the slider already holds it before valueChanged is connected.
QWidget *radiusContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("radiusDialog"));
    content->setMinimumWidth(320);
    auto *value = new QLabel(radiusText(kDefaultRadiusMeters), content);
    value->setObjectName(QStringLiteral("radiusValue"));
    QSlider *slider = radiusSlider(content);
    auto *sliderLabel = new QLabel(metresText(kDefaultRadiusMeters), content);
    sliderLabel->setObjectName(QStringLiteral("radiusSliderLabel"));
    // Reserves room for four digits, so the slider beside it does not change width when the number
    // goes from three digits to four.
    sliderLabel->setMinimumWidth(sliderLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000 m")));
    sliderLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QObject::connect(slider, &QSlider::valueChanged, content, [value, slider, sliderLabel](int meters) {
        value->setText(radiusText(meters));
        sliderLabel->setText(metresText(meters));
        slider->setToolTip(metresText(meters));
    });

    QPushButton *cancel = dialogButton(QStringLiteral("Annulla"), QStringLiteral("cancelButton"), content);
    QPushButton *confirm = dialogButton(QStringLiteral("Genera elenco"), QStringLiteral("confirmButton"), content);
    // Lets the Enter key confirm the dialog.
    confirm->setDefault(true);
    // Cancel passes no value while confirm passes the slider's current one; selectAreaRadiusMeters
    // tells the two apart by whether the result is valid.
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeAppDialog(content); });
    QObject::connect(confirm, &QPushButton::clicked, content,
                     [content, slider] { closeAppDialog(content, slider->value()); });

    auto *sliderRow = new QHBoxLayout;
    sliderRow->addWidget(slider, 1);
    sliderRow->addWidget(sliderLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(dialogTitle(QStringLiteral("Seleziona ampiezza area"), content));
    layout->addWidget(value);
    layout->addLayout(sliderRow);
    layout->addLayout(buttons);
    return content;
}

// Needs at least one street, since the height is measured on the first row; streetsContent shows a
// plain label for an empty list.
QWidget *streetList(const QStringList &streets, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QStringLiteral("streetList"));
    list->setMaximumHeight(kStreetListMaxHeight);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setIconSize(QSize(20, 20));
    // Thin dividers between compact rows.
    list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"
                                       "QListWidget::item { padding: 4px 2px; border-bottom: 1px solid palette(midlight); }"));
    const QIcon road = materialIcon(icons::addRoad, list->palette().color(QPalette::Text), 20);
    for (const QString &street : streets)
        list->addItem(new QListWidgetItem(road, street));
    // Takes all rows to be as high as the first. Three rows of 30 pixels give 94 with the 4 spare
    // ones; once the sum passes the maximum the list keeps that height and scrolls.
    const int rowsHeight = list->sizeHintForRow(0) * int(streets.size()) + 4;
    list->setFixedHeight(qMin(kStreetListMaxHeight, rowsHeight));
    return list;
}

QWidget *streetsContent(const QStringList &streets)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("streetsDialog"));
    content->setMinimumWidth(320);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(dialogTitle(QStringLiteral("Vie trovate (") + QString::number(streets.size())
                                      + QStringLiteral(")"),
                                  content));
    if (streets.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("Nessuna via trovata nell'area selezionata."), content);
        none->setObjectName(QStringLiteral("noStreetsText"));
        none->setWordWrap(true);
        layout->addWidget(none);
    } else {
        layout->addWidget(streetList(streets, content));
    }
    QPushButton *close = dialogButton(QStringLiteral("Chiudi"), QStringLiteral("closeButton"), content);
    QObject::connect(close, &QPushButton::clicked, content, [content] { closeAppDialog(content); });
    layout->addWidget(close, 0, Qt::AlignRight);
    return content;
}

} // namespace

// Metres come first, then kilometres with two decimals: 1500 gives "1500 m (1.50 km)".
QString radiusText(int meters)
{
    return QString::number(meters) + QStringLiteral(" m (") + QString::number(meters / 1000.0, 'f', 2)
           + QStringLiteral(" km)");
}

QCoro::Task<std::optional<int>> selectAreaRadiusMeters(QWidget *context)
{
    const QVariant chosen = co_await showAppDialog(context, radiusContent());
    // An invalid result means that no radius was confirmed, so the caller gets nullopt and not a
    // zero from toInt.
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toInt();
}

// The list is taken by value so that the coroutine holds its own copy, whatever becomes of the
// caller's.
QCoro::Task<void> showStreetResults(QWidget *context, QStringList streets)
{
    co_await showAppDialog(context, streetsContent(streets));
}

} // namespace tarvio::punch_clock_dialogs
