#include "platform/device_info.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace tarvio {

namespace {

// What a read brought, shared by the reader and the one who waits for it: whichever of them
// ends last frees it.
struct Answer {
    std::optional<DeviceDetails> details;
    std::exception_ptr error;
    bool given = false;
    // Fires at the limit, or at once when the machine has answered.
    QTimer wake;
};

QCoro::Task<void> awaitAnswer(QCoro::Task<DeviceDetails> reading, std::shared_ptr<Answer> answer)
{
    try {
        answer->details = co_await std::move(reading);
    } catch (...) {
        answer->error = std::current_exception();
    }
    answer->given = true;
    answer->wake.start(0);
}

} // namespace

DeviceSilentError::DeviceSilentError()
    : std::runtime_error("Il dispositivo non ha risposto in tempo.")
{
}

DeviceInfo::~DeviceInfo() = default;

QCoro::Task<DeviceDetails> DeviceInfo::read() const
{
    const auto answer = std::make_shared<Answer>();
    answer->wake.setSingleShot(true);
    answer->wake.start(m_answerLimit);
    // Not awaited here: a machine that never answers must not hold its caller for ever.
    awaitAnswer(readMachine(), answer);
    if (!answer->given)
        // Awaited as a timer, not as its timeout signal: the signal's private argument reaches a
        // signal awaiter as a null reference.
        co_await &answer->wake;
    if (!answer->given)
        throw DeviceSilentError();
    if (answer->error)
        std::rethrow_exception(answer->error);
    co_return DeviceDetails(*answer->details);
}

QCoro::Task<DeviceDetails> SystemDeviceInfo::readMachine() const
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
