#pragma once

#include <QDateTime>
#include <QString>

namespace tarvio {

// What the field-sales forms offer to choose, taken from the holders' records when a form opens.
struct ProductChoice {
    QString id;
    QString name;
    qint64 stock = 0;
};

struct ClientChoice {
    QString id;
    QString name;
};

struct AppointmentChoice {
    QString id;
    QDateTime date;
    QString clientName;
};

} // namespace tarvio
