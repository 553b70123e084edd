/*
 * Builds a red bar with an icon and a fixed message, and shows or hides it as the backend's
 * connection comes and goes. The constructor sets up colours and widgets once; after that
 * Backend::connectedChanged drives follow(), which changes nothing but the visibility.
 */
#include "shell/connection_notice.h"

#include "backend/backend.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/status_colors.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tarvio {

namespace {

// The same in the light and the dark theme, and unlike any page's own colours.
const QColor kForeground(Qt::white);

} // namespace

ConnectionNotice::ConnectionNotice(Backend &backend, QWidget *parent) : QFrame(parent)
{
    // The style sheet below selects by this object name, so the two must change together.
    // Selecting by name keeps the red background and the white text to this frame and its labels.
    setObjectName(QStringLiteral("connectionNotice"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, statusColors::red900);
    colours.setColor(QPalette::WindowText, kForeground);
    setPalette(colours);
    setStyleSheet(QStringLiteral("QFrame#connectionNotice { background: %1; }"
                                 " QFrame#connectionNotice QLabel { color: %2; background: transparent; }")
                      .arg(statusColors::red900.name(), kForeground.name()));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::cloudOff), 22, kForeground));
    layout->addWidget(icon);
    auto *message = new QLabel(text(), this);
    message->setObjectName(QStringLiteral("connectionNoticeText"));
    message->setWordWrap(true);
    layout->addWidget(message, 1);

    // Hidden until the backend reports a lost connection: the state is not asked for here, so a
    // connectedChanged(false) has to arrive before the notice appears.
    setVisible(false);
    connect(&backend, &Backend::connectedChanged, this, &ConnectionNotice::follow);
}

QString ConnectionNotice::text()
{
    return QStringLiteral("Server non raggiungibile: nuovo tentativo di connessione in corso. "
                          "Finché la connessione non torna, le modifiche non possono essere salvate.");
}

void ConnectionNotice::follow(bool connected)
{
    setVisible(!connected);
}

} // namespace tarvio
