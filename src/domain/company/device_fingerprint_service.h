#pragma once

#include <QByteArray>
#include <QString>
#include <QCoroTask>

#include <functional>

namespace tarvio {

class DeviceInfo;
class Preferences;

// `count` bytes from a cryptographically secure source.
using RandomBytes = std::function<QByteArray(int count)>;

// Names this installation of the program: a fingerprint formed once and kept in the local
// preferences, and a description a person can recognise the machine by.
class DeviceFingerprintService {
public:
    // Without `random`, bytes come from the operating system's secure source.
    DeviceFingerprintService(const DeviceInfo &info, Preferences &prefs, RandomBytes random = {});

    // The kept fingerprint, or a new one that is kept before it is returned. Throws
    // PreferencesError when the preferences cannot be read or written, DeviceSilentError when
    // the machine does not answer in time.
    QCoro::Task<QString> getFingerprint();
    // Never fails: "Unknown device" when the machine does not describe itself.
    QCoro::Task<QString> describeDevice();

    static const QString kPreferenceKey;

private:
    // The machine id, or a random stand-in when the machine does not tell it.
    QCoro::Task<QString> collectHardwareId();
    QString randomSuffix() const;

    const DeviceInfo &m_info;
    Preferences &m_prefs;
    RandomBytes m_random;
};

} // namespace tarvio
