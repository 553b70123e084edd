#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

class QWidget;

namespace tarvio {

// The file could not be written; what() is an Italian message for the user.
class FileSaverError : public std::runtime_error {
public:
    explicit FileSaverError(const QString &message);
};

// Hands a finished file to the user. It never replaces an existing file unless the user agreed
// to it (the system dialog asks). Virtual so that tests save into a folder of their own.
class FileSaver {
public:
    virtual ~FileSaver();
    // The path written, or none when the user cancelled. Throws FileSaverError.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString suggestedName,
                                                         QByteArray bytes, QString extension,
                                                         QString mimeType) = 0;
};

// The system's save dialog, opened on the user's documents folder (the home folder when there
// is none); written atomically.
class SystemFileSaver : public FileSaver {
public:
    QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString suggestedName,
                                                 QByteArray bytes, QString extension,
                                                 QString mimeType) override;
};

// Saves into one folder without asking; an existing name gets " (2)", " (3)"… before the
// extension instead of being replaced.
class FolderFileSaver : public FileSaver {
public:
    explicit FolderFileSaver(QString folder);
    QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString suggestedName,
                                                 QByteArray bytes, QString extension,
                                                 QString mimeType) override;

private:
    QString m_folder;
};

} // namespace tarvio
