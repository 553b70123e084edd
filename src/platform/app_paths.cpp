#include "platform/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tarvio {

namespace {

QString configuredDataDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("TARVIO_DATA_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void createPrivately(const QString &path)
{
    if (QDir(path).exists())
        return;
    // Parents are ordinary folders; the data folder itself holds company data, so it is born
    // owner-only rather than tightened afterwards.
    const QDir dir(path);
    QDir().mkpath(QFileInfo(dir.absolutePath()).absolutePath());
    QDir().mkdir(dir.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString AppPaths::dataDirectory()
{
    const QString path = configuredDataDirectory();
    createPrivately(path);
    return path;
}

} // namespace tarvio
