#pragma once

#include <QWidget>

class QLabel;

namespace tarvio {

// An error block in place of a page's content: a red error icon, "Errore" and the message,
// centred in the space it gets.
class ErrorMessageWidget : public QWidget {
    Q_OBJECT
public:
    explicit ErrorMessageWidget(const QString &message, QWidget *parent = nullptr);

    QString message() const;

private:
    QLabel *m_message = nullptr;
};

} // namespace tarvio
