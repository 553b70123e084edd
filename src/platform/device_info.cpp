#include "platform/device_info.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <stdexcept>

namespace tarvio {

DeviceInfo::~DeviceInfo() = default;

QCoro::Task<DeviceDetails> SystemDeviceInfo::read() const
{
    const QString deviceId = QString::fromLatin1(QSysInfo::machineUniqueId());
    if (deviceId.isEmpty())
        throw std::runtime_error("Il sistema non fornisce un identificativo del dispositivo.");
    const bool windows = QSysInfo::productType() == u"windows";
    const auto [major, build] = versionNumbers(QSysInfo::kernelVersion(), windows);
    DeviceDetails details;
    details.deviceId = deviceId;
    details.computerName = QSysInfo::machineHostName();
    details.systemName = systemName();
    details.majorVersion = major;
    details.buildNumber = build;
    co_return details;
}

QString SystemDeviceInfo::systemName()
{
    if (QSysInfo::productType() == u"windows")
        return QStringLiteral("Windows");
    const QString kernel = QSysInfo::kernelType();
    if (kernel.isEmpty())
        return QStringLiteral("Unknown");
    return kernel.left(1).toUpper() + kernel.mid(1);
}

std::pair<int, int> SystemDeviceInfo::versionNumbers(const QString &kernelVersion, bool isWindows)
{
    static const QRegularExpression leadingNumbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = leadingNumbers.match(kernelVersion);
    if (!match.hasMatch())
        return {0, 0};
    return {match.captured(1).toInt(), match.captured(isWindows ? 3 : 2).toInt()};
}

} // namespace tarvio
