#pragma once

#include <QIODevice>

class QSocketNotifier;

namespace tarvio {

// A character device or pipe (a GPS receiver on a serial line) read as it delivers. QFile
// neither says when such a device has data nor reads without blocking for more, so the device
// is opened non-blocking and watched by a socket notifier. Read-only.
class CharacterDevice : public QIODevice {
public:
    explicit CharacterDevice(QString path, QObject *parent = nullptr);
    ~CharacterDevice() override;

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;

    // A character device or a named pipe, as opposed to a regular file or a folder.
    static bool isCharacterDeviceOrPipe(const QString &path);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    void readAvailable();

    QString m_path;
    int m_descriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
};

} // namespace tarvio
