#pragma once

#include "backend/accounts.h"

#include <QCoroTask>

namespace tarvio {

class DeviceFingerprintService;
class DocumentRef;
class DocumentSnapshot;
class Documents;

enum class DeviceAccessState { Allowed, Pending };

// Lets an account in on one approved device at a time. The first device of an account becomes
// the approved one; any other files a request under the user's document and stays refused until
// someone with server rights marks that request "approved".
class DeviceAccessService {
public:
    DeviceAccessService(Documents &documents, DeviceFingerprintService &fingerprints);

    // Throws BackendError when a read or write fails, PreferencesError when the fingerprint
    // cannot be kept, and std::runtime_error when a stored field has the wrong type. Nothing
    // written before a failure is undone.
    QCoro::Task<DeviceAccessState> ensureDeviceAuthorized(User user);

private:
    QCoro::Task<DeviceAccessState> checkRequest(DocumentRef userRef, QString fingerprint,
                                                QString description);
    static QCoro::Task<void> recordApproval(DocumentRef userRef, QString fingerprint,
                                            QString description);

    Documents &m_documents;
    DeviceFingerprintService &m_fingerprints;
};

} // namespace tarvio
