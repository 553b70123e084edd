/*
 * Runs a profile save as one coroutine: it refuses bad values first, settles whose id the photos
 * are filed under, uploads them, and hands the resulting URLs to the "updateUserProfile" call. The
 * private steps take references into the coroutine frame of save, which stays alive because save
 * awaits each of them in turn. Backend failures from any step meet in one catch block and become a
 * ProfileSaveError with text for the form. The progress callbacks report stored photos along the
 * way, so the form keeps those URLs if a later step fails.
 */
#include "profile_save_service.h"

#include "backend/accounts.h"
#include "backend/backend.h"
#include "backend/files.h"
#include "backend/functions.h"
#include "protocol/backend_error.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

// The backend's own message wins; the fixed Italian texts stand in only when that message is
// empty, with a separate one for sign-in errors.
QString failureText(const BackendError &error)
{
    if (error.isAuthError())
        return error.message().isEmpty() ? u"Errore di autenticazione."_s : error.message();
    return error.message().isEmpty() ? u"Errore nel salvataggio del profilo."_s : error.message();
}

qint64 nowMillis()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString contentTypeOf(const PickedImage &image)
{
    return image.contentType.isEmpty() ? u"image/jpeg"_s : image.contentType;
}

} // namespace

// The time is part of the name, so a later upload gets another path than the earlier one. Company
// "c1", user "u1", millis 1000 and suffix "jpg" give "companies/c1/profiles/u1/profile_1000.jpg".
QString ProfileSaveService::profilePhotoPath(const QString &companyId, const QString &uid, qint64 millis,
                                             const PickedImage &image)
{
    return u"companies/"_s % companyId % u"/profiles/"_s % uid % u"/profile_"_s % QString::number(millis)
        % u'.' % image.suffix();
}

// Here the user is a folder and the certificate id opens the file name:
// "companies/c1/certificate_files/u1/k9_1000.jpg" for certificate "k9" at millis 1000.
QString ProfileSaveService::certificatePhotoPath(const QString &companyId, const QString &uid,
                                                 const QString &certificateId, qint64 millis,
                                                 const PickedImage &image)
{
    return u"companies/"_s % companyId % u"/certificate_files/"_s % uid % u'/' % certificateId % u'_'
        % QString::number(millis) % u'.' % image.suffix();
}

QCoro::Task<ProfileSaveOutcome> ProfileSaveService::save(ProfileFormValues values, ProfilePhotos photos,
                                                          ProfileSaveProgress progress)
{
    const QMap<QString, QString> fieldErrors = profileFieldErrors(values);
    // QMap is sorted by key, so with several faulty fields the message shown is that of the
    // alphabetically first one: "email" comes before "name".
    if (!fieldErrors.isEmpty())
        throw ProfileSaveError(fieldErrors.first());
    // This may also fill in the chosen group in values, so it must run before the request is built
    // from them.
    const QString refusal = checkProfileForm(values);
    if (!refusal.isEmpty())
        throw ProfileSaveError(refusal);
    try {
        const QString signedIn = co_await ensureUser(values);
        // The employee being edited decides the id, not the person signed in. When "a1" saves
        // employee "e7", the photos go under "e7".
        const QString uid = values.employee ? values.employee->userId : signedIn;
        const std::optional<QString> photoUrl = co_await uploadProfilePhoto(values, uid, photos, progress);
        // The sign-in account is touched only when it belongs to the profile being saved;
        // otherwise editing a colleague would rename the editor's own account.
        if (!signedIn.isEmpty() && (!values.employee || signedIn == values.employee->userId)) {
            Accounts &accounts = m_backend.accounts();
            co_await accounts.updateDisplayName(
                QString(values.name.trimmed() % u' ' % values.surname.trimmed()).trimmed());
            if (photoUrl)
                co_await accounts.updatePhotoUrl(*photoUrl);
        }
        const QMap<QString, QString> certificatePhotos = co_await uploadCertificatePhotos(values, uid, photos);
        if (progress.certificatePhotosStored)
            progress.certificatePhotosStored(certificatePhotos);
        const QVariantMap result = co_await m_backend.functions().call(
            u"updateUserProfile"_s, buildUpdateProfileRequest(values, photoUrl, certificatePhotos));
        co_return readProfileSaveResult(result);
    } catch (const BackendError &error) {
        // A ProfileSaveError thrown by ensureUser is no BackendError, so it passes this handler
        // with its message unchanged.
        throw ProfileSaveError(failureText(error));
    }
}

// Gives the id of the signed-in user, or of the account it creates for a newcomer. Empty text
// means nobody is signed in but an employee is known, in which case save uses the employee's id
// and skips the sign-in account.
QCoro::Task<QString> ProfileSaveService::ensureUser(const ProfileFormValues &values)
{
    Accounts &accounts = m_backend.accounts();
    if (accounts.currentUser())
        co_return accounts.currentUser()->uid;
    if (values.needsAccount) {
        try {
            const User created = co_await accounts.createUserWithEmailAndPassword(values.email.trimmed(),
                                                                                  values.password.trimmed());
            co_return created.uid;
        } catch (const BackendError &error) {
            // Only this reason gets a message of its own; other failures go on to the handler in
            // save.
            if (error.reason() == u"auth/email-already-in-use")
                throw ProfileSaveError(u"Esiste già un account registrato con questa email."_s);
            throw;
        }
    }
    if (!values.employee)
        throw ProfileSaveError(u"Impossibile determinare l'utente corrente."_s);
    co_return QString();
}

QCoro::Task<std::optional<QString>> ProfileSaveService::uploadProfilePhoto(const ProfileFormValues &values,
                                                                           QString uid,
                                                                           const ProfilePhotos &photos,
                                                                           const ProfileSaveProgress &progress)
{
    // Without a new picture the URL already in the form is kept and no progress callback is
    // called.
    if (!photos.profile)
        co_return values.photoUrl;
    const PickedImage image = *photos.profile;
    const auto uploading = [&progress](bool on) {
        if (progress.uploadingPhoto)
            progress.uploadingPhoto(on);
    };
    uploading(true);
    QString url;
    try {
        url = co_await m_backend.files().put(profilePhotoPath(values.companyId, uid, nowMillis(), image),
                                             image.bytes, contentTypeOf(image), values.inviteToken.value_or(QString()));
    } catch (...) {
        // The form's upload indicator must be switched off on failure too, before the error
        // travels on.
        uploading(false);
        throw;
    }
    uploading(false);
    // Reported at once, since the account update or the final call may still fail after the file
    // is stored.
    if (progress.photoStored)
        progress.photoStored(url);
    co_return url;
}

QCoro::Task<QMap<QString, QString>> ProfileSaveService::uploadCertificatePhotos(const ProfileFormValues &values,
                                                                                QString uid,
                                                                                const ProfilePhotos &photos)
{
    // Starts from the URLs the form already has, so certificates without a new picture keep
    // theirs. A new picture replaces the URL under the same id, and of two pictures for one id the
    // later wins.
    QMap<QString, QString> urls = values.certificatePhotoUrls;
    for (const auto &[certificateId, image] : photos.certificates) {
        const QString path = certificatePhotoPath(values.companyId, uid, certificateId, nowMillis(), image);
        const QString url =
            co_await m_backend.files().put(path, image.bytes, contentTypeOf(image), values.inviteToken.value_or(QString()));
        urls.insert(certificateId, url);
    }
    co_return urls;
}

} // namespace tarvio
