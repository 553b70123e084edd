#pragma once

#include <QWidget>

namespace tarvio {

class AppContext;

// The signed-in home page.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    explicit DashboardPage(AppContext &context, QWidget *parent = nullptr);

private:
    void signOut();

    AppContext &m_context;
};

} // namespace tarvio
