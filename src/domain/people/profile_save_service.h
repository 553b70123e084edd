#pragma once

#include "domain/people/profile_form_values.h"
#include "domain/people/profile_save_request.h"

#include <QCoroTask>

#include <functional>
#include <stdexcept>

namespace tarvio {

class Backend;

// A save that stopped: the text for the form's error box.
class ProfileSaveError : public std::runtime_error {
public:
    explicit ProfileSaveError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// What the form learns while a save runs, even when a later step fails.
struct ProfileSaveProgress {
    std::function<void(bool)> uploadingPhoto;
    std::function<void(const QString &)> photoStored;
    std::function<void(const QMap<QString, QString> &)> certificatePhotosStored;
};

struct ProfilePhotos {
    std::optional<PickedImage> profile;
    // Certificate id and picked image, in the order they were picked.
    QList<std::pair<QString, PickedImage>> certificates;
};

// The profile save: every check first, then the account of a newcomer, the photos, the sign-in
// name and "updateUserProfile", which writes the whole profile in one commit.
class ProfileSaveService {
public:
    explicit ProfileSaveService(Backend &backend) : m_backend(backend) {}

    // Throws ProfileSaveError with the message to show; nothing is created or uploaded when a
    // check refuses the values.
    QCoro::Task<ProfileSaveOutcome> save(ProfileFormValues values, ProfilePhotos photos,
                                         ProfileSaveProgress progress = {});

    static QString profilePhotoPath(const QString &companyId, const QString &uid, qint64 millis,
                                    const PickedImage &image);
    static QString certificatePhotoPath(const QString &companyId, const QString &uid,
                                        const QString &certificateId, qint64 millis,
                                        const PickedImage &image);

private:
    QCoro::Task<QString> ensureUser(const ProfileFormValues &values);
    QCoro::Task<std::optional<QString>> uploadProfilePhoto(const ProfileFormValues &values, QString uid,
                                                           const ProfilePhotos &photos,
                                                           const ProfileSaveProgress &progress);
    QCoro::Task<QMap<QString, QString>> uploadCertificatePhotos(const ProfileFormValues &values, QString uid,
                                                                const ProfilePhotos &photos);

    Backend &m_backend;
};

} // namespace tarvio
