#include "dashboard_page.h"

#include "shell/app_context.h"
#include "shell/sign_out.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

DashboardPage::DashboardPage(AppContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("dashboardPage"));
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("dashboardBar"));
    auto *title = new QLabel(QStringLiteral("Dashboard"), bar);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *logout = new QPushButton(QStringLiteral("Logout"), bar);
    logout->setObjectName(QStringLiteral("logoutButton"));
    connect(logout, &QPushButton::clicked, this, &DashboardPage::signOut);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 8, 16, 8);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(logout);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addStretch(1);
}

void DashboardPage::signOut()
{
    startSignOut(m_context, this);
}

} // namespace tarvio
