#pragma once

#include "ui/raised_card.h"

namespace tarvio {

// One figure of the dashboard: its icon in the primary colour, the label, the value in large bold
// type and, for the price card, a note on where the prices come from.
class FuelKpiCard : public RaisedCardFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;

    FuelKpiCard(char32_t icon, const QString &label, const QString &value, const QString &note,
                QWidget *parent = nullptr);

    // As tall as its wrapped label and note need at its fixed width: the flow of cards asks for
    // the size hint alone, which would otherwise guess the wrapping at another width.
    QSize sizeHint() const override;
};

// A raised card row: a leading icon, a title, a subtitle of one or more lines and a bold figure at the end.
QWidget *fuelRowCard(char32_t icon, const QString &title, const QString &subtitle, const QString &trailing,
                     QWidget *parent);

} // namespace tarvio
