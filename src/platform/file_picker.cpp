#include "platform/file_picker.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
// The library links the widgets module through the shell that uses this dialog.
#include <QtWidgets/QFileDialog>

#include <QCoroSignal>

namespace tarvio {

FilePickerError::FilePickerError(const QString &message) : std::runtime_error(message.toStdString()) {}

FilePicker::~FilePicker() = default;

QCoro::Task<std::optional<PickedFile>> SystemFilePicker::pickFile(QWidget *parent, QString title,
                                                                  QStringList nameFilters)
{
    // Not a child of `parent`: a page closed while the dialog is open must not take the dialog
    // with it, or the answer awaited here would never come.
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (!nameFilters.isEmpty())
        dialog->setNameFilters(nameFilters);
    if (parent)
        dialog->move(parent->window()->geometry().center() - dialog->rect().center());
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return readFile(chosen.constFirst());
}

PickedFile SystemFilePicker::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FilePickerError(QStringLiteral("Impossibile leggere il file %1: %2")
                                  .arg(QFileInfo(path).fileName(), file.errorString()));
    PickedFile picked;
    picked.name = QFileInfo(path).fileName();
    picked.bytes = file.readAll();
    picked.contentType = QMimeDatabase().mimeTypeForFileNameAndData(path, picked.bytes).name();
    return picked;
}

} // namespace tarvio
