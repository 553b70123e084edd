#pragma once

#include <QString>
#include <QCoroTask>

#include <chrono>
#include <stdexcept>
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

// The machine said nothing within its answer limit.
class DeviceSilentError : public std::runtime_error {
public:
    DeviceSilentError();
};

// The source of DeviceDetails; abstract so that tests can stand in for a machine.
class DeviceInfo {
public:
    // Long enough for any machine that answers at all; a sign-in waits for it.
    static constexpr std::chrono::milliseconds kAnswerLimit{10000};

    virtual ~DeviceInfo();
    // What the machine tells within the answer limit. Throws DeviceSilentError when it says
    // nothing in time, std::runtime_error when it does not say who it is. A machine that never
    // answers keeps only its own wait: the caller goes on.
    QCoro::Task<DeviceDetails> read() const;
    void setAnswerLimit(std::chrono::milliseconds limit) { m_answerLimit = limit; }

protected:
    virtual QCoro::Task<DeviceDetails> readMachine() const = 0;

private:
    std::chrono::milliseconds m_answerLimit = kAnswerLimit;
};

// The machine this program runs on, as Qt sees it.
class SystemDeviceInfo : public DeviceInfo {
public:

    // "Windows" on Windows, else the kernel's name capitalised ("Linux", "Darwin").
    static QString systemName();
    // Major number and build from a kernel version such as "10.0.19045" or "6.1.0-18-amd64":
    // Windows puts its build third, other kernels have none, so their minor number stands in.
    static std::pair<int, int> versionNumbers(const QString &kernelVersion, bool isWindows);

protected:
    QCoro::Task<DeviceDetails> readMachine() const override;
};

} // namespace tarvio
