#pragma once

#include "backend/accounts.h"

#include <QWidget>

namespace tarvio {

class AppContext;

// For a signed-in account that belongs to no company: says so and offers to sign out.
class UnregisteredUserScreen : public QWidget {
    Q_OBJECT
public:
    UnregisteredUserScreen(AppContext &context, const User &user, QWidget *parent = nullptr);

    static QString messageFor(const User &user);

private:
    void signOut();

    AppContext &m_context;
};

} // namespace tarvio
