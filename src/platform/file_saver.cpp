#include "platform/file_saver.h"

#include "backend/event_loop_turn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
// The library links the widgets module through the shell that uses this dialog.
#include <QtWidgets/QFileDialog>

#include <QCoroSignal>

namespace tarvio {

namespace {

// Past this many numbered names something other than taken names is wrong with the folder.
constexpr int kMaxNumberedNames = 10000;

QString nameFilterFor(const QString &extension)
{
    if (extension.isEmpty())
        return QStringLiteral("Tutti i file (*)");
    return extension.toUpper() + QStringLiteral(" (*.") + extension + u')';
}

// Only the last path element of a suggested name counts, so a name can never point elsewhere.
QString plainFileName(const QString &suggestedName, const QString &extension)
{
    QString name = QFileInfo(QDir::fromNativeSeparators(suggestedName)).fileName();
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("file");
    if (!extension.isEmpty() && !name.endsWith(u'.' + extension, Qt::CaseInsensitive))
        name += u'.' + extension;
    return name;
}

// "report.csv" → "report (2).csv": the number goes before the extension.
QString numberedName(const QString &name, int number)
{
    if (number <= 1)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return base + QStringLiteral(" (") + QString::number(number) + u')' + suffix;
}

// The documents folder of a fresh account may not exist yet; the dialog then starts at home,
// since a dialog pointed at a missing folder falls back to the working folder.
QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

FileSaverError writeFailure(const QString &path, const QString &reason)
{
    return FileSaverError(QStringLiteral("Impossibile salvare il file %1: %2")
                              .arg(QFileInfo(path).fileName(), reason));
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw writeFailure(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw writeFailure(path, reason);
    }
    if (!file.commit())
        throw writeFailure(path, file.errorString());
}

// Creates `path` only when no file of that name exists yet (decided by the file system, so two
// savers at the same moment cannot both take the name). False when the name is taken.
bool writeNewFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (QFileInfo::exists(path))
            return false;
        throw writeFailure(path, file.errorString());
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        file.remove();
        throw writeFailure(path, reason);
    }
    return true;
}

} // namespace

FileSaverError::FileSaverError(const QString &message) : std::runtime_error(message.toStdString()) {}

FileSaver::~FileSaver() = default;

QCoro::Task<std::optional<QString>> SystemFileSaver::saveFile(QWidget *parent, QString suggestedName,
                                                              QByteArray bytes, QString extension,
                                                              QString mimeType)
{
    Q_UNUSED(mimeType);
    const QString name = plainFileName(suggestedName, extension);
    const QString folder = startFolder();
    // Not a child of `parent`: a page closed while the dialog is open must not take the dialog
    // with it, or the answer awaited here would never come.
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QStringLiteral("Salva file"));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setNameFilter(nameFilterFor(extension));
    dialog->setDefaultSuffix(extension);
    dialog->setDirectory(folder);
    // The bare name: the field shows what the user edits, never a path.
    dialog->selectFile(name);
    if (parent)
        dialog->move(parent->window()->geometry().center() - dialog->rect().center());
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The dialog is still inside its own signal: write from the event loop instead.
    const EventLoopTurn nextTurn{QCoreApplication::instance()};
    co_await nextTurn;
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    const QString path = chosen.constFirst();
    writeAtomically(path, bytes);
    co_return path;
}

FolderFileSaver::FolderFileSaver(QString folder) : m_folder(std::move(folder)) {}

QCoro::Task<std::optional<QString>> FolderFileSaver::saveFile(QWidget *parent, QString suggestedName,
                                                              QByteArray bytes, QString extension,
                                                              QString mimeType)
{
    Q_UNUSED(parent);
    Q_UNUSED(mimeType);
    const QDir folder(m_folder);
    if (!folder.mkpath(QStringLiteral(".")))
        throw FileSaverError(QStringLiteral("Impossibile creare la cartella %1").arg(m_folder));
    const QString name = plainFileName(suggestedName, extension);
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const QString path = folder.filePath(numberedName(name, number));
        if (writeNewFile(path, bytes))
            co_return path;
    }
    throw writeFailure(folder.filePath(name), QStringLiteral("troppi file con lo stesso nome"));
}

} // namespace tarvio
