#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QCoroTask>

class QNetworkAccessManager;

namespace tarvio {

class Files;

// Loads the pictures pages show (company logos, avatars): this backend's own download addresses
// through the file storage, web addresses through a disk cache so that they also show offline.
class NetworkImageLoader : public QObject {
    Q_OBJECT
public:
    explicit NetworkImageLoader(Files *files, QObject *parent = nullptr);

    // Throws BackendError(InvalidArgument) for an address that is neither ours nor http(s), and
    // BackendError(Unavailable) when the image cannot be fetched or decoded.
    QCoro::Task<QImage> load(QString url);

private:
    QCoro::Task<QByteArray> fetchOwn(QString url);
    QCoro::Task<QByteArray> fetchWeb(QUrl url);

    QPointer<Files> m_files;
    QNetworkAccessManager *m_network;
};

} // namespace tarvio
