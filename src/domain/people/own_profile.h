#pragma once

#include "domain/company/record_fields.h"
#include "domain/people/profile_form_values.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace tarvio {

class Backend;

// What the own profile page edits of the signed-in user's `users` document.
struct OwnProfileValues {
    QString name;
    QString surname;
    QString email;
    QString phone;
    QString street;
    QString streetNumber;
    QString zipCode;
    QString city;
    QString province;
    QString birthDate;
    std::optional<QString> photoUrl;
    bool hasDriverLicense = false;
    std::optional<QString> licenseType;
    bool hasCar = false;
    QStringList certificates;
    QStringList groupIds;

    bool operator==(const OwnProfileValues &other) const = default;
};

// An operation of the page that cannot run; the text is for the user.
class OwnProfileRefusal : public std::runtime_error {
public:
    explicit OwnProfileRefusal(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

inline constexpr qint64 kMaxProfilePhotoBytes = 10LL * 1024 * 1024;

// The values of a stored document: missing texts are empty, repeated certificates dropped after
// their first place, blank group ids dropped. Throws FieldTypeError for a wrongly typed field.
OwnProfileValues ownProfileFromUser(const QVariantMap &user);

// The checks of the form, by field caption ("Nome", "Cognome", "Email", "Tipo di patente").
QMap<QString, QString> ownProfileFieldErrors(const OwnProfileValues &values);

// The fields a save updates: the texts trimmed (empty ones kept), the licence class only with
// the licence, the certificates, the photo address and the server's time; never the groups.
QVariantMap ownProfileUpdate(const OwnProfileValues &values);

// The own profile page's work with the backend. A save and a photo upload run only after a
// load that succeeded for a user with a company, so that an empty form never overwrites a
// profile it could not read.
class OwnProfileState : public QObject {
    Q_OBJECT
public:
    explicit OwnProfileState(Backend &backend, QObject *parent = nullptr);

    bool isLoaded() const { return m_loaded; }
    const std::optional<QString> &companyId() const { return m_companyId; }

    // Throws OwnProfileRefusal without a company, FieldTypeError and backend errors; none
    // when nobody is signed in.
    QCoro::Task<std::optional<OwnProfileValues>> load();
    // The names of the groups of the company among `ids`, in the order returned, "Gruppo" for
    // a group without one; asked kGroupIdsPerQuery ids at a time.
    static constexpr qsizetype kGroupIdsPerQuery = 10;
    QCoro::Task<QStringList> groupNames(QString companyId, QStringList ids);
    QCoro::Task<void> save(OwnProfileValues values);
    // Stores the picture under its own content type and sets it as the profile photo at once;
    // answers its address. Throws OwnProfileRefusal for a picture over 10 MiB.
    QCoro::Task<QString> uploadPhoto(PickedImage image);

    static QString photoPath(const QString &companyId, const QString &uid, qint64 millis, const PickedImage &image);

private:
    QString requireLoadedUser() const;

    Backend &m_backend;
    bool m_loaded = false;
    std::optional<QString> m_companyId;
};

} // namespace tarvio
