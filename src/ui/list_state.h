#pragma once

#include <QString>

class QWidget;

namespace tarvio {

// How a live list stands, in the order a page shows it: its error, else the spinner while it
// waits for its first result, else the empty text, else its rows.
struct ListState {
    QString error;
    bool waiting = false;
    bool empty = false;
};

// "Errore: " and the error, the spinner or `emptyText` (named "emptyText") for `state`; null
// when the page shows its rows.
QWidget *listStateWidget(const ListState &state, const QString &emptyText, QWidget *parent);

} // namespace tarvio
