/*
 * Shows one centred card telling a user that the account has no company, with a button to leave.
 * The constructor builds the whole card once from the user it receives, and messageFor supplies
 * the wording. Clicking the button runs signOut, which passes the stored context and this widget
 * on to startSignOut.
 */
#include "shell/unregistered_user_screen.h"

#include "shell/app_context.h"
#include "shell/sign_out.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/status_colors.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

UnregisteredUserScreen::UnregisteredUserScreen(AppContext &context, const User &user, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("unregisteredUserScreen"));
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("unregisteredCard"));
    card->setMaximumWidth(420);
    card->setFrameShape(QFrame::StyledPanel);
    // The selector uses the object name set above, so both must change together. Without it the
    // rule would also reach the labels inside, since QLabel is itself a QFrame.
    card->setStyleSheet(QStringLiteral("#unregisteredCard { border-radius: 12px; }"));

    auto *icon = new QLabel(card);
    icon->setPixmap(materialIconPixmap(icons::lock, 64, statusColors::blue500));
    icon->setAlignment(Qt::AlignCenter);

    auto *title = new QLabel(QStringLiteral("Accesso non autorizzato"), card);
    title->setObjectName(QStringLiteral("unregisteredTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    auto *message = new QLabel(messageFor(user), card);
    message->setObjectName(QStringLiteral("unregisteredMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);

    auto *exit = new QPushButton(QStringLiteral("Esci"), card);
    exit->setObjectName(QStringLiteral("signOutButton"));
    exit->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 20px; border: 1px solid palette(mid);"
                                       " border-radius: 18px; background: transparent; }"));
    connect(exit, &QPushButton::clicked, this, &UnregisteredUserScreen::signOut);

    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    cardLayout->setSpacing(16);
    cardLayout->addWidget(icon);
    cardLayout->addWidget(title);
    cardLayout->addWidget(message);
    cardLayout->addWidget(exit, 0, Qt::AlignHCenter);

    // Equal stretches above and below centre the card vertically; the alignment flag centres it
    // sideways and keeps it from being stretched.
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QString UnregisteredUserScreen::messageFor(const User &user)
{
    // The uid stands in for an empty email, so the sentence still names an account the
    // administrator can be told about.
    const QString who = user.email.isEmpty() ? user.uid : user.email;
    return QStringLiteral("L'account ") + who
           + QStringLiteral(" non risulta associato a una azienda. Completa prima la registrazione tramite"
                            " il link di invito ricevuto dal tuo amministratore.");
}

void UnregisteredUserScreen::signOut()
{
    startSignOut(m_context, this);
}

} // namespace tarvio
