/*
 * Decides whether the current device may use an account by comparing its fingerprint with the one
 * stored in the user's document. An account with no approved device is bound to this one at once.
 * For a different device, a request document is created on the first attempt and its status read
 * on later ones; an approved request makes that device the account's approved one and is then
 * removed.
 */
#include "domain/company/device_access_service.h"
#include "domain/company/collection_names.h"

#include "backend/documents.h"
#include "domain/company/device_fingerprint_service.h"
#include "protocol/field_value.h"

#include <stdexcept>

namespace tarvio {

namespace {

const QString kApprovedDeviceId = QStringLiteral("approvedDeviceId");
const QString kStatus = QStringLiteral("status");

// A missing or null field reads as empty; any other kind than text is refused, since taking it
// for "no device" would let a second device bind itself.
QString textField(const DocumentSnapshot &snapshot, const QString &field)
{
    const QVariant value = snapshot.get(field);
    if (!value.isValid())
        return {};
    if (value.typeId() != QMetaType::QString) {
        const QString message = QStringLiteral("Il campo %1 del documento %2 non è un testo.")
                                    .arg(field, snapshot.path());
        // The exception leaves ensureDeviceAuthorized before anything is written on the strength
        // of the malformed field.
        throw std::runtime_error(message.toStdString());
    }
    return value.toString();
}

} // namespace

DeviceAccessService::DeviceAccessService(Documents &documents, DeviceFingerprintService &fingerprints)
    : m_documents(documents), m_fingerprints(fingerprints)
{
}

QCoro::Task<DeviceAccessState> DeviceAccessService::ensureDeviceAuthorized(User user)
{
    const QString fingerprint = co_await m_fingerprints.getFingerprint();
    const QString description = co_await m_fingerprints.describeDevice();
    const DocumentRef userRef = m_documents.collection(collections::kUsers).doc(user.uid);
    const DocumentSnapshot userDoc = co_await userRef.get();
    // A user document that lacks the field reads as empty too, and so takes the path of a first
    // device.
    const QString approved = textField(userDoc, kApprovedDeviceId);
    if (approved.isEmpty()) {
        co_await recordApproval(userRef, fingerprint, description);
        co_return DeviceAccessState::Allowed;
    }
    if (approved == fingerprint)
        co_return DeviceAccessState::Allowed;
    co_return co_await checkRequest(userRef, fingerprint, description);
}

QCoro::Task<DeviceAccessState> DeviceAccessService::checkRequest(DocumentRef userRef,
                                                                 QString fingerprint,
                                                                 QString description)
{
    // The fingerprint is the document id, so repeated attempts from one device find the same
    // request instead of piling up new ones.
    const DocumentRef requestRef = userRef.collection(collections::kDeviceRequests).doc(fingerprint);
    const DocumentSnapshot request = co_await requestRef.get();
    if (!request.exists()) {
        QVariantMap newRequest{{kStatus, QStringLiteral("pending")},
                               {QStringLiteral("fingerprint"), fingerprint},
                               {QStringLiteral("deviceInfo"), description},
                               {QStringLiteral("requestedAt"), FieldValue::serverTimestamp()}};
        co_await requestRef.set(std::move(newRequest));
        // The user document also carries the waiting device, next to the approved one, which stays
        // in force.
        QVariantMap pending{{QStringLiteral("pendingDeviceId"), fingerprint},
                            {QStringLiteral("pendingDeviceInfo"), description}};
        co_await userRef.set(std::move(pending), SetOptions::merge());
        co_return DeviceAccessState::Pending;
    }
    // Any other status, a missing one included, keeps the device waiting.
    if (textField(request, kStatus) != u"approved")
        co_return DeviceAccessState::Pending;
    // The approval is stored before the request is removed. In the other order, a failed approval
    // would lose the request and the device would have to ask again.
    co_await recordApproval(userRef, fingerprint, description);
    co_await requestRef.remove();
    co_return DeviceAccessState::Allowed;
}

QCoro::Task<void> DeviceAccessService::recordApproval(DocumentRef userRef, QString fingerprint,
                                                      QString description)
{
    // Overwriting approvedDeviceId is what ends the former device's access: its next check no
    // longer matches and goes through checkRequest. The merge keeps the user's other fields.
    QVariantMap approval{{kApprovedDeviceId, fingerprint},
                         {QStringLiteral("approvedDeviceInfo"), description},
                         {QStringLiteral("deviceApprovedAt"), FieldValue::serverTimestamp()}};
    co_await userRef.set(std::move(approval), SetOptions::merge());
}

} // namespace tarvio
