#pragma once

#include <QFrame>

namespace tarvio {

class Backend;

// The window's one notice that the shared server cannot be reached: shown from the moment the
// connection is lost (or the first attempt fails) until a connection is open again. Pages keep
// what they show meanwhile; calls fail with their own messages.
class ConnectionNotice : public QFrame {
    Q_OBJECT
public:
    explicit ConnectionNotice(Backend &backend, QWidget *parent = nullptr);

    static QString text();

private:
    void follow(bool connected);
};

} // namespace tarvio
