#pragma once

#include "connector.h"

#include <QPointer>
#include <QCoroTask>

namespace tarvio {

// A stored file named by a download address.
struct FileRef {
    QString path; // object path, e.g. "companies/abc/logo/logo_1700000000.png"
    QString name; // last segment of the path
};

// File storage of the backend: upload bytes under an object path, get a download address,
// read and delete.
class Files : public QObject {
    Q_OBJECT
public:
    explicit Files(Connector *connector, QObject *parent = nullptr);

    // Returns the download address of the stored file.
    // `inviteToken`: the invitation through which a newcomer without a company registers, who
    // may store the photos of the profile in the inviting company's folders.
    QCoro::Task<QString> put(QString path, QByteArray bytes, QString contentType, QString inviteToken = {});
    QCoro::Task<void> remove(QString path);
    QCoro::Task<QByteArray> bytes(QString downloadUrl);
    // Throws InvalidArgument for an address that is not one of ours.
    FileRef refFromUrl(const QString &downloadUrl) const;
    // True for download addresses of this backend ("tarvio-file:" or the server's files address).
    bool isOwnUrl(const QString &url) const;

private:
    QPointer<Connector> m_connector;
};

} // namespace tarvio
