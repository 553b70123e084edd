#pragma once

#include "domain/worktime/work_session.h"
#include "platform/file_picker.h"

#include <QCoroTask>
#include <QString>

#include <stdexcept>

namespace tarvio {

class Backend;

// Failures of the receipt steps of this program, told apart from the backend's.
class ReceiptError : public std::runtime_error {
public:
    explicit ReceiptError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A picked file's name as a storage path takes it: ASCII letters and digits, ".", "-" and "_"
// kept, anything else "_"; a name over 100 characters loses the end of its base name, never a
// short extension.
QString sanitizedReceiptFileName(const QString &fileName);

// The receipt writes of the session details dialog.
class SessionReceipts {
public:
    explicit SessionReceipts(Backend &backend) : m_backend(&backend) {}

    // The company whose folder takes the session's receipts. Throws ReceiptError unless the
    // signed-in user owns the session and may still add receipts, or without a company; an
    // unreachable server is the backend's Unavailable.
    QCoro::Task<QString> uploadCompany(WorkSession session) const;
    // Stores the picked picture as JPEG of quality 85 under
    // companies/{company}/workSessions/{session}/ and adds its address to the session, which
    // then counts as a car use; answers the address.
    QCoro::Task<QString> store(QString companyId, WorkSession session, PickedFile picked) const;

private:
    Backend *m_backend;
};

} // namespace tarvio
