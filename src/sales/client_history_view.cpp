/*
 * Lays out a client's past appointments as a column of framed cards under a title, with a close
 * button at the end. The constructor builds everything from the list it receives, in the order of
 * that list, and keeps neither the client nor the history. appointmentCard makes one card per
 * appointment, and line supplies the wrapped labels for the cards and the empty notice.
 */
#include "sales/client_history_view.h"

#include "domain/sales/sales_forms.h"
#include "ui/app_dialog.h"
#include "ui/dialog_frame.h"
#include "ui/raised_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QLabel *line(const QString &text, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (bold) {
        // Changing a copy of the label's own font keeps its family and size and alters the weight
        // alone; the copy has to be set back to take effect.
        QFont font = label->font();
        font.setWeight(QFont::Bold);
        label->setFont(font);
    }
    return label;
}

// The card belongs to the given parent. Empty notes still give a "Note: " line, and an appointment
// without deliveries still shows the products heading with nothing under it.
QWidget *appointmentCard(const Appointment &appointment, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(u"historyCard"_s);
    card->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    column->addWidget(line(u"Data: "_s + sales_forms::formatDay(appointment.date), true, card));
    column->addWidget(line(u"Note: "_s + appointment.notes, false, card));
    column->addSpacing(8);
    column->addWidget(line(u"Prodotti consegnati:"_s, true, card));
    for (const DeliveredProduct &delivered : appointment.deliveredProducts) {
        // A line with the name "Crema" and quantity 3 reads "Crema: 3 unità". The left margin of
        // 16 sets it in under the heading.
        QLabel *product =
            line(delivered.product.name % u": "_s % QString::number(delivered.quantity) % u" unità"_s, false, card);
        product->setContentsMargins(16, 0, 0, 0);
        column->addWidget(product);
    }
    return card;
}

} // namespace

ClientHistoryView::ClientHistoryView(const Client &client, const QList<Appointment> &history, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"clientHistory"_s);
    setMinimumWidth(420);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(dialogTitle(u"Storico Consegne - "_s + client.name, this));
    // An empty history shows the notice, and the loop below then adds no card.
    if (history.isEmpty()) {
        QLabel *none = line(u"Nessun appuntamento trovato per questo cliente."_s, false, this);
        none->setObjectName(u"emptyText"_s);
        column->addWidget(none);
    }
    for (const Appointment &appointment : history)
        column->addWidget(appointmentCard(appointment, this));
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *close = new QPushButton(u"Chiudi"_s, this);
    close->setObjectName(u"closeButton"_s);
    actions->addWidget(close);
    column->addLayout(actions);
    connect(close, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
}

} // namespace tarvio
