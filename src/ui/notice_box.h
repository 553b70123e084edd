#pragma once

#include <QFrame>

class QLabel;

namespace tarvio {

// A rounded box with a border, for the error of a save and the fields still missing.
class NoticeBox : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Error, Warning };
    NoticeBox(Kind kind, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    void setMessage(const QString &message);
    QString message() const;

private:
    QLabel *m_title;
    QLabel *m_message;
};

} // namespace tarvio
