#pragma once

#include <QString>
#include <QCoroTask>

#include <utility>

namespace tarvio {

// What the machine reports about itself.
struct DeviceDetails {
    QString deviceId;
    QString computerName;
    QString systemName;
    int majorVersion = 0;
    int buildNumber = 0;
};

// The source of DeviceDetails; abstract so that tests can stand in for a machine.
class DeviceInfo {
public:
    virtual ~DeviceInfo();
    // Throws std::runtime_error when the machine does not say who it is.
    virtual QCoro::Task<DeviceDetails> read() const = 0;
};

// The machine this program runs on, as Qt sees it.
class SystemDeviceInfo : public DeviceInfo {
public:
    QCoro::Task<DeviceDetails> read() const override;

    // "Windows" on Windows, else the kernel's name capitalised ("Linux", "Darwin").
    static QString systemName();
    // Major number and build from a kernel version such as "10.0.19045" or "6.1.0-18-amd64":
    // Windows puts its build third, other kernels have none, so their minor number stands in.
    static std::pair<int, int> versionNumbers(const QString &kernelVersion, bool isWindows);
};

} // namespace tarvio
