#pragma once

#include <QPushButton>
#include <QTimer>

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace tarvio {

class Backend;
class FilePicker;

// A button that lets the user choose one file, stores it under `storagePath` with a random
// name that keeps the file's extension, and hands the file's download address to its owner.
class UploadButton : public QPushButton {
    Q_OBJECT
public:
    // Without a picker the system's file dialog is used.
    UploadButton(Backend &backend, QString label, QString storagePath,
                 std::function<void(const QString &)> onUploaded, FilePicker *picker = nullptr,
                 QWidget *parent = nullptr);
    ~UploadButton() override;

    bool isUploading() const { return m_uploading; }
    std::optional<QString> chosenFileName() const { return m_fileName; }

    // The object path for a file named `fileName`: the extension is what follows the last
    // ".", or the whole name when there is none.
    static QString objectPathFor(const QString &storagePath, const QString &fileName);

private:
    QCoro::Task<void> chooseAndUpload();
    void setUploading(bool uploading);
    void refreshLook();
    QIcon spinnerIcon() const;

    Backend &m_backend;
    QString m_label;
    QString m_storagePath;
    std::function<void(const QString &)> m_onUploaded;
    std::unique_ptr<FilePicker> m_ownPicker;
    FilePicker *m_picker;
    std::optional<QString> m_fileName;
    bool m_uploading = false;
    bool m_picking = false;
    QTimer m_spinnerTimer;
    int m_spinnerStep = 0;
};

} // namespace tarvio
