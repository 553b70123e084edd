/*
 * Forms a fingerprint from a hash of the machine id and a random suffix, stores it in the
 * preferences and returns the stored one from then on. The readable description is built
 * separately and read afresh on each call.
 */
#include "domain/company/device_fingerprint_service.h"

#include "platform/device_info.h"
#include "platform/preferences.h"
#include "platform/secure_random.h"

#include <QCryptographicHash>

namespace tarvio {

namespace {

// Twelve bytes make exactly 16 Base64 characters, without padding.
constexpr int kSuffixBytes = 12;

QString urlSafeBase64(const QByteArray &bytes)
{
    // This alphabet has "-" and "_" in place of "+" and "/". A "/" would matter because
    // DeviceAccessService uses the fingerprint as a document id.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

// Only a hash of the machine id leaves the machine: the fingerprint is stored in the backend.
QString hardwarePart(const QString &hardwareId)
{
    return urlSafeBase64(QCryptographicHash::hash(hardwareId.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace

const QString DeviceFingerprintService::kPreferenceKey = QStringLiteral("device_fingerprint_v1");

DeviceFingerprintService::DeviceFingerprintService(const DeviceInfo &info, Preferences &prefs,
                                                   RandomBytes random)
    : m_info(info), m_prefs(prefs), m_random(random ? std::move(random) : RandomBytes(secureRandomBytes))
{
}

QCoro::Task<QString> DeviceFingerprintService::getFingerprint()
{
    const std::optional<QString> kept = m_prefs.text(kPreferenceKey);
    // An empty stored text counts as none and is replaced.
    if (kept && !kept->isEmpty())
        co_return QString(*kept);
    const QString hardwareId = co_await collectHardwareId();
    // The hash gives 44 characters, the separator 1 and the suffix 16; these 61 encode to 84.
    const QString joined = hardwarePart(hardwareId) + u'|' + randomSuffix();
    const QString fingerprint = urlSafeBase64(joined.toUtf8());
    // The suffix differs on each run, so a fingerprint that could not be kept must not be handed
    // out: setText throwing here prevents that.
    m_prefs.setText(kPreferenceKey, fingerprint);
    co_return fingerprint;
}

QCoro::Task<QString> DeviceFingerprintService::describeDevice()
{
    std::optional<DeviceDetails> details;
    try {
        details = co_await m_info.read();
    } catch (const std::exception &) {
    }
    if (!details)
        co_return QStringLiteral("Unknown device");
    // Major version 10 and build 19045 end the text with "10.19045".
    const QString description = details->systemName + u' ' + details->computerName + u' '
        + QString::number(details->majorVersion) + u'.' + QString::number(details->buildNumber);
    co_return description;
}

QCoro::Task<QString> DeviceFingerprintService::collectHardwareId()
{
    QString deviceId;
    try {
        const DeviceDetails details = co_await m_info.read();
        deviceId = details.deviceId;
    } catch (const DeviceSilentError &) {
        // A random stand-in now would be kept for good, and this machine named apart from
        // itself; the next sign-in asks it again.
        throw;
    } catch (const std::exception &) {
    }
    // Reached with an empty id both when the read failed and when the machine reported none.
    if (deviceId.isEmpty())
        co_return randomSuffix();
    co_return deviceId;
}

QString DeviceFingerprintService::randomSuffix() const
{
    return urlSafeBase64(m_random(kSuffixBytes));
}

} // namespace tarvio
