#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <optional>
#include <stdexcept>

class QWidget;

namespace tarvio {

// One file the user chose, read whole.
struct PickedFile {
    QString name;        // file name without its folder, e.g. "scontrino.PDF"
    QByteArray bytes;
    QString contentType; // from the file's contents and name, e.g. "application/pdf"
};

// The chosen file could not be read; what() is an Italian message for the user.
class FilePickerError : public std::runtime_error {
public:
    explicit FilePickerError(const QString &message);
};

// Lets the user choose one file. Virtual so that tests hand over files of their own instead of
// showing a dialog.
class FilePicker {
public:
    virtual ~FilePicker();
    // None when the user cancels. `nameFilters` as QFileDialog takes them ("Immagini (*.png *.jpg)");
    // empty for any file. Throws FilePickerError when the chosen file cannot be read.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(QWidget *parent, QString title,
                                                            QStringList nameFilters) = 0;
};

// The system's file dialog; the rest of the program keeps running while it is open.
class SystemFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(QWidget *parent, QString title,
                                                    QStringList nameFilters) override;

    // Reads `path` and works out its content type; throws FilePickerError.
    static PickedFile readFile(const QString &path);
};

} // namespace tarvio
