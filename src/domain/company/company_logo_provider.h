#pragma once

#include "backend/documents.h"

#include <QObject>

#include <QCoroTask>
#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;

namespace tarvio {

class Backend;
class FilePicker;
class Preferences;
struct PickedFile;
struct User;

// A failed logo upload; what() is the Italian message for the user.
class CompanyLogoError : public std::runtime_error {
public:
    explicit CompanyLogoError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The address of the signed-in user's company logo, followed live from the company document
// and kept in the preferences so that the last logo shows at once on the next start.
class CompanyLogoProvider : public QObject {
    Q_OBJECT
public:
    // The largest logo accepted, in bytes.
    static constexpr qint64 kMaxLogoBytes = 10 * 1024 * 1024;

    // Without a picker the system's file dialog is used.
    CompanyLogoProvider(Backend &backend, Preferences &preferences, FilePicker *picker = nullptr,
                        QObject *parent = nullptr);
    ~CompanyLogoProvider() override;

    std::optional<QString> logoUrl() const { return m_logoUrl; }
    bool isUploading() const { return m_uploading; }

    // Resolves the company and starts watching its logo; never throws.
    QCoro::Task<void> loadCompanyLogo();
    // Lets a company administrator choose a new logo and stores it. Returns normally when the
    // user cancels; throws CompanyLogoError otherwise. The previous logo is removed only after
    // the new one is uploaded and recorded, and only when it is a file of our own backend.
    QCoro::Task<void> pickAndUploadLogo(QWidget *dialogParent = nullptr);
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void onAuthState(const std::optional<User> &user);
    void watchCompany(const QString &companyId);
    void stopWatching();
    void store(const std::optional<QString> &address);
    void setUploading(bool uploading);
    QCoro::Task<void> uploadLogo(QWidget *dialogParent);
    QCoro::Task<QString> recordNewLogo(QString companyId, QByteArray logo);
    QCoro::Task<void> removeOldLogo(std::optional<QString> oldUrl, QString newUrl);

    Backend &m_backend;
    Preferences &m_preferences;
    std::unique_ptr<FilePicker> m_ownPicker;
    FilePicker *m_picker;
    std::optional<QString> m_uid;
    std::optional<QString> m_logoUrl;
    std::optional<QString> m_watchedCompanyId;
    Subscription m_companyWatch;
    QMetaObject::Connection m_authConnection;
    QMetaObject::Connection m_reconnectConnection;
    bool m_uploading = false;
    quint64 m_generation = 0;
};

} // namespace tarvio
