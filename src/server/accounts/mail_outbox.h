#pragma once

#include "server/backend_settings.h"

#include <QString>

namespace tarvio {

struct MailMessage {
    QString to;
    QString subject;
    QString body; // plain text
};

// Sends the backend's messages (password reset, invitations): by SMTP when a server is
// configured, otherwise as one .eml file per message in the "outbox" folder of the data folder.
class MailOutbox {
public:
    MailOutbox(const QString &dataDirectory, const BackendSettings &settings);
    virtual ~MailOutbox() = default;

    // Throws BackendError(Unavailable) when the message could not be handed over.
    virtual void send(const MailMessage &message);

    QString outboxDirectory() const;

private:
    void writeToOutbox(const MailMessage &message);
    void sendBySmtp(const MailMessage &message);

    QString m_dataDirectory;
    BackendSettings m_settings;
};

} // namespace tarvio
